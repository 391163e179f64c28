// Reads a page's number box the way the pages always have: optional blanks
// and sign, then the leading decimal digits; no digits read as 0.
#pragma once
#include <cstdint>
#include <string>

namespace velmara {

// Values beyond the 64-bit range saturate at its ends.
std::int64_t ReadNumberBox(const std::string& text);

}  // namespace velmara
