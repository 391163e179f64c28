// One file allocation table, read lazily in large pages and cached, so chain
// lookups cost no disk read after the first touch of a page.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fs/fat/cluster_io.h"

namespace velmara::fat {

class FatTable {
 public:
  // `entryWidth` is 2 (FAT16) or 4 (FAT32, exFAT); entries are and-ed with `mask`.
  void Setup(const VolumeBytes* volume, std::uint64_t tableOffset, std::uint32_t entryCount, unsigned entryWidth,
             std::uint32_t mask);
  std::uint32_t entryCount() const { return entryCount_; }
  // The entry for `cluster`; 0 (free) for entries past the table.
  std::uint32_t Entry(std::uint32_t cluster);

 private:
  static constexpr std::uint32_t kPageBytes = 256 * 1024;
  const VolumeBytes* volume_ = nullptr;
  std::uint64_t tableOffset_ = 0;
  std::uint32_t entryCount_ = 0;
  unsigned entryWidth_ = 4;
  std::uint32_t mask_ = 0xFFFFFFFF;
  std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
};

}  // namespace velmara::fat
