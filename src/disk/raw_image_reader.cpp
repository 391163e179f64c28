/*
 * Reads a flat image whose disk offsets equal file offsets. seek rounds down to a 512-byte sector
 * and read advances by whole sectors only, while readAt goes straight to the file with no
 * rounding.
 */
#include "disk/raw_image_reader.h"

#include <cstring>

namespace velmara {

bool RawImageReader::open(const std::string& path) {
  if (file_.Open(path) != 0) {
    report("invalid handle ...");
    return false;
  }
  imageSize = file_.Size();
  return true;
}

bool RawImageReader::seek(std::int64_t offset, int) {
  position = offset;
  const std::int64_t absolute = offset + static_cast<std::int64_t>(volumeOffset);
  if (absolute < 0) return false;
  // Example: volumeOffset 1,048,576 and offset 700 give absolute 1,049,276 and fileOffset_
  // 1,049,088; the byte within the sector is dropped.
  const std::uint64_t sectorStart = (static_cast<std::uint64_t>(absolute) / 512) * 512;
  if (sectorStart >= imageSize) return false;
  fileOffset_ = sectorStart;
  blockAllocated = true;
  return true;
}

bool RawImageReader::read(void* buffer, std::uint64_t length) {
  const std::uint64_t got = file_.ReadAt(fileOffset_, buffer, static_cast<std::size_t>(length));
  // Bytes past the file's end are zeroed, and the call reports false.
  if (got < length) std::memset(static_cast<unsigned char*>(buffer) + got, 0, static_cast<std::size_t>(length - got));
  // Example: a 1000-byte read advances 512, so the next read starts at the sector holding byte
  // 512.
  const std::uint64_t whole = (length / 512) * 512;
  fileOffset_ += whole;
  position += static_cast<std::int64_t>(whole);
  return got == length;
}

std::uint64_t RawImageReader::readAt(std::uint64_t diskOffset, void* buffer, std::uint64_t length) {
  return file_.ReadAt(diskOffset, buffer, static_cast<std::size_t>(length));
}

ImageFacts RawImageReader::facts() const {
  ImageFacts f;
  f.format = "RAW";
  f.formatVersion = "-";
  f.virtualSize = imageSize;
  return f;
}

}  // namespace velmara
