/*
 * Runs one standard or advanced scan without a page, collecting every found volume in a local
 * owner. It returns the rows, the problems and whether a required read failed. Advanced rows are
 * reversed so the newest comes first, and standard rows are renamed 0, 1, 2 by position.
 */
#include "volumes/volume_listing.h"

#include <algorithm>

#include "volumes/partition.h"

namespace velmara {

namespace {

class Collector final : public VolumeListOwner {
 public:
  void VolumeFound(const VolumeEntry& entry) override { volumes.push_back(entry); }
  std::vector<VolumeEntry> volumes;
};

}  // namespace

VolumeListing ListVolumes(readWriteInterface& reader, const VolumeScanOptions& options, ProgressSink& progress) {
  Partition scanner;
  Collector owner;
  scanner.ownerPage = &owner;
  scanner.statusControl = &progress;
  scanner.progressTarget = &progress;
  scanner.gptFormat = options.gptFormat;
  scanner.diskSectorCount = reader.virtualSize() / 512;
  VolumeListing listing;
  if (options.advanced) {
    scanner.skipVolumeSize = !options.doNotSkip;
    // A negative end leaves both bounds at the Partition defaults of zero.
    if (options.customEndSector >= 0) {
      scanner.customStartSector = options.customStartSector;
      scanner.customEndSector = options.customEndSector;
    }
    listing.readFailed = scanner.advancedScan(reader) == Partition::kScanReadFailed;
    listing.rows.assign(owner.volumes.rbegin(), owner.volumes.rend());
  } else {
    listing.readFailed = scanner.standardScan(reader) == Partition::kScanReadFailed;
    listing.rows = owner.volumes;
    for (std::size_t i = 0; i < listing.rows.size(); ++i) listing.rows[i].name = std::to_string(i);
  }
  listing.problems = scanner.problems;
  return listing;
}

}  // namespace velmara
