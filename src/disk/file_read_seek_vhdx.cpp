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
constexpr std::uint64_t kBatReadPiece = 1 << 20;

bool EndsWithVhdx(const std::string& path) {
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
  blockMap.clear();
  blockCount = 0;
  sectorsPerBlock = 0;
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
  sectorsPerBlock = layout_.facts.blockSize / kSector;
  if (!LoadBlockMap()) {
    report("the VHDX block allocation table cannot be read");
    return false;
  }
  return true;
}

// One entry per payload block; the sector-bitmap entry after every chunk is skipped.
bool FileReadSeekVHDX::LoadBlockMap() {
  const std::uint64_t chunkRatio =
      vhdx::kChunkRatioNumerator * layout_.facts.logicalSectorSize / layout_.facts.blockSize;
  const std::uint64_t entries = (std::uint64_t{layout_.batLength} + vhdx::kBatEntrySize - 1) / vhdx::kBatEntrySize;
  blockMap.reserve(static_cast<std::size_t>(entries));
  std::vector<std::uint8_t> piece;
  std::uint64_t k = 0;
  for (std::uint64_t done = 0; done < entries;) {
    const std::uint64_t n = std::min(entries - done, kBatReadPiece / vhdx::kBatEntrySize);
    piece.resize(static_cast<std::size_t>(n * vhdx::kBatEntrySize));
    if (!file_.ReadExactAt(layout_.batOffset + done * vhdx::kBatEntrySize, piece.data(), piece.size())) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t entry = le64(piece.data(), static_cast<std::size_t>(i * vhdx::kBatEntrySize));
      if (++k <= chunkRatio) {
        // The state bits are not consulted: a zero file offset is what makes a block unallocated.
        blockMap.push_back((entry >> vhdx::kBatOffsetShift) * vhdx::kSectorsPerMiB);
      } else {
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
  return CheckedMul(entry, kSector, fileOffset);
}

bool FileReadSeekVHDX::Map(Cursor& cursor, std::int64_t offset) const {
  cursor.position = offset;
  const auto absolute = static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) + volumeOffset);
  const auto sector = static_cast<std::uint64_t>(absolute / static_cast<std::int64_t>(kSector));
  if (sectorsPerBlock == 0) return false;
  const std::uint64_t block = sector / sectorsPerBlock;
  const std::uint64_t sectorInBlock = sector % sectorsPerBlock;
  if (blockMap.empty() || block >= blockMap.size()) return false;
  const std::uint64_t entry = blockMap[static_cast<std::size_t>(block)];
  if (entry == 0 || entry == kUnallocatedBlock) {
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
  const std::uint64_t sectors = length / kSector, tail = length % kSector;
  bool result = true;
  for (std::uint64_t i = 0; i < sectors; ++i) {
    unsigned char* sector = out + i * kSector;
    if (blockAllocated) {
      const std::size_t got = file_.ReadAt(filePosition_, sector, kSector);
      std::memset(sector + got, 0, kSector - got);
      filePosition_ += got;
      result = got == kSector;
    } else {
      std::memset(sector, 0, kSector);
      blockAllocated = true;
      result = true;
    }
    if (result) result = seek(position + static_cast<std::int64_t>(kSector));
  }
  if (tail > 0) {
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
  const std::uint64_t sectors = length / kSector, tail = length % kSector;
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
    result = Map(cursor, cursor.position + static_cast<std::int64_t>(kSector));
  }
  if (tail > 0) {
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

std::uint64_t FileReadSeekVHDX::readAt(std::uint64_t diskOffset, void* buffer, std::uint64_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  const std::uint64_t size = virtualSize();
  const std::uint64_t blockSize = layout_.facts.blockSize;
  if (diskOffset >= size || blockSize == 0) return 0;
  length = std::min(length, size - diskOffset);

  // The pending run of the image file, read when the next piece does not continue it.
  std::uint64_t runFile = 0, runStart = 0, runLength = 0;
  const auto flush = [&]() -> bool {
    if (runLength == 0) return true;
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
    const std::uint64_t offset = diskOffset + done;
    const std::uint64_t block = offset / blockSize, inBlock = offset % blockSize;
    const std::uint64_t n = std::min(blockSize - inBlock, length - done);
    if (block >= blockMap.size()) break;
    std::uint64_t blockStart, fileOffset;
    if (!BlockFileOffset(block, blockStart)) {
      std::memset(out + done, 0, static_cast<std::size_t>(n));
    } else if (!CheckedAdd(blockStart, inBlock, fileOffset)) {
      break;
    } else if (runLength > 0 && runFile + runLength == fileOffset && runStart + runLength == done) {
      runLength += n;
    } else {
      if (!flush()) return runStart + runLength;
      runFile = fileOffset;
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
  std::uint64_t last;
  if (!CheckedAdd(diskOffset, length - 1, last)) return true;
  for (std::uint64_t block = diskOffset / blockSize; block <= last / blockSize; ++block) {
    // Beyond the map nothing is known: let the read find out.
    if (block >= blockMap.size()) return true;
    std::uint64_t ignored;
    if (BlockFileOffset(block, ignored)) return true;
  }
  return false;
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
  if (layout_.facts.hasParent)
    f.notices.push_back(layout_.parentPath.empty() ? "differencing disk: read without its parent"
                                                   : "differencing disk: read without its parent " + layout_.parentPath);
  return f;
}

}  // namespace velmara
