// FAT16 and FAT32 volumes: boot sector, allocation table, the directory walk
// with deleted entries and long names into a flat list of FatFileEntry
// records, the tree links, the list texts and file extraction.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/progress_sink.h"
#include "disk/read_write_interface.h"
#include "fs/fat/cluster_io.h"
#include "fs/fat/fat_entry.h"
#include "fs/fat/fat_names.h"
#include "fs/fat/fat_table.h"
#include "fs/volume_parser.h"

namespace velmara::fat {

enum class FatKind { Fat16, Fat32 };

class FatClassBase {
 public:
  FatClassBase(FatKind kind, readWriteInterface& reader, const ParseOptions& options);
  virtual ~FatClassBase() = default;
  FatClassBase(const FatClassBase&) = delete;
  FatClassBase& operator=(const FatClassBase&) = delete;

  FatKind kind() const { return kind_; }

  // Sets the reader's volumeOffset to the volume's start.
  bool PrepareTreeRoot();
  // Recognises the volume by a valid BIOS parameter block.
  bool ReadBootSector();
  // Sets up the cached table (the first FAT).
  void LoadTable();
  void LoadRootDirectory();
  // Walks the whole tree; the list's record 0 is the root ("DUMMY ENTRY").
  const std::vector<FatFileEntry>& ParseRootDirectory();
  // The next cluster of a chain, or the end value (0xFFFF / 0x0FFFFFFF).
  std::uint32_t NextCluster(std::uint32_t cluster);

  void LinkEntries(ProgressSink* progress = nullptr);
  std::vector<TreeSeed> FillTree() const;
  FileTimeTexts FileTimesText(const FatFileEntry& record) const;
  std::string FileSizeText(const FatFileEntry& record) const;
  // Writes the file's data to `destinationPath` and sets its DOS times.
  bool ExtractFile(const std::string& destinationPath, const FatFileEntry& record);

  const std::vector<FatFileEntry>& entries() const { return entries_; }
  void RenameEntry(std::size_t index, const std::string& name) {
    if (index < entries_.size()) entries_[index].name = name;
  }
  std::uint32_t clusterSize() const { return clusterSize_; }
  std::uint32_t clusterCount() const { return clusterCount_; }
  std::uint8_t sectorsPerCluster() const { return sectorsPerCluster_; }
  std::uint16_t bytesPerSector() const { return bytesPerSector_; }
  bool bootSectorValid() const { return bootSectorValid_; }
  std::string NotFormatMessage() const;
  std::string lastError;

  // --- advanced mode (the boot sector is not trusted) ---
  // Byte offsets of sectors that look like the start of a FAT, at most maxCount (3 when below 1).
  std::vector<std::uint64_t> FindFatCandidates(int maxCount, ProgressSink* progress = nullptr);
  // Adopts the FAT at `offset` with 512-byte sectors and the chosen sectors
  // per cluster; the layout comes from the boot sector when it is recognised.
  void UseFatCandidate(std::uint64_t offset, std::uint32_t sectorsPerCluster);
  // Lists the offsets of every slot that looks like a directory entry.
  void ScanDirectoryEntries(ProgressSink* progress = nullptr);
  // Records from those slots: DUMMY ENTRY, ORPHAN ENTRY, then each entry and
  // the folders below it; loose entries go under ORPHAN ENTRY.
  const std::vector<FatFileEntry>& ParseCandidates();
  std::vector<std::uint64_t> fatCandidates;
  std::vector<std::uint64_t> entryCandidates;
  std::atomic<bool> stopRequested{false};

  static bool IsFolder(const FatFileEntry& record);
  static bool IsLabel(const FatFileEntry& record);

 protected:
  bool ValidCluster(std::uint32_t cluster) const {
    return cluster >= kFirstDataCluster && cluster < clusterLimit_;
  }
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    return dataStart_ + static_cast<std::uint64_t>(cluster - kFirstDataCluster) * clusterSize_;
  }
  // Follows a chain from `first` (included) for at most `maxClusters`,
  // stopping at free, bad, reserved or out-of-range entries and at cycles.
  std::vector<std::uint32_t> FollowChain(std::uint32_t first, std::uint64_t maxClusters);

 private:
  struct DirectoryJob {
    std::int32_t index;
    std::uint32_t firstCluster;
  };
  void WalkSlots(const std::vector<std::uint8_t>& bytes, std::int32_t parent, bool endMarkEndsCluster);
  void WalkDirectory(const DirectoryJob& job);
  std::int32_t Append(FatFileEntry record);
  std::uint64_t ScanSize() const;
  void DrainDirectoryJobs();
  bool SlotSeen(std::size_t offsetInWalk);

  FatKind kind_;
  readWriteInterface& reader_;
  ParseOptions options_;
  VolumeBytes volume_;
  FatTable table_;
  ChainGuard guard_;

  std::uint16_t bytesPerSector_ = 0;
  std::uint8_t sectorsPerCluster_ = 0;
  std::uint32_t clusterSize_ = 0;
  std::uint64_t fatOffset_ = 0;
  std::uint32_t fatEntries_ = 0;
  std::uint64_t rootDirOffset_ = 0;  // FAT16: the fixed root area
  std::uint32_t rootDirSize_ = 0;
  std::uint32_t rootCluster_ = 0;  // FAT32
  std::uint64_t dataStart_ = 0;
  std::uint32_t clusterCount_ = 0;
  std::uint32_t clusterLimit_ = 0;  // one past the highest usable cluster
  bool bootSectorValid_ = false;

  std::vector<std::uint8_t> rootDirectory_;
  std::vector<FatFileEntry> entries_;
  std::unordered_set<std::uint32_t> visitedClusters_;
  std::vector<DirectoryJob> liveJobs_, deletedJobs_;
  LongNameRun longName_;
  std::uint32_t nextClusterValue_ = 0;

  // Advanced mode: slot offsets already turned into records or walked, and
  // the volume offset of each cluster of the directory being walked.
  std::unordered_set<std::uint64_t> seenOffsets_;
  bool trackSeen_ = false;
  std::vector<std::uint64_t> walkClusterOffsets_;
  std::uint64_t walkBase_ = 0;  // when walking one loose entry read as a flat buffer
  bool advancedLayoutFromBoot_ = false;
  std::uint64_t labelOffset_ = 0;  // first volume label / RECYCLE slot found by the scan, + 1
};

class Fat16Class final : public FatClassBase {
 public:
  Fat16Class(readWriteInterface& reader, const ParseOptions& options)
      : FatClassBase(FatKind::Fat16, reader, options) {}
  void LoadFat() { LoadTable(); }
};

class Fat32Class final : public FatClassBase {
 public:
  Fat32Class(readWriteInterface& reader, const ParseOptions& options)
      : FatClassBase(FatKind::Fat32, reader, options) {}
  // The root directory is the chain from the boot sector's root cluster.
  void CountRootClusters() { LoadTable(); }
};

}  // namespace velmara::fat
