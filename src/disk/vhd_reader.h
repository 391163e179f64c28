// FileReadSeekVHD: fixed, dynamic and differencing VHD images (read-only).
#pragma once
#include <cstdint>
#include <string>

#include "disk/mapped_image_reader.h"

namespace velmara {

class FileReadSeekVHD final : public MappedImageReader {
 public:
  FileReadSeekVHD() = default;

  bool open(const std::string& path) override;
  ImageFacts facts() const override;

  // True when the file carries a VHD footer at its end (or a dynamic disk's copy at byte 0).
  static bool Recognises(const ReadOnlyFile& file);

  std::uint32_t diskType = 0;
  std::uint32_t blockSize = 0;  // bytes of data per block; 0 for a fixed disk

 protected:
  DiskRun MapRun(std::uint64_t offset) const override;

 private:
  bool OpenDynamic(const ReadOnlyFile& file, const std::uint8_t* footer);

  std::uint64_t bitmapBytes_ = 0;  // sector bitmap in front of each block's data
  std::string version_, creator_, geometry_, parentName_;
  std::vector<std::string> notices_;
};

}  // namespace velmara
