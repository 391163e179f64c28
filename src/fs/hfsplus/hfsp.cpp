/*
 * Parses an HFS+ volume into a tree of catalog entries for the VolumeParser interface. ParseVolume
 * runs the steps in a fixed order. First come the volume bounds and the header. Next the
 * extents-overflow B-tree fills overflow_, which the catalog fork and file forks need when their
 * extents are completed. Then the catalog nodes are listed, from the B-tree or by scanning raw
 * volume bytes, and their leaf records go into recordMap_ keyed by CNID. Last, the records are
 * linked into sibling chains and the root level is collected; Children, Facts and ExtractTo answer
 * from recordMap_ afterwards.
 */
#include "fs/hfsplus/hfsp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/endian.h"
#include "common/size_text.h"
#include "fs/hfsplus/hfs_catalog_record.h"
#include "fs/hfsplus/hfsplus_format.h"
#include "platform/host_files.h"
#include "platform/output_file.h"

namespace velmara {

using namespace hfsplus;

namespace {

constexpr std::uint64_t kReadChunk = 4 << 20;    // bytes per bulk request
constexpr std::uint64_t kScanChunk = 50 << 20;   // the advanced scan's window
constexpr std::uint64_t kStatusEvery = 1024;     // status texts of long loops are thinned out
constexpr std::uint16_t kMaxScanRecords = 999;

// Text longer than the 160-byte buffer is cut off by snprintf.
std::string Format(const char* format, long long a, long long b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Joins the text of every set bit, in table order; a mode with none of these bits gives an empty
// string.
std::string PermissionLetters(std::uint16_t mode) {
  static const struct {
    std::uint16_t bit;
    const char* text;
  } kLetters[] = {{0x040, "-Owner:X"}, {0x080, "-Owner:W"}, {0x100, "-Owner:R"}, {0x001, "-OX"}, {0x002, "-OW"},
                  {0x004, "-OR"},      {0x008, "-GX"},      {0x010, "-GW"},      {0x020, "-GR"}};
  std::string letters;
  for (const auto& l : kLetters)
    if (mode & l.bit) letters += l.text;
  return letters;
}

std::optional<UtcTime> HfsDate(std::uint32_t seconds) {
  // A stored zero means no date, not the epoch.
  if (seconds == 0) return std::nullopt;  // never set
  return FromHfsTime(seconds);
}

bool IsRegularFile(const HfsCatalogEntry& e) {
  // Files written without BSD information have a zero mode.
  const std::uint16_t type = e.fileMode & kModeTypeMask;
  // Only file records can count, so folders are never regular files.
  return e.kind == kFileRecord && (type == 0 || type == kModeRegular);
}

}  // namespace

HFSP::HFSP(readWriteInterface& reader, const ParseOptions& options)
    : reader_(reader), options_(options), progress_(&nullProgress_) {}

std::uint64_t HFSP::ReadVolume(std::uint64_t offset, void* buffer, std::uint64_t length) const {
  std::uint64_t at = 0;
  std::uint64_t got = 0;
  // If the volume offset plus `offset` overflows, nothing is read and the whole buffer comes back
  // zeroed.
  if (CheckedAdd(reader_.volumeOffset, offset, at)) got = reader_.readAt(at, buffer, length);
  // Bytes past what the reader delivered are zeroed, so callers always get `length` defined bytes.
  if (got < length) std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, length - got);
  return got;
}

ForkReader HFSP::MakeForkReader(std::vector<HfsExtent> extents) const {
  // The lambda captures `this`, so the reader must not outlive this parser.
  return ForkReader([this](std::uint64_t offset, void* buffer,
                           std::uint64_t length) { return ReadVolume(offset, buffer, length); },
                    blockSize_, std::move(extents));
}

bool HFSP::Stopping() {
  // Once a stop is seen it stays latched, even if the flag is cleared later.
  if (stopRequested.load()) stopped_ = true;
  return stopped_;
}

// Each step runs only if the one before it succeeded. The first failure sets its own message, and
// a stop replaces any message and forces a false result.
bool HFSP::ParseVolume(ProgressSink& progress) {
  progress_ = &progress;
  bool ok = PrepareVolume();
  if (!ok) {
    lastError = "The volume is empty.";
  } else if (!(ok = ReadVolumeHeader())) {
    lastError = "The HFS+ volume header gives no usable block size.";
  } else if (!(ok = ReadExtentsOverflow())) {
    lastError = "The extents overflow file of this HFS+ volume cannot be read.";
  } else if (!(ok = advanced_ ? ScanCatalogNodes() : ReadCatalogNodes())) {
    lastError = "The catalog file of this HFS+ volume cannot be read.";
  } else {
    ReadCatalogRecords();
    LinkChildren();
    FillRootLevel();
  }
  if (stopped_) {
    lastError = "The scan was stopped; the tree is incomplete.";
    ok = false;
  }
  // The caller's sink is given up again, so progress calls made after the parse go to the null
  // sink.
  progress_ = &nullProgress_;
  return ok;
}

bool HFSP::PrepareVolume() {
  // Sector values are multiplied by 512 to get bytes.
  reader_.volumeOffset = options_.volumeStartSector * 512;
  advanced_ = options_.mode != RecoveryMode::Standard;
  const std::uint64_t disk = reader_.virtualSize();
  volumeSize_ = options_.volumeSectorCount * 512;
  // With no sector count given, the volume runs to the disk's end. For example, a 1,000,000-byte
  // disk with offset 1024 gives 998,976 bytes.
  if (volumeSize_ == 0 && disk > reader_.volumeOffset) volumeSize_ = disk - reader_.volumeOffset;
  // A given size is clamped to the disk's end whenever the disk size is known.
  if (disk != 0 && reader_.volumeOffset < disk) volumeSize_ = std::min(volumeSize_, disk - reader_.volumeOffset);
  // Blocks past the disk's end read as zeros; what the file system claims
  // beyond it is never read, so forged sizes cannot make work from nothing.
  diskBytes_ = disk > reader_.volumeOffset ? disk - reader_.volumeOffset : volumeSize_;
  return volumeSize_ != 0;
}

bool HFSP::ReadVolumeHeader() {
  std::uint8_t vh[kVolumeHeaderSize];
  ReadVolume(kVolumeHeaderOffset, vh, sizeof vh);
  // The signature is not required: the volume type was chosen already.
  const std::uint32_t blockSize = be32(vh, kVhBlockSize);
  // The block size must be a power of two inside the allowed range; `blockSize & (blockSize - 1)`
  // is zero only for powers of two.
  if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize || (blockSize & (blockSize - 1)) != 0) return false;
  blockSize_ = blockSize;
  volumeBlocks_ = be32(vh, kVhTotalBlocks);
  // Rounds up, so a partial last block counts. For example, 10,000 bytes with 4096-byte blocks
  // gives 3 blocks.
  const std::uint64_t onDisk = (diskBytes_ + blockSize_ - 1) / blockSize_;
  // A zero block count, or one the disk cannot hold, is replaced by what the disk holds.
  if (volumeBlocks_ == 0 || volumeBlocks_ > onDisk) volumeBlocks_ = onDisk;
  auto fork = [&](std::uint32_t at) {
    ForkData f;
    f.logicalSize = be64(vh, at + kForkLogicalSize);
    f.totalBlocks = be32(vh, at + kForkTotalBlocks);
    f.extents = DecodeExtentRecord(vh + at + kForkExtents);
    return f;
  };
  extentsFile_ = fork(kVhExtentsFile);
  catalogFile_ = fork(kVhCatalogFile);
  return true;
}

bool HFSP::OpenBTree(const ForkReader& fork, BTreeInfo& info) const {
  // Node 0 is first read at the minimum node size, just far enough to learn the real node size; it
  // is then read again in full.
  std::vector<std::uint8_t> node(kMinNodeSize);
  if (fork.CoveredBytes() < node.size()) return false;
  fork.Read(0, node.data(), node.size());
  HeaderRecord header;
  if (!DecodeHeaderRecord(ByteSpan(node.data(), node.size()), header) || fork.CoveredBytes() < header.nodeSize)
    return false;
  info.nodeSize = header.nodeSize;
  // The node count is capped at what the fork's extents really cover.
  info.nodeCount = std::min<std::uint64_t>(header.totalNodes, fork.CoveredBytes() / header.nodeSize);
  // The node-use bitmap: the header node's map record, continued by map nodes.
  node.resize(header.nodeSize);
  fork.Read(0, node.data(), node.size());
  // Node 0 is marked as seen from the start. The `seen` set also stops a forward-link cycle
  // between map nodes.
  std::set<std::uint32_t> seen{0};
  for (std::size_t index = kHeaderMapRecord;;) {
    const ByteSpan bytes(node.data(), node.size());
    const auto records = NodeRecords(bytes);
    if (records.size() <= index) break;
    info.use.Append(bytes.subspan(records[index].begin, records[index].end - records[index].begin));
    const std::uint32_t next = DecodeNodeDescriptor(bytes).forwardLink;
    // The walk ends at a zero link, a link past the node count, or a node already visited.
    if (next == 0 || next >= info.nodeCount || !seen.insert(next).second) break;
    fork.Read(static_cast<std::uint64_t>(next) * header.nodeSize, node.data(), node.size());
    if (DecodeNodeDescriptor(ByteSpan(node.data(), node.size())).kind != kMapNode) break;
    // In map nodes the bitmap is record 0, while in the header node it is the map record.
    index = 0;
  }
  return true;
}

void HFSP::VisitNodes(const ForkReader& fork, const BTreeInfo& info, std::uint64_t first, std::uint64_t count,
                      const NodeVisitor& visit) {
  // Nodes are read in batches of about 4 MiB. For example, 8192-byte nodes give 512 nodes per
  // request; a node larger than the chunk still gets a batch of one.
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, kReadChunk / info.nodeSize);
  std::vector<std::uint8_t> buffer;
  for (std::uint64_t n = first; n < first + count;) {
    // A stop is checked once per batch, not once per node.
    if (Stopping()) return;
    const std::uint64_t batch = std::min(perChunk, first + count - n);
    buffer.resize(batch * info.nodeSize);
    fork.Read(n * info.nodeSize, buffer.data(), buffer.size());
    for (std::uint64_t i = 0; i < batch; ++i)
      visit(static_cast<std::uint32_t>(n + i), ByteSpan(buffer.data() + i * info.nodeSize, info.nodeSize));
    n += batch;
  }
}

bool HFSP::ReadExtentsOverflow() {
  // A volume with no extents-overflow file still parses, leaving overflow_ empty.
  if (extentsFile_.extents.empty()) return true;  // nothing overflows
  const std::vector<HfsExtent> extents =
      CompleteFork(extentsFile_.extents, 0, 0, kDataFork, overflow_, volumeBlocks_);
  const ForkReader fork = MakeForkReader(extents);
  BTreeInfo info;
  if (!OpenBTree(fork, info)) return false;
  // Records of nodes still in use win over stale copies in free nodes,
  // which only fill keys the live tree lacks (files that are gone).
  struct Found {
    std::uint32_t fileId;
    std::uint8_t forkType;
    std::uint32_t startBlock;
    std::vector<HfsExtent> extents;
  };
  std::vector<Found> stale;
  // Node 0 is the header node and is skipped.
  VisitNodes(fork, info, 1, info.nodeCount > 1 ? info.nodeCount - 1 : 0, [&](std::uint32_t number, ByteSpan node) {
    if (DecodeNodeDescriptor(node).kind != kLeafNode) return;
    const bool inUse = info.use.InUse(number);
    for (const RecordSlice& slice : NodeRecords(node)) {
      const ByteSpan record = node.subspan(slice.begin, slice.end - slice.begin);
      const std::uint64_t body = 2 + static_cast<std::uint64_t>(be16(record.data(), kKeyLength));
      // Records whose key is too short or whose extent record would run past the slice are
      // skipped.
      if (body < kExtKeySize || !RangeFits(record.size(), body, kExtentRecordSize)) continue;
      Found found{be32(record.data(), kExtKeyFileId), record[kExtKeyForkType], be32(record.data(), kExtKeyStartBlock),
                  DecodeExtentRecord(record.data() + body)};
      if (inUse)
        overflow_.Add(found.fileId, found.forkType, found.startBlock, std::move(found.extents));
      else
        stale.push_back(std::move(found));
    }
  });
  // Add keeps the first record for a key, so these stale records only fill keys that no in-use
  // node supplied.
  for (Found& f : stale) overflow_.Add(f.fileId, f.forkType, f.startBlock, std::move(f.extents));
  return true;
}

bool HFSP::ReadCatalogNodes() {
  catalogExtents_ = CompleteFork(catalogFile_.extents, catalogFile_.totalBlocks, kCatalogFileId, kDataFork, overflow_,
                                 volumeBlocks_);
  const ForkReader fork = MakeForkReader(catalogExtents_);
  BTreeInfo info;
  if (!OpenBTree(fork, info)) return false;
  nodeSize_ = info.nodeSize;
  totalNodes_ = info.nodeCount;
  progress_->SetRange(0, static_cast<std::int64_t>(info.nodeCount));
  // Every node number up to the capped count is visited, whether or not the node is in use, so
  // freed nodes are listed too.
  VisitNodes(fork, info, 0, info.nodeCount, [&](std::uint32_t number, ByteSpan node) {
    if (number % kStatusEvery == 0) progress_->SetPosition(number);
    const NodeDescriptor d = DecodeNodeDescriptor(node);
    // Node kinds outside the leaf-to-map range and nodes with no records are left out.
    if (d.kind < kLeafNode || d.kind > kMapNode || d.recordCount == 0) return;
    nodes_.push_back({number, d.kind, d.height, d.recordCount,
                      static_cast<std::uint64_t>(number) * info.nodeSize, info.use.InUse(number)});
  });
  return true;
}

bool HFSP::ScanCatalogNodes() {
  catalogExtents_ = CompleteFork(catalogFile_.extents, catalogFile_.totalBlocks, kCatalogFileId, kDataFork, overflow_,
                                 volumeBlocks_);
  BTreeInfo info;
  // A volume smaller than one block cannot be scanned.
  const std::uint64_t blocks = volumeSize_ / blockSize_;
  if (!OpenBTree(MakeForkReader(catalogExtents_), info) || blocks == 0) {
    progress_->SetStatus("BlockSize not valid .Aborting..");
    return false;
  }
  nodeSize_ = info.nodeSize;
  totalNodes_ = info.nodeCount;
  // Nodes start on block boundaries, or on node boundaries inside large blocks.
  const std::uint64_t step = std::min<std::uint64_t>(blockSize_, nodeSize_);
  // The buffer is one node longer than the window, so a node that starts near the window's end is
  // still read whole.
  std::vector<std::uint8_t> buffer(kScanChunk + nodeSize_);
  progress_->SetRange(0, static_cast<std::int64_t>(volumeSize_ / kScanChunk + 1));
  for (std::uint64_t base = 0; base < volumeSize_; base += kScanChunk) {
    if (Stopping()) break;
    progress_->SetPosition(static_cast<std::int64_t>(base / kScanChunk));
    const std::uint64_t length = std::min<std::uint64_t>(buffer.size(), volumeSize_ - base);
    ReadVolume(base, buffer.data(), length);
    // Only starts below kScanChunk are tried, so each volume offset is examined in exactly one
    // window.
    for (std::uint64_t at = 0; at < kScanChunk && at + nodeSize_ <= length; at += step) {
      const ByteSpan node(buffer.data() + at, nodeSize_);
      const NodeDescriptor d = DecodeNodeDescriptor(node);
      // A candidate must look like a leaf node: non-zero height and a plausible record count.
      if (d.kind != kLeafNode || d.height == 0 || d.recordCount < 1 || d.recordCount > kMaxScanRecords) continue;
      // The last two bytes hold the first record's offset, which in a real node equals the
      // descriptor size.
      if (be16(node.data(), nodeSize_ - 2) != kNodeDescriptorSize) continue;
      // `position` here is a volume offset, and the node number is only that offset divided by the
      // node size. Every scanned node is marked in use.
      nodes_.push_back({static_cast<std::uint32_t>((base + at) / nodeSize_), d.kind, d.height, d.recordCount,
                        base + at, true});
    }
  }
  return true;
}

void HFSP::TakeLeafRecords(const CatalogNode& node, ByteSpan bytes) {
  for (const RecordSlice& slice : NodeRecords(bytes)) {
    const std::optional<CatalogRecord> record = DecodeCatalogRecord(bytes, slice);
    // Records with CNID 0 are skipped, because CNID 0 is the tree's root item.
    if (!record || record->cnid == 0) continue;
    HfsCatalogEntry entry;
    entry.kind = static_cast<std::uint16_t>(record->type);
    entry.parent = record->parent;
    entry.cnid = record->cnid;
    entry.name = record->name;
    entry.catalogNode = node.number;
    entry.recordOffset = slice.begin;
    entry.createDate = record->createDate;
    entry.contentModDate = record->contentModDate;
    entry.accessDate = record->accessDate;
    entry.fileMode = record->fileMode;
    // A record found only in a node the bitmap marks free is shown as deleted.
    entry.deleted = !node.inUse;
    if (record->type == kFileRecord) {
      entry.logicalSize = record->logicalSize;
      entry.totalBlocks = record->totalBlocks;
      entry.extents = record->extents;
    }
    // The in-use pass runs first, so a live record keeps its place against a stale copy with the
    // same CNID.
    recordMap_.emplace(entry.cnid, std::move(entry));  // the first record of a CNID stays
  }
}

void HFSP::ReadCatalogRecords() {
  progress_->SetRange(0, static_cast<std::int64_t>(nodes_.size()));
  const ForkReader fork = MakeForkReader(catalogExtents_);
  std::vector<std::uint8_t> buffer;
  std::uint64_t done = 0;
  // Nodes the B-tree uses first, so that stale copies in freed nodes only
  // add what is gone from the live tree.
  for (const bool inUse : {true, false}) {
    for (std::size_t i = 0; i < nodes_.size();) {
      if (Stopping()) return;
      // Only leaf nodes carry folder and file records, and each pass takes only the nodes with its
      // own in-use value.
      if (nodes_[i].kind != kLeafNode || nodes_[i].inUse != inUse) {
        ++i;
        continue;
      }
      // Neighbouring nodes go in one request.
      std::size_t j = i + 1;
      // A batch grows while the next node sits directly after the previous one and the batch stays
      // within 4 MiB. For example, 8192-byte nodes allow up to 512 nodes per read.
      while (j < nodes_.size() && nodes_[j].kind == kLeafNode && nodes_[j].inUse == inUse &&
             nodes_[j].position == nodes_[j - 1].position + nodeSize_ && (j - i + 1) * nodeSize_ <= kReadChunk)
        ++j;
      buffer.resize((j - i) * nodeSize_);
      // Scanned positions are volume offsets, while B-tree positions are offsets into the catalog
      // fork.
      if (advanced_)
        ReadVolume(nodes_[i].position, buffer.data(), buffer.size());
      else
        fork.Read(nodes_[i].position, buffer.data(), buffer.size());
      for (std::size_t k = i; k < j; ++k) {
        TakeLeafRecords(nodes_[k], ByteSpan(buffer.data() + (k - i) * nodeSize_, nodeSize_));
        if (++done % kStatusEvery == 0) progress_->SetPosition(static_cast<std::int64_t>(done));
      }
      i = j;
    }
  }
}

void HFSP::LinkChildren() {
  progress_->SetStatus("Maintaining Parent Child....");
  const std::uint64_t count = recordMap_.size();
  progress_->SetRange(0, static_cast<std::int64_t>(count));
  if (!advanced_) {
    std::uint64_t ordinal = 0;
    // The map runs in CNID order, and head insertion puts each folder's children in descending
    // CNID order.
    for (auto& [cnid, entry] : recordMap_) {
      if (Stopping()) return;
      if (++ordinal % kStatusEvery == 1 || ordinal == count) {
        progress_->SetStatus(Format("Maintaining Parent Child for record %lld of %lld....",
                                    static_cast<long long>(ordinal), static_cast<long long>(count)));
        progress_->SetPosition(static_cast<std::int64_t>(ordinal));
      }
      // A missing parent or a record that names itself as parent is skipped, so it joins no chain.
      if (entry.parent == 0 || entry.parent == cnid) continue;
      auto parent = recordMap_.find(entry.parent);
      // Only folders take children; a child whose parent is missing or is a file is left out of
      // every chain.
      if (parent == recordMap_.end() || parent->second.kind != kFolderRecord) continue;
      // Head insertion; every chain was made here, so it needs no re-walk.
      entry.nextSibling = parent->second.firstChild;
      parent->second.firstChild = cnid;
    }
    return;
  }
  // Advanced: the catalog's structure is not trusted. Every folder goes under
  // ORPHAN_ENTRY; each file joins the folder with the next lower CNID.
  if (recordMap_.empty() || recordMap_.rbegin()->first <= 1) return;
  // The holder's CNID is one above the highest one, so it sorts last and the loop below meets it
  // only at the end.
  const std::int64_t orphanId = recordMap_.rbegin()->first + 1;
  HfsCatalogEntry orphan;
  orphan.kind = kFolderRecord;
  orphan.parent = kRootFolderId;
  orphan.cnid = orphanId;
  orphan.name = "ORPHAN_ENTRY";
  // std::map keeps element addresses stable when it grows, so `holder` and `current` stay valid.
  HfsCatalogEntry& holder = recordMap_.emplace(orphanId, orphan).first->second;
  HfsCatalogEntry* current = &holder;
  for (auto& [cnid, entry] : recordMap_) {
    if (Stopping()) return;
    if (cnid == orphanId) continue;
    if (entry.kind == kFolderRecord) {
      entry.nextSibling = holder.firstChild;
      holder.firstChild = cnid;
      entry.parent = orphanId;
      current = &entry;
    } else {
      // A file whose CNID comes before every folder's goes straight under the holder, because
      // `current` starts there.
      entry.nextSibling = current->firstChild;
      current->firstChild = cnid;
    }
  }
}

void HFSP::FillRootLevel() {
  rootLevel_.clear();
  std::int64_t ordinal = 0;
  for (const auto& [cnid, entry] : recordMap_) {
    ++ordinal;
    if (entry.parent != kRootFolderId) continue;
    // The first 1024 root entries each get a status text; after that only every 1024th does. The
    // number shown is the entry's position in CNID order.
    if (rootLevel_.size() < kStatusEvery || rootLevel_.size() % kStatusEvery == 0)
      progress_->SetStatus(
          Format(entry.kind == kFolderRecord ? "found folder at Node %lld" : "found file at Node %lld", ordinal));
    rootLevel_.push_back(cnid);
  }
}

std::vector<VolumeParser::EntryId> HFSP::Children(EntryId folder) const {
  // The root's children are the list that FillRootLevel collected, not a chain.
  if (folder == kRootId) return rootLevel_;
  std::vector<EntryId> children;
  auto it = recordMap_.find(folder);
  if (it == recordMap_.end()) return children;
  std::int64_t key = it->second.firstChild;
  // A chain can never be longer than the map; a longer one is a cycle.
  while (key > 0 && children.size() < recordMap_.size()) {
    auto child = recordMap_.find(key);
    if (child == recordMap_.end()) break;
    children.push_back(key);
    key = child->second.nextSibling;
  }
  return children;
}

EntryFacts HFSP::Facts(EntryId id) const {
  EntryFacts facts;
  if (id == kRootId) {
    facts.name = options_.treeRootName;
    facts.isFolder = true;
    return facts;
  }
  auto it = recordMap_.find(id);
  // An unknown ID gives default facts: empty name, neither folder nor file.
  if (it == recordMap_.end()) return facts;
  const HfsCatalogEntry& e = it->second;
  facts.name = e.name;
  facts.isFolder = e.kind == kFolderRecord;
  facts.isFile = IsRegularFile(e);
  facts.deleted = e.deleted;
  facts.size = e.logicalSize;
  facts.created = HfsDate(e.createDate);
  facts.modified = HfsDate(e.contentModDate);
  facts.accessed = HfsDate(e.accessDate);
  return facts;
}

FileTimeTexts HFSP::FileTimesText(const HfsCatalogEntry& e) const {
  FileTimeTexts texts;
  // Folders get empty texts, so only files show times and permission letters.
  if (e.kind != kFileRecord) return texts;  // folders show no times
  texts.created = TimeText(FromHfsTime(e.createDate));
  texts.accessed = TimeText(FromHfsTime(e.accessDate));
  texts.modified = TimeText(FromHfsTime(e.contentModDate));
  texts.attributes = PermissionLetters(e.fileMode);
  return texts;
}

FileTimeTexts HFSP::TimesText(EntryId id) const {
  auto it = recordMap_.find(id);
  // An unknown ID gives empty texts.
  return it == recordMap_.end() ? FileTimeTexts{} : FileTimesText(it->second);
}

std::string HFSP::FileSizeText(const HfsCatalogEntry& e) const { return SizeText(e.logicalSize); }

std::string HFSP::SizeTextOf(EntryId id) const {
  auto it = recordMap_.find(id);
  return it == recordMap_.end() ? std::string() : FileSizeText(it->second);
}

bool HFSP::ExtractTo(EntryId id, const std::string& hostPath) {
  auto it = recordMap_.find(id);
  // Folders, links and other non-regular entries are refused.
  if (it == recordMap_.end() || !IsRegularFile(it->second)) {
    lastError = "not a regular file";
    return false;
  }
  return ExtractFile(it->second, hostPath);
}

bool HFSP::ExtractFile(const HfsCatalogEntry& entry, const std::string& path) {
  std::vector<HfsExtent> extents;
  // A zero-length file needs no extents, so an empty output file is created.
  if (entry.logicalSize != 0) {
    extents = CompleteFork(entry.extents, entry.totalBlocks, static_cast<std::uint32_t>(entry.cnid), kDataFork,
                           overflow_, volumeBlocks_);
    if (extents.empty()) {
      lastError = entry.name + " has no data extents";
      return false;
    }
  }
  const ForkReader fork = MakeForkReader(std::move(extents));
  // A missing overflow record leaves the file short: its place is unknown.
  const std::uint64_t size = std::min(entry.logicalSize, fork.CoveredBytes());
  OutputFile out;
  int error = out.Create(path);
  std::vector<std::uint8_t> buffer;
  // The loop stops at the first create or write error.
  for (std::uint64_t done = 0; done < size && !error;) {
    const std::uint64_t n = std::min(size - done, kReadChunk);
    buffer.resize(n);
    fork.Read(done, buffer.data(), n);
    error = out.Write(buffer.data(), n);
    done += n;
  }
  const int closeError = out.Close();
  // The file is always closed. A close error is reported only when nothing failed before it.
  if (!error) error = closeError;
  if (error) {
    lastError = "cannot write " + path + ": " + std::strerror(error);
    return false;
  }
  // Times are set only after a successful write; a zero date is passed as no value.
  SetFileTimes(path, HfsDate(entry.accessDate), HfsDate(entry.contentModDate));
  return true;
}

}  // namespace velmara
