/*
 * Formats a megabyte count for the volume list; the two forms differ only in the blanks before MB,
 * so 1024 becomes "1024   MB" or "1024  MB".
 */
#include "volumes/volume_entry.h"

#include <cstdio>

namespace velmara {

std::string MegabytesText3(std::uint64_t megabytes) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu   MB", static_cast<unsigned long long>(megabytes));
  return text;
}

std::string MegabytesText2(std::uint64_t megabytes) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu  MB", static_cast<unsigned long long>(megabytes));
  return text;
}

}  // namespace velmara
