// One inode, decoded from its slot in an inode table.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/byte_span.h"
#include "common/time_convert.h"

namespace velmara::ext {

struct ExtInode {
  std::uint16_t mode = 0;
  std::uint16_t linksCount = 0;
  std::uint32_t flags = 0;
  std::uint64_t size = 0;
  UtcTime accessed, changed, modified;
  std::optional<UtcTime> created;  // ext4 inodes with room for it
  std::array<std::uint8_t, 60> blockArea{};

  std::uint16_t type() const;
  bool isDirectory() const;
  bool isRegular() const;
  bool usesExtents() const;
  bool hasInlineData() const;
};

// Decodes the inode in `slot` (the table's inode size, at least 128 bytes).
ExtInode DecodeInode(ByteSpan slot);

// The content of an inode with inline data: the block area followed by the
// "system.data" extended attribute kept in the inode's extra space, cut to
// the inode's size.
std::vector<std::uint8_t> InlineData(ByteSpan slot, const ExtInode& inode);

}  // namespace velmara::ext
