// HFS+ node record tables and fork extent lists built by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "common/endian.h"
#include "fs/hfsplus/hfs_btree.h"
#include "fs/hfsplus/hfs_fork.h"

namespace velmara::hfsplus {
namespace {

// Builds a node image with byte 8 set to 0xFF and the big-endian record count in bytes 10 and 11.
// It then writes the offsets big-endian backwards from the node's end, so offsets[0] takes the
// last two bytes (510 and 511 of 512) and offsets[1] the two before them.
std::vector<std::uint8_t> Node(std::vector<std::uint16_t> offsets, std::uint16_t count, std::size_t size = 512) {
  std::vector<std::uint8_t> node(size, 0);
  node[8] = 0xFF;
  node[10] = static_cast<std::uint8_t>(count >> 8);
  node[11] = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    node[size - 2 * (i + 1)] = static_cast<std::uint8_t>(offsets[i] >> 8);
    node[size - 2 * (i + 1) + 1] = static_cast<std::uint8_t>(offsets[i]);
  }
  return node;
}

// Flattens the slices NodeRecords returns into begin and end pairs, so each case compares against
// a plain vector.
std::vector<std::pair<int, int>> Slices(const std::vector<std::uint8_t>& node) {
  std::vector<std::pair<int, int>> out;
  for (const RecordSlice& s : NodeRecords(ByteSpan(node.data(), node.size()))) out.emplace_back(s.begin, s.end);
  return out;
}

TEST(HfsNodeRecords, OffsetsAreBoundedByTheDescriptorAndTheTable) {
  using V = std::vector<std::pair<int, int>>;
  // With count 2 the table holds three offsets, and record i runs from offsets[i] to offsets[i +
  // 1]. In the next case those three entries fill bytes 506 to 511, so 506 is where the last
  // record stops once the free-space offset is out of range.
  EXPECT_EQ(Slices(Node({14, 40, 100}, 2)), (V{{14, 40}, {40, 100}}));
  // A broken free-space offset still leaves the last record up to the table.
  EXPECT_EQ(Slices(Node({14, 40, 9999}, 2)), (V{{14, 40}, {40, 506}}));
  EXPECT_EQ(Slices(Node({10, 40, 100}, 2)), V{});           // inside the descriptor
  EXPECT_EQ(Slices(Node({14, 40, 30, 100}, 3)), (V{{14, 40}}));  // offsets going back
  EXPECT_EQ(Slices(Node({14, 600, 700}, 2)), V{});          // past the node
  EXPECT_EQ(Slices(Node({14, 40, 100}, 65535)), V{});       // a table covering the whole node
}

TEST(HfsNodeUseMap, BitsAreMostSignificantFirstAndMissingBitsMeanInUse) {
  NodeUseMap map;
  // 0xA0 sets bits 0 and 2 when counted from the most significant end. Index 8 lies beyond the
  // single appended byte, so it reads as in use.
  const std::uint8_t bits[] = {0xA0};
  map.Append(ByteSpan(bits, 1));
  EXPECT_TRUE(map.InUse(0));
  EXPECT_FALSE(map.InUse(1));
  EXPECT_TRUE(map.InUse(2));
  EXPECT_FALSE(map.InUse(7));
  EXPECT_TRUE(map.InUse(8));
}

// Lays out eight 8-byte descriptors in a 64-byte record, each a big-endian start block followed by
// a block count. Descriptors not given stay zero, which the decoder takes as the list's end.
std::vector<std::uint8_t> ExtentRecord(std::vector<HfsExtent> extents) {
  std::vector<std::uint8_t> r(64, 0);
  for (std::size_t i = 0; i < extents.size(); ++i) {
    storeBe32(r.data(), i * 8, extents[i].startBlock);
    storeBe32(r.data(), i * 8 + 4, extents[i].blockCount);
  }
  return r;
}

TEST(HfsFork, OverflowRecordsContinueTheForkByBlocksCovered) {
  ExtentsOverflowMap overflow;
  // The third argument matches the blocks the fork covers before this record. The initial extent
  // gives 5, so this record continues from 5 and adds 2 + 3, reaching 10, where the next data-fork
  // record takes over.
  overflow.Add(20, 0, 5, DecodeExtentRecord(ExtentRecord({{100, 2}, {200, 3}}).data()));
  overflow.Add(20, 0xFF, 10, DecodeExtentRecord(ExtentRecord({{900, 1}}).data()));  // resource fork: not ours
  overflow.Add(20, 0, 10, DecodeExtentRecord(ExtentRecord({{300, 4}}).data()));
  const auto initial = DecodeExtentRecord(ExtentRecord({{10, 5}, {0, 0}, {50, 9}}).data());
  ASSERT_EQ(initial.size(), 1u);  // the list ends at the first empty descriptor
  // A 14-block fork: 5 initial blocks, 5 from the record at 5 and 4 from the record at 10. The
  // 0xFF record is not used, which gives 4 extents ending with {300, 4}.
  const auto all = CompleteFork(initial, 14, 20, 0, overflow, 1000);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3].startBlock, 300u);
  // A missing record leaves the fork short; the volume's end cuts it.
  EXPECT_EQ(CompleteFork(initial, 99, 21, 0, overflow, 1000).size(), 1u);
  // A volume of 201 blocks keeps only block 200 of the {200, 3} extent and drops {300, 4}, which
  // starts past the end. Three extents remain, the last one block long.
  const auto cut = CompleteFork(initial, 14, 20, 0, overflow, 201);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[2].blockCount, 1u);
}

TEST(HfsFork, ReadsThroughExtentsAndZeroFillsPastThem) {
  std::vector<std::uint8_t> volume(16 * 512);
  // Each byte holds its block number, so a value read back shows which block it came from.
  for (std::size_t i = 0; i < volume.size(); ++i) volume[i] = static_cast<std::uint8_t>(i / 512);
  ForkReader fork(
      [&](std::uint64_t at, void* out, std::uint64_t n) {
        std::memcpy(out, volume.data() + at, n);
        return n;
      },
      512, {{7, 1}, {2, 2}});
  EXPECT_EQ(fork.CoveredBytes(), 3u * 512);
  // The 0xEE fill shows the reader writes zeros past the 1536 covered bytes instead of leaving the
  // buffer untouched.
  std::vector<std::uint8_t> data(4 * 512, 0xEE);
  fork.Read(0, data.data(), data.size());
  EXPECT_EQ(data[0], 7);
  EXPECT_EQ(data[511], 7);
  EXPECT_EQ(data[512], 2);
  EXPECT_EQ(data[1024], 3);
  EXPECT_EQ(data[1536], 0);  // past the extents
}

}  // namespace
}  // namespace velmara::hfsplus
