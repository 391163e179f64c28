// Volume discovery: the standard scan of the partition tables (MBR with its
// extended chain, or GPT) and the advanced scan of every sector for boot
// records. A fresh object serves one scan.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/progress_sink.h"
#include "disk/read_write_interface.h"
#include "platform/worker.h"
#include "volumes/volume_entry.h"

namespace velmara {

// The page (or command) whose volume list receives the entries.
class VolumeListOwner {
 public:
  virtual ~VolumeListOwner() = default;
  // Appends to `volumes`; in the advanced scan the owner also shows the row at once.
  virtual void VolumeFound(const VolumeEntry& entry) = 0;
  virtual void EnableFilterEntries(bool enabled) { (void)enabled; }
};

class Partition {
 public:
  // Status codes of the scans.
  static constexpr int kScanOk = 0;           // standard scan ended or stopped
  static constexpr int kScanEnded = 1;        // advanced scan ended, stopped or out of range
  static constexpr int kScanReadFailed = 5;   // EIO: a required sector could not be read

  int standardScan(readWriteInterface& reader);
  int advancedScan(readWriteInterface& reader);

  ProgressSink* progressTarget = nullptr;  // progress range and position
  bool skipVolumeSize = false;
  ProgressSink* statusControl = nullptr;   // status texts
  JobControl control;                      // control.stopRequested: the page's Stop
  std::int64_t customStartSector = 0;
  std::int64_t customEndSector = 0;
  VolumeListOwner* ownerPage = nullptr;
  bool gptFormat = false;
  std::uint64_t diskSectorCount = 0;  // the application's count; the advanced scan's end

  // What was wrong with the tables or the disk (loops, entries outside the
  // disk, unreadable sectors), in the order met. Also shown as status texts.
  std::vector<std::string> problems;

 private:
  friend class StandardScan;
  void Status(const std::string& text);
  void Problem(const std::string& text);
  void Found(const VolumeEntry& entry);
  bool StopRequested() { return control.ShouldStop(); }
};

}  // namespace velmara
