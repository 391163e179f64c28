/*
 * Tests a VHDX disk reader against images built from a VhdxSpec, written to a temporary folder and
 * patched with stamped sectors at chosen file offsets, so that each block's data can be recognised
 * when read back. The open tests check which layouts and hostile header values open. They also
 * check that the separate header-facts reader accepts and rejects the same files with the same
 * text. The data tests read through readAt, seek and read and compare the result with the stamps.
 * The last test drives the reader and a small sector-by-sector reference model through one seeded
 * random sequence of seeks, reads and volume offsets, and requires equal bytes, results, positions
 * and allocation state after every step.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "disk/file_read_seek_vhdx.h"
#include "disk/open_image.h"
#include "disk/vhdx_header.h"
#include "test_support.h"
#include "vhdx_builder.h"

namespace velmara {
namespace {

using test::BatEntry;
using test::BuildVhdx;
using test::PatchFile;
using test::StampedSectors;
using test::VhdxSpec;

// One mebibyte. BatEntry offsets in these tests count in these units, so BatEntry(3) places a
// block at file byte 3 * kMiB.
constexpr std::uint64_t kMiB = 1 << 20;

// Result of one open attempt. The reader is returned whether or not open succeeded, and messages
// holds, in order, each text the reader sent to its sink during open.
struct Opened {
  std::unique_ptr<FileReadSeekVHDX> reader;
  bool ok = false;
  std::vector<std::string> messages;
};

Opened OpenVhdx(const std::string& path, bool requireSuffix = true) {
  Opened o;
  o.reader = std::make_unique<FileReadSeekVHDX>(requireSuffix);
  // The sink lambda refers to the local o by reference, so it is only valid while this function
  // runs.
  o.reader->messageSink = [&o](const std::string& text) { o.messages.push_back(text); };
  o.ok = o.reader->open(path);
  // Clearing the sink before returning leaves the returned reader without a callback bound to this
  // frame's o.
  o.reader->messageSink = nullptr;
  return o;
}

std::string WriteVhdx(const test::TempFolder& folder, const VhdxSpec& spec, const std::string& name = "disk.vhdx") {
  const std::string path = folder.file(name);
  test::WriteWholeFile(path, BuildVhdx(spec));
  return path;
}

// A 4 MiB disk of 1 MiB blocks: allocated, unallocated, "zero" state without
// an offset, "zero" state that still carries an offset (read from the file).
VhdxSpec MixedSpec() {
  // The four trailing zero entries give the block map more entries than the 4 MiB disk needs; the
  // seek edge-case test trims them away.
  VhdxSpec s;
  s.virtualSize = 4 * kMiB;
  s.bat = {BatEntry(3), 0x0, BatEntry(0, 2), BatEntry(4, 2), 0, 0, 0, 0};
  return s;
}

std::string WriteMixed(const test::TempFolder& folder, const std::string& name = "disk.vhdx") {
  const std::string path = WriteVhdx(folder, MixedSpec(), name);
  // Block 0's entry points at file MiB 3 and block 3's at MiB 4. Each stamp covers 2048 sectors of
  // 512 bytes, one whole 1 MiB block: tag 1 for block 0 and tag 3 for block 3.
  PatchFile(path, 3 * kMiB, StampedSectors(1, 2048));
  PatchFile(path, 4 * kMiB, StampedSectors(3, 2048));
  return path;
}

TEST(VhdxOpen, TableOfLayoutsAndHostileValues) {
  const struct Case {
    const char* what;
    std::function<void(VhdxSpec&)> change;
    bool opens;
    const char* message;  // substring of the one message reported
    // Expected in facts().blockSize and, divided by 512, in sectorsPerBlock for an opening case.
    // Only the largest-block case overrides the 1 MiB default.
    std::uint32_t blockSize = 1 << 20;
  } cases[] = {
      {"standard layout (GUIDs, qemu-img item order)", [](VhdxSpec&) {}, true, ""},
      {"wrong signature at 0x30000, good copy at 0x40000", [](VhdxSpec& s) { s.breakPrimaryRegionTable = true; }, true, ""},
      {"metadata region listed first", [](VhdxSpec& s) { s.metadataRegionFirst = true; }, true, ""},
      {"no GUIDs: regions and items by position", [](VhdxSpec& s) { s.regionGuids = s.itemGuids = false; }, true, ""},
      {"no GUIDs, metadata in region 0 (region 1's table counts 7)",
       [](VhdxSpec& s) {
         s.regionGuids = s.itemGuids = false;
         s.metadataRegionFirst = true;
         // Entry 1 covers BAT bytes 8 to 15. The value 7 << 16 is 0x70000, which leaves the state
         // bits 0-2 and the offset bits from 20 upward at zero, so block 1 stays unallocated while
         // bytes 10-11 hold 7.
         s.bat[1] = std::uint64_t{7} << 16;  // the u16 at byte 10 of the BAT region
       },
       true, ""},
      {"largest block size", [](VhdxSpec& s) { s.blockSize = 1u << 31; }, true, "", 1u << 31},
      {"logical sector size 4096", [](VhdxSpec& s) { s.logicalSectorSize = 4096; }, true, ""},
      {"one region entry in both tables", [](VhdxSpec& s) { s.regionCount = 1; }, false, "Region entry corrupt"},
      {"region count beyond the format's limit", [](VhdxSpec& s) { s.regionCount = 3000; }, false, "at most 2047"},
      {"region count 2^32-1", [](VhdxSpec& s) { s.regionCount = 0xFFFFFFFF; }, false, "at most 2047"},
      {"metadata count beyond the format's limit", [](VhdxSpec& s) { s.metadataCount = 40000; }, false, "at most 2047"},
      {"metadata table without entries", [](VhdxSpec& s) { s.metadataCount = 0; }, false, "file parameters"},
      {"no file parameters item", [](VhdxSpec& s) { s.omitFileParameters = true; }, false, "file parameters"},
      {"block size 0", [](VhdxSpec& s) { s.blockSize = 0; }, false, "block size 0 is invalid"},
      {"block size 256", [](VhdxSpec& s) { s.blockSize = 256; }, false, "block size 256 is invalid"},
      {"block size not a power of two", [](VhdxSpec& s) { s.blockSize = 3 << 20; }, false, "block size 3145728 is invalid"},
      {"logical sector size 0", [](VhdxSpec& s) { s.logicalSectorSize = 0; }, false, "logical sector size 0 is invalid"},
      {"logical sector size 1024", [](VhdxSpec& s) { s.logicalSectorSize = 1024; }, false, "logical sector size 1024"},
      {"BAT longer than the file", [](VhdxSpec& s) { s.batLength = 0xFFFFFFF0; }, false, "does not fit the image file"},
      {"BAT past the end of the file", [](VhdxSpec& s) { s.batOffset = 0xFFFFFFFFFFFF0000ULL; }, false,
       "does not fit the image file"},
  };
  // Every case writes disk.vhdx in this one folder, so each case's image takes the place of the
  // one before.
  test::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the mixed layout, so an opening case must still find block 0 at file
    // MiB 3.
    VhdxSpec spec = MixedSpec();
    c.change(spec);
    const std::string path = WriteVhdx(folder, spec);
    // Only the first sector of block 0 is stamped, and that one sector is what an opening case
    // reads back.
    PatchFile(path, 3 * kMiB, StampedSectors(1, 1));
    const Opened o = OpenVhdx(path);
    EXPECT_EQ(o.ok, c.opens);
    if (c.opens) {
      // A successful open must report nothing at all.
      EXPECT_TRUE(o.messages.empty());
      std::vector<std::uint8_t> first(512);
      EXPECT_EQ(o.reader->readAt(0, first.data(), 512), 512u);
      EXPECT_EQ(first, StampedSectors(1, 1));
      EXPECT_EQ(o.reader->virtualSize(), 4 * kMiB);
      EXPECT_EQ(o.reader->facts().blockSize, c.blockSize);
      // sectorsPerBlock counts 512-byte units whatever the logical sector size. 1 MiB blocks give
      // 2048, even in the 4096-byte logical sector case, and the 2^31-byte block gives 4194304.
      EXPECT_EQ(o.reader->sectorsPerBlock, c.blockSize / 512);
      // imageSize must equal the byte length of the file as written.
      EXPECT_EQ(o.reader->imageSize, test::ReadWholeFile(path).size());
    } else {
      // A refused file yields exactly one message, and that message must contain the case's
      // substring.
      ASSERT_EQ(o.messages.size(), 1u);
      EXPECT_NE(o.messages[0].find(c.message), std::string::npos) << o.messages[0];
    }
    // The header display reads the same tables and agrees.
    VhdxImageFile file;
    ASSERT_EQ(file.Open(path), 0);
    VhdxHeaderFacts facts;
    std::string error;
    // ReadVhdxHeaderFacts must succeed exactly when the reader opened. On refusal, its error text
    // must contain the same substring.
    EXPECT_EQ(ReadVhdxHeaderFacts(file, facts, error), c.opens) << error;
    if (!c.opens) {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

TEST(VhdxOpen, TooShortFilesAreRegionEntryCorrupt) {
  test::TempFolder folder;
  // Sizes 0 and 100 end before any region table. 0x30010 and 0x30030 end 16 and 48 bytes after
  // 0x30000, the primary table offset named in the table test. All four must give the same single
  // message as a table with one region entry.
  for (std::size_t size : {0u, 100u, 0x30010u, 0x30030u}) {
    std::vector<std::uint8_t> bytes = BuildVhdx(MixedSpec());
    bytes.resize(size);
    const std::string path = folder.file("short.vhdx");
    test::WriteWholeFile(path, bytes);
    const Opened o = OpenVhdx(path);
    EXPECT_FALSE(o.ok) << size;
    EXPECT_EQ(o.messages, std::vector<std::string>{"Region entry corrupt"}) << size;
  }
}

TEST(VhdxOpen, PathRulesAndMissingFile) {
  test::TempFolder folder;
  // The suffix check ignores letter case, so DISK.VHDX opens.
  const std::string upper = WriteMixed(folder, "DISK.VHDX");
  const std::string vhd = WriteMixed(folder, "disk.vhd");
  EXPECT_TRUE(OpenVhdx(upper).ok);
  // A .vhd name is refused by the suffix rule with one message, although the same bytes open once
  // requireSuffix is false.
  const Opened refused = OpenVhdx(vhd);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.messages, std::vector<std::string>{"not a vhd file"});
  EXPECT_TRUE(OpenVhdx(vhd, /*requireSuffix=*/false).ok);
  // A missing file fails with exactly the one message compared below.
  const Opened missing = OpenVhdx(folder.file("absent.vhdx"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.messages, std::vector<std::string>{"invalid handle ..."});
}

TEST(VhdxOpen, ContentRecognitionIgnoresTheName) {
  test::TempFolder folder;
  // The .bin name carries no hint, so OpenImageByContent must detect VHDX from the bytes alone.
  const std::string path = WriteMixed(folder, "image.bin");
  std::string error;
  const auto reader = OpenImageByContent(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->facts().format, "VHDX");
  EXPECT_EQ(reader->virtualSize(), 4 * kMiB);

  VhdxSpec bad = MixedSpec();
  bad.blockSize = 0;
  const std::string badPath = WriteVhdx(folder, bad, "bad.bin");
  // A refused VHDX gives no reader, and the VHDX validation text reaches the caller through error.
  EXPECT_FALSE(OpenImageByContent(badPath, error));
  EXPECT_NE(error.find("block size 0 is invalid"), std::string::npos) << error;
}

TEST(VhdxFacts, VersionParentAndLocator) {
  test::TempFolder folder;
  VhdxSpec spec = MixedSpec();
  // Version 1 with file flags 2 must report a parent; flags 1 alone, written further down, must
  // not.
  spec.version = 1;
  spec.fileFlags = 2;
  const std::string path = WriteVhdx(folder, spec);
  VhdxImageFile file;
  ASSERT_EQ(file.Open(path), 0);
  VhdxHeaderFacts facts;
  std::string error;
  ASSERT_TRUE(ReadVhdxHeaderFacts(file, facts, error)) << error;
  EXPECT_EQ(facts.formatVersion, 1);
  EXPECT_EQ(facts.virtualSize, 4 * kMiB);
  EXPECT_EQ(facts.blockSize, 1u << 20);
  EXPECT_EQ(facts.logicalSectorSize, 512u);
  EXPECT_TRUE(facts.hasParent);
  EXPECT_EQ(facts.regionEntryCount, 2u);
  spec.fileFlags = 1;  // leave-blocks-allocated only
  // The image is rewritten while file stays open, and the second ReadVhdxHeaderFacts call must see
  // the new flags.
  test::WriteWholeFile(path, BuildVhdx(spec));
  ASSERT_TRUE(ReadVhdxHeaderFacts(file, facts, error));
  EXPECT_FALSE(facts.hasParent);
}

std::vector<std::uint8_t> ReadAtBytes(readWriteInterface& r, std::uint64_t offset, std::uint64_t length,
                                      std::uint64_t* got = nullptr) {
  // Prefilled with 0xEE so that bytes readAt does not write stay visible. When got is given, it
  // receives readAt's count.
  std::vector<std::uint8_t> bytes(length, 0xEE);
  const std::uint64_t n = r.readAt(offset, bytes.data(), length);
  if (got) *got = n;
  return bytes;
}

TEST(VhdxData, BlocksByBatEntryWhateverTheirState) {
  test::TempFolder folder;
  const Opened o = OpenVhdx(WriteMixed(folder));
  ASSERT_TRUE(o.ok);
  auto& r = *o.reader;
  const auto zeros = std::vector<std::uint8_t>(kMiB, 0);
  std::uint64_t got = 0;
  // The whole disk reads as block 0 stamps, zeros for blocks 1 and 2, then block 3 stamps taken
  // from file MiB 4 even though that entry has the zero state.
  const auto all = ReadAtBytes(r, 0, 4 * kMiB, &got);
  EXPECT_EQ(got, 4 * kMiB);
  EXPECT_EQ(std::vector<std::uint8_t>(all.begin(), all.begin() + kMiB), StampedSectors(1, 2048));
  EXPECT_EQ(std::vector<std::uint8_t>(all.begin() + kMiB, all.begin() + 2 * kMiB), zeros);      // entry 0
  EXPECT_EQ(std::vector<std::uint8_t>(all.begin() + 2 * kMiB, all.begin() + 3 * kMiB), zeros);  // state bits, offset 0
  EXPECT_EQ(std::vector<std::uint8_t>(all.begin() + 3 * kMiB, all.end()), StampedSectors(3, 2048));
  EXPECT_TRUE(r.rangeAllocated(0, 512));
  // rangeAllocated takes an offset and a length. Bytes 1 MiB up to 3 MiB cover only blocks 1 and
  // 2, neither with data, while one more byte reaches block 3, which has an offset.
  EXPECT_FALSE(r.rangeAllocated(kMiB, 2 * kMiB));
  EXPECT_TRUE(r.rangeAllocated(kMiB, 2 * kMiB + 1));
  // readAt stops at the end of the disk.
  ReadAtBytes(r, 4 * kMiB - 512, 4096, &got);
  // Asking for 4096 bytes that start 512 before the end delivers only those 512; a read at the end
  // itself delivers 0.
  EXPECT_EQ(got, 512u);
  ReadAtBytes(r, 4 * kMiB, 512, &got);
  EXPECT_EQ(got, 0u);
}

TEST(VhdxData, SectorBitmapEntryFollowsEveryChunk) {
  // 1 GiB blocks give a chunk ratio of 4 with 512-byte sectors and 32 with
  // 4096-byte sectors; the entry after each chunk is a sector bitmap.
  for (const std::uint32_t sectorSize : {512u, 4096u}) {
    SCOPED_TRACE(sectorSize);
    // With 1 GiB blocks this is 2^23 * sectorSize / 2^30, which equals sectorSize / 128.
    const std::uint64_t ratio = (std::uint64_t{1} << 23) * sectorSize / (1u << 30);
    VhdxSpec spec;
    spec.blockSize = 1u << 30;
    spec.logicalSectorSize = sectorSize;
    // ratio + 2 blocks of 1 GiB: the whole first chunk plus two blocks after the bitmap entry.
    spec.virtualSize = (ratio + 2) << 30;
    // Block i of the first chunk lies at file MiB 10 + i.
    for (std::uint64_t i = 0; i < ratio; ++i) spec.bat.push_back(BatEntry(10 + i));
    spec.bat.push_back(BatEntry(7));  // sector bitmap
    spec.bat.push_back(BatEntry(4));  // block `ratio`
    spec.bat.push_back(BatEntry(5));  // block `ratio` + 1
    test::TempFolder folder;
    const std::string path = WriteVhdx(folder, spec);
    // The first sector of each file MiB from 4 to 9 + ratio is stamped with its own number, MiB 7
    // included. A bitmap entry wrongly taken as data would therefore show stamp 7 where 4 is
    // expected.
    for (std::uint64_t mib = 4; mib < 10 + ratio; ++mib) PatchFile(path, mib * kMiB, StampedSectors(static_cast<std::uint32_t>(mib), 1));
    const Opened o = OpenVhdx(path);
    ASSERT_TRUE(o.ok);
    // The block map holds only data blocks, ratio + 2 of them, with the bitmap entry left out.
    EXPECT_EQ(o.reader->blockMap.size(), ratio + 2);
    for (std::uint64_t i = 0; i < ratio; ++i)
      EXPECT_EQ(ReadAtBytes(*o.reader, i << 30, 512), StampedSectors(static_cast<std::uint32_t>(10 + i), 1)) << i;
    // Block ratio comes after the bitmap entry and must read file MiB 4, so the map skips exactly
    // one BAT entry per chunk.
    EXPECT_EQ(ReadAtBytes(*o.reader, ratio << 30, 512), StampedSectors(4, 1));
    EXPECT_EQ(ReadAtBytes(*o.reader, (ratio + 1) << 30, 512), StampedSectors(5, 1));
    std::vector<std::uint8_t> viaRead(512);
    // seek and read must map through the same skipped entry as readAt.
    ASSERT_TRUE(o.reader->seek(static_cast<std::int64_t>(ratio << 30)));
    o.reader->read(viaRead.data(), 512);
    EXPECT_EQ(viaRead, StampedSectors(4, 1));
  }
}

TEST(VhdxSeekRead, EdgeCasesOfTheSectorReader) {
  test::TempFolder folder;
  VhdxSpec spec = MixedSpec();
  // With four entries, a seek at 4 MiB fails instead of landing in an unused map entry.
  spec.bat.resize(4);  // the map covers exactly the disk
  const std::string path = WriteVhdx(folder, spec);
  PatchFile(path, 3 * kMiB, StampedSectors(1, 2048));
  PatchFile(path, 4 * kMiB, StampedSectors(3, 2048));
  const Opened o = OpenVhdx(path);
  ASSERT_TRUE(o.ok);
  auto& r = *o.reader;
  const auto block0 = StampedSectors(1, 2048), block3 = StampedSectors(3, 2048);
  std::vector<std::uint8_t> buf(1024);

  // A byte offset inside a sector positions at the sector's first byte.
  ASSERT_TRUE(r.seek(512 * 7 + 100));
  EXPECT_TRUE(r.read(buf.data(), 512));
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, block0.begin() + 512 * 7));
  EXPECT_EQ(r.position, 512 * 8 + 100);

  // 1024 bytes across the boundary into an unallocated block.
  ASSERT_TRUE(r.seek(kMiB - 512));
  EXPECT_TRUE(r.read(buf.data(), 1024));
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, block0.end() - 512));
  EXPECT_TRUE(std::all_of(buf.begin() + 512, buf.end(), [](std::uint8_t b) { return b == 0; }));

  // The last sector covered by the block map: data delivered, false returned.
  ASSERT_TRUE(r.seek(4 * kMiB - 512));
  EXPECT_FALSE(r.read(buf.data(), 512));
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, block3.end() - 512));

  // Beyond the map: seek fails and keeps blockAllocated.
  r.blockAllocated = false;
  EXPECT_FALSE(r.seek(4 * kMiB));
  EXPECT_FALSE(r.blockAllocated);

  // volumeOffset is added to every seek.
  r.volumeOffset = 3 * kMiB;
  ASSERT_TRUE(r.seek(512));
  EXPECT_TRUE(r.read(buf.data(), 512));
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, block3.begin() + 512));
}

// The reader as described sector by sector: seek maps one sector, read takes
// 512 bytes at a time and re-maps through seek. The batched reader must match
// it byte for byte, result for result, state for state.
struct ReferenceReader {
  // Shares the tested reader's block map by reference, so a change made to r.blockMap is seen here
  // too.
  const std::vector<std::uint64_t>& map;
  std::uint64_t sectorsPerBlock;
  // Read directly with ReadAt, without going through the tested reader.
  const ReadOnlyFile& file;
  std::uint64_t volumeOffset = 0;
  // The caller's offset as last passed to seek, without volumeOffset.
  std::int64_t position = 0;
  // Mirrors blockAllocated and starts as true.
  bool allocated = true;
  // Byte offset in the image file at which the next allocated sector is read.
  std::uint64_t filePosition = 0;

  bool seek(std::int64_t offset) {
    position = offset;
    const std::int64_t absolute = offset + static_cast<std::int64_t>(volumeOffset);
    // Division truncates toward zero, so absolute offsets from -511 to -1 give sector 0. Lower
    // ones cast to a huge sector number and fail the map check.
    const auto sector = static_cast<std::uint64_t>(absolute / 512);
    const std::uint64_t block = sector / sectorsPerBlock, inBlock = sector % sectorsPerBlock;
    // Outside the map, seek returns false without touching allocated or filePosition; position has
    // already changed.
    if (map.empty() || block >= map.size()) return false;
    // Both 0 and 0xFFFFFFFF mark a block without data, and filePosition is left as it was.
    if (map[block] == 0 || map[block] == 0xFFFFFFFFULL) {
      allocated = false;
      return true;
    }
    allocated = true;
    // Map values count 512-byte sectors. A block at file MiB 3 holds 6144, and its sector 7 starts
    // at byte 6144 * 512 + 3584.
    filePosition = map[block] * 512 + inBlock * 512;
    return true;
  }
  bool fileRead(std::uint8_t* out, std::size_t n) {
    // A short read zero-fills the rest and advances filePosition only by what was read. The result
    // is false unless all n bytes came.
    const std::size_t got = file.ReadAt(filePosition, out, n);
    std::fill(out + got, out + n, 0);
    filePosition += got;
    return got == n;
  }
  bool read(std::uint8_t* out, std::uint64_t length) {
    bool result = true;
    // Whole sectors go first: each one comes from the file or, for a block without data, as zeros.
    for (std::uint64_t i = 0; i < length / 512; ++i) {
      if (allocated) {
        result = fileRead(out + i * 512, 512);
      } else {
        std::fill(out + i * 512, out + i * 512 + 512, 0);
        // A sector without data sets allocated back to true; the seek that follows decides it
        // again.
        allocated = true;
        result = true;
      }
      // After a failed file read there is no re-seek, so position does not advance and the next
      // sector continues from filePosition.
      if (result) result = seek(position + 512);
    }
    // A tail shorter than 512 bytes is read from filePosition whatever allocated says, and it does
    // not move position.
    if (length % 512) result = fileRead(out + length / 512 * 512, length % 512);
    // Only the last step's result is returned, so an earlier failure can be followed by true.
    return result;
  }
};

TEST(VhdxSeekRead, BatchedReadMatchesTheSectorBySectorReader) {
  test::TempFolder folder;
  VhdxSpec spec = MixedSpec();
  // Blocks 0, 3, 4 and 5 have data at file MiB 3, 5, 6 and 9. Blocks 1, 2, 6 and 7 have none,
  // block 2 through its zero state.
  spec.bat = {BatEntry(3), 0, BatEntry(0, 2), BatEntry(5, 2), BatEntry(6), BatEntry(9), 0, 0};
  spec.virtualSize = 8 * kMiB;
  const std::string path = WriteVhdx(folder, spec);
  PatchFile(path, 3 * kMiB, StampedSectors(1, 2048));
  PatchFile(path, 5 * kMiB, StampedSectors(3, 2048));
  PatchFile(path, 6 * kMiB, StampedSectors(4, 2048));
  // Block 5 (file MiB 9) lies half past the end of the file: short reads.
  PatchFile(path, 9 * kMiB, StampedSectors(5, 1000));
  const Opened o = OpenVhdx(path);
  ASSERT_TRUE(o.ok);
  auto& r = *o.reader;
  // The other unallocated marker, as other formats' readers fill the map.
  r.blockMap[6] = readWriteInterface::kUnallocatedBlock;
  ReadOnlyFile file;
  ASSERT_EQ(file.Open(path), 0);
  // ref holds r.blockMap by reference, so it also sees the kUnallocatedBlock just stored.
  ReferenceReader ref{r.blockMap, r.sectorsPerBlock, file};

  // The fixed seed replays the same 2000 steps on every run, so the traced step number pins down a
  // failure.
  std::mt19937_64 random(1234);
  // Eight map blocks make span 8 MiB.
  const std::int64_t span = static_cast<std::int64_t>(r.blockMap.size() * kMiB);
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    // About one step in ten changes volumeOffset, four seek and five read.
    const int op = static_cast<int>(random() % 10);
    if (op == 0) {
      // Between 0 and 2 MiB plus 0 to 3 sectors, set on both readers alike.
      const std::uint64_t v = (random() % 3) * kMiB + (random() % 4) * 512;
      r.volumeOffset = ref.volumeOffset = v;
    } else if (op < 5) {
      // Offsets run from -2048 to almost 2 MiB past the map, covering negative positions, the
      // map's end and beyond.
      const std::int64_t offset = static_cast<std::int64_t>(random() % (span + 2 * kMiB)) - 2048;
      EXPECT_EQ(r.seek(offset), ref.seek(offset));
    } else {
      // Between 0 and 2999 whole sectors; one read in four adds a tail of 0 to 511 bytes.
      std::uint64_t length = (random() % 3000) * 512;
      if (random() % 4 == 0) length += random() % 512;
      // The two fills differ, so a byte left unwritten by both readers shows up as a mismatch.
      std::vector<std::uint8_t> a(length, 0xAA), b(length, 0xBB);
      EXPECT_EQ(r.read(a.data(), length), ref.read(b.data(), length));
      EXPECT_TRUE(a == b);
    }
    // ASSERT stops at the first step where position or allocation state diverge.
    ASSERT_EQ(r.position, ref.position);
    ASSERT_EQ(r.blockAllocated, ref.allocated);
  }
}

}  // namespace
}  // namespace velmara
