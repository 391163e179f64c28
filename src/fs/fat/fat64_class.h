// exFAT volumes: boot sector, allocation table, the walk over file entry sets
// (live and deleted) into a flat list of ExFatFileEntry records, the tree
// links, the list texts and file extraction with exFAT time stamps.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/progress_sink.h"
#include "common/time_convert.h"
#include "disk/read_write_interface.h"
#include "fs/fat/cluster_io.h"
#include "fs/fat/exfat_entry.h"
#include "fs/fat/exfat_format.h"
#include "fs/fat/fat_entry.h"
#include "fs/fat/fat_table.h"
#include "fs/volume_parser.h"

namespace velmara::exfat {

// An exFAT time stamp (DOS date and time) with its 10 ms increment and UTC
// offset, as UTC; nothing when the stamp is not a calendar date.
std::optional<UtcTime> FromExFatStamp(std::uint32_t stamp, std::uint8_t tenMilliseconds, std::uint8_t utcOffset);
// The file list's text of a stamp as stored (no increment, no offset).
std::string ExFatStampText(std::uint32_t stamp);

class Fat64Class {
 public:
  Fat64Class(readWriteInterface& reader, const ParseOptions& options);
  Fat64Class(const Fat64Class&) = delete;
  Fat64Class& operator=(const Fat64Class&) = delete;

  bool PrepareTreeRoot();
  bool ReadBootSector();
  bool LoadRootDirectory();
  const std::vector<ExFatFileEntry>& ParseRootDirectory();
  std::uint32_t NextCluster(std::uint32_t cluster);
  void LinkEntries();
  std::vector<fat::TreeSeed> FillTree() const;
  FileTimeTexts FileTimesText(const ExFatFileEntry& record) const;
  std::string FileSizeText(const ExFatFileEntry& record) const;
  bool ExtractFile(const std::string& destinationPath, const ExFatFileEntry& record);

  const std::vector<ExFatFileEntry>& entries() const { return entries_; }
  void RenameEntry(std::size_t index, const std::string& name) {
    if (index < entries_.size()) entries_[index].name = name;
  }
  std::uint32_t clusterSize() const { return clusterSize_; }
  std::uint8_t sectorsPerClusterShift() const { return sectorsPerClusterShift_; }
  std::string lastError;

  static bool IsFolder(const ExFatFileEntry& record) { return (record.attributes & kAttrDirectory) != 0; }
  static bool IsDeleted(const ExFatFileEntry& record) { return (record.entryType & kTypeInUse) == 0; }

 private:
  struct DirectoryJob {
    std::int32_t index;
    std::uint32_t firstCluster;
    std::uint64_t dataLength;
    bool noFatChain;
    bool deleted;
  };
  bool ValidCluster(std::uint32_t cluster) const {
    return cluster >= kFirstDataCluster && cluster < clusterLimit_;
  }
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    return heapOffset_ + static_cast<std::uint64_t>(cluster - kFirstDataCluster) * clusterSize_;
  }
  std::vector<std::uint32_t> FollowChain(std::uint32_t first, std::uint64_t maxClusters);
  std::vector<fat::ClusterRun> DataRuns(std::uint32_t first, std::uint64_t length, bool noFatChain);
  void WalkSets(const std::vector<std::uint8_t>& bytes, std::int32_t parent, bool checkSums);
  void WalkDirectory(const DirectoryJob& job);
  std::int32_t Append(ExFatFileEntry record);

  readWriteInterface& reader_;
  ParseOptions options_;
  fat::VolumeBytes volume_;
  fat::FatTable table_;
  fat::ChainGuard guard_;

  std::uint32_t bytesPerSector_ = 0;
  std::uint8_t sectorsPerClusterShift_ = 0;
  std::uint32_t clusterSize_ = 0;
  std::uint64_t fatOffset_ = 0;
  std::uint64_t heapOffset_ = 0;
  std::uint32_t rootCluster_ = 0;
  std::uint32_t clusterLimit_ = 0;
  bool bootSectorValid_ = false;

  std::vector<std::uint8_t> rootDirectory_;
  std::vector<ExFatFileEntry> entries_;
  std::unordered_set<std::uint32_t> visitedClusters_;
  std::vector<DirectoryJob> liveJobs_, deletedJobs_;
};

}  // namespace velmara::exfat
