// The superblock values the parser uses, decoded and sanity-checked, and
// where the group descriptor table lies.
#pragma once
#include <cstdint>

#include "common/byte_span.h"

namespace velmara::ext {

struct ExtSuperblock {
  std::uint32_t inodesCount = 0;
  std::uint64_t blocksCount = 0;
  std::uint32_t firstDataBlock = 0;
  std::uint32_t blockSize = 0;
  std::uint32_t blocksPerGroup = 0;
  std::uint32_t inodesPerGroup = 0;
  std::uint32_t inodeSize = 0;
  std::uint32_t descSize = 0;  // 32, or the superblock's size with the 64bit feature
  std::uint32_t featureCompat = 0;
  std::uint32_t featureIncompat = 0;
  std::uint32_t featureRoCompat = 0;
  std::uint32_t firstMetaBg = 0;
  std::uint32_t backupGroups[2] = {0, 0};

  bool hasFileType() const;
  bool hasMetaBg() const;
  // Group descriptors carry checksums, so the uninit flags and the unused
  // inode count can be trusted.
  bool hasGroupChecksums() const;
  // Number of groups, the last, partial one included.
  std::uint64_t groupCount() const;
  // Whether group `g` holds a superblock backup (and so a descriptor copy).
  bool groupHasSuper(std::uint64_t g) const;
};

// True when the magic is 0xEF53 (whatever the other fields say).
bool HasExtMagic(ByteSpan superblock);
// Decodes a 1024-byte superblock; false unless the magic and every value the
// parser relies on are usable.
bool DecodeSuperblock(ByteSpan superblock, ExtSuperblock& out);

// The block holding descriptor-table block `i`, for a superblock found in
// block `superblockBlock` (meta_bg spreads the table over the groups).
std::uint64_t DescriptorBlock(const ExtSuperblock& sb, std::uint64_t superblockBlock, std::uint64_t i);

}  // namespace velmara::ext
