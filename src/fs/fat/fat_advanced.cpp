// The advanced mode of FAT16/FAT32: find FAT copies, adopt one with a chosen
// cluster size, scan the volume for directory entries and build the list
// from them, loose entries under ORPHAN ENTRY.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/byte_span.h"
#include "common/endian.h"
#include "fs/fat/fat_class.h"

namespace velmara::fat {

namespace {

constexpr std::uint64_t kSearchBlock = 10u << 20;
constexpr std::uint64_t kSector = 512;
constexpr std::uint32_t kAdvancedFat16RootSize = 16384;
constexpr std::uint64_t kMaxEntryCandidates = 1u << 22;  // bounds memory on a volume full of look-alikes

bool Letter(std::uint8_t c, bool fat32) {
  return (c >= 0x41 && c <= 0x5B) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (fat32 && (c == 0x5F || c == 0x60));
}

bool SecondExtra(std::uint8_t c, bool fat32) {
  return c == ' ' || c == ')' || c == '.' || c == '~' || c == kDeletedMark || (fat32 && c == ',');
}

bool DateOk(std::uint16_t d) {
  const unsigned day = d & 0x1F, month = (d >> 5) & 0x0F;
  return day != 0 && month >= 1 && month <= 12;
}

bool TimeOk(std::uint16_t t) { return (t >> 11) < 24 && ((t >> 5) & 0x3F) < 60 && (t & 0x1F) < 30; }

bool DatesOk(const std::uint8_t* s) {
  return DateOk(le16(s, kCreateDateOffset)) && DateOk(le16(s, kAccessDateOffset)) &&
         DateOk(le16(s, kWriteDateOffset)) && TimeOk(le16(s, kCreateTimeOffset)) && TimeOk(le16(s, kWriteTimeOffset));
}

// mtools and Windows keep lower-case flags (0x08, 0x10) in byte 12.
bool CaseFlagsOk(std::uint8_t b) { return b == 0 || b == 0x08 || b == 0x10 || b == 0x18; }

std::uint32_t FirstClusterOf(const std::uint8_t* s, bool fat32) {
  const std::uint32_t low = le16(s, kFirstClusterLowOffset);
  return fat32 ? ((static_cast<std::uint32_t>(le16(s, kFirstClusterHighOffset)) << 16) | low) & kFat32Mask : low;
}

bool LooksLikeEntry(const std::uint8_t* s, bool fat32, std::uint32_t clusterCount) {
  const std::uint8_t a = s[kAttributesOffset];
  const std::uint8_t c0 = s[0], c1 = s[1];
  const bool second = Letter(c1, fat32) || SecondExtra(c1, fat32);
  const std::uint32_t cluster = FirstClusterOf(s, fat32);
  switch (a) {
    case kAttrLongName:
      return (second || (c1 == '_' && c0 != kDeletedMark)) && s[12] == 0 && le16(s, 26) == 0;
    case 0x10: case 0x11: case 0x12: case 0x14: case 0x15: case 0x16: case 0x30:
      if (!(Letter(c0, fat32) || c0 == '$' || c0 == '~' || c0 == kDeletedMark) || !second) return false;
      if (c0 == kDeletedMark) return DatesOk(s);
      return le32(s, kFileSizeOffset) == 0 && cluster != 0 && cluster < clusterCount && DatesOk(s);
    case 0x20: case 0x26:
      return (Letter(c0, fat32) || c0 == kDeletedMark || c0 == '~') && second && CaseFlagsOk(s[12]) &&
             cluster < clusterCount && DatesOk(s);
    default:
      return false;
  }
}

// A volume label (or the recycle folder) opens the root directory.
bool OpensRoot(const std::uint8_t* s) {
  const bool label = s[kAttributesOffset] == kAttrVolumeLabel;
  const bool recycle = std::memcmp(s + 1, "RECYCLE", 7) == 0;
  return (label || recycle) && Letter(s[0], true) && (s[12] == 0 || s[12] == 0x18) && s[28] == 0;
}

}  // namespace

std::uint64_t FatClassBase::ScanSize() const {
  if (options_.volumeSectorCount != 0) return std::min(options_.volumeSectorCount * kSector, volume_.BytesToDiskEnd());
  return volume_.BytesToDiskEnd();
}

std::vector<std::uint64_t> FatClassBase::FindFatCandidates(int maxCount, ProgressSink* progress) {
  if (maxCount < 1) maxCount = 3;
  fatCandidates.clear();
  const std::uint64_t size = ScanSize();
  const bool fat32 = kind_ == FatKind::Fat32;
  std::vector<std::uint8_t> block(kSearchBlock);
  if (progress) progress->SetRange(0, 1000);
  for (std::uint64_t at = 0; at < size; at += kSearchBlock) {
    const std::uint64_t length = std::min(kSearchBlock, size - at);
    const std::uint64_t got = volume_.Read(at, block.data(), length);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), 0);
    if (progress) progress->SetPosition(static_cast<std::int64_t>((at + length) * 1000 / size));
    for (std::uint64_t s = 0; s + 8 <= length; s += kSector) {
      const std::uint8_t* p = block.data() + s;
      // FAT32 entries keep four reserved bits: mkfs.fat writes F8 FF FF 0F FF FF FF 0F.
      const bool match = fat32 ? (le32(p, 0) & kFat32Mask) == 0x0FFFFFF8 && (le32(p, 4) & kFat32Mask) == kFat32Mask
                               : le32(p, 0) == 0xFFFFFFF8;
      if (!match) continue;
      fatCandidates.push_back(at + s);
      if (progress) {
        char text[64];
        std::snprintf(text, sizeof text, "found fat entry  %zu ", fatCandidates.size());
        progress->SetStatus(text);
      }
      if (fatCandidates.size() >= static_cast<std::size_t>(maxCount)) break;
    }
    if (stopRequested.exchange(false) || fatCandidates.size() >= static_cast<std::size_t>(maxCount)) break;
  }
  if (progress) progress->SetPosition(1000);
  return fatCandidates;
}

void FatClassBase::UseFatCandidate(std::uint64_t offset, std::uint32_t sectorsPerCluster) {
  const bool fat32 = kind_ == FatKind::Fat32;
  const bool fromBoot = bootSectorValid_;
  if (sectorsPerCluster == 0) sectorsPerCluster = fromBoot ? sectorsPerCluster_ * (bytesPerSector_ / kSector) : 8;
  sectorsPerCluster = std::clamp<std::uint32_t>(sectorsPerCluster, 1, 128);
  const std::uint64_t size = ScanSize();
  bytesPerSector_ = kSector;
  sectorsPerCluster_ = static_cast<std::uint8_t>(sectorsPerCluster);
  clusterSize_ = static_cast<std::uint32_t>(kSector * sectorsPerCluster);
  const std::uint64_t clusters = size / clusterSize_;
  const std::uint64_t maxEntries = fat32 ? kFat32MaxEntries : kFat16MaxEntries;
  const std::uint64_t highest = fat32 ? kFat32Bad - 1 : kFat16Bad - 1;
  clusterLimit_ = static_cast<std::uint32_t>(std::min({clusters + kFirstDataCluster, maxEntries, highest + 1}));
  clusterCount_ = clusterLimit_ > kFirstDataCluster ? clusterLimit_ - kFirstDataCluster : 0;
  fatOffset_ = offset;
  fatEntries_ = clusterLimit_;
  if (!fromBoot) {
    // The layout follows from the FAT copies: the copies sit back to back and the root (FAT16) or
    // the data area (FAT32) follows the last one. With one copy known, two FATs sized for the
    // cluster count are assumed.
    const auto at = std::find(fatCandidates.begin(), fatCandidates.end(), offset);
    const std::uint64_t tableBytes = CeilDiv(std::uint64_t{clusterLimit_} * (fat32 ? 4 : 2), kSector) * kSector;
    std::uint64_t distance = tableBytes;
    if (at != fatCandidates.end() && at + 1 != fatCandidates.end() && *(at + 1) > offset) distance = *(at + 1) - offset;
    const std::uint64_t afterFats = offset + 2 * distance;
    if (fat32) {
      dataStart_ = afterFats;
      rootCluster_ = kFirstDataCluster;
    } else {
      rootDirOffset_ = afterFats;
      rootDirSize_ = kAdvancedFat16RootSize;
      dataStart_ = rootDirOffset_ + rootDirSize_;
    }
  }
  // The whole table, 2 or 4 bytes per cluster (with the two reserved entries).
  table_.Setup(&volume_, fatOffset_, fatEntries_, fat32 ? 4 : 2, fat32 ? kFat32Mask : 0xFFFF);
  guard_.Resize(clusterLimit_);
  // The adopted geometry now stands in for the boot sector's.
  bootSectorValid_ = clusterCount_ > 0;
  advancedLayoutFromBoot_ = fromBoot;
}

void FatClassBase::ScanDirectoryEntries(ProgressSink* progress) {
  entryCandidates.clear();
  labelOffset_ = 0;
  const bool fat32 = kind_ == FatKind::Fat32;
  const std::uint64_t size = ScanSize();
  if (clusterSize_ == 0 || size == 0) return;
  // Whole clusters per read: large requests, same slots as cluster-sized steps.
  const std::uint64_t step = std::max<std::uint64_t>(clusterSize_, (4u << 20) / clusterSize_ * clusterSize_);
  std::vector<std::uint8_t> block(step);
  if (progress) progress->SetRange(0, 1000);
  for (std::uint64_t at = 0; at < size && entryCandidates.size() < kMaxEntryCandidates; at += step) {
    if (stopRequested.exchange(false)) break;
    const std::uint64_t length = std::min(step, size - at);
    const std::uint64_t got = volume_.Read(at, block.data(), length);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), 0);
    if (progress) progress->SetPosition(static_cast<std::int64_t>((at + length) * 1000 / size));
    for (std::uint64_t s = 0; s + kDirEntrySize <= length; s += kDirEntrySize) {
      const std::uint8_t* p = block.data() + s;
      if (labelOffset_ == 0 && OpensRoot(p)) labelOffset_ = at + s + 1;
      if (LooksLikeEntry(p, fat32, clusterLimit_)) entryCandidates.push_back(at + s);
    }
  }
  if (progress) progress->SetPosition(1000);
}

bool FatClassBase::SlotSeen(std::size_t offsetInWalk) {
  std::uint64_t offset = walkBase_ + offsetInWalk;
  if (!walkClusterOffsets_.empty() && clusterSize_ != 0) {
    const std::size_t k = offsetInWalk / clusterSize_;
    if (k < walkClusterOffsets_.size()) offset = walkClusterOffsets_[k] + offsetInWalk % clusterSize_;
  }
  return !seenOffsets_.insert(offset).second;
}

const std::vector<FatFileEntry>& FatClassBase::ParseCandidates() {
  const bool fat32 = kind_ == FatKind::Fat32;
  entries_.clear();
  seenOffsets_.clear();
  visitedClusters_.clear();
  liveJobs_.clear();
  deletedJobs_.clear();
  // Without a boot sector the FAT32 root starts where the label opening it lies.
  if (fat32 && !advancedLayoutFromBoot_ && labelOffset_ != 0) {
    dataStart_ = (labelOffset_ - 1) / kSector * kSector;
    rootCluster_ = kFirstDataCluster;
  }
  FatFileEntry dummy;
  dummy.name = kDummyEntryName;
  dummy.attributes = kAttrLongName;
  Append(dummy);
  FatFileEntry orphans;
  orphans.name = kOrphanEntryName;
  orphans.attributes = kAttrDirectory;
  Append(orphans);
  // Entries in the root directory stay under the root; anything else found loose is an orphan.
  const std::uint64_t rootEnd = fat32 ? dataStart_ + clusterSize_ : rootDirOffset_ + rootDirSize_;
  const std::uint64_t rootStart = fat32 ? dataStart_ : rootDirOffset_;
  trackSeen_ = true;
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t offset : entryCandidates) {
    if (stopRequested.load()) break;
    if (seenOffsets_.count(offset)) continue;
    // The entry: long-name slots from the candidate on, then the short slot that ends them.
    constexpr std::uint64_t kReach = 21 * kDirEntrySize;
    bytes.assign(kReach, 0);
    volume_.Read(offset, bytes.data(), kReach);
    std::size_t end = 0;
    while (end + kDirEntrySize <= bytes.size() && bytes[end + kAttributesOffset] == kAttrLongName) end += kDirEntrySize;
    if (end + kDirEntrySize > bytes.size()) continue;
    bytes.resize(end + kDirEntrySize);
    const std::int32_t parent = (offset >= rootStart && offset < rootEnd) ? 0 : 1;
    walkClusterOffsets_.clear();
    walkBase_ = offset;
    WalkSlots(bytes, parent, false);
    DrainDirectoryJobs();
  }
  trackSeen_ = false;
  walkClusterOffsets_.clear();
  seenOffsets_.clear();
  return entries_;
}

}  // namespace velmara::fat
