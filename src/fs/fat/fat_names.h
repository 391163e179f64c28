// Names of FAT directory entries: 8.3 short names with the lower-case flags,
// and long-name runs matched to their short entry by checksum.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fs/fat/fat_format.h"

namespace velmara::fat {

// The display form of a short entry's name field (32-byte slot): trimmed base,
// "." and trimmed extension (no dot when the extension is empty). A deleted
// entry's 0xE5 mark shows as U+FFE5; 0x05 stands for a real 0xE5.
std::string ShortName(const std::uint8_t* slot);
// A volume label: the eleven bytes, trimmed, without a dot.
std::string LabelName(const std::uint8_t* slot);

std::uint8_t ShortNameChecksum(const std::uint8_t* name11);

// The long-name entries seen in front of a short entry, most recent last.
class LongNameRun {
 public:
  void Add(const std::uint8_t* slot);
  void Clear() { count_ = 0; }
  bool empty() const { return count_ == 0; }
  // The joined long name that belongs to `shortSlot`, if the run's checksums,
  // order and deletion state fit it.
  std::optional<std::string> NameFor(const std::uint8_t* shortSlot) const;

 private:
  std::uint8_t slots_[kLfnMaxEntries][kDirEntrySize];
  std::size_t start_ = 0;  // ring buffer: the oldest kept slot
  std::size_t count_ = 0;
  const std::uint8_t* FromNewest(std::size_t k) const {  // k = 0 is the slot next to the short entry
    return slots_[(start_ + count_ - 1 - k) % kLfnMaxEntries];
  }
};

}  // namespace velmara::fat
