/*
 * Reads the scan flags into VolumeScanOptions and refuses --no-skip, --start and --end unless
 * --advanced is also given.
 */
#include "cli/volume_scan_options.h"

namespace velmara::cli {

bool ReadVolumeScanOptions(Arguments& args, VolumeScanOptions& options, std::string& error) {
  options.gptFormat = args.has("--gpt");
  options.advanced = args.has("--advanced");
  options.doNotSkip = args.has("--no-skip");
  const bool hasRange = args.value("--start").has_value() || args.value("--end").has_value();
  if (!options.advanced && (options.doNotSkip || hasRange)) {
    error = "--no-skip, --start and --end belong to --advanced";
    return false;
  }
  if (hasRange) {
    // A missing bound becomes 0, so --start 100 alone gives the range 100 to 0; a present bound
    // that does not read as a number leaves the error to args.error().
    const auto start = args.value("--start") ? args.number("--start") : std::optional<std::int64_t>(0);
    const auto end = args.value("--end") ? args.number("--end") : std::optional<std::int64_t>(0);
    if (!start || !end) {
      error = args.error();
      return false;
    }
    options.customStartSector = *start;
    options.customEndSector = *end;
  }
  return true;
}

}  // namespace velmara::cli
