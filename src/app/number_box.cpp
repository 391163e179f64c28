/*
 * Turns number-box text into a signed 64-bit value, stopping at the first non-digit and clamping
 * to the type's ends on overflow.
 */
#include "app/number_box.h"

#include <limits>

namespace velmara {

std::int64_t ReadNumberBox(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate as a negative number so that the minimum value fits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Checked before multiplying, since value*10-digit must stay at or above kMin. For example,
    // digit 8 at value -922337203685477580 passes, because that equals (kMin+8)/10, and the result
    // is exactly kMin.
    if (value < (kMin + digit) / 10) {
      overflow = true;
      break;
    }
    value = value * 10 - digit;
  }
  if (overflow) return negative ? kMin : kMax;
  if (negative) return value;
  // A positive text of 9223372036854775808 lands on kMin, which cannot be negated, so it saturates
  // to kMax.
  return value == kMin ? kMax : -value;
}

}  // namespace velmara
