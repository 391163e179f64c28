// Colours of the controls as 0x00BBGGRR values (red is 255), with -1 for
// "not set, use the control's own colour".
#pragma once
#include <cstdint>

namespace velmara {

using Colour = std::int32_t;
inline constexpr Colour kNoColour = -1;

constexpr Colour Rgb(int red, int green, int blue) {
  return static_cast<Colour>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int RedOf(Colour colour) { return colour & 0xFF; }
constexpr int GreenOf(Colour colour) { return (colour >> 8) & 0xFF; }
constexpr int BlueOf(Colour colour) { return (colour >> 16) & 0xFF; }

inline constexpr Colour kDeletedItemColour = Rgb(255, 0, 0);

}  // namespace velmara
