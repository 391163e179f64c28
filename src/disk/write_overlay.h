// Writes kept in memory over a read-only image file: 4 KiB pages of data and
// zeroed ranges, the later write winning. A VHDX log is replayed into one so
// that the image reads as if the log had been applied, without writing it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace velmara {

class WriteOverlay {
 public:
  static constexpr std::uint64_t kPageSize = 4096;

  // 4 KiB of data at a 4 KiB-aligned `offset`; false for an unaligned or overflowing one.
  bool WritePage(std::uint64_t offset, const std::uint8_t* page);
  // Zeros over [offset, offset + length); false when the range overflows.
  bool Zero(std::uint64_t offset, std::uint64_t length);
  // Lays the overlay over `length` bytes read from file offset `offset`.
  void Apply(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) const;

  bool empty() const { return pages_.empty() && zeros_.empty(); }
  std::size_t pageCount() const { return pages_.size(); }
  // One past the last byte a data page covers (0 when there is none).
  std::uint64_t dataEnd() const;
  void Clear();

 private:
  using Page = std::array<std::uint8_t, kPageSize>;
  // Removes [start, end) from the zeroed ranges.
  void Unzero(std::uint64_t start, std::uint64_t end);

  std::map<std::uint64_t, std::unique_ptr<Page>> pages_;  // by offset
  std::map<std::uint64_t, std::uint64_t> zeros_;          // start -> end, disjoint
};

}  // namespace velmara
