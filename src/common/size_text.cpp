/*
 * Formats a byte count in 1024-based units with two decimals: 1536 gives '1.50 KB' and 1023 gives
 * '1023 Bytes'.
 */
#include "common/size_text.h"

#include <cstdio>

namespace velmara {

std::string SizeText(std::uint64_t bytes) {
  char text[64];
  const double value = static_cast<double>(bytes);
  // Units switch at powers of 1024, so 1048575 bytes still shows as '1024.00 KB'.
  if (bytes >= (1ULL << 30))
    std::snprintf(text, sizeof text, "%.2f GB", value / 1073741824.0);
  else if (bytes >= (1ULL << 20))
    std::snprintf(text, sizeof text, "%.2f MB", value / 1048576.0);
  else if (bytes >= (1ULL << 10))
    std::snprintf(text, sizeof text, "%.2f KB", value / 1024.0);
  else
    std::snprintf(text, sizeof text, "%lld Bytes", static_cast<long long>(bytes));
  return text;
}

}  // namespace velmara
