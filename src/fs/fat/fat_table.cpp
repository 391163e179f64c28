/*
 * Reads allocation table entries on demand. Setup records where the table lies and sizes a list of
 * empty 256 KiB pages, dropping any earlier cache. Entry loads the page holding a cluster's entry
 * on first use, then decodes the 2- or 4-byte little-endian value and masks it.
 */
#include "fs/fat/fat_table.h"

#include "common/endian.h"

namespace velmara::fat {

void FatTable::Setup(const VolumeBytes* volume, std::uint64_t tableOffset, std::uint32_t entryCount,
                     unsigned entryWidth, std::uint32_t mask) {
  volume_ = volume;
  tableOffset_ = tableOffset;
  entryCount_ = entryCount;
  entryWidth_ = entryWidth;
  mask_ = mask;
  const std::uint64_t bytes = static_cast<std::uint64_t>(entryCount) * entryWidth;
  pages_.clear();
  // The extra page covers a partial final page. For example, 1000 entries of 2 bytes make 2000
  // bytes, giving 0 + 1 = 1 page.
  pages_.resize(static_cast<std::size_t>(bytes / kPageBytes + 1));
}

std::uint32_t FatTable::Entry(std::uint32_t cluster) {
  // Clusters past the table, or any lookup before Setup, read as 0, the free value.
  if (cluster >= entryCount_ || volume_ == nullptr) return 0;
  const std::uint64_t at = static_cast<std::uint64_t>(cluster) * entryWidth_;
  const std::size_t page = static_cast<std::size_t>(at / kPageBytes);
  const std::size_t within = static_cast<std::size_t>(at % kPageBytes);
  if (!pages_[page]) {
    pages_[page].reset(new std::uint8_t[kPageBytes]);
    // The whole page is read even when the table ends partway through it.
    volume_->Read(tableOffset_ + static_cast<std::uint64_t>(page) * kPageBytes, pages_[page].get(), kPageBytes);
  }
  const std::uint8_t* p = pages_[page].get();
  const std::uint32_t value = entryWidth_ == 2 ? le16(p, within) : le32(p, within);
  return value & mask_;
}

}  // namespace velmara::fat
