// Walks the live entries of one directory block.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/byte_span.h"

namespace velmara::ext {

struct DirectoryEntry {
  std::uint32_t inode = 0;
  std::uint8_t fileType = 0;  // 0 without the file-type feature
  std::string_view name;
};

// Calls `visit` for each entry from offset 0 along the record lengths. The
// walk stops at an entry with a zero name length or record length, an inode
// number above `inodesCount`, or a record that does not fit the block.
// Entries with inode 0 (removed) are stepped over without a call.
void WalkDirectoryBlock(ByteSpan block, bool hasFileType, std::uint32_t inodesCount,
                        const std::function<void(const DirectoryEntry&)>& visit);

}  // namespace velmara::ext
