/*
 * Walks one directory block entry by entry along the record lengths, calling the visitor for each
 * live entry with a non-zero inode and stopping at the first malformed record. Names passed to the
 * visitor point into the block's bytes.
 */
#include "fs/ext/ext_directory.h"

#include "common/endian.h"
#include "fs/ext/ext_format.h"

namespace velmara::ext {

void WalkDirectoryBlock(ByteSpan block, bool hasFileType, std::uint32_t inodesCount,
                        const std::function<void(const DirectoryEntry&)>& visit) {
  std::uint64_t offset = 0;
  while (RangeFits(block.size(), offset, kDeName)) {
    const std::uint8_t* e = block.data() + offset;
    const std::uint32_t inode = le32(e, kDeInode);
    std::uint64_t recLen = le16(e, kDeRecLen);
    // 64 KiB blocks store a whole-block record length as 65535 (or 0).
    if (block.size() >= 65536 && (recLen == 65535 || recLen == 0)) recLen = 65536;
    // Without the file-type feature the name length is a 16-bit field.
    const std::uint32_t nameLen = hasFileType ? e[kDeNameLen] : le16(e, kDeNameLen);
    if (nameLen == 0 || recLen == 0 || inode > inodesCount) return;
    // A record must hold its 8-byte header plus the name and must end inside the block; otherwise
    // the rest of the block is not read.
    if (recLen < kDeName + nameLen || !RangeFits(block.size(), offset, recLen)) return;
    if (inode != 0) {
      DirectoryEntry entry;
      entry.inode = inode;
      entry.fileType = hasFileType ? e[kDeFileType] : 0;
      entry.name = std::string_view(reinterpret_cast<const char*>(e + kDeName), nameLen);
      visit(entry);
    }
    offset += recLen;
  }
}

}  // namespace velmara::ext
