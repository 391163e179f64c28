// VHDX log replay: header choice, the log's active sequence, replay into the
// in-memory overlay, and hostile logs. Images are hand-built here; the
// fixtures checked against qemu are in tests/image/.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/crc32c.h"
#include "common/endian.h"
#include "disk/file_read_seek_vhdx.h"
#include "disk/vhdx_format.h"
#include "disk/vhdx_image_file.h"
#include "disk/write_overlay.h"
#include "test_support.h"
#include "vhdx_builder.h"

namespace velmara {
namespace {

using test::BatEntry;
using test::BuildVhdx;
using test::StampedSectors;
using test::VhdxSpec;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kPage = 4096;
// The log starts at 5 MiB, above the builder's 3 MiB of tables and block 0 at 3..4 MiB. CleanImage
// grows the file to 6 MiB to hold it.
constexpr std::uint64_t kLogOffset = 5 * kMiB;
constexpr std::uint64_t kLogLength = kMiB;
// Where BuildVhdx puts its tables.
constexpr std::uint64_t kBatOffset = 1 * kMiB;
// This is the metadata region (2 MiB) plus 0x10000, where the builder stores block size (+0),
// flags (+4) and virtual size (+8). Changing byte 8 of this page therefore changes the disk size.
constexpr std::uint64_t kItemsPage = 2 * kMiB + 0x10000;  // file parameters, size, sector sizes

TEST(Crc32c, KnownValuesAndPieces) {
  // The standard CRC-32C check value for the nine ASCII digits.
  EXPECT_EQ(Crc32c("123456789", 9), 0xE3069283u);
  EXPECT_EQ(Crc32c("", 0), 0u);
  std::vector<std::uint8_t> zeros(32, 0), ones(32, 0xFF);
  EXPECT_EQ(Crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);
  EXPECT_EQ(Crc32c(ones.data(), ones.size()), 0x62A8AB43u);
  // Fed in uneven pieces, the state carries over.
  std::vector<std::uint8_t> text(1000);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // The state starts at all ones and is inverted at the end. That is how Crc32c must wrap
  // Crc32cUpdate for the two results to agree.
  std::uint32_t state = 0xFFFFFFFF;
  // The pieces grow as 1, 3, 7, 15, …, 255, 511. The last one starts at 502 and is clamped to 498
  // bytes by the min.
  for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 2 + 1)
    state = Crc32cUpdate(state, text.data() + at, std::min(step, text.size() - at));
  EXPECT_EQ(state ^ 0xFFFFFFFF, Crc32c(text.data(), text.size()));
}

std::vector<std::uint8_t> Filled(std::uint8_t value, std::size_t n = kPage) { return std::vector<std::uint8_t>(n, value); }

std::vector<std::uint8_t> Apply(const WriteOverlay& o, std::uint64_t offset, std::size_t length) {
  // The 0x77 prefill shows which bytes the overlay left alone.
  std::vector<std::uint8_t> bytes(length, 0x77);
  o.Apply(offset, bytes.data(), length);
  return bytes;
}

TEST(WriteOverlay, LaterWritesWinAndRangesSplit) {
  WriteOverlay o;
  EXPECT_TRUE(o.empty());
  ASSERT_TRUE(o.WritePage(0, Filled(1).data()));
  ASSERT_TRUE(o.WritePage(2 * kPage, Filled(2).data()));
  // Offset 100 is not page aligned.
  EXPECT_FALSE(o.WritePage(100, Filled(9).data())) << "unaligned";
  // 2^64 − 4096 is aligned, but the page end would be 2^64, which does not fit.
  EXPECT_FALSE(o.WritePage(UINT64_MAX - 4095, Filled(9).data())) << "past the largest offset";
  // Pages 1 through 4 become zeros, and the zero range replaces page 2 written earlier.
  ASSERT_TRUE(o.Zero(kPage, 4 * kPage));      // zeros 1..4, removes page 2
  ASSERT_TRUE(o.WritePage(3 * kPage, Filled(3).data()));  // splits the zeroed range
  EXPECT_FALSE(o.Zero(UINT64_MAX - 10, 100));
  // Only pages 0 and 3 hold data. The expected end is that of page 3, even though the zeroed range
  // reaches 5 pages.
  EXPECT_EQ(o.pageCount(), 2u);
  EXPECT_EQ(o.dataEnd(), 4 * kPage);

  const auto bytes = Apply(o, 0, 6 * kPage);
  const auto at = [&](std::uint64_t page) { return bytes[page * kPage + 17]; };
  EXPECT_EQ(at(0), 1);
  EXPECT_EQ(at(1), 0);
  EXPECT_EQ(at(2), 0);
  EXPECT_EQ(at(3), 3);
  EXPECT_EQ(at(4), 0);
  EXPECT_EQ(at(5), 0x77) << "untouched bytes stay as read";
  // A window that starts inside a page and ends inside another.
  const auto window = Apply(o, kPage - 3, kPage * 2 + 6);
  EXPECT_EQ(window[0], 1);
  EXPECT_EQ(window[3], 0);
  EXPECT_EQ(window[window.size() - 1], 3);
  // Zeroing part of a page cuts it; merging keeps the ranges disjoint.
  ASSERT_TRUE(o.Zero(100, 50));
  ASSERT_TRUE(o.Zero(5 * kPage, kPage));
  ASSERT_TRUE(o.Zero(4 * kPage, kPage));
  const auto after = Apply(o, 0, 7 * kPage);
  EXPECT_EQ(after[99], 1);
  EXPECT_EQ(after[100], 0);
  EXPECT_EQ(after[150], 1);
  EXPECT_EQ(after[5 * kPage + 9], 0);
  EXPECT_EQ(after[6 * kPage], 0x77);
}

// ---- hand-built logs

struct Descriptor {
  bool zero = false;
  std::uint64_t fileOffset = 0;
  std::uint64_t zeroLength = 0;
  std::vector<std::uint8_t> page;  // 4 KiB for data
};

std::vector<std::uint8_t> LogEntry(std::uint64_t seq, std::uint32_t tail, const vhdx::Guid& logGuid,
                                   const std::vector<Descriptor>& ds, std::uint64_t lastFileOffset = 0) {
  // The 64-byte entry header plus 32 bytes per descriptor, rounded up to whole 4 KiB sectors. Two
  // descriptors take 128 bytes, which is one sector.
  const std::uint64_t descSectors = (64 + 32 * ds.size() + kPage - 1) / kPage;
  std::size_t dataCount = 0;
  for (const auto& d : ds) dataCount += d.zero ? 0 : 1;
  // Each data descriptor adds one 4 KiB data sector. Zero descriptors carry no data.
  std::vector<std::uint8_t> e((descSectors + dataCount) * kPage, 0);
  std::memcpy(e.data(), "loge", 4);
  storeLe32(e.data(), 8, static_cast<std::uint32_t>(e.size()));
  storeLe32(e.data(), 12, tail);
  storeLe64(e.data(), 16, seq);
  storeLe32(e.data(), 24, static_cast<std::uint32_t>(ds.size()));
  std::memcpy(e.data() + 32, logGuid.data(), 16);
  storeLe64(e.data(), 56, lastFileOffset);
  std::size_t data = 0;
  for (std::size_t i = 0; i < ds.size(); ++i) {
    std::uint8_t* d = e.data() + 64 + 32 * i;
    storeLe64(d, 16, ds[i].fileOffset);
    // Every descriptor repeats the entry's sequence number. The hostile table changes it to check
    // that a mismatch is noticed.
    storeLe64(d, 24, seq);
    if (ds[i].zero) {
      std::memcpy(d, "zero", 4);
      storeLe64(d, 8, ds[i].zeroLength);
      continue;
    }
    std::memcpy(d, "desc", 4);
    // The page is split three ways: its last 4 bytes go into the descriptor at 4, its first 8
    // bytes at 8, and the middle 4084 bytes fill the data sector between its tag and sequence
    // words (8 + 4084 = 4092).
    std::memcpy(d + 4, ds[i].page.data() + 4092, 4);
    std::memcpy(d + 8, ds[i].page.data(), 8);
    std::uint8_t* s = e.data() + (descSectors + data++) * kPage;
    std::memcpy(s, "data", 4);
    // The data sector carries the high half of the sequence at 4 and the low half at 4092.
    storeLe32(s, 4, static_cast<std::uint32_t>(seq >> 32));
    std::memcpy(s + 8, ds[i].page.data() + 8, 4084);
    storeLe32(s, 4092, static_cast<std::uint32_t>(seq));
  }
  // The checksum field is still zero here, and the sum covers the whole entry including its data
  // sectors.
  storeLe32(e.data(), 4, Crc32c(e.data(), e.size()));
  return e;
}

void PutHeader(std::vector<std::uint8_t>& image, std::uint64_t at, std::uint64_t seq, const vhdx::Guid& logGuid,
               bool goodChecksum = true, std::uint16_t logVersion = 0, std::uint64_t logOffset = kLogOffset) {
  std::uint8_t* h = image.data() + at;
  // The header is cleared first so that the checksum below covers known bytes.
  std::memset(h, 0, 4096);
  std::memcpy(h, "head", 4);
  storeLe64(h, vhdx::kHeaderSequenceField, seq);
  for (int i = 0; i < 16; ++i) h[vhdx::kHeaderDataWriteGuid + i] = static_cast<std::uint8_t>(0x40 + i);
  std::memcpy(h + vhdx::kHeaderLogGuid, logGuid.data(), 16);
  storeLe16(h, vhdx::kHeaderLogVersionField, logVersion);
  storeLe16(h, vhdx::kHeaderVersionOffset, 1);
  storeLe32(h, vhdx::kHeaderLogLengthField, static_cast<std::uint32_t>(kLogLength));
  storeLe64(h, vhdx::kHeaderLogOffsetField, logOffset);
  // Flipping the low bit yields a checksum that is certain to be wrong.
  storeLe32(h, vhdx::kHeaderChecksumField, Crc32c(h, 4096) ^ (goodChecksum ? 0 : 1));
}

void PutInLog(std::vector<std::uint8_t>& image, std::uint64_t logAt, const std::vector<std::uint8_t>& entry) {
  // Bytes past the end of the log wrap to its start, as in a ring.
  for (std::uint64_t i = 0; i < entry.size(); ++i) image[kLogOffset + (logAt + i) % kLogLength] = entry[i];
}

constexpr vhdx::Guid kLogGuid = vhdx::MakeGuid(0x1234ABCD, 0x1111, 0x2222, 0x3333444455556666ULL);
// The two GUIDs differ only in their first field.
constexpr vhdx::Guid kOtherGuid = vhdx::MakeGuid(0x99999999, 0x1111, 0x2222, 0x3333444455556666ULL);

// A 4 MiB disk whose block 0 lies at 3 MiB, the log at 5 MiB.
std::vector<std::uint8_t> CleanImage() {
  VhdxSpec s;
  s.virtualSize = 4 * kMiB;
  // Block 0 lives at file MiB 3. The remaining entries are zero, so those blocks have no data.
  s.bat = {BatEntry(3), 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> image = BuildVhdx(s);
  image.resize(kLogOffset + kLogLength, 0);
  const auto block0 = StampedSectors(0xB0, 2048);
  std::copy(block0.begin(), block0.end(), image.begin() + 3 * kMiB);
  // Header 2 has the higher sequence and carries the log GUID, so by default it is the current
  // header and asks for a replay. The "clean" case clears that GUID.
  PutHeader(image, vhdx::kHeader1Offset, 1, vhdx::Guid{});
  PutHeader(image, vhdx::kHeader2Offset, 2, kLogGuid);
  return image;
}

// The log's two entries: (1) the BAT page giving block 1 a home at 4 MiB and
// the metadata page growing the disk to 8 MiB; (2) a page of block 1 and a
// zeroed page of block 0.
std::vector<std::vector<std::uint8_t>> TwoEntries(const std::vector<std::uint8_t>& image, std::uint32_t tail = 0,
                                                  std::uint64_t seq = 41, const vhdx::Guid& guid = kLogGuid) {
  std::vector<std::uint8_t> bat(image.begin() + kBatOffset, image.begin() + kBatOffset + kPage);
  // BAT entry 1, at byte 8 of the first BAT page, gives block 1 a home at file 4 MiB.
  storeLe64(bat.data(), 8, BatEntry(4));
  std::vector<std::uint8_t> items(image.begin() + kItemsPage, image.begin() + kItemsPage + kPage);
  storeLe64(items.data(), 8, 8 * kMiB);
  Descriptor d1{false, kBatOffset, 0, bat}, d2{false, kItemsPage, 0, items};
  // d3 writes page 2 of block 1, which is disk byte 1 MiB + 8 KiB. d4 zeroes page 1 of block 0 at
  // file 3 MiB + 4 KiB.
  Descriptor d3{false, 4 * kMiB + 2 * kPage, 0, Filled(0x5A)}, d4{true, 3 * kMiB + kPage, kPage, {}};
  // Both entries share the tail, which points at the first entry's log offset, and their sequence
  // numbers are consecutive.
  return {LogEntry(seq, tail, guid, {d1, d2}), LogEntry(seq + 1, tail, guid, {d3, d4})};
}

struct Case {
  const char* label;
  std::function<void(std::vector<std::uint8_t>&)> build;
  bool replayed;                   // the disk reads as with both entries applied
  std::vector<std::string> notices;
};

std::vector<std::uint8_t> Disk(FileReadSeekVHDX& r) {
  std::vector<std::uint8_t> bytes(r.virtualSize());
  EXPECT_EQ(r.readAt(0, bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

TEST(VhdxLog, ReplayTable) {
  // Entries one after the other from `start`, as a writer appends them.
  const auto put = [](std::vector<std::uint8_t>& image, std::uint64_t start,
                      const std::vector<std::vector<std::uint8_t>>& entries) {
    for (const auto& e : entries) {
      PutInLog(image, start, e);
      // Each entry starts where the previous one ended, modulo the ring length.
      start = (start + e.size()) % kLogLength;
    }
  };
  const Case cases[] = {
      {"clean: no log GUID", [](auto& image) { PutHeader(image, vhdx::kHeader2Offset, 2, vhdx::Guid{}); }, false, {}},
      {"two entries", [&](auto& image) { put(image, 0, TwoEntries(image)); }, true, {"log replayed: 2 entries"}},
      {"header 1 active (higher sequence)",
       [&](auto& image) {
         // Header 1 now has the higher sequence and the log GUID, while header 2 has none.
         PutHeader(image, vhdx::kHeader1Offset, 9, kLogGuid);
         PutHeader(image, vhdx::kHeader2Offset, 2, vhdx::Guid{});
         put(image, 0, TwoEntries(image));
       },
       true, {"log replayed: 2 entries"}},
      {"a valid header beats a newer one with a bad checksum",
       [&](auto& image) {
         // Header 1's higher sequence is ignored because its checksum fails. Header 2 from
         // CleanImage still asks for the replay.
         PutHeader(image, vhdx::kHeader1Offset, 9, vhdx::Guid{}, /*goodChecksum=*/false);
         put(image, 0, TwoEntries(image));
       },
       true, {"log replayed: 2 entries"}},
      {"wrapping around the end of the ring",
       [&](auto& image) {
         // The first entry is 12 KiB (one descriptor sector and two data sectors) and starts in
         // the last 4 KiB of the ring, so it wraps to the start.
         const std::uint32_t start = static_cast<std::uint32_t>(kLogLength - 4096);
         put(image, start, TwoEntries(image, start));
       },
       true, {"log replayed: 2 entries"}},
      {"torn third entry",
       [&](auto& image) {
         auto e = TwoEntries(image);
         auto torn = LogEntry(43, 0, kLogGuid, {Descriptor{false, 3 * kMiB, 0, Filled(0xEE)}});
         // Byte kPage + 100 lies in the first data sector, so the entry's checksum no longer
         // matches. It starts at 12288 + 8192 = 20480, the offset the notice names.
         torn[kPage + 100] ^= 1;
         e.push_back(torn);
         put(image, 0, e);
       },
       true, {"log replayed: 2 entries", "log entry 43 at log offset 20480 is damaged (a torn write) and was ignored"}},
      {"older sequence and an earlier log's entries beside it",
       [&](auto& image) {
         put(image, 0, TwoEntries(image));
         // Sequence 7 is older than the active entries. Sequence 99 is newer but carries another
         // log's GUID, so neither may be applied.
         PutInLog(image, 512 * 1024,
                  LogEntry(7, 512 * 1024, kLogGuid, {Descriptor{false, 3 * kMiB, 0, Filled(0xEE)}}));
         PutInLog(image, 600 * 1024,
                  LogEntry(99, 600 * 1024, kOtherGuid, {Descriptor{false, 3 * kMiB, 0, Filled(0xEE)}}));
       },
       true, {"log replayed: 2 entries"}},
      {"first entry damaged: the tail is out of reach",
       [&](auto& image) {
         auto e = TwoEntries(image);
         // Byte 200 lies in the descriptor area of entry 41. Entry 42's tail points back at that
         // entry, so no sequence is complete.
         e[0][200] ^= 1;
         put(image, 0, e);
       },
       false, {"the VHDX log holds no complete sequence of entries; nothing was replayed"}},
      {"both headers with bad checksums",
       [&](auto& image) {
         PutHeader(image, vhdx::kHeader1Offset, 1, kLogGuid, false);
         PutHeader(image, vhdx::kHeader2Offset, 2, kLogGuid, false);
         put(image, 0, TwoEntries(image));
       },
       false,
       {"the VHDX log was not replayed: neither VHDX header has a valid checksum; metadata and data may be stale"}},
      {"unknown log version",
       [&](auto& image) {
         PutHeader(image, vhdx::kHeader2Offset, 2, kLogGuid, true, 1);
         put(image, 0, TwoEntries(image));
       },
       false, {"the VHDX log was not replayed: its version 1 is unknown; metadata and data may be stale"}},
      {"log outside the file",
       [&](auto& image) { PutHeader(image, vhdx::kHeader2Offset, 2, kLogGuid, true, 0, 1ULL << 40); }, false,
       {"the VHDX log was not replayed: it lies outside the image file (1048576 bytes at file offset "
        "1099511627776); metadata and data may be stale"}},
      {"empty log", [](auto&) {}, false,
       {"the VHDX log holds no complete sequence of entries; nothing was replayed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempFolder folder;
    std::vector<std::uint8_t> image = CleanImage();
    c.build(image);
    const std::string path = folder.file("log.vhdx");
    test::WriteWholeFile(path, image);

    FileReadSeekVHDX reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.facts().notices, c.notices);
    // A replayed metadata page raises the size from 4 MiB to 8 MiB.
    EXPECT_EQ(reader.virtualSize(), c.replayed ? 8 * kMiB : 4 * kMiB) << "the metadata reads as replayed";
    const auto disk = Disk(reader);
    const auto sector0 = StampedSectors(0xB0, 2048);
    EXPECT_TRUE(std::equal(sector0.begin(), sector0.begin() + kPage, disk.begin())) << "block 0 from the file";
    // Disk byte kPage + 5 lies in page 1 of block 0, which d4 zeroes.
    EXPECT_EQ(disk[kPage + 5], c.replayed ? 0 : sector0[kPage + 5]) << "zero descriptor";
    // Disk byte 1 MiB + 8 KiB is page 2 of block 1, reachable only through the replayed BAT entry.
    EXPECT_EQ(disk[kMiB + 2 * kPage + 1], c.replayed ? 0x5A : 0) << "block 1 allocated by the replayed BAT";
    // The sector-stepping path agrees.
    std::vector<std::uint8_t> sectors(2 * 512);
    ASSERT_TRUE(reader.seek(static_cast<std::int64_t>(kMiB + 2 * kPage)));
    reader.read(sectors.data(), sectors.size());
    EXPECT_EQ(sectors[1], c.replayed ? 0x5A : 0);
    // Replay must go into memory only, leaving the file byte-for-byte as written.
    EXPECT_EQ(test::ReadWholeFile(path), std::vector<unsigned char>(image.begin(), image.end()))
        << "the image file is never written";
  }
}

// Entries that claim impossible sizes are skipped, never trusted.
TEST(VhdxLog, HostileEntriesAreSkipped) {
  const auto hostile = [](std::uint64_t field, std::uint64_t value, bool wide) {
    // One zero descriptor of 4 KiB at 3 MiB is the entry that each case corrupts.
    std::vector<std::uint8_t> e = LogEntry(5, 0, kLogGuid, {Descriptor{true, 3 * kMiB, kPage, {}}});
    if (wide) storeLe64(e.data(), field, value);
    else storeLe32(e.data(), field, static_cast<std::uint32_t>(value));
    // The checksum field is cleared before summing, matching how LogEntry computed it.
    storeLe32(e.data(), 4, 0);
    storeLe32(e.data(), 4, Crc32c(e.data(), e.size()));  // a right checksum over wrong values
    return e;
  };
  const struct {
    const char* label;
    std::vector<std::uint8_t> entry;
  } cases[] = {
      {"entry longer than the log", hostile(vhdx::kLogEntryLengthField, 2 * kLogLength, false)},
      {"entry length not whole sectors", hostile(vhdx::kLogEntryLengthField, 4000, false)},
      {"descriptor count beyond the entry", hostile(vhdx::kLogDescriptorCountField, 0xFFFFFFFF, false)},
      {"tail outside the log", hostile(vhdx::kLogTailField, kLogLength, false)},
      {"sequence 0", hostile(vhdx::kLogSequenceField, 0, true)},
      {"zero range wrapping around", hostile(64 + vhdx::kDescZeroLengthField, UINT64_MAX - 4095, true)},
      {"last file offset absurd", hostile(vhdx::kLogLastFileOffsetField, 1ULL << 62, true)},
      {"unaligned file offset", hostile(64 + vhdx::kDescFileOffsetField, 3 * kMiB + 1, true)},
      {"descriptor of another sequence", hostile(64 + vhdx::kDescSequenceField, 6, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempFolder folder;
    std::vector<std::uint8_t> image = CleanImage();
    PutInLog(image, 0, c.entry);
    const std::string path = folder.file("hostile.vhdx");
    test::WriteWholeFile(path, image);
    FileReadSeekVHDX reader;
    ASSERT_TRUE(reader.open(path));
    // Every case must be rejected with the same notice and leave the disk at its unreplayed size.
    EXPECT_EQ(reader.facts().notices,
              std::vector<std::string>{"the VHDX log holds no complete sequence of entries; nothing was replayed"});
    EXPECT_EQ(reader.virtualSize(), 4 * kMiB);
  }
}

// The image page reads its facts through the replayed log as well.
TEST(VhdxLog, HeaderFactsSeeTheReplayedMetadata) {
  test::TempFolder folder;
  std::vector<std::uint8_t> image = CleanImage();
  const auto e = TwoEntries(image);
  PutInLog(image, 0, e[0]);
  // The second entry follows the first directly, as a writer appends them.
  PutInLog(image, e[0].size(), e[1]);
  const std::string path = folder.file("facts.vhdx");
  test::WriteWholeFile(path, image);
  VhdxImageFile file;
  ASSERT_EQ(file.Open(path), 0);
  EXPECT_EQ(file.entriesReplayed(), 2u);
  // Header 2, with sequence 2, is the active one.
  EXPECT_EQ(file.header().index, 2);
  VhdxHeaderFacts facts;
  std::string error;
  ASSERT_TRUE(ReadVhdxHeaderFacts(file, facts, error)) << error;
  // The facts must read the virtual size from the replayed metadata page, not from the file.
  EXPECT_EQ(facts.virtualSize, 8 * kMiB);
}

}  // namespace
}  // namespace velmara
