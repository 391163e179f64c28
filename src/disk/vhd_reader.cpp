/*
 * Reads VHD images read-only. open finds and checks the footer, then for dynamic and differencing
 * disks loads the dynamic header and the block allocation table; it fills the fields that MapRun,
 * Bitmap and facts read later and registers the file as source 0. Damage that still leaves a
 * readable disk is recorded in notices_ rather than failing open. MapRun turns a virtual offset
 * into a run in the image file or in the parent. For a differencing disk with a resolved parent,
 * it consults each block's sector bitmap, which Bitmap reads on demand and caches.
 */
#include "disk/vhd_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/byte_span.h"
#include "common/endian.h"
#include "common/utf16.h"
#include "disk/vhd_format.h"

namespace velmara {

namespace {

using Footer = std::array<std::uint8_t, vhd::kFooterSize>;

// Sector bitmaps kept in memory (512 bytes each for 2 MiB blocks).
constexpr std::size_t kMaxCachedBitmaps = 8192;

// Compares exactly 8 bytes, the cookie without its terminator, so the caller must supply at least
// 8 readable bytes.
bool HasCookie(const std::uint8_t* bytes, const char* cookie) { return std::memcmp(bytes, cookie, 8) == 0; }

bool IsSparseType(std::uint32_t type) {
  return type == vhd::kDiskTypeDynamic || type == vhd::kDiskTypeDifferencing;
}

// The footer is the file's last 512 bytes (a fixed disk has no other copy).
// A dynamic disk repeats it at byte 0, which saves a file whose end was cut off.
bool FindFooter(const ReadOnlyFile& file, Footer& footer, bool& fromCopy) {
  const std::uint64_t size = file.Size();
  if (size < vhd::kFooterSize) return false;
  if (file.ReadExactAt(size - vhd::kFooterSize, footer.data(), footer.size()) &&
      HasCookie(footer.data(), vhd::kFooterCookie)) {
    fromCopy = false;
    return true;
  }
  // The byte-0 copy is accepted only for sparse types: a fixed disk's byte 0 is disk data, not a
  // footer.
  if (file.ReadExactAt(0, footer.data(), footer.size()) && HasCookie(footer.data(), vhd::kFooterCookie) &&
      IsSparseType(be32(footer.data(), vhd::kDiskType))) {
    fromCopy = true;
    return true;
  }
  return false;
}

// One's complement of the sum of all bytes except the checksum field itself.
std::uint32_t Checksum(const std::uint8_t* bytes, std::size_t size, std::size_t checksumOffset) {
  // The 32-bit sum cannot wrap for these sizes (1024 × 255 at most). If the other bytes sum to
  // 0x1234, the stored field must be 0xFFFFEDCB.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i)
    if (i < checksumOffset || i >= checksumOffset + 4) sum += bytes[i];
  return ~sum;
}

std::string TypeText(std::uint32_t type) {
  switch (type) {
    case vhd::kDiskTypeFixed: return "fixed";
    case vhd::kDiskTypeDynamic: return "dynamic";
    case vhd::kDiskTypeDifferencing: return "differencing";
    // Unknown types are shown as their number, for example "5".
    default: return std::to_string(type);
  }
}

std::string HexText(const std::uint8_t* bytes, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    // High nibble first, so the text follows the stored byte order; 16 bytes give 32 characters.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// A locator's path as text: UTF-16LE for the W2 codes, narrow text for the
// deprecated Wi2 ones, a file URL for MacX.
std::string LocatorText(std::uint32_t code, const std::vector<std::uint8_t>& data) {
  // An odd trailing byte is dropped by the halving.
  if (code == vhd::kPlatformW2ru || code == vhd::kPlatformW2ku) return Utf16ToUtf8(data.data(), data.size() / 2);
  std::string text(data.begin(), data.end());
  // Cuts the text at the first NUL, dropping padding.
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  if (code == vhd::kPlatformMacX) {
    for (const char* prefix : {"file://localhost", "file://"})
      if (text.rfind(prefix, 0) == 0) {
        text.erase(0, std::strlen(prefix));
        break;
      }
  }
  return text;
}

std::string PrintableText(const std::uint8_t* bytes, std::size_t length) {
  std::string text;
  // Non-printable bytes become '.', so a damaged creator field still gives four characters.
  for (std::size_t i = 0; i < length; ++i) text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? char(bytes[i]) : '.';
  return text;
}

}  // namespace

bool FileReadSeekVHD::Recognises(const ReadOnlyFile& file) {
  Footer footer;
  bool fromCopy = false;
  return FindFooter(file, footer, fromCopy);
}

std::optional<std::string> FileReadSeekVHD::ChainIdentityOf(const ReadOnlyFile& file) {
  Footer footer;
  bool fromCopy = false;
  if (!FindFooter(file, footer, fromCopy)) return std::nullopt;
  return HexText(footer.data() + vhd::kUniqueId, 16);
}

bool FileReadSeekVHD::open(const std::string& path) {
  // Every field is reset, so reopening on another file keeps nothing from the previous one.
  ResetSources();
  blockMap.clear();
  blockCount = 0;
  notices_.clear();
  bitmaps_.clear();
  parentName_.clear();
  parentId_.clear();
  path_ = path;
  ReadOnlyFile file;
  if (file.Open(path) != 0) {
    report("Invalid handle ...");
    return false;
  }
  imageSize = file.Size();

  Footer footer;
  bool fromCopy = false;
  if (!FindFooter(file, footer, fromCopy)) {
    report("Not a vhd file");
    return false;
  }
  if (fromCopy) notices_.push_back("the footer at the end of the file is missing; its copy at byte 0 was used");
  // A checksum mismatch is only noted; the footer is still used.
  if (Checksum(footer.data(), footer.size(), vhd::kChecksum) != be32(footer.data(), vhd::kChecksum))
    notices_.push_back("footer checksum mismatch");

  diskType = be32(footer.data(), vhd::kDiskType);
  const std::uint32_t version = be32(footer.data(), vhd::kFileFormatVersion);
  // High 16 bits major, low 16 minor: 0x00010000 gives "1.0".
  version_ = std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
  creator_ = PrintableText(footer.data() + vhd::kCreatorApp, 4);
  geometry_ = std::to_string(be16(footer.data(), vhd::kGeometryCylinders)) + "/" +
              std::to_string(footer[vhd::kGeometryHeads]) + "/" + std::to_string(footer[vhd::kGeometrySectors]);
  diskSize_ = be64(footer.data(), vhd::kCurrentSize);

  if (diskType == vhd::kDiskTypeFixed) {
    blockSize = 0;
    // Disk data starts at byte 0; the footer follows it.
    std::uint64_t needed = 0;
    // CheckedAdd catches a size so large that adding the footer overflows; either case only adds a
    // notice.
    if (!CheckedAdd(diskSize_, vhd::kFooterSize, needed) || needed > imageSize)
      notices_.push_back("the image file is shorter than its disk; the missing end reads as zeros");
  } else if (IsSparseType(diskType)) {
    if (!OpenDynamic(file, footer.data())) {
      // Zeroing the size keeps facts from reporting a virtual size for a disk that failed to open.
      diskSize_ = 0;
      return false;
    }
  } else {
    report("Unsupported VHD disk type " + std::to_string(diskType));
    diskSize_ = 0;
    return false;
  }
  std::optional<ParentReference> parent;
  if (diskType == vhd::kDiskTypeDifferencing) parent = ParentOf(file, footer.data());
  // A fixed disk's data ends where its footer begins: the footer never reads as disk data.
  const std::uint64_t dataEnd = diskType == vhd::kDiskTypeFixed && !fromCopy ? imageSize - vhd::kFooterSize : imageSize;
  // The file is moved into the source list here, so ParentOf has to run before this line.
  AddSource(path, std::move(file), dataEnd);
  // Candidate parents are matched by comparing ChainIdentityOf against parentId_.
  if (parent) parentLink_.Resolve(path, *this, *parent, &FileReadSeekVHD::ChainIdentityOf);
  return true;
}

bool FileReadSeekVHD::OpenDynamic(const ReadOnlyFile& file, const std::uint8_t* footer) {
  std::uint8_t header[vhd::kDynamicHeaderSize];
  const std::uint64_t headerOffset = be64(footer, vhd::kDataOffset);
  // RangeFits rejects a header offset whose 1024 bytes would run past the file before any read.
  if (!RangeFits(imageSize, headerOffset, sizeof header) || !file.ReadExactAt(headerOffset, header, sizeof header) ||
      !HasCookie(header, vhd::kDynamicCookie)) {
    report("The VHD dynamic disk header is missing or damaged.");
    return false;
  }
  if (Checksum(header, sizeof header, vhd::kDynChecksum) != be32(header, vhd::kDynChecksum))
    notices_.push_back("dynamic header checksum mismatch");

  blockSize = be32(header, vhd::kDynBlockSize);
  // Sectors per block and the bitmap are counted in 512-byte units, so the block size must be a
  // nonzero multiple of 512; this also prevents division by zero below.
  if (blockSize < 512 || blockSize % 512 != 0) {
    report("The VHD block size " + std::to_string(blockSize) + " is not usable.");
    return false;
  }
  if (diskType == vhd::kDiskTypeDifferencing) {
    // The name field is 256 UTF-16BE units (512 bytes), padded with NULs, which are cut off next.
    parentName_ = Utf16ToUtf8(header + vhd::kDynParentName, vhd::kDynParentNameUnits, ByteOrder::Big);
    parentName_.erase(std::find(parentName_.begin(), parentName_.end(), '\0'), parentName_.end());
    parentId_ = HexText(header + vhd::kDynParentUniqueId, 16);
  }
  // One bit per sector, padded to whole sectors.
  const std::uint64_t sectorsPerBlock = blockSize / 512;
  // A 2 MiB block has 4096 sectors, needing 512 bitmap bytes. A 512 KiB block has 1024 sectors,
  // needing 128 bytes, padded to 512.
  bitmapBytes_ = ((sectorsPerBlock + 7) / 8 + 511) / 512 * 512;

  // Only the entries the disk needs are read, and only those inside the file:
  // a hostile count allocates nothing.
  const std::uint64_t needed = diskSize_ / blockSize + (diskSize_ % blockSize != 0 ? 1 : 0);
  const std::uint64_t tableOffset = be64(header, vhd::kDynTableOffset);
  std::uint64_t entries = std::min<std::uint64_t>(be32(header, vhd::kDynMaxTableEntries), needed);
  // The number of 4-byte entries between the table start and the end of the file.
  const std::uint64_t fitting = tableOffset < imageSize ? (imageSize - tableOffset) / 4 : 0;
  // The cap applies only when the file really holds more entries; otherwise the cut below gives
  // the more exact notice.
  if (entries > vhd::kMaxTableEntries && fitting > vhd::kMaxTableEntries) {
    notices_.push_back("the block allocation table is longer than supported; blocks past entry " +
                       std::to_string(vhd::kMaxTableEntries) + " read as zeros");
    entries = vhd::kMaxTableEntries;
  }
  if (entries > fitting) {
    notices_.push_back("the block allocation table is cut off by the end of the file; " +
                       std::to_string(entries - fitting) + " blocks read as zeros");
    entries = fitting;
  }
  // This shortfall is reported only when the header's own count is the limit; a cut by the file
  // end was already noted.
  if (entries < needed && entries == be32(header, vhd::kDynMaxTableEntries))
    notices_.push_back("the block allocation table covers " + std::to_string(entries) + " of " +
                       std::to_string(needed) + " blocks; the rest read as zeros");

  std::vector<std::uint8_t> table(static_cast<std::size_t>(entries * 4));
  if (!table.empty() && !file.ReadExactAt(tableOffset, table.data(), table.size())) {
    report("The VHD block allocation table cannot be read.");
    return false;
  }
  blockMap.reserve(static_cast<std::size_t>(entries));
  std::uint64_t outside = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint32_t entry = be32(table.data(), static_cast<std::size_t>(i * 4));
    blockMap.push_back(entry);
    // An entry is a sector number; widening to 64 bits before multiplying keeps large entries from
    // wrapping. Such blocks are counted but kept in the map.
    if (entry != vhd::kUnusedEntry && std::uint64_t{entry} * 512 >= imageSize) ++outside;
  }
  blockCount = blockMap.size();
  if (outside != 0)
    notices_.push_back(std::to_string(outside) + " blocks lie past the end of the image file and read as zeros");

  return true;
}

ParentReference FileReadSeekVHD::ParentOf(const ReadOnlyFile& file, const std::uint8_t* footer) const {
  ParentReference reference;
  reference.format = "VHD";
  reference.identityName = "unique ID";
  reference.identities = {parentId_};
  std::vector<std::string> relative, absolute;
  std::uint8_t header[vhd::kDynamicHeaderSize] = {};
  // The buffer starts zeroed, and the read result is ignored because OpenDynamic already read this
  // range successfully.
  file.ReadExactAt(be64(footer, vhd::kDataOffset), header, sizeof header);  // OpenDynamic read it already
  for (std::size_t i = 0; i < vhd::kLocatorCount; ++i) {
    const std::uint8_t* entry = header + vhd::kDynLocators + i * vhd::kLocatorSize;
    const std::uint32_t code = be32(entry, vhd::kLocatorCode);
    const std::uint32_t length = be32(entry, vhd::kLocatorDataLength);
    const std::uint64_t offset = be64(entry, vhd::kLocatorDataOffset);
    // Skips empty, oversized or out-of-file locators; the 64 KiB cap bounds the allocation below.
    if (code == 0 || length == 0 || length > vhd::kMaxLocatorBytes || !RangeFits(imageSize, offset, length)) continue;
    std::vector<std::uint8_t> data(length);
    if (!file.ReadExactAt(offset, data.data(), data.size())) continue;
    const std::string text = LocatorText(code, data);
    if (text.empty()) continue;
    // Codes other than the five known ones are dropped.
    if (code == vhd::kPlatformW2ru || code == vhd::kPlatformWi2r) relative.push_back(text);
    else if (code == vhd::kPlatformW2ku || code == vhd::kPlatformWi2k || code == vhd::kPlatformMacX) absolute.push_back(text);
  }
  reference.names = relative;
  // Relative paths come before the header's parent name in the search order.
  if (!parentName_.empty()) reference.names.push_back(parentName_);
  reference.absolutePaths = absolute;
  // The description prefers the first relative path and falls back to the header name.
  reference.described = "\"" + (!relative.empty() ? relative.front() : parentName_) + "\" (unique ID " + parentId_ + ")";
  return reference;
}

const std::vector<std::uint8_t>* FileReadSeekVHD::Bitmap(std::uint64_t block) const {
  auto found = bitmaps_.find(block);
  if (found != bitmaps_.end()) return &found->second;
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(bitmapBytes_));
  // The bitmap sits at the block's sector × 512 in source 0. A failed read is not cached, so the
  // next call retries.
  if (!ReadSource(0, blockMap[block] * 512, bitmap.data(), bitmap.size())) return nullptr;
  // When the cache is full it is emptied as a whole. This invalidates earlier pointers, so a
  // returned pointer is only good until the next call.
  if (bitmaps_.size() >= kMaxCachedBitmaps) bitmaps_.clear();
  return &bitmaps_.emplace(block, std::move(bitmap)).first->second;
}

// Sectors the child holds come from its block, the others from the parent.
DiskRun FileReadSeekVHD::MapDifferencing(std::uint64_t block, std::uint64_t within, std::uint64_t length) const {
  DiskRun run;
  run.length = length;
  const std::vector<std::uint8_t>* bitmap = Bitmap(block);
  const auto held = [&](std::uint64_t sector) {
    // Without a bitmap every sector counts as held, so the child's block is read. Sector 10 is in
    // byte 1, at bit 7 − 2 = 5.
    return bitmap == nullptr || (((*bitmap)[sector / 8] >> (7 - sector % 8)) & 1) != 0;
  };
  const std::uint64_t first = within / 512;
  const bool mine = held(first);
  std::uint64_t sector = first + 1;
  const std::uint64_t lastSector = (within + length - 1) / 512;
  while (sector <= lastSector && held(sector) == mine) ++sector;
  // within = 1000 and length = 3000 give first = 1; if sectors 1 and 2 are held and 3 is not, the
  // loop stops at 3 and the length is 1536 − 1000 = 536.
  run.length = std::min(length, sector * 512 - within);
  if (mine) {
    run.kind = DiskRun::Kind::kFile;
    // Block data follows the bitmap, so the bitmap size is skipped.
    run.fileOffset = blockMap[block] * 512 + bitmapBytes_ + within;
  } else {
    run.kind = DiskRun::Kind::kParent;
  }
  return run;
}

DiskRun FileReadSeekVHD::MapRun(std::uint64_t offset) const {
  DiskRun run;
  if (diskType == vhd::kDiskTypeFixed) {
    run.kind = DiskRun::Kind::kFile;
    run.fileOffset = offset;
    // The offset maps one-to-one into the file, and the run covers the rest of the disk; offset
    // must be below diskSize_.
    run.length = diskSize_ - offset;
    return run;
  }
  const std::uint64_t block = offset / blockSize;
  const std::uint64_t within = offset % blockSize;
  // A run stops at the block end or the disk end: a 2 MiB block at offset 3 MiB gives block 1,
  // within 1 MiB, length 1 MiB.
  run.length = std::min<std::uint64_t>(blockSize - within, diskSize_ - offset);
  const bool differencing = diskType == vhd::kDiskTypeDifferencing;
  // Absent blocks go to the parent on a differencing disk; otherwise the run keeps its default
  // kind.
  if (block >= blockMap.size() || blockMap[block] == vhd::kUnusedEntry) {
    if (differencing) run.kind = DiskRun::Kind::kParent;
    return run;
  }
  // Without its parent a differencing disk reads its blocks whole, as it always did.
  if (differencing && parentLink_.parent() != nullptr) return MapDifferencing(block, within, run.length);
  run.kind = DiskRun::Kind::kFile;
  run.fileOffset = blockMap[block] * 512 + bitmapBytes_ + within;
  return run;
}

ImageFacts FileReadSeekVHD::facts() const {
  ImageFacts f;
  f.format = "VHD";
  f.formatVersion = version_;
  f.virtualSize = diskSize_;
  f.blockSize = blockSize;
  f.differencing = diskType == vhd::kDiskTypeDifferencing;
  f.notices = notices_;
  f.details.emplace_back("disk type", TypeText(diskType));
  f.details.emplace_back("creator", creator_);
  f.details.emplace_back("geometry (C/H/S)", geometry_);
  // Reports the loaded entry count, which may be lower than the header's count.
  if (IsSparseType(diskType)) f.details.emplace_back("table entries", std::to_string(blockCount));
  if (f.differencing) {
    f.details.emplace_back("parent", parentName_);
    f.details.emplace_back("parent unique ID", parentId_);
    // The parent link adds its own resolution details to the facts.
    parentLink_.AddTo(f, path_);
  }
  return f;
}

}  // namespace velmara
