// Hand-built VHD and VDI images: the mappings, the mended faults and a table
// of hostile headers.
#include <gtest/gtest.h>

#include <cstring>

#include "common/endian.h"
#include "disk/open_image.h"
#include "disk/vdi_format.h"
#include "disk/vdi_reader.h"
#include "disk/vhd_format.h"
#include "disk/vhd_reader.h"
#include "test_support.h"

namespace velmara {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kMiB = 1 << 20;

// Grows the image when the range runs past its end, so a test can write beyond the buffer it built
// and get zero padding before the fill.
void Fill(Bytes& image, std::uint64_t offset, std::size_t length, std::uint8_t value) {
  if (image.size() < offset + length) image.resize(offset + length);
  std::memset(image.data() + offset, value, length);
}

// Returns the one's complement of the plain byte sum over `size` bytes, skipping the 4-byte
// checksum field at `at`, so whatever that field holds now does not count. For example, two bytes
// {1, 2} with the field elsewhere sum to 3, giving 0xFFFFFFFC.
std::uint32_t VhdChecksum(const std::uint8_t* b, std::size_t size, std::size_t at) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i)
    if (i < at || i >= at + 4) sum += b[i];
  return ~sum;
}

// ---- VHD ----

struct VhdSpec {
  std::uint32_t diskType = vhd::kDiskTypeDynamic;
  std::uint64_t currentSize = 8 * kMiB;
  std::uint32_t blockSize = 2 * kMiB;
  // 1536 is the 512-byte footer copy plus the 1024-byte dynamic header, so by default the table
  // follows them directly.
  std::uint64_t tableOffset = 1536;
  // Four entries cover the default 8 MiB disk at 2 MiB per block.
  std::uint32_t maxEntries = 4;
  std::vector<std::uint32_t> bat = {vhd::kUnusedEntry, vhd::kUnusedEntry, vhd::kUnusedEntry, vhd::kUnusedEntry};
};

Bytes VhdFooter(const VhdSpec& s) {
  Bytes f(512, 0);
  std::memcpy(f.data(), "conectix", 8);
  storeBe32(f.data(), 8, 2);
  storeBe32(f.data(), vhd::kFileFormatVersion, 0x00010000);
  // Fixed disks get an all-ones data offset. Dynamic ones point to 512, where BuildDynamicVhd
  // writes the dynamic header right after the footer copy.
  storeBe64(f.data(), vhd::kDataOffset, s.diskType == vhd::kDiskTypeFixed ? ~0ULL : 512);
  std::memcpy(f.data() + vhd::kCreatorApp, "test", 4);
  storeBe64(f.data(), vhd::kOriginalSize, s.currentSize);
  storeBe64(f.data(), vhd::kCurrentSize, s.currentSize);
  storeBe32(f.data(), vhd::kDiskType, s.diskType);
  // The checksum is stored last so that it covers every field written above.
  storeBe32(f.data(), vhd::kChecksum, VhdChecksum(f.data(), 512, vhd::kChecksum));
  return f;
}

// Footer copy, dynamic header, table, then (by the caller) blocks; footer at the end.
Bytes BuildDynamicVhd(const VhdSpec& s, std::uint64_t dataBytes) {
  // The caller sizes `dataBytes` to hold the footer copy, the header, the table and any blocks.
  // The trailing footer is added separately by AppendFooter, so a test can leave it off to build a
  // cut-off image.
  Bytes image(dataBytes, 0);
  const Bytes footer = VhdFooter(s);
  std::memcpy(image.data(), footer.data(), 512);
  std::uint8_t* h = image.data() + 512;
  std::memcpy(h, "cxsparse", 8);
  storeBe64(h, 8, ~0ULL);
  storeBe64(h, vhd::kDynTableOffset, s.tableOffset);
  storeBe32(h, vhd::kDynHeaderVersion, 0x00010000);
  storeBe32(h, vhd::kDynMaxTableEntries, s.maxEntries);
  storeBe32(h, vhd::kDynBlockSize, s.blockSize);
  if (s.diskType == vhd::kDiskTypeDifferencing) {
    const char* parent = "base.vhd";
    // The parent name is stored as big-endian UTF-16: each ASCII character goes into the odd byte
    // and the even byte stays zero, so 'b' lands at kDynParentName + 1.
    for (std::size_t i = 0; parent[i] != 0; ++i) h[vhd::kDynParentName + 2 * i + 1] = static_cast<std::uint8_t>(parent[i]);
  }
  // The dynamic header carries its own checksum over its 1024 bytes.
  storeBe32(h, vhd::kDynChecksum, VhdChecksum(h, 1024, vhd::kDynChecksum));
  for (std::size_t i = 0; i < s.bat.size(); ++i)
    if (s.tableOffset + 4 * i + 4 <= image.size()) storeBe32(image.data(), s.tableOffset + 4 * i, s.bat[i]);
  return image;
}

void AppendFooter(Bytes& image, const VhdSpec& s) {
  const Bytes footer = VhdFooter(s);
  // With BuildDynamicVhd, the result carries identical footers at the start and the end of the
  // file.
  image.insert(image.end(), footer.begin(), footer.end());
}

// Collects what one open produced: the reader (null on failure), every message passed to the sink,
// and the error text.
struct Opened {
  std::unique_ptr<readWriteInterface> reader;
  std::vector<std::string> messages;
  std::string error;
};

// Writes the bytes to a temporary file and opens it by content, not by name. Messages emitted
// through the sink during opening are appended to `o.messages`.
Opened OpenBytes(const test::TempFolder& temp, const Bytes& image, const std::string& name = "image.bin") {
  const std::string path = temp.file(name);
  test::WriteWholeFile(path, image);
  Opened o;
  o.reader = OpenImageByContent(path, o.error, [&o](const std::string& text) { o.messages.push_back(text); });
  return o;
}

Bytes ReadDisk(readWriteInterface& reader, std::uint64_t offset, std::size_t length) {
  // The buffer is prefilled with 0xEE, so zeros in the result can only come from the reader. The
  // check also demands a full-length read.
  Bytes out(length, 0xEE);
  EXPECT_EQ(reader.readAt(offset, out.data(), length), length) << "at " << offset;
  return out;
}

bool AllEqual(const Bytes& b, std::uint8_t v) {
  return std::all_of(b.begin(), b.end(), [v](std::uint8_t x) { return x == v; });
}

// Returns an empty string when the key is absent, so a comparison against a non-empty expected
// value fails visibly.
std::string Detail(const ImageFacts& facts, const std::string& key) {
  for (const auto& [k, v] : facts.details)
    if (k == key) return v;
  return "";
}

TEST(VhdReader, DynamicBlocksMapThroughTheTableBehindTheirBitmaps) {
  test::TempFolder temp;
  // 127 GB disk: entry 1 maps sector 4096 to (entry 1) x 512 + 512.
  VhdSpec s;
  s.currentSize = 127ULL << 30;
  // 127 GiB / 2 MiB = 65024 entries. At 4 bytes each, the table spans 1536..261632, which stays
  // below block 1's bitmap at 512 KiB (524288).
  s.maxEntries = static_cast<std::uint32_t>(s.currentSize / s.blockSize);
  s.bat.assign(s.maxEntries, vhd::kUnusedEntry);
  s.bat[1] = 1024;  // bitmap at 512 KiB, data from 512 KiB + 512
  // The file is the bitmap sector at 512 KiB followed by one full 2 MiB block.
  Bytes image = BuildDynamicVhd(s, 1024 * 512 + 512 + 2 * kMiB);
  Fill(image, 1024 * 512, 512, 0xFF);  // the sector bitmap is not data
  // The first data sector differs from the rest, so a reader that started at the bitmap would show
  // 0xFF here instead of 0x11.
  Fill(image, 1024 * 512 + 512, 512, 0x11);
  Fill(image, 1024 * 512 + 1024, 2 * kMiB - 512, 0x22);
  AppendFooter(image, s);
  auto o = OpenBytes(temp, image);
  ASSERT_TRUE(o.reader) << o.error;
  EXPECT_EQ(o.reader->virtualSize(), 127ULL << 30);
  EXPECT_EQ(o.reader->blockCount, s.maxEntries);
  // Entry 0 is unused, so block 0 must map to the unallocated marker.
  EXPECT_EQ(o.reader->blockMap[0], readWriteInterface::kUnallocatedBlock);

  // Sector 4096 is byte 2 MiB, the first byte of block 1.
  ASSERT_TRUE(o.reader->seek(4096 * 512));
  EXPECT_TRUE(o.reader->blockAllocated);
  Bytes sector(1024);
  ASSERT_TRUE(o.reader->read(sector.data(), sector.size()));
  EXPECT_TRUE(AllEqual(Bytes(sector.begin(), sector.begin() + 512), 0x11));
  EXPECT_TRUE(AllEqual(Bytes(sector.begin() + 512, sector.end()), 0x22));
  // An unused entry reads as zeros, across the block boundary too.
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 0, 4096), 0));
  // 4 MiB − 512 is the last sector of block 1. The next 512 bytes belong to block 2, whose entry
  // is unused.
  const Bytes across = ReadDisk(*o.reader, 4 * kMiB - 512, 1024);
  EXPECT_TRUE(AllEqual(Bytes(across.begin(), across.begin() + 512), 0x22));
  EXPECT_TRUE(AllEqual(Bytes(across.begin() + 512, across.end()), 0));
  // The first range covers only block 0. The second straddles blocks 0 and 1, so one allocated
  // block is enough to make it allocated.
  EXPECT_FALSE(o.reader->rangeAllocated(0, 2 * kMiB));
  EXPECT_TRUE(o.reader->rangeAllocated(2 * kMiB - 512, 1024));
}

TEST(VhdReader, HonoursTheHeadersTableOffsetAndBlockSize) {
  test::TempFolder temp;
  VhdSpec s;
  s.currentSize = 2 * kMiB;
  s.blockSize = 512 * 1024;
  s.tableOffset = 8192;
  s.maxEntries = 4;
  // Entry value 32 counts 512-byte sectors, so block 1's bitmap sits at 16 KiB and its data begins
  // at 16384 + 512. The 16-byte table at 8192 stays clear of it.
  s.bat = {vhd::kUnusedEntry, 32, vhd::kUnusedEntry, vhd::kUnusedEntry};  // block 1 at 16 KiB
  Bytes image = BuildDynamicVhd(s, 16384 + 512 + 512 * 1024);
  Fill(image, 16384 + 512, 512 * 1024, 0x5A);
  AppendFooter(image, s);
  auto o = OpenBytes(temp, image);
  ASSERT_TRUE(o.reader) << o.error;
  EXPECT_EQ(o.reader->facts().blockSize, 512u * 1024);
  // Disk byte 512 KiB is the start of block 1 under the 512 KiB block size. Blocks 2 and 3 follow
  // as zeros.
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 512 * 1024, 512 * 1024), 0x5A));
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 1024 * 1024, 1024 * 1024), 0));
}

TEST(VhdReader, FixedDiskReadsFlatAndItsFirstSectorIsData) {
  test::TempFolder temp;
  VhdSpec s;
  s.diskType = vhd::kDiskTypeFixed;
  s.currentSize = kMiB;
  Bytes image(kMiB, 0);
  // The pattern changes per sector through i / 512, so a read shifted by whole sectors would not
  // match.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
  // A fixed image is the raw disk followed only by the footer.
  AppendFooter(image, s);
  auto o = OpenBytes(temp, image);
  ASSERT_TRUE(o.reader) << o.error;
  EXPECT_EQ(o.reader->facts().format, "VHD");
  EXPECT_EQ(Detail(o.reader->facts(), "disk type"), "fixed");
  EXPECT_EQ(o.reader->virtualSize(), kMiB);
  EXPECT_EQ(ReadDisk(*o.reader, 0, kMiB), Bytes(image.begin(), image.begin() + kMiB));
  // The footer is not part of the disk, even when the disk claims more than the file holds.
  s.currentSize = 2 * kMiB;
  Bytes longer(image.begin(), image.begin() + kMiB);
  AppendFooter(longer, s);
  auto cut = OpenBytes(temp, longer, "cut.vhd");
  ASSERT_TRUE(cut.reader) << cut.error;
  EXPECT_EQ(ReadDisk(*cut.reader, 0, kMiB), Bytes(image.begin(), image.begin() + kMiB));
  EXPECT_TRUE(AllEqual(ReadDisk(*cut.reader, kMiB, kMiB), 0));
  EXPECT_FALSE(cut.reader->facts().notices.empty());
  std::uint8_t byte;
  // The first image's disk ends at exactly 1 MiB, so both a read and a seek at that point fail.
  EXPECT_EQ(o.reader->readAt(kMiB, &byte, 1), 0u);
  EXPECT_FALSE(o.reader->seek(kMiB));
}

TEST(VhdReader, CutOffDynamicImageOpensThroughTheFooterCopy) {
  test::TempFolder temp;
  VhdSpec s;
  // Entry value 4 places the bitmap at byte 2048 (past the table at 1536..1552), with data from
  // 2560. No footer is appended, so the reader can only use the copy at offset 0.
  s.bat[0] = 4;
  Bytes image = BuildDynamicVhd(s, 2048 + 512 + 4096);
  Fill(image, 2048 + 512, 4096, 0x33);  // the block is cut short: its missing end reads as zeros
  auto o = OpenBytes(temp, image);
  ASSERT_TRUE(o.reader) << o.error;
  const auto facts = o.reader->facts();
  EXPECT_FALSE(facts.notices.empty());
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 0, 4096), 0x33));
  // Only 4 KiB of block 0 exists in the file. The rest of the block is expected to read as zeros.
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 4096, 8192), 0));
}

TEST(VhdReader, DifferencingDiskIsReportedWithItsParent) {
  test::TempFolder temp;
  VhdSpec s;
  s.diskType = vhd::kDiskTypeDifferencing;
  // 2048 bytes hold the footer copy, the header and the table, with no blocks.
  Bytes image = BuildDynamicVhd(s, 2048);
  AppendFooter(image, s);
  auto o = OpenBytes(temp, image);
  ASSERT_TRUE(o.reader) << o.error;
  const auto facts = o.reader->facts();
  EXPECT_TRUE(facts.differencing);
  EXPECT_EQ(Detail(facts, "parent"), "base.vhd");
  // The parent is reported as a notice in the facts. The open succeeds, so the sink receives
  // nothing.
  EXPECT_FALSE(facts.notices.empty());
  EXPECT_TRUE(o.messages.empty());
}

TEST(VhdReader, ReadOfTheLastSectorSucceeds) {
  test::TempFolder temp;
  VhdSpec s;
  // Block 3 covers disk bytes 6..8 MiB, with its data from file byte 2560.
  s.bat[3] = 4;
  Bytes image = BuildDynamicVhd(s, 2048 + 512 + 2 * kMiB);
  Fill(image, 2048 + 512 + 2 * kMiB - 512, 512, 0x77);
  AppendFooter(image, s);
  auto o = OpenBytes(temp, image);
  ASSERT_TRUE(o.reader) << o.error;
  Bytes sector(512);
  // 8 MiB − 512 is the last sector of the 8 MiB disk.
  ASSERT_TRUE(o.reader->seek(8 * kMiB - 512));
  EXPECT_TRUE(o.reader->read(sector.data(), 512));
  EXPECT_TRUE(AllEqual(sector, 0x77));
  // Past the end: a failed seek, then a failed read of zeros.
  EXPECT_FALSE(o.reader->seek(8 * kMiB));
  // After the failed seek, read is expected to fail and leave the buffer zeroed rather than
  // holding the earlier 0x77.
  EXPECT_FALSE(o.reader->read(sector.data(), 512));
  EXPECT_TRUE(AllEqual(sector, 0));
}

TEST(VhdReader, HostileHeadersGetClearMessages) {
  struct Row {
    const char* what;
    std::function<void(VhdSpec&)> spec;
    std::function<void(Bytes&)> damage;  // applied after the footer was appended
    const char* message;                 // "" = opens (bounded)
  };
  // Each row either corrupts the spec before building or damages the finished bytes. A non-empty
  // message means the open must fail with exactly that last message.
  const Row rows[] = {
      {"unknown disk type", [](VhdSpec& s) { s.diskType = 7; }, nullptr, "Unsupported VHD disk type 7"},
      {"dynamic header cookie", nullptr, [](Bytes& b) { b[512] = 'X'; }, "The VHD dynamic disk header is missing or damaged."},
      {"dynamic header beyond the file", nullptr,
       [](Bytes& b) {
         // Both footers point far away.
         for (std::size_t at : {std::size_t{0}, b.size() - 512}) {
           // Both footers get a far data offset with a recomputed checksum, so the footers stay
           // valid and only the header location is wrong.
           storeBe64(b.data(), at + vhd::kDataOffset, 1ULL << 60);
           storeBe32(b.data(), at + vhd::kChecksum, VhdChecksum(b.data() + at, 512, vhd::kChecksum));
         }
       },
       "The VHD dynamic disk header is missing or damaged."},
      {"block size 0", [](VhdSpec& s) { s.blockSize = 0; }, nullptr, "The VHD block size 0 is not usable."},
      {"block size 1000", [](VhdSpec& s) { s.blockSize = 1000; }, nullptr, "The VHD block size 1000 is not usable."},
      {"huge disk and table", [](VhdSpec& s) {
         // 2^62 bytes at 2 MiB per block would need 2^41 entries. The test only accepts a block
         // map bounded by the file size.
         s.currentSize = 1ULL << 62;
         s.maxEntries = 0xFFFFFFFF;
       }, nullptr, ""},
      {"table beyond the file", [](VhdSpec& s) { s.tableOffset = 1ULL << 40; }, nullptr, ""},
      {"blocks beyond the file", [](VhdSpec& s) { s.bat = {0xFFFFFFF0, 0x7FFFFFFF, 0x100000, vhd::kUnusedEntry}; }, nullptr, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh folder per row keeps the files of earlier rows out of the way.
    test::TempFolder temp;
    VhdSpec s;
    if (row.spec) row.spec(s);
    // A 4096-byte image leaves no room for blocks, so every allocated entry in these rows points
    // outside the file.
    Bytes image = BuildDynamicVhd(s, 4096);
    AppendFooter(image, s);
    // Damage is applied after the trailing footer exists, so the damage lambdas can rewrite both
    // footer copies.
    if (row.damage) row.damage(image);
    auto o = OpenBytes(temp, image);
    if (*row.message != 0) {
      EXPECT_FALSE(o.reader);
      ASSERT_FALSE(o.messages.empty());
      EXPECT_EQ(o.messages.back(), row.message);
      continue;
    }
    ASSERT_TRUE(o.reader) << o.error;
    // The map may not hold more entries than the file has 4-byte slots, whatever the header
    // claims.
    EXPECT_LE(o.reader->blockMap.size(), image.size() / 4);
    const std::uint64_t size = o.reader->virtualSize();
    // Reads at the start, middle and end must all return full-length zeros. This includes the row
    // whose entries point past the file.
    for (std::uint64_t at : {std::uint64_t{0}, size / 2, size - 4096}) EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, at, 4096), 0));
  }
}

// ---- VDI ----

struct VdiSpec {
  std::uint32_t type = vdi::kTypeNormal;
  std::uint64_t diskSize = 4 * kMiB;
  // Four 1 MiB blocks make the default 4 MiB disk.
  std::uint32_t blockSize = kMiB;
  std::uint32_t blockExtra = 0;
  // By default the map sits at 512 and block data starts at 1024.
  std::uint32_t blockMapOffset = 512;
  std::uint32_t dataOffset = 1024;
  std::uint32_t headerSize = 0x180;
  std::uint32_t version = 0x00010001;
  std::vector<std::uint32_t> map = {vdi::kBlockFree, vdi::kBlockFree, vdi::kBlockFree, vdi::kBlockFree};
  std::uint32_t allocated = 0;
  bool parent = false;
};

Bytes BuildVdi(const VdiSpec& s, std::uint64_t fileSize) {
  Bytes image(fileSize, 0);
  // The text banner fills the first 24 bytes. The binary fields follow at their vdi:: offsets.
  std::memcpy(image.data(), "<<< test Disk Image >>>\n", 24);
  std::uint8_t* h = image.data();
  storeLe32(h, vdi::kSignature, vdi::kSignatureValue);
  storeLe32(h, vdi::kVersion, s.version);
  storeLe32(h, vdi::kHeaderSize, s.headerSize);
  storeLe32(h, vdi::kImageType, s.type);
  storeLe32(h, vdi::kBlockMapOffset, s.blockMapOffset);
  storeLe32(h, vdi::kDataOffset, s.dataOffset);
  storeLe64(h, vdi::kDiskSize, s.diskSize);
  storeLe32(h, vdi::kBlockSize, s.blockSize);
  storeLe32(h, vdi::kBlockExtra, s.blockExtra);
  // The block count comes from the map's length, not from the disk size, which lets a row pair a
  // huge disk size with a short map.
  storeLe32(h, vdi::kBlockCount, static_cast<std::uint32_t>(s.map.size()));
  storeLe32(h, vdi::kBlocksAllocated, s.allocated);
  h[vdi::kUuidCreate] = 1;
  // A non-zero linkage UUID is what marks the image as a child in these tests.
  if (s.parent) h[vdi::kUuidLinkage] = 0x42;
  for (std::size_t i = 0; i < s.map.size(); ++i)
    if (s.blockMapOffset + 4 * i + 4 <= image.size()) storeLe32(image.data(), s.blockMapOffset + 4 * i, s.map[i]);
  return image;
}

TEST(VdiReader, BlocksMapThroughTheBlockMapKeepingTheByteOffset) {
  test::TempFolder temp;
  VdiSpec s;
  s.dataOffset = 2 * kMiB;
  // Entries are block indices into the data area: file offset = dataOffset + index × 1 MiB. Disk
  // block 1 (entry 3) therefore sits at 5 MiB and disk block 3 (entry 0) at 2 MiB.
  s.map = {vdi::kBlockFree, 3, vdi::kBlockZero, 0};
  s.allocated = 4;
  Bytes image = BuildVdi(s, 2 * kMiB + 4 * kMiB);
  // The pattern has period 251, so it never lines up with 1 MiB boundaries. A read that lost the
  // in-block offset would show the wrong value.
  for (std::size_t i = 0; i < kMiB; ++i) image[2 * kMiB + 3 * kMiB + i] = static_cast<std::uint8_t>(i % 251);
  Fill(image, 2 * kMiB, kMiB, 0x44);  // block 3's data (entry 0), also what a zero block must not show
  auto o = OpenBytes(temp, image);
  ASSERT_TRUE(o.reader) << o.error;
  EXPECT_EQ(o.reader->facts().format, "VDI");
  // Disk byte 1 MiB + 100 lies in block 1 (entry 3): file byte 3 MiB + 2 MiB + 100.
  ASSERT_TRUE(o.reader->seek(kMiB + 100));
  std::uint8_t buffer[512];
  ASSERT_TRUE(o.reader->read(buffer, sizeof buffer));
  // Disk byte 1 MiB + 100 + i maps to file byte 5 MiB + 100 + i, which holds (100 + i) % 251.
  for (std::size_t i = 0; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], (100 + i) % 251) << i;
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 0, kMiB), 0));          // not allocated
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 2 * kMiB, kMiB), 0));   // zero block
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 3 * kMiB, kMiB), 0x44));
  // A zero block is reported as not allocated, even though it reads as zeros.
  EXPECT_FALSE(o.reader->rangeAllocated(2 * kMiB, kMiB));
  EXPECT_TRUE(o.reader->rangeAllocated(3 * kMiB, kMiB));
}

TEST(VdiReader, EmptyDiskOpensAndSnapshotIsReported) {
  test::TempFolder temp;
  VdiSpec empty;  // nothing allocated yet
  // The 1024-byte file holds the header and the map, with no data area.
  auto o = OpenBytes(temp, BuildVdi(empty, 1024), "empty.vdi");
  ASSERT_TRUE(o.reader) << o.error;
  EXPECT_EQ(o.reader->virtualSize(), 4 * kMiB);
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 0, 4 * kMiB), 0));
  EXPECT_FALSE(o.reader->facts().differencing);
  EXPECT_TRUE(o.messages.empty());

  VdiSpec child;
  child.parent = true;
  auto c = OpenBytes(temp, BuildVdi(child, 1024), "child.vdi");
  ASSERT_TRUE(c.reader) << c.error;
  EXPECT_TRUE(c.reader->facts().differencing);
  // Only non-emptiness is checked, since the linkage UUID is an arbitrary byte.
  EXPECT_FALSE(Detail(c.reader->facts(), "parent UUID").empty());
  EXPECT_FALSE(c.reader->facts().notices.empty());
  EXPECT_TRUE(c.messages.empty());
}

TEST(VdiReader, HostileHeadersGetClearMessages) {
  struct Row {
    const char* what;
    std::function<void(VdiSpec&)> spec;
    const char* message;  // "" = opens (bounded)
  };
  const Row rows[] = {
      {"extra data per block", [](VdiSpec& s) { s.blockExtra = 512; },
       "VDI images with extra data in front of each block are not supported."},
      {"version 0", [](VdiSpec& s) { s.version = 0x00000001; }, "Unsupported VDI header version 0.1."},
      {"header too short", [](VdiSpec& s) { s.headerSize = 100; }, "The VDI header is too short."},
      {"disk size 0", [](VdiSpec& s) { s.diskSize = 0; }, "The VDI header gives a disk size of 0."},
      {"block size 0", [](VdiSpec& s) { s.blockSize = 0; }, "The VDI block size 0 is not usable."},
      {"block size 1000", [](VdiSpec& s) { s.blockSize = 1000; }, "The VDI block size 1000 is not usable."},
      {"huge block count", [](VdiSpec& s) {
         // The count field says 8 while 2^62 / 1 MiB would need 2^42 blocks.
         s.diskSize = 1ULL << 62;
         s.map.assign(8, 0);
       }, ""},
      {"map beyond the file", [](VdiSpec& s) { s.blockMapOffset = 0xFFFFFF00; }, ""},
      {"blocks beyond the file", [](VdiSpec& s) { s.map = {0xFFFFFFF0, 0x7FFFFFFF, 1000, vdi::kBlockFree}; }, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempFolder temp;
    VdiSpec s;
    // Every VDI row has a spec, so it is called unconditionally.
    row.spec(s);
    auto o = OpenBytes(temp, BuildVdi(s, 4096));
    if (*row.message != 0) {
      EXPECT_FALSE(o.reader);
      ASSERT_FALSE(o.messages.empty());
      EXPECT_EQ(o.messages.back(), row.message);
      continue;
    }
    ASSERT_TRUE(o.reader) << o.error;
    // A 4096-byte file can hold at most 1024 map entries.
    EXPECT_LE(o.reader->blockMap.size(), 4096u / 4);
    const std::uint64_t size = o.reader->virtualSize();
    // Only full-length reads are required here (ReadDisk checks the length). The contents are not
    // checked.
    for (std::uint64_t at : {std::uint64_t{0}, size / 2, size - 4096}) ReadDisk(*o.reader, at, 4096);
  }
}

TEST(VdiReader, ShortOrForeignFilesAreNotVdi) {
  test::TempFolder temp;
  FileReadSeekVdi reader;
  std::vector<std::string> messages;
  reader.messageSink = [&](const std::string& t) { messages.push_back(t); };
  const std::string path = temp.file("short.vdi");
  // 100 bytes are too few for a header.
  test::WriteWholeFile(path, Bytes(100, 0));
  EXPECT_FALSE(reader.open(path));
  EXPECT_FALSE(reader.open(temp.file("missing.vdi")));
  // The sink receives both failures in order: the short file, then the missing one.
  EXPECT_EQ(messages, (std::vector<std::string>{"Not a vdi file", "Invalid handle ..."}));
}

}  // namespace
}  // namespace velmara
