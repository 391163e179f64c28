/*
 * Reads VDI images through the mapped-reader base. open checks the signature and a major header
 * version of 1 and reads the header fields. It loads the block map, clipped to the blocks the disk
 * needs, to a cap when the file holds more, and to the end of the file, with each clip recorded as
 * a notice. It then registers the file as a source and, when a parent UUID is set, has parentLink_
 * search the image's folder for a .vdi whose creation UUID matches. MapRun turns a disk offset
 * into a zero, parent or file run for the base class's reads. facts reports the header details and
 * the chain.
 */
#include "disk/vdi_reader.h"

#include <algorithm>
#include <cstdio>

#include "common/byte_span.h"
#include "common/endian.h"
#include "disk/vdi_format.h"

namespace velmara {

namespace {

bool AllZero(const std::uint8_t* bytes, std::size_t length) {
  return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
}

// UUIDs are stored with their first three groups little-endian.
std::string UuidText(const std::uint8_t* b) {
  char text[40];
  // Example: bytes 01 02 03 04 at the start print as "04030201"; the last eight bytes print in
  // stored order.
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", le32(b, 0), le16(b, 4),
                le16(b, 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string TypeText(std::uint32_t type) {
  switch (type) {
    case vdi::kTypeNormal: return "dynamic";
    case vdi::kTypeFixed: return "fixed";
    case vdi::kTypeUndo: return "undo";
    case vdi::kTypeDiff: return "differencing";
    default: return std::to_string(type);
  }
}

std::string TextField(const std::uint8_t* bytes, std::size_t length) {
  std::string text;
  // Copying stops at the first NUL or at `length`; bytes outside printable ASCII become '.'.
  for (std::size_t i = 0; i < length && bytes[i] != 0; ++i) text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? char(bytes[i]) : '.';
  return text;
}

}  // namespace

bool FileReadSeekVdi::Recognises(const ReadOnlyFile& file) {
  std::uint8_t b[vdi::kSignature + 4];
  // A file shorter than 68 bytes fails the exact read and is not recognised.
  return file.ReadExactAt(0, b, sizeof b) && le32(b, vdi::kSignature) == vdi::kSignatureValue;
}

std::optional<std::string> FileReadSeekVdi::ChainIdentityOf(const ReadOnlyFile& file) {
  std::uint8_t h[vdi::kHeaderBytes] = {};
  file.ReadAt(0, h, sizeof h);
  if (le32(h, vdi::kSignature) != vdi::kSignatureValue) return std::nullopt;
  // A candidate's identity is its creation UUID, which ends at byte 408; a header too short to
  // hold it gives no identity.
  if (vdi::kPreambleSize + std::uint64_t{le32(h, vdi::kHeaderSize)} < vdi::kUuidCreate + 16) return std::nullopt;
  return UuidText(h + vdi::kUuidCreate);
}

bool FileReadSeekVdi::open(const std::string& path) {
  // Every piece of state is cleared first, so a reader reused after a failed open starts clean.
  ResetSources();
  path_ = path;
  parentUuid_.clear();
  blockMap.clear();
  entriesLoaded = mapLength = 0;
  notices_.clear();
  ReadOnlyFile file;
  if (file.Open(path) != 0) {
    report("Invalid handle ...");
    return false;
  }
  imageSize = file.Size();

  // A short file leaves the missing header bytes zero; the checks below refuse it.
  std::uint8_t h[vdi::kHeaderBytes] = {};
  file.ReadAt(0, h, sizeof h);
  if (le32(h, vdi::kSignature) != vdi::kSignatureValue) {
    report("Not a vdi file");
    return false;
  }
  const std::uint32_t version = le32(h, vdi::kVersion);
  version_ = std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
  // The header size counts from the end of the preamble. Example: 400 gives a header end of 472.
  const std::uint64_t headerEnd = vdi::kPreambleSize + std::uint64_t{le32(h, vdi::kHeaderSize)};
  if (version >> 16 != 1) {
    report("Unsupported VDI header version " + version_ + ".");
    return false;
  }
  // The fields up to the allocated block count, which ends at byte 392, must lie inside the
  // header.
  if (headerEnd < vdi::kMinHeaderEnd) {
    report("The VDI header is too short.");
    return false;
  }
  imageType = le32(h, vdi::kImageType);
  const std::uint64_t diskSize = le64(h, vdi::kDiskSize);
  blockSize = le32(h, vdi::kBlockSize);
  const std::uint32_t blockExtra = le32(h, vdi::kBlockExtra);
  const std::uint32_t blocks = le32(h, vdi::kBlockCount);
  blocksAllocated_ = le32(h, vdi::kBlocksAllocated);
  dataOffset = le32(h, vdi::kDataOffset);
  const std::uint64_t mapOffset = le32(h, vdi::kBlockMapOffset);

  if (diskSize == 0) {
    report("The VDI header gives a disk size of 0.");
    return false;
  }
  // Blocks must be whole sectors of at most 1 GiB; a nonzero size also keeps the divisions in
  // MapRun defined.
  if (blockSize < 512 || blockSize % 512 != 0 || blockSize > (1U << 30)) {
    report("The VDI block size " + std::to_string(blockSize) + " is not usable.");
    return false;
  }
  if (blockExtra != 0) {
    report("VDI images with extra data in front of each block are not supported.");
    return false;
  }
  sectorsPerBlock = blockSize / 512;

  // Read only the entries the disk needs and the file holds.
  const std::uint64_t needed = diskSize / blockSize + (diskSize % blockSize != 0 ? 1 : 0);
  std::uint64_t entries = std::min<std::uint64_t>(blocks, needed);
  if (entries < needed)
    notices_.push_back("the block map covers " + std::to_string(entries) + " of " + std::to_string(needed) +
                       " blocks; the rest read as zeros");
  // The number of whole 4-byte entries between the map's start and the end of the file.
  const std::uint64_t fitting = mapOffset < imageSize ? (imageSize - mapOffset) / 4 : 0;
  // The cap applies only when the file could hold more entries. Otherwise the end-of-file clamp
  // below is the tighter one and gives the only notice.
  if (entries > vdi::kMaxMapEntries && fitting > vdi::kMaxMapEntries) {
    notices_.push_back("the block map is longer than supported; blocks past entry " +
                       std::to_string(vdi::kMaxMapEntries) + " read as zeros");
    entries = vdi::kMaxMapEntries;
  }
  if (entries > fitting) {
    notices_.push_back("the block map is cut off by the end of the file; " + std::to_string(entries - fitting) +
                       " blocks read as zeros");
    entries = fitting;
  }
  // `entries` is bounded by both the cap and the file's size, which limits this allocation.
  std::vector<std::uint8_t> map(static_cast<std::size_t>(entries * 4));
  if (!map.empty() && !file.ReadExactAt(mapOffset, map.data(), map.size())) {
    report("The VDI block map cannot be read.");
    return false;
  }
  blockMap.reserve(static_cast<std::size_t>(entries));
  std::uint64_t outside = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint32_t entry = le32(map.data(), static_cast<std::size_t>(i * 4));
    blockMap.push_back(entry);
    // Only real block indexes are checked; free and zero markers are skipped. Example: dataOffset
    // 4096, entry 5 and 1 MiB blocks need a file larger than 5,246,976 bytes.
    if (entry < vdi::kBlockZero && dataOffset + std::uint64_t{entry} * blockSize >= imageSize) ++outside;
  }
  entriesLoaded = mapLength = blockMap.size();
  if (outside != 0)
    notices_.push_back(std::to_string(outside) + " blocks lie past the end of the image file and read as zeros");
  diskSize_ = diskSize;

  description_ = TextField(h + vdi::kDescription, vdi::kDescriptionSize);
  // Geometry is shown only when the header reaches the sectors field.
  if (headerEnd >= vdi::kLchsSectors + 4)
    geometry_ = std::to_string(le32(h, vdi::kLchsCylinders)) + "/" + std::to_string(le32(h, vdi::kLchsHeads)) + "/" +
                std::to_string(le32(h, vdi::kLchsSectors));
  // An all-zero linkage UUID marks a base image.
  const bool hasParent = headerEnd >= vdi::kUuidLinkage + 16 && !AllZero(h + vdi::kUuidLinkage, 16);
  if (hasParent) parentUuid_ = UuidText(h + vdi::kUuidLinkage);
  if (!hasParent && (imageType == vdi::kTypeDiff || imageType == vdi::kTypeUndo))
    notices_.push_back("differencing image without a parent UUID: blocks kept in the parent read as zeros");
  // The file is registered only after every check has passed. Block data and compressed-free reads
  // go through this source.
  AddSource(path, std::move(file), imageSize);
  if (hasParent) {
    // A snapshot names its parent only by UUID: the images beside it are examined.
    ParentReference parent;
    parent.format = "VDI";
    parent.identityName = "UUID";
    parent.identities = {parentUuid_};
    parent.folderSuffix = ".vdi";
    parent.described = "an image with UUID " + parentUuid_ + " in the image's folder";
    // Resolve never fails open; its outcome appears in the notices that facts adds.
    parentLink_.Resolve(path, *this, parent, &FileReadSeekVdi::ChainIdentityOf);
  }
  return true;
}

// The run ends at the block boundary or the disk's end, whichever comes first. Example: 1 MiB
// blocks and offset 3,145,828 give block 3, within 100 and a run of 1,048,476 bytes.
DiskRun FileReadSeekVdi::MapRun(std::uint64_t offset) const {
  DiskRun run;
  const std::uint64_t block = offset / blockSize;
  const std::uint64_t within = offset % blockSize;
  run.length = std::min<std::uint64_t>(blockSize - within, diskSize_ - offset);
  // A snapshot leaves the blocks it never wrote to its parent; a zero block is zeros.
  if (block >= blockMap.size() || blockMap[block] == vdi::kBlockFree) {
    if (!parentUuid_.empty()) run.kind = DiskRun::Kind::kParent;
    return run;
  }
  if (blockMap[block] == vdi::kBlockZero) return run;
  run.kind = DiskRun::Kind::kFile;
  // `blockMap` holds 64-bit values, so the product is computed in 64 bits.
  run.fileOffset = dataOffset + blockMap[block] * blockSize + within;
  return run;
}

ImageFacts FileReadSeekVdi::facts() const {
  ImageFacts f;
  f.format = "VDI";
  f.formatVersion = version_;
  f.virtualSize = diskSize_;
  f.blockSize = blockSize;
  // The image counts as differencing when it names a parent or its type says so, even if the
  // parent UUID is missing.
  f.differencing = !parentUuid_.empty() || imageType == vdi::kTypeDiff || imageType == vdi::kTypeUndo;
  f.notices = notices_;
  f.details.emplace_back("image type", TypeText(imageType));
  f.details.emplace_back("blocks allocated", std::to_string(blocksAllocated_));
  if (!description_.empty()) f.details.emplace_back("description", description_);
  if (!geometry_.empty()) f.details.emplace_back("geometry (C/H/S)", geometry_);
  if (!parentUuid_.empty()) {
    f.details.emplace_back("parent UUID", parentUuid_);
    // The chain and the parent's notices are added only when a parent UUID is set.
    parentLink_.AddTo(f, path_);
  }
  return f;
}

}  // namespace velmara
