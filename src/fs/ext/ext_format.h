// On-disk layout of ext2/ext3/ext4 (little-endian): superblock, group
// descriptor, inode, extent tree and directory entry offsets and flags.
#pragma once
#include <cstdint>

namespace velmara::ext {

// Superblock (1024 bytes; the primary lies at volume byte 1024).
inline constexpr std::uint64_t kPrimarySuperblockOffset = 1024;
// Offsets below are byte positions within this 1024-byte superblock.
inline constexpr std::uint32_t kSuperblockSize = 1024;
inline constexpr std::uint32_t kSbInodesCount = 0;
inline constexpr std::uint32_t kSbBlocksCountLo = 4;
inline constexpr std::uint32_t kSbFirstDataBlock = 20;
// The block size is 1024 shifted left by this field, so the maximum of 6 gives 65536.
inline constexpr std::uint32_t kSbLogBlockSize = 24;
inline constexpr std::uint32_t kSbBlocksPerGroup = 32;
inline constexpr std::uint32_t kSbInodesPerGroup = 40;
inline constexpr std::uint32_t kSbMagic = 56;
inline constexpr std::uint32_t kSbRevLevel = 76;
inline constexpr std::uint32_t kSbInodeSize = 88;
inline constexpr std::uint32_t kSbFeatureCompat = 92;
inline constexpr std::uint32_t kSbFeatureIncompat = 96;
inline constexpr std::uint32_t kSbFeatureRoCompat = 100;
// Descriptor size, which applies only with the 64bit feature.
inline constexpr std::uint32_t kSbDescSize = 0xFE;
inline constexpr std::uint32_t kSbFirstMetaBg = 0x104;
inline constexpr std::uint32_t kSbBlocksCountHi = 0x150;
inline constexpr std::uint32_t kSbBackupBgs = 0x24C;  // two u32 group numbers (sparse_super2)

inline constexpr std::uint16_t kSuperblockMagic = 0xEF53;
inline constexpr std::uint32_t kGoodOldInodeSize = 128;  // revision 0 has no inode size field
inline constexpr std::uint32_t kMinBlockSize = 1024;
inline constexpr std::uint32_t kMaxLogBlockSize = 6;  // 64 KiB

inline constexpr std::uint32_t kCompatSparseSuper2 = 0x0200;
inline constexpr std::uint32_t kIncompatFiletype = 0x0002;
inline constexpr std::uint32_t kIncompatMetaBg = 0x0010;
inline constexpr std::uint32_t kIncompat64Bit = 0x0080;
inline constexpr std::uint32_t kRoCompatSparseSuper = 0x0001;
inline constexpr std::uint32_t kRoCompatGdtCsum = 0x0010;
inline constexpr std::uint32_t kRoCompatMetadataCsum = 0x0400;

// Block group descriptor (32 bytes, or s_desc_size with the 64bit feature).
inline constexpr std::uint32_t kDescSize32 = 32;
inline constexpr std::uint32_t kDescSize64Min = 64;
// The inode table block is split into a low half here and a high half at kBgInodeTableHi, and only
// descriptors of at least 64 bytes have the high half.
inline constexpr std::uint32_t kBgInodeTableLo = 8;
inline constexpr std::uint32_t kBgFlags = 0x12;
// Count of unused inode-table slots at the table's end, split into low and high halves like the
// table block.
inline constexpr std::uint32_t kBgItableUnusedLo = 0x1C;
inline constexpr std::uint32_t kBgInodeTableHi = 0x28;
inline constexpr std::uint32_t kBgItableUnusedHi = 0x32;
// Group flag bit tested in the kBgFlags field.
inline constexpr std::uint16_t kBgInodeUninit = 0x0001;

// Inode.
inline constexpr std::uint32_t kInodeMode = 0;
inline constexpr std::uint32_t kInodeSizeLo = 4;
inline constexpr std::uint32_t kInodeAtime = 8;
inline constexpr std::uint32_t kInodeCtime = 12;
inline constexpr std::uint32_t kInodeMtime = 16;
inline constexpr std::uint32_t kInodeLinksCount = 26;
inline constexpr std::uint32_t kInodeFlags = 32;
inline constexpr std::uint32_t kInodeBlock = 40;
inline constexpr std::uint32_t kInodeBlockBytes = 60;
// DecodeInode joins this with kInodeSizeLo into a 64-bit size.
inline constexpr std::uint32_t kInodeSizeHigh = 108;
// Length of the fields past the first 128 bytes; DecodeInode reads the extra time words only
// within it.
inline constexpr std::uint32_t kInodeExtraIsize = 128;
inline constexpr std::uint32_t kInodeCtimeExtra = 0x84;
inline constexpr std::uint32_t kInodeMtimeExtra = 0x88;
inline constexpr std::uint32_t kInodeAtimeExtra = 0x8C;
inline constexpr std::uint32_t kInodeCrtime = 0x90;
inline constexpr std::uint32_t kInodeCrtimeExtra = 0x94;

// ExtInode::usesExtents and hasInlineData test these bits in the kInodeFlags word.
inline constexpr std::uint32_t kInodeFlagExtents = 0x00080000;
inline constexpr std::uint32_t kInodeFlagInlineData = 0x10000000;

// ExtInode::type keeps only these bits of the mode for comparison with the type constants below.
inline constexpr std::uint16_t kModeTypeMask = 0xF000;
inline constexpr std::uint16_t kModeDirectory = 0x4000;
inline constexpr std::uint16_t kModeRegular = 0x8000;
inline constexpr std::uint16_t kModeSymlink = 0xA000;

// Classic block map inside the inode's block area.
inline constexpr std::uint32_t kDirectBlocks = 12;
// The three slots after the direct blocks; the classic walk treats them as indirection levels 1 to
// 3.
inline constexpr std::uint32_t kSingleIndirectSlot = 12;
inline constexpr std::uint32_t kDoubleIndirectSlot = 13;
inline constexpr std::uint32_t kTripleIndirectSlot = 14;

// Extent tree: a 12-byte header, then 12-byte index or leaf entries.
inline constexpr std::uint16_t kExtentMagic = 0xF30A;
inline constexpr std::uint32_t kExtentHeaderSize = 12;
inline constexpr std::uint32_t kEhMagic = 0;
inline constexpr std::uint32_t kEhEntries = 2;
inline constexpr std::uint32_t kEhDepth = 6;
inline constexpr std::uint32_t kExtentEntrySize = 12;
inline constexpr std::uint32_t kEeLogical = 0;
inline constexpr std::uint32_t kEeLength = 4;
// The leaf's physical start is these 16 high bits above the 32 low bits at kEeStartLo.
inline constexpr std::uint32_t kEeStartHi = 6;
inline constexpr std::uint32_t kEeStartLo = 8;
inline constexpr std::uint32_t kEiLogical = 0;
// An index entry's child block, split into 32 low and 16 high bits like a leaf's start.
inline constexpr std::uint32_t kEiLeafLo = 4;
inline constexpr std::uint32_t kEiLeafHi = 8;
inline constexpr std::uint16_t kExtentInitMaxLength = 32768;  // longer lengths mark unwritten extents
// The root's depth may not exceed this, and each level below must be exactly one less, which
// bounds the extent walk.
inline constexpr std::uint32_t kMaxExtentDepth = 5;

// Directory entry.
inline constexpr std::uint32_t kDeInode = 0;
inline constexpr std::uint32_t kDeRecLen = 4;
// With the file-type feature this is one byte; without it the name length is 16 bits spanning this
// byte and the next.
inline constexpr std::uint32_t kDeNameLen = 6;
// Read only with the file-type feature, where it takes the byte that would otherwise hold the name
// length's high half.
inline constexpr std::uint32_t kDeFileType = 7;
inline constexpr std::uint32_t kDeName = 8;
inline constexpr std::uint8_t kFileTypeRegular = 1;
inline constexpr std::uint8_t kFileTypeDirectory = 2;

// Reserved inode numbers.
inline constexpr std::uint32_t kRootInode = 2;

// In-inode extended attributes (for inline data).
inline constexpr std::uint32_t kXattrMagic = 0xEA020000;
// In-inode attribute entry layout: the name starts at byte 16, and each entry is padded to a
// multiple of 4 bytes.
inline constexpr std::uint32_t kXattrEntryNameLen = 0;
inline constexpr std::uint32_t kXattrEntryNameIndex = 1;
inline constexpr std::uint32_t kXattrEntryValueOffs = 2;
inline constexpr std::uint32_t kXattrEntryValueInum = 4;
inline constexpr std::uint32_t kXattrEntryValueSize = 8;
inline constexpr std::uint32_t kXattrEntryName = 16;
inline constexpr std::uint8_t kXattrIndexSystem = 7;

}  // namespace velmara::ext
