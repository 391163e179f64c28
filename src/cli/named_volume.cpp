/*
 * Runs the same volume scan the volume list uses, with scan options read from the same arguments,
 * and returns the first row whose name matches exactly.
 */
#include "cli/volume_scan_options.h"
#include "cli/volume_selection.h"
#include "common/text_compare.h"
#include "volumes/volume_listing.h"

namespace velmara::cli {

// The volume the volume list would show under NAME, found with the same scan.
std::optional<NamedVolume> FindNamedVolume(readWriteInterface& reader, Arguments& args, const std::string& name,
                                           std::string& error) {
  VolumeScanOptions options;
  if (!ReadVolumeScanOptions(args, options, error)) return std::nullopt;
  NullProgress quiet;
  const VolumeListing listing = ListVolumes(reader, options, quiet);
  for (const VolumeEntry& row : listing.rows) {
    if (row.name != name) continue;
    if (EqualsIgnoreCase(row.fsType, "unknown")) {
      error = "can not parse unknown volume";
      return std::nullopt;
    }
    return NamedVolume{row.fsType, static_cast<std::uint64_t>(row.startSector), row.sectorCount};
  }
  error = "no volume named '" + name + "' (`velmara-cli volumes` lists them)";
  // The scan's last problem is added only when reading failed, so an unknown name on a readable
  // image gets just the plain message.
  if (listing.readFailed && !listing.problems.empty()) error += "; " + listing.problems.back();
  return std::nullopt;
}

}  // namespace velmara::cli
