// The volume list as the volume list page shows it after a scan, for the
// command line and for tests: standard rows in table order named 0, 1, 2 ...;
// advanced rows newest first, as the page inserts each one at the top.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/progress_sink.h"
#include "disk/read_write_interface.h"
#include "volumes/volume_entry.h"

namespace velmara {

struct VolumeScanOptions {
  bool gptFormat = false;
  bool advanced = false;
  bool doNotSkip = false;       // "Do not Skip Volume Size While Parsing in Advance  Scan "
  std::int64_t customStartSector = 0;
  std::int64_t customEndSector = 0;  // both ignored when the end is negative
};

struct VolumeListing {
  std::vector<VolumeEntry> rows;      // in list order
  std::vector<std::string> problems;  // what the tables or the disk got wrong
  bool readFailed = false;            // a required sector could not be read
};

VolumeListing ListVolumes(readWriteInterface& reader, const VolumeScanOptions& options, ProgressSink& progress);

}  // namespace velmara
