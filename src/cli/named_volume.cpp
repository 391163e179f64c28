#include "cli/volume_selection.h"

namespace velmara::cli {

// Replaced by the partition scan once volume discovery exists.
std::optional<NamedVolume> FindNamedVolume(readWriteInterface&, Arguments&, const std::string&, std::string& error) {
  error = "--volume is not available yet; use --start-sector N --type TYPE";
  return std::nullopt;
}

}  // namespace velmara::cli
