// A disk reader over bytes in memory, for tests that build their own volumes.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/read_write_interface.h"

namespace velmara::test {

class MemoryReader final : public readWriteInterface {
 public:
  explicit MemoryReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) { imageSize = bytes_.size(); }
  bool open(const std::string&) override { return true; }
  bool seek(std::int64_t offset, int = kSeekFromVolumeStart) override {
    const std::int64_t absolute = offset + static_cast<std::int64_t>(volumeOffset);
    if (absolute < 0 || static_cast<std::uint64_t>(absolute) >= bytes_.size()) return false;
    // Seeking adds volumeOffset, rejects positions outside the bytes and rounds down to a sector,
    // so absolute offset 1000 becomes 512.
    position_ = (static_cast<std::uint64_t>(absolute) / 512) * 512;
    return true;
  }
  bool read(void* buffer, std::uint64_t length) override {
    const std::uint64_t got = readAt(position_, buffer, length);
    // Bytes past the end come back as zeros. The position moves only by whole sectors of length,
    // so reading 700 bytes advances 512. Returns true only for a full read.
    std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, static_cast<std::size_t>(length - got));
    position_ += (length / 512) * 512;
    return got == length;
  }
  std::uint64_t virtualSize() const override { return bytes_.size(); }
  // Offsets here are absolute, with no volumeOffset added; every call counts in reads, including
  // those made by read.
  std::uint64_t readAt(std::uint64_t offset, void* buffer, std::uint64_t length) override {
    ++reads;
    if (offset >= bytes_.size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(length, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, static_cast<std::size_t>(n));
    return n;
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  unsigned reads = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace velmara::test
