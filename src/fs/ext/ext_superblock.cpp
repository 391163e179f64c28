/*
 * Decodes an ext superblock into ExtSuperblock and answers layout questions from the decoded
 * fields. It refuses any value that later arithmetic depends on: block size, per-group counts,
 * inode size and descriptor size. groupHasSuper feeds DescriptorBlock, which finds each block of
 * the group descriptor table. That block either follows the superblock or, under meta_bg, sits at
 * the head of the group it describes. DecodeSuperblock writes `out` only after every check passes,
 * so on failure the caller's value is untouched.
 */
#include "fs/ext/ext_superblock.h"

#include "common/endian.h"
#include "fs/ext/ext_format.h"

namespace velmara::ext {

bool ExtSuperblock::hasFileType() const { return (featureIncompat & kIncompatFiletype) != 0; }
bool ExtSuperblock::hasMetaBg() const { return (featureIncompat & kIncompatMetaBg) != 0; }
bool ExtSuperblock::hasGroupChecksums() const {
  return (featureRoCompat & (kRoCompatGdtCsum | kRoCompatMetadataCsum)) != 0;
}

// Rounds up over the blocks after firstDataBlock. For example, 20000 blocks from block 0 with 8192
// per group gives 2 full groups plus a partial one, so 3. The guard also keeps the division off
// zero.
std::uint64_t ExtSuperblock::groupCount() const {
  if (blocksPerGroup == 0 || blocksCount <= firstDataBlock) return 0;
  const std::uint64_t dataBlocks = blocksCount - firstDataBlock;
  return dataBlocks / blocksPerGroup + (dataBlocks % blocksPerGroup != 0 ? 1 : 0);
}

namespace {
// Divides out `base` while it divides evenly. 27 gives 9, then 3, then 1, so true. 45 with base 3
// stops at 5, so false. An input of 1 is true, and 0 is false because the loop never runs.
bool IsPowerOf(std::uint64_t value, std::uint64_t base) {
  while (value > 1 && value % base == 0) value /= base;
  return value == 1;
}
}  // namespace

// With sparse_super the backups lie in group 1 and in groups that are powers of 3, 5 or 7, such as
// 9, 25 and 49. Without sparse_super every group has one.
bool ExtSuperblock::groupHasSuper(std::uint64_t g) const {
  if (g == 0) return true;
  if (featureCompat & kCompatSparseSuper2) return g == backupGroups[0] || g == backupGroups[1];
  if (!(featureRoCompat & kRoCompatSparseSuper)) return true;
  return g == 1 || IsPowerOf(g, 3) || IsPowerOf(g, 5) || IsPowerOf(g, 7);
}

bool HasExtMagic(ByteSpan superblock) {
  return superblock.size() >= kSuperblockSize && le16(superblock.data(), kSbMagic) == kSuperblockMagic;
}

bool DecodeSuperblock(ByteSpan superblock, ExtSuperblock& out) {
  if (!HasExtMagic(superblock)) return false;
  const std::uint8_t* b = superblock.data();
  ExtSuperblock sb;
  const std::uint32_t logBlockSize = le32(b, kSbLogBlockSize);
  // Caps the exponent before it is used as a shift count on the next line.
  if (logBlockSize > kMaxLogBlockSize) return false;
  sb.blockSize = kMinBlockSize << logBlockSize;
  sb.inodesCount = le32(b, kSbInodesCount);
  sb.firstDataBlock = le32(b, kSbFirstDataBlock);
  sb.blocksPerGroup = le32(b, kSbBlocksPerGroup);
  sb.inodesPerGroup = le32(b, kSbInodesPerGroup);
  sb.featureCompat = le32(b, kSbFeatureCompat);
  sb.featureIncompat = le32(b, kSbFeatureIncompat);
  sb.featureRoCompat = le32(b, kSbFeatureRoCompat);
  sb.firstMetaBg = le32(b, kSbFirstMetaBg);
  sb.backupGroups[0] = le32(b, kSbBackupBgs);
  sb.backupGroups[1] = le32(b, kSbBackupBgs + 4);
  // Revision 0 superblocks have no inode-size field, so the fixed old size is used.
  sb.inodeSize = le32(b, kSbRevLevel) == 0 ? kGoodOldInodeSize : le16(b, kSbInodeSize);
  sb.blocksCount = le32(b, kSbBlocksCountLo);
  sb.descSize = kDescSize32;
  // Only 64bit volumes have the high half of the block count and a descriptor size field;
  // otherwise descSize stays kDescSize32.
  if (sb.featureIncompat & kIncompat64Bit) {
    sb.blocksCount |= static_cast<std::uint64_t>(le32(b, kSbBlocksCountHi)) << 32;
    sb.descSize = le16(b, kSbDescSize);
    // Writers that set 64bit always store a descriptor size of 64 or more.
    if (sb.descSize < kDescSize64Min || sb.descSize > sb.blockSize || (sb.descSize & (sb.descSize - 1)) != 0)
      return false;
  }
  // A group's bitmaps are one block each, so neither count can exceed its bits.
  const std::uint64_t bitsPerBlock = static_cast<std::uint64_t>(sb.blockSize) * 8;
  if (sb.blocksPerGroup == 0 || sb.blocksPerGroup > bitsPerBlock) return false;
  if (sb.inodesPerGroup == 0 || sb.inodesPerGroup > bitsPerBlock) return false;
  // A power of two no larger than the block size, so whole inode slots fill each block.
  if (sb.inodeSize < kGoodOldInodeSize || sb.inodeSize > sb.blockSize || (sb.inodeSize & (sb.inodeSize - 1)) != 0)
    return false;
  // Guarantees groupCount has at least one data block to count.
  if (sb.inodesCount == 0 || sb.firstDataBlock >= sb.blocksCount) return false;
  out = sb;
  return true;
}

std::uint64_t DescriptorBlock(const ExtSuperblock& sb, std::uint64_t superblockBlock, std::uint64_t i) {
  // Outside meta_bg the table is contiguous: table block i is the (i+1)th block after the
  // superblock's.
  if (!sb.hasMetaBg() || i < sb.firstMetaBg) return superblockBlock + 1 + i;
  // meta_bg: each descriptor block sits at the start of the first group it describes.
  const std::uint64_t perBlock = sb.blockSize / sb.descSize;
  const std::uint64_t group = i * perBlock;
  return sb.firstDataBlock + group * sb.blocksPerGroup + (sb.groupHasSuper(group) ? 1 : 0);
}

}  // namespace velmara::ext
