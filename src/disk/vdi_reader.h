// FileReadSeekVdi: dynamic and fixed VDI images (read-only).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/mapped_image_reader.h"

namespace velmara {

class FileReadSeekVdi final : public MappedImageReader {
 public:
  FileReadSeekVdi() { seekKeepsByteOffset_ = true; }

  bool open(const std::string& path) override;
  ImageFacts facts() const override;

  static bool Recognises(const ReadOnlyFile& file);
  // The creation UUID a child names its parent by; nothing for a file that is not a VDI.
  static std::optional<std::string> ChainIdentityOf(const ReadOnlyFile& file);

  std::uint32_t sectorsPerBlock = 0;
  std::uint64_t entriesLoaded = 0;
  std::uint64_t mapLength = 0;
  std::uint32_t imageType = 0;
  std::uint32_t blockSize = 0;
  std::uint64_t dataOffset = 0;

 protected:
  DiskRun MapRun(std::uint64_t offset) const override;

 private:
  std::string path_, version_, description_, geometry_, parentUuid_;
  std::uint32_t blocksAllocated_ = 0;
  std::vector<std::string> notices_;
};

}  // namespace velmara
