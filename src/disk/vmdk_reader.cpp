/*
 * Reads VMDK images by mapping each virtual-disk offset to a run. open sorts the input into either
 * one sparse file or a descriptor whose extent lines lie end to end, filling extents_, sparse_ and
 * the two maps between source indices and sparse extents. MapRun finds the extent that holds an
 * offset, and MapSparse follows its grain directory and grain tables, which GrainTable loads and
 * caches. ReadCompressed inflates the grains of compressed runs and keeps a partly read grain for
 * the next piece. open must succeed before any mapping, and a parent named by CID is found through
 * ChainIdentityOf.
 */
#include "disk/vmdk_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byte_span.h"
#include "common/endian.h"
#include "common/inflate.h"
#include "disk/vmdk_format.h"
#include "platform/path_resolve.h"

namespace velmara {

namespace {

// Grain tables kept in memory (2 KiB each at most).
constexpr std::size_t kMaxCachedTables = 4096;
// Stored in sparseOfSource_ for the source of a flat extent, so ReadCompressed refuses that
// source.
constexpr std::size_t kNoSparse = SIZE_MAX;

// VMFS extents are read exactly like FLAT ones: raw sectors at an offset in a file.
bool IsFlatType(const std::string& type) { return type == "FLAT" || type == "VMFS"; }

// CIDs are 32-bit hexadecimal numbers; compared as numbers, written as 8 digits.
std::string CidText(const std::string& cid) {
  char* end = nullptr;
  // Example: 1A2b becomes 00001a2b and FFFFFFFE becomes fffffffe, so a child's parentCID and a
  // candidate's CID compare equal as text. Empty text, text that is not wholly hexadecimal, and
  // values above 32 bits come back unchanged.
  const unsigned long value = std::strtoul(cid.c_str(), &end, 16);
  if (cid.empty() || end == nullptr || *end != '\0' || value > 0xFFFFFFFFUL) return cid;
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", value);
  return text;
}

// The descriptor text of a sparse extent or a descriptor file, bounded.
std::optional<std::string> DescriptorText(const ReadOnlyFile& file) {
  // Zero-filled so a file shorter than a header reads as magic 0 and is treated as text.
  std::uint8_t header[vmdk::kHeaderSize] = {};
  file.ReadAt(0, header, sizeof header);
  std::uint64_t offset = 0, length = file.Size();
  if (le32(header, vmdk::kMagic) == vmdk::kSparseMagic) {
    const VmdkSparseHeader h = DecodeVmdkSparseHeader(header);
    // Both header values are bounded before being multiplied: at most kMaxDescriptorBytes / 512 =
    // 2048 sectors of text, and an offset whose byte value still fits 64 bits.
    if (h.descriptorSize > vmdk::kMaxDescriptorBytes / vmdk::kSectorSize ||
        h.descriptorOffset > UINT64_MAX / vmdk::kSectorSize)
      return std::nullopt;
    offset = h.descriptorOffset * vmdk::kSectorSize;
    length = h.descriptorSize * vmdk::kSectorSize;
  } else if (length > vmdk::kMaxDescriptorBytes) {
    return std::nullopt;
  }
  // A zero length, as in a sparse header without a descriptor, or a range past the end of the file
  // yields nothing.
  if (length == 0 || !RangeFits(file.Size(), offset, length)) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  if (!file.ReadExactAt(offset, text.data(), text.size())) return std::nullopt;
  return text;
}

}  // namespace

bool FileReadSeekVmdk::Recognises(const ReadOnlyFile& file) {
  // Only the first 4 KiB are examined; a text descriptor also needs the whole file to be at most
  // kMaxDescriptorBytes.
  char head[4096];
  const std::size_t n = file.ReadAt(0, head, sizeof head);
  if (n >= 4 && le32(reinterpret_cast<const std::uint8_t*>(head), vmdk::kMagic) == vmdk::kSparseMagic) return true;
  return file.Size() <= vmdk::kMaxDescriptorBytes && LooksLikeVmdkDescriptor(std::string_view(head, n));
}

// Passed to parentLink_.Resolve to test candidate parent files. It returns the CID in CidText
// form, the same form open stores in parent.identities, so the two compare as plain strings.
std::optional<std::string> FileReadSeekVmdk::ChainIdentityOf(const ReadOnlyFile& file) {
  if (!Recognises(file)) return std::nullopt;
  const std::optional<std::string> text = DescriptorText(file);
  if (!text) return std::nullopt;
  std::string error;
  const auto parsed = ParseVmdkDescriptor(*text, error);
  // A descriptor without a CID gives no identity, so the file cannot match any child.
  if (!parsed || parsed->cid.empty()) return std::nullopt;
  return CidText(parsed->cid);
}

bool FileReadSeekVmdk::open(const std::string& path) {
  // Every member is reset so the same object can open another image; lastTable_ and lastTableKey_
  // must be cleared along with tableCache_, or GrainTable's fast path could return a table of the
  // previous image.
  ResetSources();
  path_ = path;
  extents_.clear();
  sparse_.clear();
  sparseOfSource_.clear();
  sourceOfSparse_.clear();
  directoryEntries_ = 0;
  notices_.clear();
  tableCache_.clear();
  lastTable_ = nullptr;
  lastTableKey_ = UINT64_MAX;
  grainSource_ = SIZE_MAX;
  descriptor = VmdkDescriptor{};
  typeText.clear();
  diskSize_ = 0;

  ReadOnlyFile file;
  if (file.Open(path) != 0) {
    report("Invalid handle ...");
    return false;
  }
  // imageSize is read by OpenSparseFile and OpenDescriptor, so it must be set before either runs.
  imageSize = file.Size();
  std::uint8_t magic[4] = {};
  file.ReadAt(0, magic, sizeof magic);
  bool ok = false;
  // Files with the sparse magic take the binary path, COWD files are refused by name, and only the
  // rest get Recognises' text test.
  if (le32(magic, 0) == vmdk::kSparseMagic) {
    ok = OpenSparseFile(path, std::move(file));
  } else if (le32(magic, 0) == vmdk::kCowdMagic) {
    report("ESX sparse (COWD) VMDK files are not supported.");
  } else if (Recognises(file)) {
    ok = OpenDescriptor(path, file);
  } else {
    report("Not a vmdk file");
  }
  // On failure the partly added sources and extents are dropped, so MapRun and diskSize_ describe
  // an empty disk.
  if (!ok) {
    ResetSources();
    extents_.clear();
    diskSize_ = 0;
    return false;
  }
  // Flat extents position inside a sector, as a flat file does.
  seekKeepsByteOffset_ = sparse_.empty();
  if (descriptor.hasParent()) {
    ParentReference parent;
    parent.format = "VMDK";
    parent.identityName = "CID";
    // The CID goes through CidText to match the form ChainIdentityOf returns for candidates.
    parent.identities = {CidText(descriptor.parentCid)};
    const std::string& hint = descriptor.parentFileNameHint;
    // A hint starting with '/' is tried as an absolute path; any other hint is tried as a name.
    if (!hint.empty()) (hint[0] == '/' ? parent.absolutePaths : parent.names).push_back(hint);
    parent.described = "\"" + hint + "\" (CID " + CidText(descriptor.parentCid) + ")";
    parentLink_.Resolve(path, *this, parent, &FileReadSeekVmdk::ChainIdentityOf);
  }
  return true;
}

// A monolithic sparse or stream-optimised file is its own single extent; its
// embedded descriptor only tells facts.
bool FileReadSeekVmdk::OpenSparseFile(const std::string& path, ReadOnlyFile file) {
  VmdkSparseExtent sparse;
  std::string error;
  if (!LoadVmdkSparseExtent(file, sparse, error, notices_)) {
    report(error);
    return false;
  }
  // A missing or unreadable embedded descriptor only adds a notice. descriptor then stays empty,
  // so hasParent is false and MapSparse reads unwritten grains as zeros.
  if (!sparse.embeddedDescriptor.empty()) {
    if (auto parsed = ParseVmdkDescriptor(sparse.embeddedDescriptor, error)) {
      descriptor = std::move(*parsed);
      TakeDescriptorFacts();
    } else {
      notices_.push_back("the embedded descriptor is unreadable: " + error);
    }
  } else {
    notices_.push_back("no embedded descriptor: if this is one extent of a split image, open its descriptor file");
  }
  Extent extent;
  extent.kind = ExtentKind::kSparse;
  // The product cannot overflow because CheckGeometry caps capacity at UINT64_MAX / 512.
  extent.length = sparse.header.capacity * vmdk::kSectorSize;
  extent.source = AddSource(path, std::move(file), imageSize);
  extent.sparse = 0;
  // The source and the sparse index are both 0 here, so each map holds one entry pointing at the
  // other.
  sparseOfSource_.assign(1, 0);
  sourceOfSparse_.assign(1, extent.source);
  sparse_.push_back(std::move(sparse));
  // A zero-capacity file leaves extents_ empty, so MapRun finds no extent for any offset.
  if (extent.length != 0) extents_.push_back(extent);
  diskSize_ = extent.length;
  return true;
}

bool FileReadSeekVmdk::OpenDescriptor(const std::string& path, const ReadOnlyFile& file) {
  // The size is checked before the buffer is allocated, so a large file never gets read into
  // memory.
  if (imageSize > vmdk::kMaxDescriptorBytes) {
    report("The VMDK descriptor file is too large.");
    return false;
  }
  std::string text(static_cast<std::size_t>(imageSize), '\0');
  if (!file.ReadExactAt(0, text.data(), text.size())) {
    report("The VMDK descriptor cannot be read.");
    return false;
  }
  std::string error;
  auto parsed = ParseVmdkDescriptor(text, error);
  if (!parsed) {
    report(error);
    return false;
  }
  descriptor = std::move(*parsed);
  descriptorFile_ = true;
  TakeDescriptorFacts();
  if (descriptor.extents.empty()) {
    report("The VMDK descriptor names no extents.");
    return false;
  }
  const std::string folder = ParentFolder(path);
  // Extents are laid back to back in line order: lines of 100 and 50 sectors cover bytes 0 to
  // 51200 and 51200 to 76800.
  std::uint64_t start = 0;
  for (const auto& line : descriptor.extents) {
    // ParseSectors admits only counts whose byte size fits 64 bits, so only the running sum needs
    // checking.
    std::uint64_t length = line.sectors * vmdk::kSectorSize;  // the parser bounds sectors
    std::uint64_t end = 0;
    if (!CheckedAdd(start, length, end)) {
      report("The VMDK extents add up to more than a disk can hold.");
      return false;
    }
    // Zero-length lines add no Extent, so extents_ holds only non-empty extents with rising
    // starts, which MapRun's binary search relies on.
    if (length != 0 && !AddExtentFile(folder, line, start)) return false;
    start = end;
  }
  diskSize_ = start;
  return true;
}

// Each successful call appends exactly one Extent. Each AddSource call is paired with one push
// onto sparseOfSource_, which keeps that vector indexed by source.
bool FileReadSeekVmdk::AddExtentFile(const std::string& folder, const VmdkExtentLine& line, std::uint64_t start) {
  Extent extent;
  extent.start = start;
  extent.length = line.sectors * vmdk::kSectorSize;
  // NOACCESS extents hold nothing readable; ZERO extents are defined as zeros.
  if (line.type == "ZERO" || line.access == "NOACCESS") {
    extents_.push_back(extent);
    return true;
  }
  if (!IsFlatType(line.type) && line.type != "SPARSE") {
    report("The VMDK extent type " + line.type + " is not supported.");
    return false;
  }
  std::string error;
  const auto resolved = ResolveInsideFolder(folder, line.fileName, error);
  // The extent file must resolve inside the descriptor's folder; when it does not, the error text
  // is reported and the open fails.
  if (!resolved) {
    report("The VMDK extent cannot be used: " + error + ".");
    return false;
  }
  ReadOnlyFile file;
  if (file.Open(*resolved) != 0) {
    report("The VMDK extent file \"" + line.fileName + "\" cannot be opened.");
    return false;
  }
  const std::uint64_t size = file.Size();
  if (IsFlatType(line.type)) {
    // The offset counts sectors: an offset of 2048 starts the data 1048576 bytes into the file. A
    // product above 64 bits is refused.
    if (!CheckedMul(line.offset, vmdk::kSectorSize, extent.fileOffset)) {
      report("The VMDK extent offset of \"" + line.fileName + "\" is out of range.");
      return false;
    }
    std::uint64_t needed = 0;
    // A flat file shorter than its offset plus length is still accepted, with only a notice.
    if (!CheckedAdd(extent.fileOffset, extent.length, needed) || needed > size)
      notices_.push_back("the extent file \"" + line.fileName + "\" is shorter than its extent; the rest reads as zeros");
    extent.kind = ExtentKind::kFlat;
    extent.source = AddSource(*resolved, std::move(file), size);
    sparseOfSource_.push_back(kNoSparse);
  } else {
    VmdkSparseExtent sparse;
    if (!LoadVmdkSparseExtent(file, sparse, error, notices_)) {
      report("The VMDK extent \"" + line.fileName + "\" cannot be used: " + error);
      return false;
    }
    // Many extent lines naming the same large file must not multiply its directory in memory.
    directoryEntries_ += sparse.grainDirectory.size();
    // The cap applies to the sum over all sparse extents, not to each extent.
    if (directoryEntries_ > vmdk::kMaxGdEntries) {
      report("The VMDK extents need grain directories larger than supported.");
      return false;
    }
    extent.kind = ExtentKind::kSparse;
    extent.sparse = sparse_.size();
    sparse_.push_back(std::move(sparse));
    extent.source = AddSource(*resolved, std::move(file), size);
    // sparse_ is pushed before AddSource and both maps right after, keeping
    // sparseOfSource_[source] == sparse and sourceOfSparse_[sparse] == source.
    sparseOfSource_.push_back(extent.sparse);
    sourceOfSparse_.push_back(extent.source);
  }
  extents_.push_back(extent);
  return true;
}

void FileReadSeekVmdk::TakeDescriptorFacts() {
  // typeText comes from the last extent line; with no extent lines it keeps the empty value open
  // gave it.
  if (!descriptor.extents.empty()) typeText = descriptor.extents.back().type;
}

DiskRun FileReadSeekVmdk::MapRun(std::uint64_t offset) const {
  DiskRun run;
  // The extent whose start is the last one not after `offset`.
  auto it = std::upper_bound(extents_.begin(), extents_.end(), offset,
                             [](std::uint64_t value, const Extent& e) { return value < e.start; });
  // An offset before the first extent, or any offset while extents_ is empty, yields the default
  // run.
  if (it == extents_.begin()) return run;
  const Extent& extent = *--it;
  const std::uint64_t relative = offset - extent.start;
  if (relative >= extent.length) return run;  // cannot happen: extents tile the disk
  // remaining limits every run to this extent, so a run never crosses into the next one.
  const std::uint64_t remaining = extent.length - relative;
  switch (extent.kind) {
    case ExtentKind::kZero:
      // A zero extent keeps DiskRun's default kind and covers the rest of the extent in one run.
      run.length = remaining;
      return run;
    case ExtentKind::kFlat:
      run.kind = DiskRun::Kind::kFile;
      run.length = remaining;
      run.source = extent.source;
      run.fileOffset = extent.fileOffset + relative;
      return run;
    case ExtentKind::kSparse:
      return MapSparse(extent, relative, remaining);
  }
  return run;
}

DiskRun FileReadSeekVmdk::MapSparse(const Extent& extent, std::uint64_t relative, std::uint64_t remaining) const {
  const VmdkSparseExtent& s = sparse_[extent.sparse];
  DiskRun run;
  const std::uint64_t capacity = s.header.capacity * vmdk::kSectorSize;
  if (relative >= capacity) {
    run.length = remaining;  // the extent line is longer than the extent file holds
    return run;
  }
  // Example: 512 entries per table and 128-sector grains give grainBytes 65536 and tableBytes
  // 33554432. For relative 33624432, index is 1, within is 4464 and the table slot is 70000 /
  // 65536 = 1, so the run is at most 61072 bytes.
  const std::uint64_t grainBytes = s.header.grainSize * vmdk::kSectorSize;
  const std::uint64_t tableBytes = s.coverage * vmdk::kSectorSize;
  const std::uint64_t index = relative / tableBytes;
  const std::uint64_t within = relative % grainBytes;
  // Grains a child never wrote are its parent's; grain entry 1 is zeros either way.
  const DiskRun::Kind unwritten = descriptor.hasParent() ? DiskRun::Kind::kParent : DiskRun::Kind::kZeros;
  // A zero directory entry makes the run cover the rest of that table's span. In the example
  // above, that is up to 67108864 - 33624432 = 33484432 bytes.
  if (index >= s.grainDirectory.size() || s.grainDirectory[index] == 0) {
    run.length = std::min(remaining, (index + 1) * tableBytes - relative);
    run.kind = unwritten;
    return run;
  }
  run.length = std::min(remaining, grainBytes - within);
  // The table is loaded only after the directory entry proves it exists.
  const std::uint32_t* table = GrainTable(extent.sparse, index);
  if (table == nullptr) {
    run.length = 0;  // read error
    return run;
  }
  // The slot picks the grain within this table that holds relative.
  const std::uint32_t grain = table[(relative % tableBytes) / grainBytes];
  // Grain entry 0 is unwritten; entry 1 keeps the default kind and gets no source.
  if (grain == 0) run.kind = unwritten;
  if (grain < vmdk::kFirstDataSector) return run;
  run.source = extent.source;
  // A compressed grain must be inflated whole, so fileOffset points at the grain's start and
  // grainOffset gives the position inside it.
  if (s.compressed) {
    run.kind = DiskRun::Kind::kCompressedGrain;
    run.fileOffset = std::uint64_t{grain} * vmdk::kSectorSize;
    run.grainOffset = within;
  } else {
    run.kind = DiskRun::Kind::kFile;
    run.fileOffset = std::uint64_t{grain} * vmdk::kSectorSize + within;
  }
  return run;
}

const std::uint32_t* FileReadSeekVmdk::GrainTable(std::size_t sparse, std::uint64_t index) const {
  // The key packs the sparse index into the high half; index stays below kMaxGdEntries (2^24), so
  // it fits the low 32 bits.
  const std::uint64_t key = std::uint64_t{sparse} << 32 | index;
  // Runs that fall in the same table reuse it without a map lookup.
  if (key == lastTableKey_ && lastTable_ != nullptr) return lastTable_;
  auto found = tableCache_.find(key);
  if (found == tableCache_.end()) {
    const VmdkSparseExtent& s = sparse_[sparse];
    const std::size_t source = sourceOfSparse_[sparse];
    // gtEntries is at most 512, so a table holds at most 2 KiB.
    std::vector<std::uint8_t> raw(std::size_t{s.header.gtEntries} * 4);
    if (!ReadSource(source, std::uint64_t{s.grainDirectory[index]} * vmdk::kSectorSize, raw.data(), raw.size()))
      return nullptr;
    std::vector<std::uint32_t> table(s.header.gtEntries);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = le32(raw.data(), i * 4);
    // The cache is emptied whole at 4096 tables, about 8 MiB; lastTable_ is set again below, so it
    // ends up pointing into the new entry.
    if (tableCache_.size() >= kMaxCachedTables) tableCache_.clear();
    found = tableCache_.emplace(key, std::move(table)).first;
  }
  lastTableKey_ = key;
  lastTable_ = found->second.data();
  return lastTable_;
}

bool FileReadSeekVmdk::ReadCompressed(const DiskRun& run, std::uint8_t* out, std::uint64_t length) const {
  // Only the sources of sparse extents can hold compressed grains.
  if (run.source >= sparseOfSource_.size() || sparseOfSource_[run.source] == kNoSparse) return false;
  const VmdkSparseExtent& s = sparse_[sparseOfSource_[run.source]];
  const std::uint64_t grainBytes = s.header.grainSize * vmdk::kSectorSize;
  // A grain kept from an earlier partial read is reused when both its source and its file offset
  // match.
  if (grainSource_ == run.source && grainOffset_ == run.fileOffset) {
    if (!RangeFits(grain_.size(), run.grainOffset, length)) return false;
    std::memcpy(out, grain_.data() + run.grainOffset, static_cast<std::size_t>(length));
    return true;
  }
  // Deflate output is never much larger than its input: bound the read.
  const std::uint64_t limit = grainBytes * 2 + 1024;
  // Example: with 128-sector grains the limit is 65536 * 2 + 1024 = 132096 bytes.
  std::uint64_t dataOffset = run.fileOffset, dataLength = limit;
  // With markers, the 32-bit size at byte 8 of the 12-byte grain header gives the exact compressed
  // length; 0 or a size above the limit is refused.
  if (s.markers) {
    std::uint8_t header[vmdk::kGrainHeaderSize];
    if (!ReadSource(run.source, run.fileOffset, header, sizeof header)) return false;
    dataLength = le32(header, 8);
    if (dataLength == 0 || dataLength > limit) return false;
    dataOffset += vmdk::kGrainHeaderSize;
  } else {
    // Without markers the read runs to the limit or to the end of the file, whichever comes first.
    const std::uint64_t size = SourceSize(run.source);
    dataLength = dataOffset < size ? std::min(limit, size - dataOffset) : 0;
    if (dataLength == 0) return false;
  }
  packed_.resize(static_cast<std::size_t>(dataLength));
  if (!ReadSource(run.source, dataOffset, packed_.data(), packed_.size())) return false;

  // A whole grain goes straight to the caller; a part is kept for the next piece.
  const bool whole = run.grainOffset == 0 && length == grainBytes;
  // The kept grain is invalidated before inflating, so a failed decode never leaves grain_ marked
  // as holding this grain.
  grainSource_ = SIZE_MAX;
  if (!whole) grain_.resize(static_cast<std::size_t>(grainBytes));
  std::uint8_t* target = whole ? out : grain_.data();
  const auto produced = ZlibInflate(packed_, std::span<std::uint8_t>(target, static_cast<std::size_t>(grainBytes)));
  if (!produced) return false;
  // A grain that decodes short (the disk's last one) reads as zeros after its data.
  std::memset(target + *produced, 0, static_cast<std::size_t>(grainBytes - *produced));
  if (whole) return true;
  grainSource_ = run.source;
  grainOffset_ = run.fileOffset;
  if (!RangeFits(grain_.size(), run.grainOffset, length)) return false;
  std::memcpy(out, grain_.data() + run.grainOffset, static_cast<std::size_t>(length));
  return true;
}

ImageFacts FileReadSeekVmdk::facts() const {
  ImageFacts f;
  f.format = "VMDK";
  f.virtualSize = diskSize_;
  if (!sparse_.empty()) {
    // Version and grain size come from the first sparse extent only; an image with only flat
    // extents shows the descriptor's version key, or - when it has none.
    f.formatVersion = std::to_string(sparse_.front().header.version);
    f.blockSize = sparse_.front().header.grainSize * vmdk::kSectorSize;
  } else {
    f.formatVersion = descriptor.version.empty() ? "-" : descriptor.version;
  }
  f.differencing = descriptor.hasParent();
  f.notices = notices_;
  if (!descriptor.createType.empty()) f.details.emplace_back("create type", descriptor.createType);
  if (!descriptor.cid.empty()) f.details.emplace_back("CID", descriptor.cid);
  if (!descriptor.parentCid.empty()) f.details.emplace_back("parent CID", descriptor.parentCid);
  if (!descriptor.parentFileNameHint.empty()) f.details.emplace_back("parent file", descriptor.parentFileNameHint);
  if (!descriptor.cylinders.empty())
    f.details.emplace_back("geometry (C/H/S)", descriptor.cylinders + "/" + descriptor.heads + "/" + descriptor.sectors);
  if (!sparse_.empty()) {
    const auto& s = sparse_.front();
    f.details.emplace_back("grain table entries", std::to_string(s.header.gtEntries));
    f.details.emplace_back("compressed grains", s.compressed ? "yes" : "no");
  }
  // For a descriptor file every extent line counts, zero-length ones included; a sparse file
  // counts 0 or 1.
  f.details.emplace_back("extents", std::to_string(descriptorFile_ ? descriptor.extents.size() : extents_.size()));
  if (descriptor.hasParent()) parentLink_.AddTo(f, path_);
  if (descriptorFile_)
    for (std::size_t i = 0; i < descriptor.extents.size(); ++i) {
      const auto& e = descriptor.extents[i];
      f.details.emplace_back("extent " + std::to_string(i + 1), e.access + " " + std::to_string(e.sectors) + " " + e.type +
                                           (e.fileName.empty() ? "" : " \"" + e.fileName + "\""));
    }
  return f;
}

}  // namespace velmara
