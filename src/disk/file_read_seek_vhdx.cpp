/*
 * Reads a VHDX virtual disk through its block allocation table, and reads through a parent image
 * when the disk is differencing. open resets all state, reads the layout, loads the table into
 * blockMap, blockStates_ and bitmapOffsets_, and then tries to link a parent. seek and read follow
 * a 512-byte cursor (position, blockAllocated, filePosition_). Map computes that cursor, and read
 * plans a whole request with a copy of it before committing. readAt and rangeAllocated work on
 * absolute disk offsets through PieceAt, which chooses the image, zeros or the parent for each
 * stretch. With a parent, read uses readAt for the bytes and replays the cursor steps only for the
 * state.
 */
#include "disk/file_read_seek_vhdx.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "common/byte_span.h"
#include "common/endian.h"
#include "disk/vhdx_format.h"

namespace velmara {
namespace {

constexpr std::uint64_t kSector = 512;
// Table reads are capped at this many bytes, 1 MiB, so a large table is loaded in bounded pieces.
constexpr std::uint64_t kBatReadPiece = 1 << 20;

bool EndsWithVhdx(const std::string& path) {
  // Paths of three characters or fewer skip the suffix check.
  if (path.size() <= 3) return true;
  const std::string last = path.substr(path.size() - 4);
  static const char kSuffix[] = "vhdx";
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(last[i])) != kSuffix[i]) return false;
  return true;
}

// One piece of a request: bytes from the image file, or zeros.
struct Segment {
  std::uint64_t destination;
  std::uint64_t fileOffset;
  std::uint64_t length;
  bool fromFile;
};

void AddSegment(std::vector<Segment>& segments, std::uint64_t destination, bool fromFile, std::uint64_t fileOffset,
                std::uint64_t length) {
  if (!segments.empty()) {
    Segment& last = segments.back();
    // Zero segments always merge, and file segments merge only when their file offsets follow on.
    // For example, sectors at file offsets 1024 and 1536 become one 1024-byte read.
    if (last.fromFile == fromFile && (!fromFile || last.fileOffset + last.length == fileOffset)) {
      last.length += length;
      return;
    }
  }
  segments.push_back({destination, fileOffset, length, fromFile});
}

}  // namespace

bool FileReadSeekVHDX::open(const std::string& path) {
  if (requireVhdxSuffix_ && !EndsWithVhdx(path)) {
    report("not a vhd file");
    return false;
  }
  // Everything from a previous image is cleared first, so a reused reader never mixes two block
  // maps.
  blockMap.clear();
  blockCount = 0;
  sectorsPerBlock = 0;
  blockStates_.clear();
  bitmapOffsets_.clear();
  bitmaps_.clear();
  parentLink_.Reset();
  path_ = path;
  imageSize = FileSizeOf(path);
  if (file_.Open(path) != 0) {
    report("invalid handle ...");
    return false;
  }
  std::string error;
  if (!ReadVhdxLayout(file_, layout_, error)) {
    report(error);
    return false;
  }
  // Map divides by this value and returns false while it is zero, so a failed open leaves seek
  // failing.
  sectorsPerBlock = layout_.facts.blockSize / kSector;
  if (!LoadBlockMap()) {
    report("the VHDX block allocation table cannot be read");
    return false;
  }
  // Linking the parent is best effort: open still returns true whether or not a parent is found.
  if (layout_.facts.hasParent) ResolveParent(path);
  return true;
}

std::optional<std::string> FileReadSeekVHDX::ChainIdentityOf(const ReadOnlyFile& file) {
  VhdxHeaderInfo header;
  // A file without the signature or a readable active header has no identity, so it cannot match a
  // parent reference.
  if (!HasVhdxSignature(file) || !ReadActiveVhdxHeader(file, header)) return std::nullopt;
  return GuidText(header.dataWriteGuid);
}

void FileReadSeekVHDX::ResolveParent(const std::string& path) {
  const VhdxParentLocator& locator = layout_.parentLocator;
  ParentReference parent;
  parent.format = "VHDX";
  parent.identityName = "data write GUID";
  // Both linkage identities and every non-empty path are collected, and empty locator fields are
  // left out.
  for (const std::string* id : {&locator.linkage, &locator.linkage2})
    if (!id->empty()) parent.identities.push_back(*id);
  if (!locator.relativePath.empty()) parent.names.push_back(locator.relativePath);
  for (const std::string* p : {&locator.absolutePath, &locator.volumePath})
    if (!p->empty()) parent.absolutePaths.push_back(*p);
  parent.described = layout_.parentPath.empty() ? std::string("the image has no parent locator naming it")
                                                 : "\"" + layout_.parentPath + "\" (data write GUID " +
                                                       (locator.linkage.empty() ? "unknown" : locator.linkage) + ")";
  // ChainIdentityOf is passed as the function that reads an identity from a candidate file.
  parentLink_.Resolve(path, *this, parent, &FileReadSeekVHDX::ChainIdentityOf);
}

// One entry per payload block; the sector-bitmap entry after every chunk is skipped.
bool FileReadSeekVHDX::LoadBlockMap() {
  // This is the number of payload entries between two sector-bitmap entries in the table.
  const std::uint64_t chunkRatio =
      vhdx::kChunkRatioNumerator * layout_.facts.logicalSectorSize / layout_.facts.blockSize;
  // The entry count is rounded up, so a trailing partial entry still gets a slot read.
  const std::uint64_t entries = (std::uint64_t{layout_.batLength} + vhdx::kBatEntrySize - 1) / vhdx::kBatEntrySize;
  blockMap.reserve(static_cast<std::size_t>(entries));
  blockStates_.reserve(static_cast<std::size_t>(entries));
  std::vector<std::uint8_t> piece;
  std::uint64_t k = 0;
  for (std::uint64_t done = 0; done < entries;) {
    const std::uint64_t n = std::min(entries - done, kBatReadPiece / vhdx::kBatEntrySize);
    piece.resize(static_cast<std::size_t>(n * vhdx::kBatEntrySize));
    if (!file_.ReadExactAt(layout_.batOffset + done * vhdx::kBatEntrySize, piece.data(), piece.size())) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t entry = le64(piece.data(), static_cast<std::size_t>(i * vhdx::kBatEntrySize));
      // k counts payload entries since the last bitmap entry. For example, with a chunkRatio of 4,
      // entries 0 to 3 are payload, entry 4 is a bitmap, entries 5 to 8 are payload again, and so
      // on.
      if (++k <= chunkRatio) {
        // The state bits are not consulted: a zero file offset is what makes a block unallocated.
        blockMap.push_back((entry >> vhdx::kBatOffsetShift) * vhdx::kSectorsPerMiB);
        blockStates_.push_back(static_cast<std::uint8_t>(entry & vhdx::kBatStateMask));
      } else {
        // The chunk's sector bitmap entry: only a differencing disk reads it.
        const bool present = (entry & vhdx::kBatStateMask) == vhdx::kBitmapPresent;
        // The bitmap offset is kept as a byte offset with its low state bits cleared, and 0 marks
        // an absent bitmap for SectorBitmap.
        bitmapOffsets_.push_back(present ? (entry >> vhdx::kBatOffsetShift) << vhdx::kBatOffsetShift : 0);
        k = 0;
      }
    }
    done += n;
  }
  return true;
}

bool FileReadSeekVHDX::BlockFileOffset(std::uint64_t block, std::uint64_t& fileOffset) const {
  const std::uint64_t entry = blockMap[static_cast<std::size_t>(block)];
  if (entry == 0 || entry == kUnallocatedBlock) return false;
  // A sector number whose byte offset would overflow counts as not allocated.
  return CheckedMul(entry, kSector, fileOffset);
}

bool FileReadSeekVHDX::Map(Cursor& cursor, std::int64_t offset) const {
  // The position is stored before any check, so a failed seek still moves position.
  cursor.position = offset;
  // Worked example with 32 MiB blocks (sectorsPerBlock 65536): offset 33554944 gives sector 65537,
  // which is block 1 with sectorInBlock 1, read from file byte (entry + 1) * 512.
  const auto absolute = static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) + volumeOffset);
  const auto sector = static_cast<std::uint64_t>(absolute / static_cast<std::int64_t>(kSector));
  if (sectorsPerBlock == 0) return false;
  const std::uint64_t block = sector / sectorsPerBlock;
  const std::uint64_t sectorInBlock = sector % sectorsPerBlock;
  if (blockMap.empty() || block >= blockMap.size()) return false;
  const std::uint64_t entry = blockMap[static_cast<std::size_t>(block)];
  if (entry == 0 || entry == kUnallocatedBlock) {
    // filePosition is left unchanged for a hole, and the read that zero-fills the sector then sets
    // allocated back to true.
    cursor.allocated = false;
    return true;
  }
  std::uint64_t sectorInFile, fileOffset;
  if (!CheckedAdd(entry, sectorInBlock, sectorInFile) || !CheckedMul(sectorInFile, kSector, fileOffset) ||
      fileOffset > static_cast<std::uint64_t>(INT64_MAX)) {
    cursor.allocated = false;
    return false;
  }
  cursor.allocated = true;
  cursor.filePosition = fileOffset;
  return true;
}

bool FileReadSeekVHDX::seek(std::int64_t offset, int) {
  // The members go through a Cursor so that seek and read share one Map, and all three are written
  // back even when Map fails.
  Cursor cursor{position, blockAllocated, filePosition_};
  const bool ok = Map(cursor, offset);
  position = cursor.position;
  blockAllocated = cursor.allocated;
  filePosition_ = cursor.filePosition;
  return ok;
}

// Sector by sector through seek: the reference behaviour, used when a file
// read comes back short so that such reads end exactly as they always did.
bool FileReadSeekVHDX::ReadSectorBySector(unsigned char* out, std::uint64_t length) {
  // The result reflects only the last sector step or the tail, not earlier sectors.
  const std::uint64_t sectors = length / kSector, tail = length % kSector;
  bool result = true;
  for (std::uint64_t i = 0; i < sectors; ++i) {
    unsigned char* sector = out + i * kSector;
    if (blockAllocated) {
      const std::size_t got = file_.ReadAt(filePosition_, sector, kSector);
      // A short read is zero-filled, and filePosition_ advances only by the bytes received.
      std::memset(sector + got, 0, kSector - got);
      filePosition_ += got;
      result = got == kSector;
    } else {
      std::memset(sector, 0, kSector);
      blockAllocated = true;
      result = true;
    }
    // After a short read no seek is made, so the next sector continues from filePosition_ within
    // the same mapping.
    if (result) result = seek(position + static_cast<std::int64_t>(kSector));
  }
  if (tail > 0) {
    // The tail is read from filePosition_ whether or not the current block is allocated.
    const std::size_t got = file_.ReadAt(filePosition_, out + sectors * kSector, static_cast<std::size_t>(tail));
    std::memset(out + sectors * kSector + got, 0, static_cast<std::size_t>(tail - got));
    filePosition_ += got;
    result = got == tail;
  }
  return result;
}

// The request is mapped first (the same sector-by-sector state changes as
// reading through seek) and then read with one positioned read per
// contiguous run of the image file.
bool FileReadSeekVHDX::read(void* buffer, std::uint64_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  // With a parent, the bytes come from readAt so that chain pieces are honoured.
  if (parentLink_.parent() != nullptr) return ReadThroughChain(out, length);
  const std::uint64_t sectors = length / kSector, tail = length % kSector;
  // Planning uses a copy of the cursor. The members change only after every segment has been read,
  // so the fallback below restarts from the original state.
  Cursor cursor{position, blockAllocated, filePosition_};
  std::vector<Segment> segments;
  bool result = true;
  for (std::uint64_t i = 0; i < sectors; ++i) {
    if (cursor.allocated) {
      AddSegment(segments, i * kSector, true, cursor.filePosition, kSector);
      cursor.filePosition += kSector;
    } else {
      AddSegment(segments, i * kSector, false, 0, kSector);
      cursor.allocated = true;
    }
    // Map's result for the last sector step becomes the result of the read.
    result = Map(cursor, cursor.position + static_cast<std::int64_t>(kSector));
  }
  if (tail > 0) {
    // The partial final sector is always planned as a file read at the cursor's file position.
    AddSegment(segments, sectors * kSector, true, cursor.filePosition, tail);
    cursor.filePosition += tail;
    result = true;
  }
  for (const Segment& s : segments) {
    if (!s.fromFile) {
      std::memset(out + s.destination, 0, static_cast<std::size_t>(s.length));
      continue;
    }
    if (file_.ReadAt(s.fileOffset, out + s.destination, static_cast<std::size_t>(s.length)) != s.length)
      return ReadSectorBySector(out, length);
  }
  position = cursor.position;
  blockAllocated = cursor.allocated;
  filePosition_ = cursor.filePosition;
  return result;
}

FileReadSeekVHDX::Piece FileReadSeekVHDX::PieceAt(std::uint64_t diskOffset, std::uint64_t maxLength) const {
  const std::uint64_t blockSize = layout_.facts.blockSize;
  const std::uint64_t block = diskOffset / blockSize, inBlock = diskOffset % blockSize;
  Piece piece;
  // A piece never crosses a block boundary. For example, with 1 MiB blocks, offset 1.5 MiB gives
  // block 1, inBlock 0.5 MiB, and at most 0.5 MiB.
  piece.length = std::min(blockSize - inBlock, maxLength);
  if (block >= blockMap.size()) {
    piece.kind = Piece::Kind::kBeyondMap;
    return piece;
  }
  std::uint64_t blockStart = 0;
  const bool hasOffset = BlockFileOffset(block, blockStart);
  piece.kind = Piece::Kind::kZeros;
  if (parentLink_.parent() == nullptr) {
    // The image alone: its state bits are not consulted (the reading the wizard always had).
    if (hasOffset && CheckedAdd(blockStart, inBlock, piece.fileOffset)) piece.kind = Piece::Kind::kFile;
    return piece;
  }
  // In a chain the states decide: present blocks are the child's, zero blocks
  // zeros, and the parent answers for everything the child never wrote.
  switch (blockStates_[static_cast<std::size_t>(block)]) {
    case vhdx::kBlockFullyPresent:
      if (!hasOffset) break;
      // A block offset that overflows when inBlock is added is reported as beyond the map, which
      // stops readAt.
      piece.kind = CheckedAdd(blockStart, inBlock, piece.fileOffset) ? Piece::Kind::kFile : Piece::Kind::kBeyondMap;
      return piece;
    case vhdx::kBlockPartiallyPresent:
      if (!hasOffset) break;
      return BitmapPiece(diskOffset, piece.length, blockStart);
    case vhdx::kBlockZero:
      return piece;
    default:
      break;
  }
  // Any other state, or a present or partial block with no file offset, falls through to the
  // parent.
  piece.kind = Piece::Kind::kParent;
  return piece;
}

const std::vector<std::uint8_t>* FileReadSeekVHDX::SectorBitmap(std::uint64_t chunk) const {
  // A missing or absent bitmap gives nullptr, which BitmapPiece treats as every sector being the
  // parent's.
  if (chunk >= bitmapOffsets_.size() || bitmapOffsets_[chunk] == 0) return nullptr;
  auto found = bitmaps_.find(chunk);
  if (found != bitmaps_.end()) return &found->second;
  std::vector<std::uint8_t> bitmap(vhdx::kBitmapBlockSize, 0);
  // An unreadable bitmap leaves its sectors to the parent.
  if (!file_.ReadExactAt(bitmapOffsets_[chunk], bitmap.data(), bitmap.size())) std::fill(bitmap.begin(), bitmap.end(), 0);
  constexpr std::size_t kMaxCachedBitmaps = 16;  // 1 MiB each
  // When the cache is full it is emptied all at once, so a returned pointer stays valid only until
  // a later call fills the cache again.
  if (bitmaps_.size() >= kMaxCachedBitmaps) bitmaps_.clear();
  return &bitmaps_.emplace(chunk, std::move(bitmap)).first->second;
}

FileReadSeekVHDX::Piece FileReadSeekVHDX::BitmapPiece(std::uint64_t diskOffset, std::uint64_t length,
                                                      std::uint64_t blockFileOffset) const {
  // One bit per logical sector; a chunk's bitmap covers 2^23 of them.
  const std::uint64_t sectorSize = layout_.facts.logicalSectorSize;
  const std::uint64_t sectorsPerChunk = vhdx::kChunkRatioNumerator;
  // The first and last logical sectors are those touched by [diskOffset, diskOffset + length).
  const std::uint64_t first = diskOffset / sectorSize, last = (diskOffset + length - 1) / sectorSize;
  // A block never spans chunks: one bitmap serves the whole piece.
  const std::vector<std::uint8_t>* bitmap = SectorBitmap(first / sectorsPerChunk);
  const auto held = [&](std::uint64_t sector) {
    const std::uint64_t bit = sector % sectorsPerChunk;
    return bitmap != nullptr && (((*bitmap)[bit / 8] >> (bit % 8)) & 1) != 0;
  };
  // The piece is the run of sectors whose bit matches the first sector's bit.
  const bool mine = held(first);
  std::uint64_t sector = first + 1;
  while (sector <= last && held(sector) == mine) ++sector;
  Piece piece;
  // For example, with 512-byte sectors, diskOffset 1000 and length 2000, first is 1 and last is 5.
  // If sectors 1 and 2 are held and sector 3 is not, the loop stops at 3 and the length is 1536 -
  // 1000 = 536.
  piece.length = std::min(length, sector * sectorSize - diskOffset);
  piece.kind = Piece::Kind::kParent;
  if (mine) {
    const std::uint64_t inBlock = diskOffset % layout_.facts.blockSize;
    piece.kind = CheckedAdd(blockFileOffset, inBlock, piece.fileOffset) ? Piece::Kind::kFile : Piece::Kind::kBeyondMap;
  }
  return piece;
}

std::uint64_t FileReadSeekVHDX::readAt(std::uint64_t diskOffset, void* buffer, std::uint64_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  const std::uint64_t size = virtualSize();
  const std::uint64_t blockSize = layout_.facts.blockSize;
  // A zero block size would make PieceAt divide by zero, so nothing is read.
  if (diskOffset >= size || blockSize == 0) return 0;
  length = std::min(length, size - diskOffset);

  // The pending run of the image file, read when the next piece does not continue it.
  std::uint64_t runFile = 0, runStart = 0, runLength = 0;
  const auto flush = [&]() -> bool {
    if (runLength == 0) return true;
    // On a short read, runLength becomes the bytes received, so runStart + runLength is where
    // valid output ends.
    const std::size_t got = file_.ReadAt(runFile, out + runStart, static_cast<std::size_t>(runLength));
    if (got != runLength) {
      runLength = got;
      return false;
    }
    runLength = 0;
    return true;
  };

  std::uint64_t done = 0;
  while (done < length) {
    const Piece piece = PieceAt(diskOffset + done, length - done);
    const std::uint64_t n = piece.length;
    // A piece beyond the map ends the request, and the bytes gathered so far are flushed and
    // returned.
    if (piece.kind == Piece::Kind::kBeyondMap) break;
    if (piece.kind == Piece::Kind::kZeros) {
      std::memset(out + done, 0, static_cast<std::size_t>(n));
    } else if (piece.kind == Piece::Kind::kParent) {
      // The pending run is flushed before the parent read, so a failure reports only bytes that
      // are already in place.
      if (!flush()) return runStart + runLength;
      if (!parentLink_.ReadParent(diskOffset + done, out + done, n)) return done;
    } else if (runLength > 0 && runFile + runLength == piece.fileOffset && runStart + runLength == done) {
      runLength += n;
    } else {
      if (!flush()) return runStart + runLength;
      runFile = piece.fileOffset;
      runStart = done;
      runLength = n;
    }
    done += n;
  }
  if (!flush()) return runStart + runLength;
  return done;
}

bool FileReadSeekVHDX::rangeAllocated(std::uint64_t diskOffset, std::uint64_t length) const {
  const std::uint64_t blockSize = layout_.facts.blockSize;
  if (length == 0 || blockSize == 0) return false;
  std::uint64_t end;
  // A range whose end overflows is reported as allocated, so the caller reads it rather than
  // skipping it.
  if (!CheckedAdd(diskOffset, length, end)) return true;
  for (std::uint64_t at = diskOffset; at < end;) {
    const Piece piece = PieceAt(at, end - at);
    // Beyond the map nothing is known: let the read find out.
    if (piece.kind == Piece::Kind::kBeyondMap || piece.kind == Piece::Kind::kFile) return true;
    // A parent piece counts only if the parent holds data there, and zero pieces never count.
    if (piece.kind == Piece::Kind::kParent && parentLink_.ParentHasData(at, piece.length)) return true;
    at += piece.length;
  }
  return false;
}

// Reading through seek/read with a parent: the same mapping steps (and so the
// same positions and results) as the image alone, the bytes from the chain.
bool FileReadSeekVHDX::ReadThroughChain(unsigned char* out, std::uint64_t length) {
  const std::uint64_t sectors = length / kSector;
  Cursor cursor{position, blockAllocated, filePosition_};
  const std::uint64_t absolute = static_cast<std::uint64_t>(position) + volumeOffset;
  // The read starts at the sector boundary, matching Map, which works in whole 512-byte sectors.
  // For example, position 1000 starts the read at 512.
  const std::uint64_t start = absolute - absolute % kSector;
  const std::uint64_t got = readAt(start, out, length);
  if (got < length) std::memset(out + got, 0, static_cast<std::size_t>(length - got));
  // A short read that reaches the end of the virtual disk still counts as delivered.
  const bool delivered = got == length || start + got >= virtualSize();
  bool result = true;
  for (std::uint64_t i = 0; i < sectors; ++i) {
    // This mirrors read's cursor steps without touching the file, so position and filePosition_
    // end where read would leave them.
    if (!cursor.allocated) cursor.allocated = true;
    else cursor.filePosition += kSector;
    result = Map(cursor, cursor.position + static_cast<std::int64_t>(kSector));  // the last step decides
  }
  // With a partial final sector, only a full readAt makes the read succeed.
  if (length % kSector != 0) result = got == length;
  result = result && delivered;
  position = cursor.position;
  blockAllocated = cursor.allocated;
  filePosition_ = cursor.filePosition;
  return result;
}

ImageFacts FileReadSeekVHDX::facts() const {
  ImageFacts f;
  f.format = "VHDX";
  f.formatVersion = std::to_string(layout_.facts.formatVersion);
  f.virtualSize = layout_.facts.virtualSize;
  f.blockSize = layout_.facts.blockSize;
  f.logicalSectorSize = layout_.facts.logicalSectorSize;
  f.differencing = layout_.facts.hasParent;
  f.notices = file_.notices();
  // Parent details are added only for a differencing image.
  if (layout_.facts.hasParent) parentLink_.AddTo(f, path_);
  return f;
}

}  // namespace velmara
