// A tiny ext2 volume built byte by byte, then damaged one field at a time:
// every case must parse without crash or hang and give the stated result.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/endian.h"
#include "fs/entry_walk.h"
#include "fs/ext/ext2_class.h"
#include "fs/ext/ext_format.h"
#include "test_support.h"

namespace velmara {
namespace {

using namespace ext;

// Every block and offset in the hand-made image is built on this 1 KiB block size.
constexpr std::uint32_t kBs = 1024;

// Serves the parser from a byte vector. A read at or past the end returns 0, and a read that
// straddles the end is cut short, so out-of-range block numbers give short reads rather than
// touching memory outside the image.
class MemoryReader final : public readWriteInterface {
 public:
  explicit MemoryReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) { imageSize = bytes_.size(); }
  bool open(const std::string&) override { return true; }
  std::uint64_t virtualSize() const override { return bytes_.size(); }
  std::uint64_t readAt(std::uint64_t offset, void* buffer, std::uint64_t length) override {
    if (offset >= bytes_.size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(length, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The image has 64 zeroed blocks. Block 1 holds the superblock and block 2 the group descriptor.
// The inode table starts at block 4 with 128-byte inodes. Inode numbers start at 1, so inode 2
// sits 128 bytes into block 4.
struct Image {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(64 * kBs, 0);
  std::uint8_t* Block(std::uint64_t n) { return bytes.data() + n * kBs; }
  std::uint8_t* Inode(std::uint32_t number) { return Block(4) + (number - 1) * 128; }
  std::uint8_t* Super() { return Block(1); }
};

void Entry(std::uint8_t* block, std::size_t& at, std::uint32_t inode, std::uint8_t type, const std::string& name,
           std::uint16_t recLen = 0) {
  // The default record length is the 8-byte header plus the name, rounded up to a multiple of 4:
  // "file.txt" gives 16, and "." or ".." gives 12. The last entry passes its own length so the
  // record reaches the block's end.
  if (recLen == 0) recLen = static_cast<std::uint16_t>((8 + name.size() + 3) & ~std::size_t{3});
  storeLe32(block, at, inode);
  storeLe16(block, at + 4, recLen);
  block[at + 6] = static_cast<std::uint8_t>(name.size());
  block[at + 7] = type;
  std::memcpy(block + at + 8, name.data(), name.size());
  at += recLen;
}

// Only mode, link count, size and mtime are set; every other inode field, including the block
// area, stays zero until the caller fills it.
void Inode(std::uint8_t* at, std::uint16_t mode, std::uint16_t links, std::uint32_t size) {
  storeLe16(at, kInodeMode, mode);
  storeLe16(at, kInodeLinksCount, links);
  storeLe32(at, kInodeSizeLo, size);
  storeLe32(at, kInodeMtime, 1700000000);
}

// Root: file.txt (2500 bytes, a hole in its second block) and sub/ with
// inner.bin (3 blocks through one extent).
Image SoundImage() {
  Image im;
  std::uint8_t* sb = im.Super();
  // 64 blocks in groups of 8192 make a single group. The filetype feature makes each directory
  // record carry the type byte that Entry writes.
  storeLe32(sb, kSbInodesCount, 32);
  storeLe32(sb, kSbBlocksCountLo, 64);
  storeLe32(sb, kSbFirstDataBlock, 1);
  storeLe32(sb, kSbBlocksPerGroup, 8192);
  storeLe32(sb, kSbInodesPerGroup, 32);
  storeLe16(sb, kSbMagic, kSuperblockMagic);
  storeLe32(sb, kSbRevLevel, 1);
  storeLe16(sb, kSbInodeSize, 128);
  storeLe32(sb, kSbFeatureIncompat, kIncompatFiletype);
  // The inode table is placed at block 4, the block Image::Inode assumes.
  storeLe32(im.Block(2), kBgInodeTableLo, 4);

  Inode(im.Inode(2), 0x41ED, 3, kBs);
  storeLe32(im.Inode(2), kInodeBlock, 10);
  std::size_t at = 0;
  Entry(im.Block(10), at, 2, 2, ".");
  Entry(im.Block(10), at, 2, 2, "..");
  Entry(im.Block(10), at, 12, 1, "file.txt");
  // At this point at is 40 (12 + 12 + 16), so the "sub" record spans the remaining 984 bytes.
  // Damage cases address the third record, file.txt, at offset 24.
  Entry(im.Block(10), at, 13, 2, "sub", static_cast<std::uint16_t>(kBs - at));

  Inode(im.Inode(12), 0x81A4, 1, 2500);
  storeLe32(im.Inode(12), kInodeBlock, 20);
  // Block area slot 0 maps to block 20 and slot 2 to block 22. Slot 1 stays zero, so bytes 1024 to
  // 2047 are a hole. Only 2500 - 2048 = 452 bytes of block 22 belong to the file.
  storeLe32(im.Inode(12), kInodeBlock + 8, 22);
  std::memset(im.Block(20), 'A', kBs);
  std::memset(im.Block(22), 'C', kBs);

  Inode(im.Inode(13), 0x41ED, 2, kBs);
  storeLe32(im.Inode(13), kInodeBlock, 11);
  at = 0;
  Entry(im.Block(11), at, 13, 2, ".");
  Entry(im.Block(11), at, 2, 2, "..");
  // Here at is 24 after "." and "..", so inner.bin's record is 1000 bytes long. Offset 24 in block
  // 11 is the record the damage cases rewrite.
  Entry(im.Block(11), at, 14, 1, "inner.bin", static_cast<std::uint16_t>(kBs - at));

  Inode(im.Inode(14), 0x81A4, 1, 3 * kBs);
  // With the extents flag set, the block area holds an extent header instead of block pointers.
  storeLe32(im.Inode(14), kInodeFlags, kInodeFlagExtents);
  std::uint8_t* eh = im.Inode(14) + kInodeBlock;
  storeLe16(eh, kEhMagic, kExtentMagic);
  storeLe16(eh, kEhEntries, 1);
  // The field at offset 4 is the maximum entry count. Four 12-byte entries fit after the 12-byte
  // header in the 60-byte area.
  storeLe16(eh, 4, 4);
  storeLe32(eh, 12 + kEeLogical, 0);
  storeLe16(eh, 12 + kEeLength, 3);
  // A single extent maps logical blocks 0 to 2 onto blocks 30 to 32.
  storeLe32(eh, 12 + kEeStartLo, 30);
  // Each block gets its own fill byte, so a check can tell whether the blocks were read in order.
  for (int i = 0; i < 3; ++i) std::memset(im.Block(30 + i), '0' + i, kBs);
  return im;
}

// The parser is built on *reader. Both are held by pointer so the reader's address stays the same
// when an Outcome is returned, and Extract can use the parser later.
struct Outcome {
  bool parsed = false;
  std::string error;
  std::vector<std::string> paths;  // depth first, as the walk gives them
  std::unique_ptr<MemoryReader> reader;
  std::unique_ptr<ext2Class> parser;
};

Outcome ParseImage(const Image& im) {
  Outcome o;
  o.reader = std::make_unique<MemoryReader>(im.bytes);
  o.parser = std::make_unique<ext2Class>(*o.reader, ParseOptions{});
  NullProgress progress;
  o.parsed = o.parser->ParseVolume(progress);
  o.error = o.parser->lastError;
  // The walk runs even when parsing failed, so a partial tree is still recorded.
  WalkEntries(*o.parser, o.parser->RootEntry(), "/", [&](const WalkStep& s) {
    o.paths.push_back(s.path);
    return true;
  });
  // Paths are sorted, so every expected list below is in sorted order rather than walk order.
  std::sort(o.paths.begin(), o.paths.end());
  return o;
}

// Returns an empty vector when the path is not found or extraction fails. Each call writes into
// its own temporary folder.
std::vector<unsigned char> Extract(Outcome& o, const std::string& path) {
  test::TempFolder out;
  const auto id = FindEntryByPath(*o.parser, path);
  if (id == VolumeParser::kNoEntry || !o.parser->ExtractTo(id, out.file("x"))) return {};
  return test::ReadWholeFile(out.file("x"));
}

TEST(ExtHandMadeVolume, SoundImageListsAndExtractsWithHolesInPlace) {
  Outcome o = ParseImage(SoundImage());
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(o.paths, (std::vector<std::string>{"/.", "/file.txt", "/sub", "/sub/inner.bin"}));
  // Expected bytes: 1024 'A', then 1024 zeros for the hole, then 452 'C'.
  std::vector<unsigned char> expected(2500, 0);
  std::memset(expected.data(), 'A', kBs);
  std::memset(expected.data() + 2 * kBs, 'C', 2500 - 2 * kBs);
  EXPECT_TRUE(Extract(o, "/file.txt") == expected);
  const auto inner = Extract(o, "/sub/inner.bin");
  ASSERT_EQ(inner.size(), 3 * kBs);
  EXPECT_EQ(inner[0], '0');
  EXPECT_EQ(inner[2 * kBs + 5], '2');
}

struct Damage {
  const char* what;
  std::function<void(Image&)> apply;
  bool parses;
  std::vector<std::string> paths;
};

TEST(ExtHandMadeVolume, DamagedStructuresGiveAPartialTreeNeverACrash) {
  const std::vector<std::string> sound = {"/.", "/file.txt", "/sub", "/sub/inner.bin"};
  // Offset 24 is file.txt's record in root block 10 and inner.bin's record in block 11. The
  // expected trees record what survives each damage: a bad root record leaves only "/.", and a bad
  // inode table leaves nothing. Damage limited to extents, block counts, the inode count or a file
  // size leaves the tree whole.
  const std::vector<Damage> cases = {
      {"root entry with a zero record length",
       [](Image& im) { storeLe16(im.Block(10), 24 + 4, 0); }, true, {"/."}},
      {"root entry whose record runs past the block",
       [](Image& im) { storeLe16(im.Block(10), 24 + 4, 4000); }, true, {"/."}},
      {"root entry naming an inode past the count",
       [](Image& im) { storeLe32(im.Block(10), 24, 5000); }, true, {"/."}},
      {"a directory that names itself",
       [](Image& im) { std::memcpy(im.Block(11) + 24 + 8, "me\0\0\0\0\0\0\0", 9), im.Block(11)[24 + 6] = 2,
                       storeLe32(im.Block(11), 24, 13), im.Block(11)[24 + 7] = 2; },
       true, {"/.", "/file.txt"}},
      {"a subdirectory entry naming the root",
       [](Image& im) { storeLe32(im.Block(11), 24, 2), im.Block(11)[24 + 7] = 2; }, true,
       {"/file.txt", "/sub", "/sub/inner.bin"}},
      {"inode table past the volume", [](Image& im) { storeLe32(im.Block(2), kBgInodeTableLo, 0xFFFFFFF0); }, true, {}},
      {"extent tree deeper than any",
       [](Image& im) { storeLe16(im.Inode(14) + kInodeBlock, kEhDepth, 40); }, true, sound},
      {"extent start past the volume",
       [](Image& im) { storeLe32(im.Inode(14) + kInodeBlock, 12 + kEeStartLo, 0xFFFFFF00); }, true, sound},
      {"a hundred-times larger block count", [](Image& im) { storeLe32(im.Super(), kSbBlocksCountLo, 6400); }, true,
       sound},
      {"blocks count beyond 2^32 groups",
       [](Image& im) {
         // The 64-bit feature needs a 64-byte descriptor size to decode at all, so both are set.
         // That way only the huge high block count is under test.
         storeLe32(im.Super(), kSbFeatureIncompat, kIncompatFiletype | kIncompat64Bit);
         storeLe16(im.Super(), kSbDescSize, 64);
         storeLe32(im.Super(), kSbBlocksCountHi, 0xFFFFFFFF);
       },
       true, sound},
      {"superblock without inodes per group (no backup either)",
       [](Image& im) { storeLe32(im.Super(), kSbInodesPerGroup, 0); }, false, {}},
      {"huge inodes count", [](Image& im) { storeLe32(im.Super(), kSbInodesCount, 0xFFFFFFFF); }, true, sound},
      {"file with its size above its blocks",
       [](Image& im) { storeLe32(im.Inode(12), kInodeSizeLo, 40000); }, true, sound},
  };
  // Each case damages a fresh sound image, so damages never add up.
  for (const Damage& d : cases) {
    Image im = SoundImage();
    d.apply(im);
    Outcome o = ParseImage(im);
    EXPECT_EQ(o.parsed, d.parses) << d.what << ": " << o.error;
    EXPECT_EQ(o.paths, d.paths) << d.what;
    if (!d.parses) {
      EXPECT_FALSE(o.error.empty()) << d.what;
    }
    // Extracting every listed path must survive the damage too; the results are not checked.
    for (const std::string& path : o.paths) Extract(o, path);  // must not crash either
  }
}

TEST(ExtHandMadeVolume, UnwrittenExtentsAndMissingDataReadAsZerosAtTheirPlace) {
  Image im = SoundImage();
  // A length above 32768 marks the extent unwritten. Its 3 blocks then read as zeros even though
  // blocks 30 to 32 hold data.
  storeLe16(im.Inode(14) + kInodeBlock, 12 + kEeLength, 32768 + 3);  // unwritten
  Outcome o = ParseImage(im);
  EXPECT_TRUE(Extract(o, "/sub/inner.bin") == std::vector<unsigned char>(3 * kBs, 0));

  Image big = SoundImage();
  // The size now claims 40000 bytes over 3 mapped blocks. Extraction still yields the full size,
  // keeps 'A' and 'C' at their offsets, and fills the unmapped rest with zeros.
  storeLe32(big.Inode(12), kInodeSizeLo, 40000);
  Outcome b = ParseImage(big);
  const auto data = Extract(b, "/file.txt");
  ASSERT_EQ(data.size(), 40000u);
  EXPECT_EQ(data[0], 'A');
  EXPECT_EQ(data[2 * kBs], 'C');
  EXPECT_EQ(data[3 * kBs], 0);
}

}  // namespace
}  // namespace velmara

namespace velmara {
namespace {

// Keeps every status text in the order it was set.
struct RecordingProgress final : ProgressSink {
  std::vector<std::string> statuses;
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
};

TEST(ExtHandMadeVolume, StatusTextsFollowTheSteps) {
  MemoryReader reader(SoundImage().bytes);
  ext2Class parser(reader, ParseOptions{});
  RecordingProgress progress;
  ASSERT_TRUE(parser.ParseVolume(progress));
  // The inode loop appears only as its first and final counts, and the parent-child loop only as
  // record 1 and record 5. The parser does not report every step.
  const std::vector<std::string> expected = {
      "parsing group 1  of 1 ", "parsing inode entry 1  of 32 ", "parsed inode entry 32  of 32 ",
      "clearing vector....",    "Maintaining Parent Child....",  "Maintaining Parent Child for record 1 of 5....",
      "Maintaining Parent Child for record 5 of 5....", "filling root entries in  tree...."};
  EXPECT_EQ(progress.statuses, expected);
}

TEST(ExtHandMadeVolume, AStopLeavesAPartialTreeAndSaysSo) {
  MemoryReader reader(SoundImage().bytes);
  ext2Class parser(reader, ParseOptions{});
  // The stop is requested before parsing starts. ParseVolume then fails with a message containing
  // "stopped", yet a root named "ROOT" with no children still exists.
  parser.stopRequested = true;
  NullProgress progress;
  EXPECT_FALSE(parser.ParseVolume(progress));
  EXPECT_NE(parser.lastError.find("stopped"), std::string::npos);
  EXPECT_EQ(parser.Facts(parser.RootEntry()).name, "ROOT");
  EXPECT_TRUE(parser.Children(parser.RootEntry()).empty());
}

}  // namespace
}  // namespace velmara
