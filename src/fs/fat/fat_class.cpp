/*
 * Reads a FAT16 or FAT32 volume into a flat list of entries. ReadBootSector derives the geometry.
 * LoadTable points table_ at the FAT and sizes guard_; it must run before any chain is followed,
 * including the FAT32 root in LoadRootDirectory. ParseRootDirectory walks the root's 32-byte slots
 * into entries_ and queues each folder as a job, and DrainDirectoryJobs walks those jobs, visiting
 * each cluster at most once through visitedClusters_. LinkEntries then threads the
 * firstChild/nextSibling links from each record's parent index, and FillTree reads the root's
 * children from them. Index 0 of entries_ is always the root.
 */
#include "fs/fat/fat_class.h"

#include <algorithm>
#include <cstring>

#include "common/endian.h"

namespace velmara::fat {

namespace {


// The v != 0 test is needed because 0 & (0 - 1) is also 0.
bool PowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Copies only the fixed-offset fields of a short slot. The name and the deleted flag are left to
// the caller.
void FillRaw(FatFileEntry& record, const std::uint8_t* slot) {
  record.attributes = slot[kAttributesOffset];
  record.createTimeTenth = slot[kCreateTimeTenthOffset];
  record.createTime = le16(slot, kCreateTimeOffset);
  record.createDate = le16(slot, kCreateDateOffset);
  record.accessDate = le16(slot, kAccessDateOffset);
  record.firstClusterHigh = le16(slot, kFirstClusterHighOffset);
  record.writeTime = le16(slot, kWriteTimeOffset);
  record.writeDate = le16(slot, kWriteDateOffset);
  record.firstClusterLow = le16(slot, kFirstClusterLowOffset);
  record.fileSize = le32(slot, kFileSizeOffset);
}

}  // namespace

FatClassBase::FatClassBase(FatKind kind, readWriteInterface& reader, const ParseOptions& options)
    : kind_(kind), reader_(reader), options_(options), volume_(reader) {}

bool FatClassBase::IsFolder(const FatFileEntry& record) { return (record.attributes & kAttrDirectory) != 0; }

bool FatClassBase::IsLabel(const FatFileEntry& record) {
  return (record.attributes & kAttrVolumeLabel) != 0 && !IsFolder(record);
}

std::string FatClassBase::NotFormatMessage() const {
  return kind_ == FatKind::Fat16 ? "Selected Drive is not in Fat16 Format" : "Selected Drive is not in Fat32 Format";
}

// The start sector is converted to bytes in 512-byte units, whatever the volume's sector size is.
bool FatClassBase::PrepareTreeRoot() {
  reader_.volumeOffset = options_.volumeStartSector * 512;
  return true;
}

// Example for FAT16: bps 512, spc 4, 4 reserved sectors, 2 FATs of 200 sectors and 512 root
// entries. The root takes 512*32/512 = 32 sectors and starts at sector 4+400 = 404, so data starts
// at sector 436. With 409600 total sectors there are (409600-436)/4 = 102291 clusters. The FAT
// holds 200*512/2 = 51200 entries, which caps clusterLimit_ at 51200 or lower.
bool FatClassBase::ReadBootSector() {
  bootSectorValid_ = false;
  std::uint8_t b[kBootSectorSize];
  if (volume_.Read(0, b, sizeof b) != sizeof b) return false;
  const std::uint32_t bps = le16(b, kBytesPerSectorOffset);
  const std::uint32_t spc = b[kSectorsPerClusterOffset];
  const std::uint32_t reserved = le16(b, kReservedSectorsOffset);
  const std::uint32_t fats = b[kFatCountOffset];
  const std::uint32_t spf16 = le16(b, kSectorsPerFat16Offset);
  const std::uint32_t spf32 = le32(b, kSectorsPerFat32Offset);
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return false;
  if (!PowerOfTwo(spc) || reserved < 1 || (fats != 1 && fats != 2)) return false;
  if (b[kSignatureOffset] != kSignature0 || b[kSignatureOffset + 1] != kSignature1) return false;
  const bool fat32 = kind_ == FatKind::Fat32;
  // FAT32 needs a zero 16-bit FAT size and a non-zero 32-bit one, while FAT16 needs a non-zero
  // 16-bit size.
  if (fat32 ? (spf16 != 0 || spf32 == 0) : spf16 == 0) return false;
  const std::uint64_t sectorsPerFat = fat32 ? spf32 : spf16;

  std::uint64_t totalSectors = le16(b, kTotalSectors16Offset);
  if (totalSectors == 0) totalSectors = le32(b, kTotalSectors32Offset);
  // The partition table may know the volume to be smaller than its boot sector claims.
  if (options_.volumeSectorCount != 0)
    totalSectors = std::min<std::uint64_t>(totalSectors, options_.volumeSectorCount * 512 / bps);
  const std::uint64_t rootEntries = fat32 ? 0 : le16(b, kRootEntryCountOffset);
  const std::uint64_t rootSectors = (rootEntries * kDirEntrySize + bps - 1) / bps;
  const std::uint64_t fatAreaStart = reserved;
  const std::uint64_t rootStart = fatAreaStart + fats * sectorsPerFat;
  const std::uint64_t dataStartSector = rootStart + rootSectors;
  // A volume with no sectors left after the root is rejected, which also keeps the next
  // subtraction from wrapping.
  if (totalSectors <= dataStartSector) return false;

  bytesPerSector_ = static_cast<std::uint16_t>(bps);
  sectorsPerCluster_ = static_cast<std::uint8_t>(spc);
  clusterSize_ = bps * spc;
  fatOffset_ = fatAreaStart * bps;
  rootDirOffset_ = rootStart * bps;
  rootDirSize_ = static_cast<std::uint32_t>(rootEntries * kDirEntrySize);
  dataStart_ = dataStartSector * bps;
  std::uint64_t clusters = (totalSectors - dataStartSector) / spc;
  // Clusters past the end of the disk cannot be read: chains stop before them.
  const std::uint64_t diskEnd = volume_.BytesToDiskEnd();
  // CeilDiv still counts a last cluster that is only partly on the disk.
  clusters = std::min(clusters, diskEnd > dataStart_ ? CeilDiv(diskEnd - dataStart_, clusterSize_) : 0);
  const std::uint64_t maxEntries = fat32 ? kFat32MaxEntries : kFat16MaxEntries;
  fatEntries_ = static_cast<std::uint32_t>(std::min(sectorsPerFat * bps / (fat32 ? 4 : 2), maxEntries));
  // The last usable cluster number is below the bad-cluster mark.
  const std::uint64_t highest = fat32 ? kFat32Bad - 1 : kFat16Bad - 1;
  clusterLimit_ = static_cast<std::uint32_t>(std::min({clusters + kFirstDataCluster, std::uint64_t{fatEntries_},
                                                       highest + 1}));
  clusterCount_ = clusterLimit_ > kFirstDataCluster ? clusterLimit_ - kFirstDataCluster : 0;
  rootCluster_ = fat32 ? (le32(b, kRootClusterOffset) & kFat32Mask) : 0;
  // The boot sector is accepted only if at least one data cluster remains after all the caps.
  bootSectorValid_ = clusterCount_ > 0;
  return bootSectorValid_;
}

void FatClassBase::LoadTable() {
  if (!bootSectorValid_) return;
  const bool fat32 = kind_ == FatKind::Fat32;
  table_.Setup(&volume_, fatOffset_, fatEntries_, fat32 ? 4 : 2, fat32 ? kFat32Mask : 0xFFFF);
  guard_.Resize(clusterLimit_);
}

// Returns the end value without reading the table when the drive is marked formatted or the
// cluster is invalid. Every table value at or above the end-of-chain mark is folded into one end
// value. nextClusterValue_ keeps the last result.
std::uint32_t FatClassBase::NextCluster(std::uint32_t cluster) {
  const std::uint32_t endValue = kind_ == FatKind::Fat32 ? kFat32EndValue : kFat16EndValue;
  const std::uint32_t endOfChain = kind_ == FatKind::Fat32 ? kFat32EndOfChain : kFat16EndOfChain;
  nextClusterValue_ = endValue;
  if (options_.driveFormatted || !ValidCluster(cluster)) return endValue;
  std::uint32_t value = table_.Entry(cluster);
  if (value >= endOfChain) value = endValue;
  nextClusterValue_ = value;
  return value;
}

// Returns an empty chain for an invalid first cluster. Otherwise it stops at maxClusters, at the
// first next value that is not valid, or when guard_ refuses to mark a cluster. guard_ is reset
// per call, so only loops inside this chain end it.
std::vector<std::uint32_t> FatClassBase::FollowChain(std::uint32_t first, std::uint64_t maxClusters) {
  std::vector<std::uint32_t> chain;
  if (!ValidCluster(first)) return chain;
  guard_.Reset();
  std::uint32_t c = first;
  while (chain.size() < maxClusters && guard_.Mark(c)) {
    chain.push_back(c);
    const std::uint32_t next = NextCluster(c);
    if (!ValidCluster(next)) break;  // end, free, bad or out of range
    c = next;
  }
  return chain;
}

// FAT16 reads the fixed root region. FAT32 follows the root chain up to kMaxDirectoryBytes (at
// least one cluster) and marks its clusters visited, so a folder entry pointing back into the root
// is never walked again.
void FatClassBase::LoadRootDirectory() {
  rootDirectory_.clear();
  if (!bootSectorValid_) return;
  if (kind_ == FatKind::Fat16) {
    rootDirectory_.resize(rootDirSize_);
    volume_.Read(rootDirOffset_, rootDirectory_.data(), rootDirSize_);
    return;
  }
  std::vector<std::uint32_t> chain = FollowChain(rootCluster_, std::max<std::uint64_t>(1, kMaxDirectoryBytes / clusterSize_));
  for (std::uint32_t c : chain) visitedClusters_.insert(c);
  rootDirectory_ = ReadRuns(volume_, ToRuns(chain), [this](std::uint32_t c) { return ClusterOffset(c); },
                            clusterSize_);
}

std::int32_t FatClassBase::Append(FatFileEntry record) {
  record.selfIndex = static_cast<std::int32_t>(entries_.size());
  entries_.push_back(std::move(record));
  return entries_.back().selfIndex;
}

// The root record takes its raw fields from the first root slot (often the label) and is its own
// parent. LinkEntries skips it because of that. The root bytes are released once walked, since
// only the queued jobs are needed after that.
const std::vector<FatFileEntry>& FatClassBase::ParseRootDirectory() {
  entries_.clear();
  FatFileEntry root;
  if (rootDirectory_.size() >= kDirEntrySize) FillRaw(root, rootDirectory_.data());
  root.name = kDummyEntryName;
  root.parent = 0;
  Append(root);
  if (!bootSectorValid_) return entries_;
  WalkSlots(rootDirectory_, 0, false);
  rootDirectory_.clear();
  rootDirectory_.shrink_to_fit();
  // Live folders first, so that a deleted folder whose clusters now hold a
  // live one does not claim them.
  DrainDirectoryJobs();
  return entries_;
}

// Jobs are popped from the back, so folders are walked depth first. Deleted jobs wait until no
// live job is left, even one queued by a deleted folder's walk.
void FatClassBase::DrainDirectoryJobs() {
  while (!liveJobs_.empty() || !deletedJobs_.empty()) {
    std::vector<DirectoryJob>& jobs = liveJobs_.empty() ? deletedJobs_ : liveJobs_;
    const DirectoryJob job = jobs.back();
    jobs.pop_back();
    WalkDirectory(job);
  }
}

// The chain is cut at the first cluster that was already walked. Its clusters are marked visited
// only after the "." check passes, so a chain rejected here can still be claimed by another
// folder. In tracked mode, the cluster byte offsets let SlotSeen map walk offsets to disk offsets.
void FatClassBase::WalkDirectory(const DirectoryJob& job) {
  if (visitedClusters_.count(job.firstCluster)) return;
  std::vector<std::uint32_t> chain =
      FollowChain(job.firstCluster, std::max<std::uint64_t>(1, kMaxDirectoryBytes / clusterSize_));
  // A chain that runs into a directory already walked stops there.
  auto seen = std::find_if(chain.begin(), chain.end(), [this](std::uint32_t c) { return visitedClusters_.count(c); });
  chain.erase(seen, chain.end());
  if (chain.empty()) return;
  std::vector<std::uint8_t> bytes =
      ReadRuns(volume_, ToRuns(chain), [this](std::uint32_t c) { return ClusterOffset(c); }, clusterSize_);
  // A folder whose first cluster no longer starts with "." now holds other data.
  if (bytes.empty() || bytes[0] != '.') return;
  for (std::uint32_t c : chain) visitedClusters_.insert(c);
  if (trackSeen_) {
    walkClusterOffsets_.clear();
    for (std::uint32_t c : chain) walkClusterOffsets_.push_back(ClusterOffset(c));
  }
  WalkSlots(bytes, job.index, kind_ == FatKind::Fat32);
}

// folderByCluster only spans this one call, so duplicates are merged only within the same
// directory.
void FatClassBase::WalkSlots(const std::vector<std::uint8_t>& bytes, std::int32_t parent, bool endMarkEndsCluster) {
  std::unordered_map<std::uint32_t, std::int32_t> folderByCluster;
  longName_.Clear();
  for (std::size_t off = 0; off + kDirEntrySize <= bytes.size(); off += kDirEntrySize) {
    const std::uint8_t* slot = bytes.data() + off;
    if (slot[0] == kEndOfDirectory) {
      longName_.Clear();
      // FAT32 folders end at the mark within each cluster; FAT16 ones are read to the end.
      if (endMarkEndsCluster) off = (off / clusterSize_ + 1) * clusterSize_ - kDirEntrySize;
      continue;
    }
    const std::uint8_t attributes = slot[kAttributesOffset];
    if (attributes == kAttrLongName) {
      // Long-name slots are recorded as seen, but they are never checked against earlier
      // sightings.
      if (trackSeen_) SlotSeen(off);
      longName_.Add(slot);
      continue;
    }
    if (slot[0] == '.') {  // "." and ".."
      longName_.Clear();
      continue;
    }
    if (trackSeen_ && SlotSeen(off)) {  // already taken as a loose entry
      longName_.Clear();
      continue;
    }
    FatFileEntry record;
    FillRaw(record, slot);
    record.deleted = slot[0] == kDeletedMark ? 1 : 0;
    record.parent = parent;
    if (IsLabel(record)) {
      // A deleted label's first byte is the deleted mark, so it is named like any short entry.
      record.name = record.deleted ? ShortName(slot) : LabelName(slot);
    } else {
      std::optional<std::string> longName = longName_.NameFor(slot);
      record.name = longName ? std::move(*longName) : ShortName(slot);
    }
    longName_.Clear();
    if (!IsFolder(record)) {
      Append(std::move(record));
      continue;
    }
    const std::uint32_t first = record.FirstCluster();
    if (ValidCluster(first)) {
      auto known = folderByCluster.find(first);
      if (known != folderByCluster.end()) {
        // The same folder listed twice (a deleted and a live entry): one record, the live name wins.
        FatFileEntry& existing = entries_[static_cast<std::size_t>(known->second)];
        // The existing record is overwritten unless it is live and the new one is deleted. A
        // deleted duplicate of a live folder is dropped without a record.
        if (existing.deleted || !record.deleted) {
          existing.name = std::move(record.name);
          existing.deleted = record.deleted;
        }
        continue;
      }
    }
    const bool deleted = record.deleted != 0;
    const std::int32_t index = Append(std::move(record));
    // A folder with an invalid first cluster is kept as a record but never walked.
    if (ValidCluster(first)) {
      folderByCluster.emplace(first, index);
      (deleted ? deletedJobs_ : liveJobs_).push_back({index, first});
    }
  }
  longName_.Clear();
}

// Links are rebuilt from scratch in index order, so siblings keep their order in entries_. last[]
// holds each parent's current tail, which makes every append O(1). Records with an out-of-range
// parent, or that are their own parent, get no link. Progress is reported only for FAT16.
void FatClassBase::LinkEntries(ProgressSink* progress) {
  const std::size_t n = entries_.size();
  std::vector<std::int32_t> last(n, -1);
  for (FatFileEntry& record : entries_) record.firstChild = record.nextSibling = -1;
  const bool report = progress != nullptr && kind_ == FatKind::Fat16;
  if (report) progress->SetRange(0, 1000);
  std::int64_t shown = -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (report && n > 0) {
      const std::int64_t position = static_cast<std::int64_t>(i * 1000 / n);
      if (position != shown) progress->SetPosition(shown = position);
    }
    const std::int32_t p = entries_[i].parent;
    if (p < 0 || static_cast<std::size_t>(p) >= n || static_cast<std::size_t>(p) == i) continue;
    const auto pi = static_cast<std::size_t>(p);
    if (entries_[pi].firstChild < 0)
      entries_[pi].firstChild = static_cast<std::int32_t>(i);
    else
      entries_[static_cast<std::size_t>(last[pi])].nextSibling = static_cast<std::int32_t>(i);
    last[pi] = static_cast<std::int32_t>(i);
  }
  if (report) progress->SetPosition(1000);
}

std::vector<TreeSeed> FatClassBase::FillTree() const {
  std::vector<TreeSeed> seeds;
  if (entries_.empty()) return seeds;
  // The i > 0 condition stops at the -1 end link and never revisits the root. Labels are skipped,
  // so they never appear in the tree.
  for (std::int32_t i = entries_[0].firstChild; i > 0 && static_cast<std::size_t>(i) < entries_.size();
       i = entries_[static_cast<std::size_t>(i)].nextSibling) {
    const FatFileEntry& record = entries_[static_cast<std::size_t>(i)];
    if (IsLabel(record)) continue;
    seeds.push_back({i, IsFolder(record), record.deleted != 0});
  }
  return seeds;
}

}  // namespace velmara::fat
