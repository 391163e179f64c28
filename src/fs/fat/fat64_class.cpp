/*
 * Reads an exFAT volume into a flat list of ExFatFileEntry records in which children refer to
 * parents by index. The calls run in order: PrepareTreeRoot sets the volume offset, and
 * ReadBootSector derives the geometry, the table and the cluster limit. LoadRootDirectory then
 * reads the root chain, and ParseRootDirectory walks its entry sets before draining the live and
 * deleted directory job stacks. LinkEntries next builds the child and sibling links, and FillTree
 * lists the root's children. visitedClusters_ persists across every directory read, so no cluster
 * is read as directory data twice.
 */
#include "fs/fat/fat64_class.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/endian.h"
#include "common/utf16.h"

namespace velmara::exfat {

namespace {

// Directories are read whole; far beyond what any writer makes.
constexpr std::uint64_t kDirectoryReadLimit = 64ULL << 20;

// Rotates the 16-bit sum right by one and adds each byte of every entry in the set. The two
// checksum bytes of the first entry are skipped. For example, a sum of 3 becomes 0x8000 + 1 +
// byte.
std::uint16_t SetChecksum(const std::uint8_t* set, std::size_t entries) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < entries * kEntrySize; ++i) {
    if (i == kSetChecksumOffset || i == kSetChecksumOffset + 1) continue;
    std::uint8_t byte = set[i];
    if (i % kEntrySize == 0) byte |= kTypeInUse;  // deletion only cleared the in-use bits
    sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
  }
  return sum;
}

}  // namespace

Fat64Class::Fat64Class(readWriteInterface& reader, const ParseOptions& options)
    : reader_(reader), options_(options), volume_(reader) {}

bool Fat64Class::PrepareTreeRoot() {
  // The start sector is counted in 512-byte units, independent of the sector size read from the
  // boot sector.
  reader_.volumeOffset = options_.volumeStartSector * 512;
  return true;
}

bool Fat64Class::ReadBootSector() {
  bootSectorValid_ = false;
  std::uint8_t b[kBootSectorSize];
  if (volume_.Read(0, b, sizeof b) != sizeof b) {
    lastError = "cant read file";
    return false;
  }
  // Set before the format checks so that every early return below reports it; it is cleared at the
  // end.
  lastError = "Selected Drive is not in exFat Format";
  if (std::memcmp(b + kFileSystemNameOffset, "EXFAT", 5) != 0) return false;
  const std::uint8_t sectorShift = b[kBytesPerSectorShiftOffset];
  const std::uint8_t clusterShift = b[kSectorsPerClusterShiftOffset];
  if (sectorShift < kMinBytesPerSectorShift || sectorShift > kMaxBytesPerSectorShift) return false;
  // The sector shift stays between 9 and 12, and the combined shift at most 25. For example, 9
  // plus 3 gives 4096-byte clusters.
  if (sectorShift + clusterShift > kMaxClusterShift) return false;
  bytesPerSector_ = 1u << sectorShift;
  sectorsPerClusterShift_ = clusterShift;
  clusterSize_ = bytesPerSector_ << clusterShift;
  fatOffset_ = static_cast<std::uint64_t>(le32(b, kFatOffsetOffset)) * bytesPerSector_;
  heapOffset_ = static_cast<std::uint64_t>(le32(b, kClusterHeapOffsetOffset)) * bytesPerSector_;
  // The table's length in bytes divided by 4-byte entries gives how many cluster numbers it can
  // describe.
  const std::uint64_t fatEntries = static_cast<std::uint64_t>(le32(b, kFatLengthOffset)) * bytesPerSector_ / 4;
  std::uint64_t clusters = le32(b, kClusterCountOffset);
  // The partition table may know the volume to be smaller than its boot sector claims.
  if (options_.volumeSectorCount != 0) {
    const std::uint64_t volumeBytes = options_.volumeSectorCount * 512;
    clusters = std::min(clusters, volumeBytes > heapOffset_ ? (volumeBytes - heapOffset_) / clusterSize_ : 0);
  }
  // Clusters past the end of the disk cannot be read: chains stop before them.
  const std::uint64_t diskEnd = volume_.BytesToDiskEnd();
  // CeilDiv counts a last cluster that is only partly on the disk.
  clusters = std::min(clusters, diskEnd > heapOffset_ ? fat::CeilDiv(diskEnd - heapOffset_, clusterSize_) : 0);
  // Exclusive bound on cluster numbers: the count plus the two reserved numbers, capped by the
  // table entries and by kBadCluster. With 1000 clusters and 4096 entries the limit is 1002, and
  // ValidCluster accepts 2 to 1001.
  clusterLimit_ = static_cast<std::uint32_t>(
      std::min({clusters + kFirstDataCluster, fatEntries, std::uint64_t{kBadCluster}}));
  rootCluster_ = le32(b, kRootClusterOffset);
  if (clusterLimit_ <= kFirstDataCluster) return false;
  table_.Setup(&volume_, fatOffset_, clusterLimit_, 4, 0xFFFFFFFF);
  guard_.Resize(clusterLimit_);
  lastError.clear();
  bootSectorValid_ = true;
  return true;
}

std::uint32_t Fat64Class::NextCluster(std::uint32_t cluster) {
  // When the drive is marked formatted, the table is ignored and every chain ends at its first
  // cluster. Free and bad values pass through, and the caller's ValidCluster check ends the chain
  // on them.
  if (options_.driveFormatted || !ValidCluster(cluster)) return kEndValue;
  const std::uint32_t value = table_.Entry(cluster);
  return value >= kEndOfChain ? kEndValue : value;
}

std::vector<std::uint32_t> Fat64Class::FollowChain(std::uint32_t first, std::uint64_t maxClusters) {
  std::vector<std::uint32_t> chain;
  if (!ValidCluster(first)) return chain;
  // The guard is shared across walks, so it is cleared at the start of each one. A cluster
  // repeated within one chain stops the walk.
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

// The clusters holding `length` bytes from `first`: consecutive ones for a
// contiguous (no FAT chain) allocation or when no chain is left, else the chain.
std::vector<fat::ClusterRun> Fat64Class::DataRuns(std::uint32_t first, std::uint64_t length, bool noFatChain) {
  std::vector<fat::ClusterRun> runs;
  if (!ValidCluster(first) || length == 0) return runs;
  // For example, 10000 bytes with 4096-byte clusters needs 3 clusters.
  const std::uint64_t needed = fat::CeilDiv(length, clusterSize_);
  // A zero table entry means there is no chain to follow, so the clusters after `first` are taken
  // as consecutive.
  if (noFatChain || options_.driveFormatted || table_.Entry(first) == 0) {
    std::uint64_t count = std::min<std::uint64_t>(needed, clusterLimit_ - first);
    const std::uint64_t diskEnd = volume_.BytesToDiskEnd();
    const std::uint64_t start = ClusterOffset(first);
    // The count is also bounded by the clusters left below the limit and by what the disk holds
    // from that offset. The result therefore fits in the 32-bit run count.
    count = std::min(count, diskEnd > start ? fat::CeilDiv(diskEnd - start, clusterSize_) : 0);
    if (count > 0) runs.push_back({first, static_cast<std::uint32_t>(count)});
    return runs;
  }
  return fat::ToRuns(FollowChain(first, needed));
}

bool Fat64Class::LoadRootDirectory() {
  rootDirectory_.clear();
  if (!bootSectorValid_ || !ValidCluster(rootCluster_)) {
    lastError = "error...";
    return false;
  }
  const std::vector<std::uint32_t> chain = FollowChain(rootCluster_, kDirectoryReadLimit / clusterSize_);
  // Marks the root's clusters so no later job reads them again as a subdirectory.
  for (std::uint32_t c : chain) visitedClusters_.insert(c);
  rootDirectory_ = fat::ReadRuns(volume_, fat::ToRuns(chain), [this](std::uint32_t c) { return ClusterOffset(c); },
                                 clusterSize_);
  return true;
}

std::int32_t Fat64Class::Append(ExFatFileEntry record) {
  record.selfIndex = static_cast<std::int32_t>(entries_.size());
  entries_.push_back(std::move(record));
  return entries_.back().selfIndex;
}

const std::vector<ExFatFileEntry>& Fat64Class::ParseRootDirectory() {
  entries_.clear();
  // Index 0 is a synthetic root. Its default parent 0 equals its own index, so LinkEntries never
  // makes it a child.
  ExFatFileEntry root;
  root.entryType = kTypeFile;
  root.attributes = kAttrDirectory;
  root.name = fat::kDummyEntryName;
  Append(root);
  if (!bootSectorValid_) return entries_;
  // Root sets are taken without checksum checks, with parent index 0.
  WalkSets(rootDirectory_, 0, false);
  rootDirectory_.clear();
  rootDirectory_.shrink_to_fit();
  // Live folders first, so that a deleted folder whose clusters now hold a
  // live one does not claim them.
  while (!liveJobs_.empty() || !deletedJobs_.empty()) {
    // Live jobs are drained first, and popping from the back makes each stack depth-first. Live
    // folders found inside a deleted one are handled before further deleted jobs.
    std::vector<DirectoryJob>& jobs = liveJobs_.empty() ? deletedJobs_ : liveJobs_;
    const DirectoryJob job = jobs.back();
    jobs.pop_back();
    WalkDirectory(job);
  }
  return entries_;
}

void Fat64Class::WalkDirectory(const DirectoryJob& job) {
  // Skips a job whose first cluster was already read.
  if (visitedClusters_.count(job.firstCluster)) return;
  // Reads at least one cluster, even for a data length of 0, and never more than the read limit.
  const std::uint64_t length = std::clamp<std::uint64_t>(job.dataLength, clusterSize_, kDirectoryReadLimit);
  std::vector<fat::ClusterRun> runs;
  // A formatted drive has no usable chain, so only the first cluster is read. Contiguous
  // directories still use their full length.
  if (options_.driveFormatted && !job.noFatChain) {
    runs.push_back({job.firstCluster, 1});
  } else {
    runs = DataRuns(job.firstCluster, length, job.noFatChain);
  }
  std::vector<std::uint32_t> clusters;
  for (const fat::ClusterRun& run : runs)
    for (std::uint32_t k = 0; k < run.count; ++k) clusters.push_back(run.first + k);
  // A directory that runs into one already walked stops there.
  auto seen = std::find_if(clusters.begin(), clusters.end(),
                           [this](std::uint32_t c) { return visitedClusters_.count(c) != 0; });
  clusters.erase(seen, clusters.end());
  if (clusters.empty()) return;
  for (std::uint32_t c : clusters) visitedClusters_.insert(c);
  const std::vector<std::uint8_t> bytes = fat::ReadRuns(
      volume_, fat::ToRuns(clusters), [this](std::uint32_t c) { return ClusterOffset(c); }, clusterSize_);
  // A deleted folder's clusters may hold other data by now: only sets whose
  // checksums hold are taken from it.
  WalkSets(bytes, job.index, job.deleted);
}

// Scans the 32-byte slots one by one, stepping over anything that is not a live or deleted file
// entry. folderByCluster is local to one directory's bytes, so duplicate folders are merged only
// within the same directory.
void Fat64Class::WalkSets(const std::vector<std::uint8_t>& bytes, std::int32_t parent, bool checkSums) {
  std::unordered_map<std::uint32_t, std::int32_t> folderByCluster;
  const std::size_t count = bytes.size() / kEntrySize;
  std::size_t i = 0;
  while (i < count) {
    const std::uint8_t* e = bytes.data() + i * kEntrySize;
    const std::uint8_t type = e[0];
    if (type != kTypeFile && type != kTypeFileDeleted) {
      ++i;
      continue;
    }
    ExFatFileEntry record;
    record.entryType = type;
    record.attributes = le16(e, kFileAttributesOffset);
    record.createTimestamp = le32(e, kCreateTimestampOffset);
    record.modifyTimestamp = le32(e, kModifyTimestampOffset);
    record.accessTimestamp = le32(e, kAccessTimestampOffset);
    record.create10ms = e[kCreate10msOffset];
    record.modify10ms = e[kModify10msOffset];
    record.createUtcOffset = e[kCreateUtcOffsetOffset];
    record.modifyUtcOffset = e[kModifyUtcOffsetOffset];
    record.accessUtcOffset = e[kAccessUtcOffsetOffset];
    record.parent = parent;

    // The set is exactly the secondary entries the file entry declares, as
    // far as they are secondary entries in the same in-use state.
    const std::size_t declared = e[kSecondaryCountOffset];
    bool stream = false;
    std::size_t names = 0, taken = 0;
    std::u16string name;
    for (std::size_t k = 1; k <= declared && i + k < count; ++k) {
      const std::uint8_t* s = e + k * kEntrySize;
      // Stops at the first slot that is not secondary or whose in-use bit differs from the file
      // entry's. A live set never takes deleted secondaries, and a deleted set never takes live
      // ones.
      if ((s[0] & kTypeSecondary) == 0 || (s[0] & kTypeInUse) != (type & kTypeInUse)) break;
      taken = k;
      const std::uint8_t code = s[0] & static_cast<std::uint8_t>(~kTypeInUse);
      // Masking the in-use bit lets a deleted stream match too; a stream counts only as the first
      // secondary.
      if (k == 1 && code == (kTypeStream & ~kTypeInUse)) {
        stream = true;
        record.streamEntryType = s[0];
        record.secondaryFlags = s[kStreamFlagsOffset];
        record.nameLength = s[kNameLengthOffset];
        record.validDataLength = le64(s, kValidDataLengthOffset);
        record.firstCluster = le32(s, kFirstClusterOffset);
        record.dataLength = le64(s, kDataLengthOffset);
      } else if (code == (kTypeName & ~kTypeInUse) && names < kMaxNameEntries) {
        ++names;
        for (std::size_t c = 0; c < kNameCharsPerEntry; ++c)
          name.push_back(static_cast<char16_t>(le16(s, kNameCharsOffset + 2 * c)));
      }
    }
    // A checked set must contain every declared secondary and match the stored checksum over 1 +
    // taken entries.
    const bool sound = !checkSums || (taken == declared && le16(e, kSetChecksumOffset) == SetChecksum(e, 1 + taken));
    // Advances past the set even when it is rejected, so its secondaries are not scanned again.
    i += 1 + taken;
    if (!sound) continue;
    // For example, a nameLength of 20 with two name entries (30 units) keeps 20 units, then cuts
    // at the first NUL.
    if (stream && record.nameLength < name.size()) name.resize(record.nameLength);
    if (const std::size_t nul = name.find(u'\0'); nul != std::u16string::npos) name.resize(nul);
    record.name = Utf16ToUtf8(name);

    if (!IsFolder(record)) {
      Append(std::move(record));
      continue;
    }
    const std::uint32_t first = record.firstCluster;
    if (ValidCluster(first)) {
      auto known = folderByCluster.find(first);
      if (known != folderByCluster.end()) {
        // The same folder listed twice (a deleted and a live set): one record, the live name wins.
        ExFatFileEntry& existing = entries_[static_cast<std::size_t>(known->second)];
        // When both sets have the same state, the later set's name replaces the earlier one.
        if (IsDeleted(existing) || !IsDeleted(record)) {
          existing.name = std::move(record.name);
          existing.entryType = record.entryType;
        }
        continue;
      }
    }
    // These fields are copied out because `record` is moved into the list.
    const bool deleted = IsDeleted(record);
    const bool noFatChain = (record.secondaryFlags & kFlagNoFatChain) != 0;
    const std::uint64_t dataLength = record.dataLength;
    const std::int32_t index = Append(std::move(record));
    // Folders without a stream or a valid cluster keep their record but get no job, so they never
    // get children.
    if (stream && ValidCluster(first)) {
      folderByCluster.emplace(first, index);
      (deleted ? deletedJobs_ : liveJobs_).push_back({index, first, dataLength, noFatChain, deleted});
    }
  }
}

void Fat64Class::LinkEntries() {
  const std::size_t n = entries_.size();
  // last[p] holds p's most recently linked child, so siblings are chained in list order in a
  // single pass.
  std::vector<std::int32_t> last(n, -1);
  // Links are cleared first, so the function can run again after the list changes.
  for (ExFatFileEntry& record : entries_) record.firstChild = record.nextSibling = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t p = entries_[i].parent;
    // Skips parents out of range and self-parents, such as the root at index 0.
    if (p < 0 || static_cast<std::size_t>(p) >= n || static_cast<std::size_t>(p) == i) continue;
    const auto pi = static_cast<std::size_t>(p);
    if (entries_[pi].firstChild < 0)
      entries_[pi].firstChild = static_cast<std::int32_t>(i);
    else
      entries_[static_cast<std::size_t>(last[pi])].nextSibling = static_cast<std::int32_t>(i);
    last[pi] = static_cast<std::int32_t>(i);
  }
}

std::vector<fat::TreeSeed> Fat64Class::FillTree() const {
  std::vector<fat::TreeSeed> seeds;
  if (entries_.empty()) return seeds;
  // The condition i > 0 ends the loop at -1 and never lists the root as its own child.
  for (std::int32_t i = entries_[0].firstChild; i > 0 && static_cast<std::size_t>(i) < entries_.size();
       i = entries_[static_cast<std::size_t>(i)].nextSibling) {
    const ExFatFileEntry& record = entries_[static_cast<std::size_t>(i)];
    // Each seed carries the record's index along with its folder and deleted flags.
    seeds.push_back({i, IsFolder(record), IsDeleted(record)});
  }
  return seeds;
}

}  // namespace velmara::exfat
