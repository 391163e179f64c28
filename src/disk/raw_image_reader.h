// A flat disk image (.img, .dd, .raw): virtual offset = file offset.
#pragma once
#include "disk/read_write_interface.h"
#include "platform/read_only_file.h"

namespace velmara {

// Needs no block map: every sector is reported as allocated after a successful seek.
class RawImageReader final : public readWriteInterface {
 public:
  bool open(const std::string& path) override;
  bool read(void* buffer, std::uint64_t length) override;
  bool seek(std::int64_t offset, int origin = kSeekFromVolumeStart) override;
  std::uint64_t virtualSize() const override { return imageSize; }
  ImageFacts facts() const override;
  std::uint64_t readAt(std::uint64_t diskOffset, void* buffer, std::uint64_t length) override;

  // Volume-relative offset given to the last seek, advanced by whole sectors on each read.
  std::int64_t position = 0;

 private:
  ReadOnlyFile file_;
  // Sector-aligned file offset of the next read; set by seek.
  std::uint64_t fileOffset_ = 0;
};

}  // namespace velmara
