/*
 * Reads an ext2, ext3 or ext4 volume through reader_ and presents it as a tree of entries keyed by
 * inode number minus one. ParseVolume runs the phases in a fixed order: size the volume, find a
 * superblock, read the group descriptors, collect live inodes into records_, name them from
 * directory entries, then compact the named ones into recordMap_ and chain children to parents. A
 * synthetic ROOT record made in the constructor holds kRootKey, and slotOfKey_ indexes whichever
 * record vector is current. After parsing, Children, Facts and the text getters read only
 * recordMap_ and names_, while ExtractFile re-reads an inode from disk to copy a regular file out.
 */
#include "fs/ext/ext2_class.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/endian.h"
#include "common/size_text.h"
#include "fs/ext/ext_directory.h"
#include "fs/ext/ext_format.h"
#include "platform/host_files.h"
#include "platform/output_file.h"

namespace velmara {

using namespace ext;

namespace {

constexpr std::uint64_t kReadChunk = 4 << 20;  // bytes per bulk request
constexpr std::uint64_t kMaxGroups = 1 << 22;   // 512 TiB at 4 KiB blocks
constexpr std::uint64_t kStatusEvery = 1024;    // status texts of long loops are thinned out

// Text longer than the 160-byte buffer is cut short by snprintf.
std::string Format(const char* format, std::uint64_t a, std::uint64_t b) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<int>(a), static_cast<int>(b));
  return text;
}

// Appends a three-character tag for each set permission bit, lowest bit first: mode 0644 (0x1A4)
// gives "-OR-GR-UW-UR".
std::string PermissionLetters(std::uint16_t mode) {
  static const struct {
    std::uint16_t bit;
    const char* text;
  } kLetters[] = {{0x001, "-OE"}, {0x002, "-OW"}, {0x004, "-OR"}, {0x008, "-GE"}, {0x010, "-GW"},
                  {0x020, "-GR"}, {0x040, "-UE"}, {0x080, "-UW"}, {0x100, "-UR"}};
  std::string letters;
  for (const auto& l : kLetters)
    if (mode & l.bit) letters += l.text;
  return letters;
}

}  // namespace

ext2Class::ext2Class(readWriteInterface& reader, const ParseOptions& options)
    : reader_(reader), options_(options), progress_(&nullProgress_) {
  // ROOT has no inode of its own; its name, the option's tree root name cut to 65535 characters,
  // starts names_, and recordMap_ holds only ROOT until BuildRecordMap replaces it.
  ExtInodeRecord root;
  root.index = static_cast<std::uint32_t>(kRootKey);
  root.mode = kModeDirectory;
  root.named = true;
  names_ = options_.treeRootName.substr(0, UINT16_MAX);
  root.nameLength = static_cast<std::uint16_t>(names_.size());
  recordMap_.push_back(root);
}

std::string_view ext2Class::NameOf(const ExtInodeRecord& record) const {
  // A name range outside names_ gives an empty name; the view points into names_ and must not be
  // kept across an append to it.
  if (!RangeFits(names_.size(), record.nameOffset, record.nameLength)) return {};
  return std::string_view(names_).substr(record.nameOffset, record.nameLength);
}

std::uint64_t ext2Class::ReadVolume(std::uint64_t offset, void* buffer, std::uint64_t length) const {
  std::uint64_t at = 0;
  // Offsets are relative to the volume start; a sum past 64 bits reads nothing.
  if (!CheckedAdd(reader_.volumeOffset, offset, at)) return 0;
  const std::uint64_t got = reader_.readAt(at, buffer, length);
  // A short read is padded with zeros, but the returned count stays the bytes actually read so
  // callers can tell.
  if (got < length) std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, length - got);
  return got;
}

bool ext2Class::ReadBlock(std::uint64_t block, std::vector<std::uint8_t>& out) const {
  out.resize(sb_.blockSize);
  std::uint64_t offset = 0;
  // A block whose byte offset overflows, or a short read, fails.
  if (!CheckedMul(block, sb_.blockSize, offset)) return false;
  return ReadVolume(offset, out.data(), out.size()) == out.size();
}

bool ext2Class::Stopping() {
  // The request is latched: once seen, stopped_ stays set for the rest of the parse even if the
  // flag is cleared.
  if (stopRequested.load()) stopped_ = true;
  return stopped_;
}

bool ext2Class::ParseVolume(ProgressSink& progress) {
  progress_ = &progress;
  // The first three steps are fatal; the later ones work with whatever they can read, and only a
  // stop makes the result false.
  bool ok = PrepareVolume();
  if (!ok) {
    lastError = "The volume is empty.";
  } else if (!(ok = FindSuperblock())) {
    lastError = "No usable ext2/ext3/ext4 superblock was found on this volume.";
  } else if (!(ok = ReadGroupDescriptors())) {
    lastError = "The group descriptors of this ext volume cannot be read.";
  } else {
    ReadInodeTables();
    NameInodes();
    BuildRecordMap();
    LinkChildren();
    FillRootLevel();
    if (stopped_) {
      lastError = "The scan was stopped; the tree is incomplete.";
      ok = false;
    }
  }
  // The caller's sink is dropped so that later calls report to the null sink.
  progress_ = &nullProgress_;
  return ok;
}

bool ext2Class::PrepareVolume() {
  // Example: a 10 MiB disk, start sector 2048 and sector count 0 give a 9 MiB volume starting at
  // byte 1 MiB.
  reader_.volumeOffset = options_.volumeStartSector * 512;
  const std::uint64_t disk = reader_.virtualSize();
  volumeSize_ = options_.volumeSectorCount * 512;
  // A custom volume runs to the end of the disk.
  if (volumeSize_ == 0 && disk > reader_.volumeOffset) volumeSize_ = disk - reader_.volumeOffset;
  if (disk != 0 && reader_.volumeOffset < disk) volumeSize_ = std::min(volumeSize_, disk - reader_.volumeOffset);
  // Blocks past the disk's end read as zeros; what the file system claims
  // beyond it is never read, so forged sizes cannot make work from nothing.
  diskBytes_ = disk > reader_.volumeOffset ? disk - reader_.volumeOffset : volumeSize_;
  return volumeSize_ != 0;
}

bool ext2Class::FindSuperblock() {
  std::vector<std::uint8_t> buffer(kSuperblockSize);
  if (volumeSize_ >= kPrimarySuperblockOffset + kSuperblockSize &&
      ReadVolume(kPrimarySuperblockOffset, buffer.data(), buffer.size()) == buffer.size() &&
      DecodeSuperblock(ByteSpan(buffer.data(), buffer.size()), sb_)) {
    superblockOffset_ = kPrimarySuperblockOffset;
    return true;
  }
  // A damaged primary: walk on in 512-byte steps to the first usable backup.
  constexpr std::uint64_t kWindow = 1 << 20;
  buffer.resize(kWindow + kSuperblockSize);
  // Candidates lie 512 bytes apart; each window reads kSuperblockSize bytes past its 1 MiB so a
  // candidate at its last step is whole, and the next window starts where this one's steps end, so
  // each offset is tested once. HasExtMagic screens a candidate before the full decode.
  for (std::uint64_t base = kPrimarySuperblockOffset + 512; base + kSuperblockSize <= volumeSize_; base += kWindow) {
    if (Stopping()) return false;
    const std::uint64_t length = std::min<std::uint64_t>(buffer.size(), volumeSize_ - base);
    ReadVolume(base, buffer.data(), length);
    for (std::uint64_t at = 0; at < kWindow && at + kSuperblockSize <= length; at += 512) {
      const ByteSpan candidate(buffer.data() + at, kSuperblockSize);
      if (HasExtMagic(candidate) && DecodeSuperblock(candidate, sb_)) {
        superblockOffset_ = base + at;
        return true;
      }
    }
  }
  return false;
}

bool ext2Class::ReadGroupDescriptors() {
  const std::uint32_t bs = sb_.blockSize;
  // Keeps block x block size inside 64 bits whatever the superblock claims.
  volumeBlocks_ = std::min<std::uint64_t>({sb_.blocksCount, UINT64_MAX / bs / 2, (diskBytes_ + bs - 1) / bs});
  std::uint64_t count = sb_.groupCount();
  // Every group carries inodesPerGroup inodes, so the inode count bounds the groups.
  count = std::min<std::uint64_t>(count, (static_cast<std::uint64_t>(sb_.inodesCount) + sb_.inodesPerGroup - 1) /
                                             sb_.inodesPerGroup);
  // Example: 65536 inodes at 8192 per group allow at most 8 groups whatever blocksCount says;
  // kMaxGroups and one descriptor per descSize bytes of volume cap it further.
  count = std::min<std::uint64_t>(count, std::min(kMaxGroups, volumeSize_ / sb_.descSize));
  if (count == 0) return false;

  // Example: 4096-byte blocks and 64-byte descriptors hold 64 per block, so 100 groups need 2
  // table blocks.
  const std::uint64_t perBlock = bs / sb_.descSize;
  const std::uint64_t tableBlocks = (count + perBlock - 1) / perBlock;
  const std::uint64_t superblockBlock = superblockOffset_ / bs;
  std::vector<std::uint8_t> table(tableBlocks * bs);
  std::uint64_t readable = 0;
  // Contiguous descriptor blocks (all of them without meta_bg) go in one request.
  for (std::uint64_t i = 0; i < tableBlocks;) {
    const std::uint64_t first = DescriptorBlock(sb_, superblockBlock, i);
    // A run grows while the next descriptor block follows on disk and the request stays under
    // about kReadChunk.
    std::uint64_t n = 1;
    while (i + n < tableBlocks && n * bs < kReadChunk && DescriptorBlock(sb_, superblockBlock, i + n) == first + n) ++n;
    std::uint64_t offset = 0;
    // Blocks that cannot be read stay zero in `table`; the step fails only when nothing at all was
    // read.
    if (CheckedMul(first, bs, offset)) readable += ReadVolume(offset, table.data() + i * bs, n * bs);
    i += n;
  }
  if (readable == 0) return false;

  groups_.resize(count);
  for (std::uint64_t g = 0; g < count; ++g) {
    const std::uint8_t* d = table.data() + g * sb_.descSize;
    GroupInfo& info = groups_[g];
    info.inodeTable = le32(d, kBgInodeTableLo);
    std::uint32_t unused = le16(d, kBgItableUnusedLo);
    if (sb_.descSize >= kDescSize64Min) {
      info.inodeTable |= static_cast<std::uint64_t>(le32(d, kBgInodeTableHi)) << 32;
      unused |= static_cast<std::uint32_t>(le16(d, kBgItableUnusedHi)) << 16;
    }
    info.usedInodes = sb_.inodesPerGroup;
    // With descriptor checksums, uninitialised tables and their unused tails
    // are known to hold no inodes (and may hold stale bytes).
    if (sb_.hasGroupChecksums()) {
      // An unused count larger than the group is ignored and the whole group is read; 8192 per
      // group with 8000 unused leaves 192 slots.
      if (le16(d, kBgFlags) & kBgInodeUninit)
        info.usedInodes = 0;
      else if (unused <= sb_.inodesPerGroup)
        info.usedInodes = sb_.inodesPerGroup - unused;
    }
  }
  return true;
}

void ext2Class::ReadInodeTables() {
  const std::uint64_t count = groups_.size();
  const std::uint32_t inodeSize = sb_.inodeSize;
  // Groups and slots are visited in ascending order, so records_ comes out sorted by key, which
  // SlotTable and the binary search in MutableRecord rely on.
  progress_->SetRange(0, static_cast<std::int64_t>(count));
  std::uint64_t slots = 0;
  for (const GroupInfo& info : groups_) slots += info.usedInodes;
  // The reservation never exceeds 1 << 22 records, whatever the descriptors claim.
  records_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({slots, sb_.inodesCount, 1 << 22})));
  std::vector<std::uint8_t> buffer;
  for (std::uint64_t g = 0; g < count; ++g) {
    if (Stopping()) break;
    progress_->SetStatus(Format("parsing group %d  of %d ", g + 1, count));
    progress_->SetPosition(static_cast<std::int64_t>(g + 1));
    const GroupInfo& info = groups_[g];
    // A table at block 0 or at or past volumeBlocks_ is skipped; that cap also keeps inodeTable *
    // blockSize below 2^63 in the read below.
    if (info.usedInodes == 0 || info.inodeTable == 0 || info.inodeTable >= volumeBlocks_) continue;
    const std::uint64_t firstNumber = g * sb_.inodesPerGroup + 1;
    // Inode numbers start at 1; groups past inodesCount hold none, and the last group is cut at
    // inodesCount.
    if (firstNumber > sb_.inodesCount) break;
    const std::uint64_t slots = std::min<std::uint64_t>(info.usedInodes, sb_.inodesCount - firstNumber + 1);
    // With 256-byte inodes one request covers 16384 slots.
    const std::uint64_t perChunk = kReadChunk / inodeSize;
    for (std::uint64_t start = 0; start < slots; start += perChunk) {
      const std::uint64_t n = std::min(perChunk, slots - start);
      buffer.resize(n * inodeSize);
      ReadVolume(info.inodeTable * sb_.blockSize + start * inodeSize, buffer.data(), buffer.size());
      for (std::uint64_t i = 0; i < n; ++i) {
        const ByteSpan slot(buffer.data() + i * inodeSize, inodeSize);
        // Free slots and released inodes (no links) name nothing.
        if (le16(slot.data(), kInodeMode) == 0 || le16(slot.data(), kInodeLinksCount) == 0) continue;
        const ExtInode inode = DecodeInode(slot);
        const std::uint32_t number = static_cast<std::uint32_t>(firstNumber + start + i);
        ExtInodeRecord record;
        // Keys are the inode number minus one.
        record.index = number - 1;
        record.mode = inode.mode;
        record.inodeMode = inode.mode;
        record.size = inode.size;
        record.tableBlock = info.inodeTable;
        record.indexInGroup = static_cast<std::uint32_t>(start + i);
        record.accessed = inode.accessed;
        record.changed = inode.changed;
        record.modified = inode.modified;
        record.hasInode = true;
        records_.push_back(std::move(record));
        if (inode.isDirectory()) {
          DirectoryInode directory{number, inode, {}};
          // The inline bytes are copied out now because `buffer` is reused by the next chunk.
          if (inode.hasInlineData()) directory.inlineData = InlineData(slot, inode);
          directories_.push_back(std::move(directory));
        }
      }
    }
  }
}

std::uint64_t ext2Class::LogicalBlocks(std::uint64_t size) const {
  // File block numbers are 32-bit.
  const std::uint64_t blocks = size / sb_.blockSize + (size % sb_.blockSize != 0 ? 1 : 0);
  return std::min<std::uint64_t>(blocks, std::uint64_t{1} << 32);
}

std::vector<BlockRun> ext2Class::BlockList(const ExtInode& inode) {
  if (inode.hasInlineData()) return {};  // the data lives in the inode itself
  BlockListLimits limits;
  limits.blockSize = sb_.blockSize;
  limits.volumeBlocks = volumeBlocks_;
  // The logical block count bounds how far ListBlocks maps the file.
  limits.logicalBlocks = LogicalBlocks(inode.size);
  return ListBlocks(inode.blockArea, inode.usesExtents(), limits,
                    [this](std::uint64_t block, std::vector<std::uint8_t>& out) { return ReadBlock(block, out); });
}

std::vector<std::uint32_t> ext2Class::SlotTable(const std::vector<ExtInodeRecord>& sorted) {
  std::vector<std::uint32_t> table;
  if (sorted.empty()) return table;
  // A direct table pays off unless the keys are very sparse.
  const std::uint64_t span = static_cast<std::uint64_t>(sorted.back().index) + 1;
  // Example: 1000 records with a highest key of 5,000,000 exceed 16,000 + 1,048,576, so the table
  // stays empty and lookups fall back to binary search. UINT32_MAX marks an absent key, so the
  // record count must stay below it.
  if (span > 16 * sorted.size() + (1 << 20) || sorted.size() >= UINT32_MAX) return table;
  table.assign(span, UINT32_MAX);
  for (std::size_t i = 0; i < sorted.size(); ++i) table[sorted[i].index] = static_cast<std::uint32_t>(i);
  return table;
}

ExtInodeRecord* ext2Class::MutableRecord(std::uint32_t inodeNumber) {
  // Inode number 0 in a directory entry names no inode.
  if (inodeNumber == 0) return nullptr;
  const std::uint32_t key = inodeNumber - 1;
  if (!slotOfKey_.empty()) {
    if (key >= slotOfKey_.size() || slotOfKey_[key] == UINT32_MAX) return nullptr;
    return &records_[slotOfKey_[key]];
  }
  auto it = std::lower_bound(records_.begin(), records_.end(), key,
                             [](const ExtInodeRecord& r, std::uint32_t k) { return r.index < k; });
  return it != records_.end() && it->index == key ? &*it : nullptr;
}

void ext2Class::NameFromEntry(std::uint32_t directoryInode, const DirectoryEntry& entry) {
  ExtInodeRecord* record = MutableRecord(entry.inode);
  if (record == nullptr) return;
  // The entry's file type replaces the type in `mode`, while inodeMode keeps the inode's own bits
  // for the permission text.
  if (entry.fileType == kFileTypeDirectory) record->mode = kModeDirectory;
  if (entry.fileType == kFileTypeRegular) record->mode = kModeRegular;
  // ".." only points back up, and a "." would rename its directory to "." under itself.
  if (entry.name == "..") return;
  if (entry.name == ".") {
    // The root's own "." names the root inode, which then hangs under ROOT.
    if (directoryInode != kRootInode || entry.inode != kRootInode) return;
  }
  // A later entry for the same inode (a hard link) replaces the earlier name.
  record->nameOffset = names_.size();
  record->nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(entry.name.size(), UINT16_MAX));
  // Superseded names stay in names_ unused.
  names_.append(entry.name.substr(0, record->nameLength));
  record->named = true;
  // Entries of the root directory hang under ROOT's key; others under their directory's key.
  record->parent = directoryInode == kRootInode ? kRootKey : static_cast<std::int64_t>(directoryInode) - 1;
}

void ext2Class::WalkDirectory(const DirectoryInode& directory) {
  const bool fileType = sb_.hasFileType();
  auto visit = [&](const DirectoryEntry& e) { NameFromEntry(directory.inode, e); };
  const ExtInode& inode = directory.decoded;
  if (inode.hasInlineData()) {
    // The block area starts with the parent's inode number; more entries
    // may follow in the extended attribute.
    const ByteSpan data(directory.inlineData.data(), directory.inlineData.size());
    // The first 4 bytes, the parent's inode number, are skipped.
    if (auto head = CheckedSlice(data, 4, std::min<std::uint64_t>(data.size(), kInodeBlockBytes) - 4))
      WalkDirectoryBlock(*head, fileType, sb_.inodesCount, visit);
    if (data.size() > kInodeBlockBytes)
      WalkDirectoryBlock(data.subspan(kInodeBlockBytes), fileType, sb_.inodesCount, visit);
    return;
  }
  // A zero first word of the block area means the directory has no blocks to walk.
  if (le32(inode.blockArea.data(), 0) == 0) return;
  const std::uint32_t bs = sb_.blockSize;
  std::vector<std::uint8_t> buffer;
  for (const BlockRun& run : BlockList(inode)) {
    if (run.zeros) continue;
    for (std::uint64_t done = 0; done < run.count;) {
      // Runs are read in requests of at most kReadChunk bytes; hole runs are skipped.
      const std::uint64_t n = std::min<std::uint64_t>(run.count - done, kReadChunk / bs);
      const std::uint64_t first = run.physical + done;
      done += n;
      buffer.resize(n * bs);
      // A partial read is walked with its missing tail as zeros.
      if (ReadVolume(first * bs, buffer.data(), buffer.size()) == 0) continue;  // unreadable: skip the blocks
      for (std::uint64_t i = 0; i < n; ++i) {
        // Each block belongs to one directory; a block met twice is a forged map.
        if (!walkedBlocks_.insert(first + i).second) continue;
        WalkDirectoryBlock(ByteSpan(buffer.data() + i * bs, bs), fileType, sb_.inodesCount, visit);
      }
    }
  }
}

void ext2Class::NameInodes() {
  // MutableRecord looks records up through this table, so it is built over records_ before any
  // entry is applied.
  slotOfKey_ = SlotTable(records_);
  const std::uint64_t count = sb_.inodesCount;
  progress_->SetRange(0, static_cast<std::int64_t>(count));
  std::uint64_t lastGroup = UINT64_MAX;
  for (const DirectoryInode& directory : directories_) {
    if (Stopping()) break;
    // Directories count as live while a link remains; ext2 keeps the block
    // map of a removed directory, whose stale entries must not rename inodes.
    if (directory.decoded.linksCount == 0) continue;
    // directories_ is in inode order, so the status changes once per group and shows that group's
    // first inode number.
    const std::uint64_t group = (directory.inode - 1) / sb_.inodesPerGroup;
    if (group != lastGroup) {
      lastGroup = group;
      const std::uint64_t a = group * sb_.inodesPerGroup;
      progress_->SetStatus(Format("parsing inode entry %d  of %d ", a + 1, count));
      progress_->SetPosition(static_cast<std::int64_t>(a + 1));
    }
    WalkDirectory(directory);
  }
  progress_->SetStatus(Format("parsed inode entry %d  of %d ", count, count));
  progress_->SetPosition(static_cast<std::int64_t>(count));
}

void ext2Class::BuildRecordMap() {
  progress_->SetStatus("clearing vector....");
  // Named records stay, in key order, compacted in place; ROOT takes key 2
  // (inode 3's key).
  const ExtInodeRecord root = recordMap_.front();
  // A named scanned record at ROOT's key is dropped so ROOT takes its place; unnamed records are
  // dropped since no entry refers to them.
  records_.erase(std::remove_if(records_.begin(), records_.end(),
                                [](const ExtInodeRecord& r) { return !r.named || r.index == kRootKey; }),
                 records_.end());
  auto at = std::lower_bound(records_.begin(), records_.end(), kRootKey,
                             [](const ExtInodeRecord& r, std::int64_t k) { return r.index < k; });
  // Inserting at the lower bound keeps recordMap_ sorted by key.
  records_.insert(at, root);
  recordMap_ = std::move(records_);
  records_ = {};
  // slotOfKey_ now indexes recordMap_, so MutableRecord must not be used after this point.
  slotOfKey_ = SlotTable(recordMap_);
  // The directory list and the walked-block set serve only the naming pass and are freed here.
  directories_ = {};
  walkedBlocks_ = {};
}

const ExtInodeRecord* ext2Class::FindRecord(std::int64_t key) const {
  // Negative keys find nothing.
  if (key < 0) return nullptr;
  if (!slotOfKey_.empty()) {
    if (static_cast<std::uint64_t>(key) >= slotOfKey_.size() || slotOfKey_[key] == UINT32_MAX) return nullptr;
    return &recordMap_[slotOfKey_[key]];
  }
  auto it = std::lower_bound(recordMap_.begin(), recordMap_.end(), key,
                             [](const ExtInodeRecord& r, std::int64_t k) { return r.index < k; });
  return it != recordMap_.end() && it->index == key ? &*it : nullptr;
}

void ext2Class::LinkChildren() {
  progress_->SetStatus("Maintaining Parent Child....");
  const std::uint64_t count = recordMap_.size();
  progress_->SetRange(0, static_cast<std::int64_t>(count));
  for (std::uint64_t ordinal = 1; ordinal <= count; ++ordinal) {
    if (Stopping()) break;
    // Status is set for records 1, 1025, 2049 and so on, and for the last one.
    if (ordinal % kStatusEvery == 1 || ordinal == count) {
      progress_->SetStatus(Format("Maintaining Parent Child for record %d of %d....", ordinal, count));
      progress_->SetPosition(static_cast<std::int64_t>(ordinal));
    }
    ExtInodeRecord& child = recordMap_[ordinal - 1];
    // A parent key below 1 or equal to the child's own key links nothing.
    if (child.parent < 1 || child.parent == child.index) continue;
    // FindRecord returns a const pointer into recordMap_, which this method may change.
    auto* parent = const_cast<ExtInodeRecord*>(FindRecord(child.parent));
    if (parent == nullptr) continue;
    // Head insertion: children end up in descending key order. Every link in
    // a chain was made here, so the chain needs no re-walk.
    child.nextSibling = parent->firstChild;
    parent->firstChild = child.index;
  }
}

// Nothing more is built here; ROOT's children were already chained by LinkChildren.
void ext2Class::FillRootLevel() { progress_->SetStatus("filling root entries in  tree...."); }

std::vector<VolumeParser::EntryId> ext2Class::Children(EntryId folder) const {
  std::vector<EntryId> children;
  const ExtInodeRecord* record = FindRecord(folder);
  if (record == nullptr) return children;
  // A key of 0 or below ends the chain.
  std::int64_t key = record->firstChild;
  // A chain can never be longer than the map; a longer one is a cycle.
  while (key > 0 && children.size() < recordMap_.size()) {
    const ExtInodeRecord* child = FindRecord(key);
    if (child == nullptr) break;
    children.push_back(key);
    key = child->nextSibling;
  }
  return children;
}

EntryFacts ext2Class::Facts(EntryId entry) const {
  EntryFacts facts;
  const ExtInodeRecord* record = FindRecord(entry);
  if (record == nullptr) return facts;
  facts.name = NameOf(*record);
  // The type comes from `mode`, which a directory entry's file type may have replaced.
  facts.isFolder = (record->mode & kModeTypeMask) == kModeDirectory;
  facts.isFile = (record->mode & kModeTypeMask) == kModeRegular;
  facts.size = record->size;
  if (record->hasInode) {
    // The created field is filled from the inode change time.
    facts.created = record->changed;
    facts.accessed = record->accessed;
    facts.modified = record->modified;
  }
  return facts;
}

FileTimeTexts ext2Class::FileTimesText(const ExtInodeRecord& record) const {
  FileTimeTexts texts;
  if (!record.hasInode) return texts;
  texts.created = TimeText(record.changed);
  texts.accessed = TimeText(record.accessed);
  texts.modified = TimeText(record.modified);
  // Permission letters come from inodeMode, the bits read from the inode itself.
  texts.attributes = PermissionLetters(record.inodeMode);
  return texts;
}

FileTimeTexts ext2Class::TimesText(EntryId entry) const {
  const ExtInodeRecord* record = FindRecord(entry);
  return record ? FileTimesText(*record) : FileTimeTexts{};
}

std::string ext2Class::FileSizeText(const ExtInodeRecord& record) const { return SizeText(record.size); }

std::string ext2Class::SizeTextOf(EntryId entry) const {
  const ExtInodeRecord* record = FindRecord(entry);
  return record ? FileSizeText(*record) : std::string();
}

std::optional<ExtInode> ext2Class::ReadInode(const ExtInodeRecord& record, std::vector<std::uint8_t>* slot) const {
  // Records without an inode, such as ROOT, have nothing to read.
  if (!record.hasInode || sb_.blockSize == 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(sb_.inodeSize);
  std::uint64_t offset = 0;
  // The slot lies at tableBlock * blockSize + indexInGroup * inodeSize, each step
  // overflow-checked; a short read fails.
  if (!CheckedMul(record.tableBlock, sb_.blockSize, offset) ||
      !CheckedAdd(offset, static_cast<std::uint64_t>(record.indexInGroup) * sb_.inodeSize, offset) ||
      ReadVolume(offset, bytes.data(), bytes.size()) != bytes.size())
    return std::nullopt;
  ExtInode inode = DecodeInode(ByteSpan(bytes.data(), bytes.size()));
  // The raw slot is handed back for callers that need inline data from it.
  if (slot) *slot = std::move(bytes);
  return inode;
}

bool ext2Class::ExtractTo(EntryId entry, const std::string& hostPath) {
  const ExtInodeRecord* record = FindRecord(entry);
  if (record == nullptr || !record->hasInode || (record->mode & kModeTypeMask) != kModeRegular) {
    lastError = "not a regular file";
    return false;
  }
  return ExtractFile(hostPath, *record);
}

bool ext2Class::ExtractFile(const std::string& path, const ExtInodeRecord& record) {
  std::vector<std::uint8_t> slot;
  // The inode is read again from disk, since the record keeps only a few of its fields.
  const std::optional<ExtInode> inode = ReadInode(record, &slot);
  if (!inode) {
    lastError = "the inode of " + std::string(NameOf(record)) + " cannot be read";
    return false;
  }
  OutputFile out;
  if (const int error = out.Create(path)) {
    lastError = "cannot create " + path + ": " + std::strerror(error);
    return false;
  }
  // No ext file reaches past 2^32 blocks; a larger size is forged.
  const std::uint64_t size = std::min<std::uint64_t>(inode->size, (std::uint64_t{1} << 32) * sb_.blockSize);
  int error = 0;
  if (inode->hasInlineData()) {
    const std::vector<std::uint8_t> data = InlineData(ByteSpan(slot.data(), slot.size()), *inode);
    // Inline data is written whole here; the Truncate below sets the final length.
    error = out.Write(data.data(), data.size());
  } else {
    // Each run lands at its own offset: holes and unwritten extents stay zeros.
    const std::uint64_t bs = sb_.blockSize;
    std::vector<std::uint8_t> buffer;
    for (const BlockRun& run : BlockList(*inode)) {
      const std::uint64_t start = run.logical * bs;
      // A run starting at or past the size ends the copy.
      if (start >= size || error) break;
      // Example: size 10000 and one run of 3 blocks at logical 0 copy min(12288, 10000) = 10000
      // bytes.
      const std::uint64_t length = std::min(run.count * bs, size - start);
      if (run.zeros) continue;
      // Skipping to the run's start leaves any hole before it unwritten.
      if (start > out.Position()) out.Skip(start - out.Position());
      for (std::uint64_t done = 0; done < length && !error;) {
        const std::uint64_t n = std::min(length - done, kReadChunk);
        buffer.resize(n);
        ReadVolume(run.physical * bs + done, buffer.data(), n);  // an unreadable stretch stays zeros
        error = out.Write(buffer.data(), n);
        done += n;
      }
    }
  }
  // Truncating to the size cuts a last block's slack and extends a file whose tail is a hole, such
  // as 8192 bytes with only the first 4096 mapped.
  if (!error) error = out.Truncate(size);
  const int closeError = out.Close();
  // A close error counts only when nothing failed before it.
  if (!error) error = closeError;
  if (error) {
    lastError = "cannot write " + path + ": " + std::strerror(error);
    return false;
  }
  // Creation time cannot be set here; access and modification times are.
  SetFileTimes(path, inode->accessed, inode->modified);
  return true;
}

}  // namespace velmara
