// FileReadSeekVHD: fixed, dynamic and differencing VHD images (read-only).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/mapped_image_reader.h"

namespace velmara {

class FileReadSeekVHD final : public MappedImageReader {
 public:
  FileReadSeekVHD() = default;

  bool open(const std::string& path) override;
  ImageFacts facts() const override;

  // True when the file carries a VHD footer at its end (or a dynamic disk's copy at byte 0).
  static bool Recognises(const ReadOnlyFile& file);
  // The unique ID a child names its parent by (hex); nothing for a file that is not a VHD.
  static std::optional<std::string> ChainIdentityOf(const ReadOnlyFile& file);

  std::uint32_t diskType = 0;
  std::uint32_t blockSize = 0;  // bytes of data per block; 0 for a fixed disk

 protected:
  DiskRun MapRun(std::uint64_t offset) const override;

 private:
  bool OpenDynamic(const ReadOnlyFile& file, const std::uint8_t* footer);
  // Where the parent is named: the locators' paths and the parent's name.
  ParentReference ParentOf(const ReadOnlyFile& file, const std::uint8_t* footer) const;
  // A present block's sector bitmap (cached); null when it cannot be read.
  const std::vector<std::uint8_t>* Bitmap(std::uint64_t block) const;
  DiskRun MapDifferencing(std::uint64_t block, std::uint64_t within, std::uint64_t length) const;

  std::uint64_t bitmapBytes_ = 0;  // sector bitmap in front of each block's data
  std::string path_, version_, creator_, geometry_, parentName_, parentId_;
  std::vector<std::string> notices_;
  mutable std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> bitmaps_;
};

}  // namespace velmara
