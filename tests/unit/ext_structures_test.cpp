// ext block lists, directory blocks and superblocks built by hand, sound and
// hostile.
#include <gtest/gtest.h>

#include <map>

#include "common/endian.h"
#include "fs/ext/ext_block_list.h"
#include "fs/ext/ext_directory.h"
#include "fs/ext/ext_format.h"
#include "fs/ext/ext_superblock.h"

namespace velmara::ext {
namespace {

// Every block here is 1 KiB, so one block holds 256 32-bit block numbers.
constexpr std::uint32_t kBs = 1024;

// A sparse disk. Blocks never written read as zeros, each read is counted, and every read reports
// success.
struct FakeDisk {
  std::map<std::uint64_t, std::vector<std::uint8_t>> blocks;
  int reads = 0;
  std::vector<std::uint8_t>& Block(std::uint64_t n) {
    auto& b = blocks[n];
    b.resize(kBs);
    return b;
  }
  // The reader captures this, so the FakeDisk must outlive the function it returns.
  ReadBlockFn Reader() {
    return [this](std::uint64_t n, std::vector<std::uint8_t>& out) {
      ++reads;
      auto it = blocks.find(n);
      out.assign(kBs, 0);
      if (it != blocks.end()) out = it->second;
      return true;
    };
  }
};

// A zeroed 60-byte block area, as found inside an inode.
std::array<std::uint8_t, 60> Area() { return {}; }

// Writes magic, entry count, a maximum of 4 entries and the depth.
void ExtentHeader(std::uint8_t* at, std::uint16_t entries, std::uint16_t depth) {
  storeLe16(at, 0, kExtentMagic);
  storeLe16(at, 2, entries);
  storeLe16(at, 4, 4);
  storeLe16(at, 6, depth);
}
// A leaf entry sits at 12 + 12i. Its 48-bit start is split into the high 16 bits at offset 6 and
// the low 32 bits at offset 8.
void Leaf(std::uint8_t* header, int i, std::uint32_t logical, std::uint16_t length, std::uint64_t start) {
  std::uint8_t* e = header + 12 + 12 * i;
  storeLe32(e, 0, logical);
  storeLe16(e, 4, length);
  storeLe16(e, 6, static_cast<std::uint16_t>(start >> 32));
  storeLe32(e, 8, static_cast<std::uint32_t>(start));
}
// An index entry stores the child's low 32 bits at offset 4 and the high 16 at offset 8, the
// reverse of a leaf's layout.
void Index(std::uint8_t* header, int i, std::uint32_t logical, std::uint64_t child) {
  std::uint8_t* e = header + 12 + 12 * i;
  storeLe32(e, 0, logical);
  storeLe32(e, 4, static_cast<std::uint32_t>(child));
  storeLe16(e, 8, static_cast<std::uint16_t>(child >> 32));
}

// The fields are block size, volume size in blocks (1000 unless given) and the number of logical
// blocks the file covers.
BlockListLimits Limits(std::uint64_t logicalBlocks, std::uint64_t volumeBlocks = 1000) {
  return BlockListLimits{kBs, volumeBlocks, logicalBlocks};
}

using Runs = std::vector<BlockRun>;

}  // namespace

// gtest calls this to print BlockRun values in failure messages. It sits outside the unnamed
// namespace.
void PrintTo(const BlockRun& r, std::ostream* os) {
  *os << "{" << r.logical << "," << r.physical << "," << r.count << (r.zeros ? ",zeros}" : "}");
}

namespace {

// Slots 0 to 11 are direct, slot 12 single indirect and slot 13 double indirect. Blocks 100 and
// 101 merge into one run, and hole slots produce no run. The double block's second slot starts at
// logical 12 + 256 + 256 = 524.
TEST(ExtBlockList, ClassicMapKeepsHolesInPlace) {
  FakeDisk disk;
  auto area = Area();
  storeLe32(area.data(), 0, 100);
  storeLe32(area.data(), 4, 101);
  storeLe32(area.data(), 12, 103);  // block 2 is a hole
  storeLe32(area.data(), 12 * 4, 200);  // single indirect
  auto& ind = disk.Block(200);
  storeLe32(ind.data(), 0, 300);  // logical 12
  storeLe32(ind.data(), 8, 302);  // logical 14, 13 is a hole
  storeLe32(area.data(), 13 * 4, 201);  // double indirect: second slot only
  storeLe32(disk.Block(201).data(), 4, 202);
  storeLe32(disk.Block(202).data(), 0, 400);  // logical 12 + 256 + 256
  const Runs runs = ListBlocks(area, false, Limits(1000), disk.Reader());
  EXPECT_EQ(runs, (Runs{{0, 100, 2}, {3, 103, 1}, {12, 300, 1}, {14, 302, 1}, {524, 400, 1}}));
}

// With a 5-block size only blocks 50 to 54 are listed, as one run. With a large size, a double
// indirect block naming itself and a triple indirect block past the volume cost at most 3 reads.
// Every run still ends below the size.
TEST(ExtBlockList, ClassicMapStopsAtTheFileSizeAndSurvivesSelfReferences) {
  FakeDisk disk;
  auto area = Area();
  for (int i = 0; i < 12; ++i) storeLe32(area.data(), i * 4, 50 + i);
  storeLe32(area.data(), 13 * 4, 60);  // double indirect that lists itself
  auto& dbl = disk.Block(60);
  for (int i = 0; i < 256; ++i) storeLe32(dbl.data(), i * 4, 60);
  storeLe32(area.data(), 14 * 4, 999999);  // triple indirect past the volume
  EXPECT_EQ(ListBlocks(area, false, Limits(5), disk.Reader()), (Runs{{0, 50, 5}}));
  const Runs runs = ListBlocks(area, false, Limits(100000), disk.Reader());
  ASSERT_FALSE(runs.empty());
  EXPECT_LE(disk.reads, 3);
  for (const BlockRun& r : runs) EXPECT_LT(r.logical + r.count, 100000u);
}

// Leaves given out of order come back sorted by logical block. The overlapping leaf is clipped to
// logical 3 to 5, and its start moves by 3 - 1 to 902. The unwritten leaf becomes 4 zero blocks at
// physical 0. The large volume limit keeps the 48-bit start in range.
TEST(ExtBlockList, ExtentsArePlacedByLogicalBlock) {
  FakeDisk disk;
  auto area = Area();
  ExtentHeader(area.data(), 4, 0);
  Leaf(area.data(), 0, 10, 2, 0x1234500000ULL);  // 48-bit start
  Leaf(area.data(), 1, 0, 3, 500);
  Leaf(area.data(), 2, 20, 32768 + 4, 700);  // unwritten: zeros
  Leaf(area.data(), 3, 1, 5, 900);           // overlaps the second: the first mapping stays
  const Runs runs = ListBlocks(area, true, Limits(100, 0x2000000000ULL), disk.Reader());
  EXPECT_EQ(runs, (Runs{{0, 500, 3}, {3, 902, 3}, {10, 0x1234500000ULL, 2}, {20, 0, 4, true}}));
}

// Blocks 995 to 1004 cross the 1000-block end, so logical 0 to 4 keep their mapping and logical 5
// to 9 become zeros. The extent at 40 is cut to 45 - 40 = 5 blocks.
TEST(ExtBlockList, ExtentsPastTheVolumeOrTheSizeAreCut) {
  FakeDisk disk;
  auto area = Area();
  ExtentHeader(area.data(), 2, 0);
  Leaf(area.data(), 0, 0, 10, 995);  // the volume has 1000 blocks
  Leaf(area.data(), 1, 40, 10, 10);  // past the size
  EXPECT_EQ(ListBlocks(area, true, Limits(45), disk.Reader()), (Runs{{0, 995, 5}, {5, 0, 5, true}, {40, 10, 5}}));
}

// Leaf block 30 is read once although two index entries name it. The leaf at 250 lies outside its
// index range of 100 to 199 and is dropped. Block 32 claims depth 1 below a depth-1 root and is
// refused. That gives 3 reads: blocks 30, 31 and 32.
TEST(ExtBlockList, IndexLevelsAreFollowedOnceEach) {
  FakeDisk disk;
  auto area = Area();
  ExtentHeader(area.data(), 4, 1);
  Index(area.data(), 0, 0, 30);
  Index(area.data(), 1, 100, 31);
  Index(area.data(), 2, 200, 30);  // the same leaf again: a forged tree
  Index(area.data(), 3, 300, 32);
  auto* leafA = disk.Block(30).data();
  ExtentHeader(leafA, 1, 0);
  Leaf(leafA, 0, 0, 8, 600);
  auto* leafB = disk.Block(31).data();
  ExtentHeader(leafB, 2, 0);
  Leaf(leafB, 0, 100, 4, 640);
  Leaf(leafB, 1, 250, 4, 650);  // outside this index entry's range: dropped
  auto* wrongDepth = disk.Block(32).data();
  ExtentHeader(wrongDepth, 1, 1);  // claims depth 1 below a depth-1 root: refused
  Index(wrongDepth, 0, 300, 32);
  const Runs runs = ListBlocks(area, true, Limits(1000), disk.Reader());
  EXPECT_EQ(runs, (Runs{{0, 600, 8}, {100, 640, 4}}));
  EXPECT_EQ(disk.reads, 3);
}

// A claimed count of 60000 still yields only the 4 entries that fit in the area. A depth of 9 or a
// missing magic yields no runs at all.
TEST(ExtBlockList, HostileHeadersReadNothingOutsideTheirNode) {
  FakeDisk disk;
  auto area = Area();
  ExtentHeader(area.data(), 60000, 0);  // more entries than the 60-byte area holds
  for (int i = 0; i < 4; ++i) Leaf(area.data(), i, i * 10, 1, 100 + i);
  EXPECT_EQ(ListBlocks(area, true, Limits(100), disk.Reader()).size(), 4u);
  ExtentHeader(area.data(), 1, 9);  // deeper than any tree
  EXPECT_TRUE(ListBlocks(area, true, Limits(100), disk.Reader()).empty());
  storeLe16(area.data(), 0, 0x1234);  // no magic
  EXPECT_TRUE(ListBlocks(area, true, Limits(100), disk.Reader()).empty());
}

struct DirCase {
  const char* what;
  std::vector<std::tuple<std::uint32_t, std::uint16_t, std::string>> entries;  // inode, rec_len, name
  std::vector<std::string> expected;
};

// Records are written where the given lengths place them, even bad lengths, until the next one
// would not fit. The type byte is always 1.
std::vector<std::uint8_t> DirBlock(const DirCase& c) {
  std::vector<std::uint8_t> block(kBs, 0);
  std::size_t at = 0;
  for (const auto& [inode, recLen, name] : c.entries) {
    if (at + 8 + name.size() > block.size()) break;
    storeLe32(block.data(), at, inode);
    storeLe16(block.data(), at + 4, recLen);
    block[at + 6] = static_cast<std::uint8_t>(name.size());
    block[at + 7] = 1;
    std::copy(name.begin(), name.end(), block.begin() + static_cast<long>(at) + 8);
    at += recLen;
  }
  return block;
}

TEST(ExtDirectoryBlock, WalksLiveEntriesAndStopsAtBrokenOnes) {
  // A removed entry (inode 0) is skipped and the walk goes on. A name longer than its record (8 +
  // 11 > 12) or an inode past the count ends the walk. The sound cases fill exactly 1024 bytes.
  const std::vector<DirCase> cases = {
      {"sound block", {{2, 12, "."}, {2, 12, ".."}, {12, 16, "file.txt"}, {13, 984, "last"}}, {".", "..", "file.txt", "last"}},
      {"removed entry skipped", {{2, 12, "."}, {0, 16, "gone.txt"}, {14, 996, "kept"}}, {".", "kept"}},
      {"zero record length", {{2, 12, "."}, {12, 0, "loop"}, {13, 12, "never"}}, {"."}},
      {"record past the block", {{2, 12, "."}, {12, 2000, "huge"}}, {"."}},
      {"name longer than its record", {{2, 12, "."}, {12, 12, "a-long-name"}, {13, 12, "x"}}, {"."}},
      {"inode past the count", {{2, 12, "."}, {5000, 12, "far"}, {13, 1000, "after"}}, {"."}},
  };
  for (const DirCase& c : cases) {
    const auto block = DirBlock(c);
    std::vector<std::string> names;
    // 100 is the inode count the entries are checked against; 5000 in the last case exceeds it.
    WalkDirectoryBlock(ByteSpan(block.data(), block.size()), true, 100,
                       [&](const DirectoryEntry& e) { names.emplace_back(e.name); });
    EXPECT_EQ(names, c.expected) << c.what;
  }
}

// 20000 blocks with the first data block at 1 leave 19999 blocks. In groups of 8192 that is 3
// groups, the last one partial.
std::vector<std::uint8_t> SoundSuperblock() {
  std::vector<std::uint8_t> sb(1024, 0);
  storeLe32(sb.data(), kSbInodesCount, 32);
  storeLe32(sb.data(), kSbBlocksCountLo, 20000);
  storeLe32(sb.data(), kSbFirstDataBlock, 1);
  storeLe32(sb.data(), kSbBlocksPerGroup, 8192);
  storeLe32(sb.data(), kSbInodesPerGroup, 16);
  storeLe16(sb.data(), kSbMagic, kSuperblockMagic);
  storeLe32(sb.data(), kSbRevLevel, 1);
  storeLe16(sb.data(), kSbInodeSize, 256);
  return sb;
}

TEST(ExtSuperblockDecode, CountsThePartialLastGroupAndRefusesUnusableValues) {
  ExtSuperblock sb;
  auto bytes = SoundSuperblock();
  ASSERT_TRUE(DecodeSuperblock(ByteSpan(bytes.data(), bytes.size()), sb));
  EXPECT_EQ(sb.blockSize, 1024u);
  EXPECT_EQ(sb.groupCount(), 3u);  // 19999 blocks in groups of 8192
  // Without the 64-bit feature the descriptor size is 32.
  EXPECT_EQ(sb.descSize, 32u);

  // Each row changes one field of a sound superblock, and decoding must then fail. 8193 blocks per
  // group is more than the 8192 bits in a 1 KiB bitmap block.
  const struct {
    const char* what;
    std::uint32_t offset;
    int width;
    std::uint64_t value;
  } broken[] = {
      {"magic", kSbMagic, 2, 0xEF54},
      {"block size shift", kSbLogBlockSize, 4, 30},
      {"no blocks per group", kSbBlocksPerGroup, 4, 0},
      {"more blocks per group than bitmap bits", kSbBlocksPerGroup, 4, 8193},
      {"no inodes per group", kSbInodesPerGroup, 4, 0},
      {"inode size", kSbInodeSize, 2, 100},
      {"inode size above a block", kSbInodeSize, 2, 2048},
      {"no inodes", kSbInodesCount, 4, 0},
      {"64bit without a descriptor size", kSbFeatureIncompat, 4, kIncompat64Bit},
  };
  for (const auto& b : broken) {
    auto copy = SoundSuperblock();
    if (b.width == 2)
      storeLe16(copy.data(), b.offset, static_cast<std::uint16_t>(b.value));
    else
      storeLe32(copy.data(), b.offset, static_cast<std::uint32_t>(b.value));
    EXPECT_FALSE(DecodeSuperblock(ByteSpan(copy.data(), copy.size()), sb)) << b.what;
  }

  // With the 64-bit feature the high word joins the low one: 1 × 2^32 + 20000.
  auto wide = SoundSuperblock();
  storeLe32(wide.data(), kSbFeatureIncompat, kIncompat64Bit);
  storeLe16(wide.data(), kSbDescSize, 64);
  storeLe32(wide.data(), kSbBlocksCountHi, 1);
  ASSERT_TRUE(DecodeSuperblock(ByteSpan(wide.data(), wide.size()), sb));
  EXPECT_EQ(sb.descSize, 64u);
  EXPECT_EQ(sb.blocksCount, (1ULL << 32) + 20000);
}

TEST(ExtSuperblockDecode, MetaBgDescriptorsSitInTheirGroups) {
  ExtSuperblock sb;
  auto bytes = SoundSuperblock();
  storeLe32(bytes.data(), kSbFeatureIncompat, kIncompatMetaBg);
  storeLe32(bytes.data(), kSbFeatureRoCompat, kRoCompatSparseSuper);
  storeLe32(bytes.data(), kSbBlocksPerGroup, 256);
  ASSERT_TRUE(DecodeSuperblock(ByteSpan(bytes.data(), bytes.size()), sb));
  // 32 descriptors per 1 KiB block: block i describes groups 32i.. and sits
  // in group 32i, after that group's superblock backup if it has one.
  EXPECT_EQ(DescriptorBlock(sb, 1, 0), 2u);
  // Group 32 starts at block 1 + 32 × 256 = 8193. With no backup there, its descriptor block is
  // that first block.
  EXPECT_EQ(DescriptorBlock(sb, 1, 1), 1u + 32 * 256);  // sparse_super: group 32 has no backup
  // Clearing sparse_super gives every group a superblock backup, so the descriptor block moves one
  // block later, to 8194.
  storeLe32(bytes.data(), kSbFeatureRoCompat, 0);
  ASSERT_TRUE(DecodeSuperblock(ByteSpan(bytes.data(), bytes.size()), sb));
  EXPECT_EQ(DescriptorBlock(sb, 1, 1), 1u + 32 * 256 + 1);  // every group has one
}

}  // namespace
}  // namespace velmara::ext
