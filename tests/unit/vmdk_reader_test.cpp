// Hand-built VMDK sparse extents and text descriptors: grain mapping, the
// mended faults, extent resolution inside the descriptor's folder and a table
// of hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "common/endian.h"
#include "disk/open_image.h"
#include "disk/vmdk_descriptor.h"
#include "disk/vmdk_format.h"
#include "test_support.h"

namespace velmara {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kSector = 512;

struct SparseSpec {
  std::uint32_t version = 1;
  // Flag 1 plus the redundant-grain-table flag. The directory-choice test drops the latter to make
  // the redundant copy unusable.
  std::uint32_t flags = 1 | vmdk::kFlagRedundantGrainTable;
  // Counted in sectors, like grainSize.
  std::uint64_t capacity = 131072;  // 64 MiB
  // 128 sectors make a 64 KiB grain. With 512 entries, each table covers 65536 sectors, so the
  // default capacity needs two directory entries.
  std::uint64_t grainSize = 128;
  std::uint32_t gtEntries = 512;
  std::uint16_t compression = 0;
  // Copied into sectors 1 to 20 of the image. The createType and geometry keys feed the facts
  // checked by the grain test.
  std::string descriptor =
      "# Disk DescriptorFile\nversion=1\nCID=11111111\nparentCID=ffffffff\ncreateType=\"monolithicSparse\"\n"
      "# Extent description\nRW 131072 SPARSE \"x.vmdk\"\n# The Disk Data Base\n#DDB\n"
      "ddb.geometry.cylinders = \"130\"\nddb.geometry.heads = \"16\"\nddb.geometry.sectors = \"63\"\n";
};

// Header, descriptor (sectors 1-20), redundant and primary grain directories,
// then grain tables and grains appended as they are assigned.
class SparseBuilder {
 public:
  // Lays out the header, the descriptor and both directories. Tables and grains are appended later
  // by SetEntry and AddGrain, so their sector numbers depend on the order of those calls.
  explicit SparseBuilder(const SparseSpec& spec) : spec_(spec) {
    const std::uint64_t coverage = std::uint64_t{spec.gtEntries} * spec.grainSize;
    // Rounds up, so 131072 / 65536 gives 2. A coverage of 0, from grainSize or gtEntries 0, gives
    // no entries instead of dividing by zero.
    gdEntries_ = coverage == 0 ? 0 : (spec.capacity + coverage - 1) / coverage;
    // Hostile capacities get a token directory: the reader refuses them before reading it.
    const std::uint64_t gdSectors = std::clamp<std::uint64_t>((gdEntries_ * 4 + kSector - 1) / kSector, 1, 64);
    rgd_ = 21;
    gd_ = rgd_ + gdSectors;
    // The image first ends right after the primary directory, which is 23 sectors for the
    // defaults.
    image_.assign((gd_ + gdSectors) * kSector, 0);
    std::uint8_t* h = image_.data();
    // storeLe* takes the buffer, a byte offset and the value; the vmdk:: constants give the header
    // field offsets.
    storeLe32(h, vmdk::kMagic, vmdk::kSparseMagic);
    storeLe32(h, vmdk::kVersion, spec.version);
    storeLe32(h, vmdk::kFlags, spec.flags);
    storeLe64(h, vmdk::kCapacity, spec.capacity);
    storeLe64(h, vmdk::kGrainSize, spec.grainSize);
    // Descriptor offset and size are in sectors: it starts at sector 1 and spans 20 sectors.
    storeLe64(h, vmdk::kDescriptorOffset, 1);
    storeLe64(h, vmdk::kDescriptorSize, 20);
    storeLe32(h, vmdk::kGtEntriesPerGt, spec.gtEntries);
    storeLe64(h, vmdk::kRgdOffset, rgd_);
    storeLe64(h, vmdk::kGdOffset, gd_);
    storeLe16(h, vmdk::kCompressAlgorithm, spec.compression);
    // A descriptor longer than 20 sectors is cut to fit.
    std::memcpy(image_.data() + kSector, spec.descriptor.data(), std::min<std::size_t>(spec.descriptor.size(), 20 * kSector));
  }

  // A grain whose every sector is filled with its own index within the grain + `tag`.
  std::uint32_t AddGrain(std::uint8_t tag) {
    // The grain starts at the current end of the image and is returned as a 32-bit sector number,
    // ready for a table entry.
    const auto sector = static_cast<std::uint32_t>(image_.size() / kSector);
    // The fill byte wraps at 256, so sector 112 of a grain tagged 0x10 holds 0x80.
    for (std::uint64_t s = 0; s < spec_.grainSize; ++s) image_.insert(image_.end(), kSector, static_cast<std::uint8_t>(s + tag));
    return sector;
  }

  void SetEntry(std::uint64_t gdIndex, std::uint64_t gtIndex, std::uint32_t value) {
    // Table sector per directory index. The value 0 means no table yet, which no real table can
    // have since sector 0 holds the header.
    auto& table = tables_[gdIndex];
    if (table == 0) {
      table = static_cast<std::uint32_t>(image_.size() / kSector);
      // One table of gtEntries 4-byte entries, rounded up to whole sectors: 512 entries make 2048
      // bytes, or 4 sectors.
      image_.resize(image_.size() + (spec_.gtEntries * 4 + kSector - 1) / kSector * kSector, 0);
      // Both directory copies point at the new table, so primary and redundant agree unless a test
      // rewrites one of them.
      storeLe32(image_.data(), gd_ * kSector + gdIndex * 4, table);
      storeLe32(image_.data(), rgd_ * kSector + gdIndex * 4, table);
    }
    // An entry holds a grain's sector number or any raw value a test wants the reader to meet.
    storeLe32(image_.data(), table * kSector + gtIndex * 4, value);
  }

  Bytes& image() { return image_; }
  std::uint64_t gd() const { return gd_; }
  std::uint64_t rgd() const { return rgd_; }

 private:
  SparseSpec spec_;
  Bytes image_;
  std::uint64_t gdEntries_ = 0, gd_ = 0, rgd_ = 0;
  std::map<std::uint64_t, std::uint32_t> tables_;
};

struct Opened {
  std::unique_ptr<readWriteInterface> reader;
  std::vector<std::string> messages;
  std::string error;
};

Opened OpenPath(const std::string& path) {
  Opened o;
  // Messages reported during open are collected in order; error is printed when a test expects a
  // reader and gets none.
  o.reader = OpenImageByContent(path, o.error, [&o](const std::string& text) { o.messages.push_back(text); });
  return o;
}

Opened OpenBytes(const test::TempFolder& temp, const Bytes& image, const std::string& name = "disk.vmdk") {
  test::WriteWholeFile(temp.file(name), image);
  return OpenPath(temp.file(name));
}

Bytes ReadDisk(readWriteInterface& reader, std::uint64_t offset, std::size_t length) {
  // Filled with 0xEE; each call also requires readAt to deliver the full length.
  Bytes out(length, 0xEE);
  EXPECT_EQ(reader.readAt(offset, out.data(), length), length) << "at " << offset;
  return out;
}

bool AllEqual(const Bytes& b, std::uint8_t v) {
  return std::all_of(b.begin(), b.end(), [v](std::uint8_t x) { return x == v; });
}

// Returns the first value stored for key in facts.details, or an empty string when the key is
// absent.
std::string Detail(const ImageFacts& facts, const std::string& key) {
  for (const auto& [k, v] : facts.details)
    if (k == key) return v;
  return "";
}

void WriteText(const std::string& path, const std::string& text) { test::WriteWholeFile(path, Bytes(text.begin(), text.end())); }

// Wraps the given extent lines in a monolithicFlat descriptor whose parentCID is ffffffff unless
// another is passed.
std::string Descriptor(const std::string& extents, const std::string& parentCid = "ffffffff") {
  return "# Disk DescriptorFile\nversion=1\nCID=22222222\nparentCID=" + parentCid +
         "\ncreateType=\"monolithicFlat\"\n\n# Extent description\n" + extents + "\n# The Disk Data Base\n#DDB\n";
}

TEST(VmdkReader, GrainsMapThroughDirectoryAndTable) {
  test::TempFolder temp;
  SparseBuilder b{SparseSpec{}};
  // Sector 70000: directory entry 1, table entry 34, 112 sectors into the grain.
  b.SetEntry(1, 34, b.AddGrain(0x10));
  // kFirstDataSector - 1 lies just below the data area, so grain 0 must read as zeros even with
  // this non-zero entry.
  b.SetEntry(0, 0, vmdk::kFirstDataSector - 1);  // reads as zeros
  b.SetEntry(0, 2, b.AddGrain(0x80));
  auto o = OpenBytes(temp, b.image());
  ASSERT_TRUE(o.reader) << o.error;
  const ImageFacts facts = o.reader->facts();
  EXPECT_EQ(facts.format, "VMDK");
  EXPECT_EQ(facts.virtualSize, 131072 * kSector);
  // blockSize reports the grain in bytes: 128 * 512 = 65536.
  EXPECT_EQ(facts.blockSize, 128 * kSector);
  EXPECT_EQ(Detail(facts, "create type"), "monolithicSparse");
  EXPECT_EQ(Detail(facts, "geometry (C/H/S)"), "130/16/63");

  // A sparse extent aligns a seek to the start of its sector, unlike the flat extent tested
  // further down.
  ASSERT_TRUE(o.reader->seek(70000 * kSector + 100));  // inside the sector: positions at its start
  EXPECT_TRUE(o.reader->blockAllocated);
  Bytes sector(kSector);
  ASSERT_TRUE(o.reader->read(sector.data(), kSector));
  // Sector 112 of the grain tagged 0x10 holds 0x10 + 112 = 0x80.
  EXPECT_TRUE(AllEqual(sector, 0x10 + 112));
  // Entries 0 and 1 read as zeros; a whole missing table too.
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 0, 2 * 128 * kSector), 0));
  ASSERT_TRUE(o.reader->seek(0));
  // seek(0) lands in grain 0, whose entry points below the data area, so the block counts as not
  // allocated.
  EXPECT_FALSE(o.reader->blockAllocated);
  // Grain 2 starts at disk sector 256, and its sector 0 holds the tag 0x80.
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 2 * 128 * kSector, kSector), 0x80));
  EXPECT_FALSE(o.reader->rangeAllocated(0, 2 * 128 * kSector));
  // Sector 100000 falls in table 1 at entry 269 (34464 / 128), which was never set, so its 64
  // sectors read as zeros.
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 100000 * kSector, 64 * kSector), 0));
}

TEST(VmdkReader, PrimaryDirectoryUnlessOnlyTheFlaggedRedundantOneIsUsable) {
  const struct {
    const char* what;
    bool redundantFlag;
    bool breakPrimary;
    bool opens;
    std::uint8_t expected;
  } rows[] = {
      {"primary wins over a different redundant copy", true, false, true, 0x20},
      {"unflagged redundant copy is ignored", false, false, true, 0x20},
      {"flagged copy stands in for a broken primary", true, true, true, 0x60},
      {"no usable directory", false, true, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempFolder temp;
    SparseSpec spec;
    // Without the flag, the redundant directory cannot stand in for the primary one.
    spec.flags = row.redundantFlag ? (1 | vmdk::kFlagRedundantGrainTable) : 1;
    SparseBuilder b{spec};
    b.SetEntry(0, 0, b.AddGrain(0x20));
    // The redundant directory points at another table whose grain differs.
    const std::uint32_t other = static_cast<std::uint32_t>(b.image().size() / kSector);
    b.image().resize(b.image().size() + 4 * kSector, 0);
    const std::uint32_t grain = b.AddGrain(0x60);
    storeLe32(b.image().data(), other * kSector, grain);
    // Redundant entry 0 now differs from the primary one, so the first byte shows which directory
    // was used: 0x20 for the primary, 0x60 for the redundant.
    storeLe32(b.image().data(), b.rgd() * kSector, other);
    // 2^40 sectors lies far past the end of the small image.
    if (row.breakPrimary) storeLe64(b.image().data(), vmdk::kGdOffset, 1ULL << 40);
    auto o = OpenBytes(temp, b.image());
    if (!row.opens) {
      EXPECT_FALSE(o.reader);
      EXPECT_EQ(o.messages.back(), "The VMDK grain directory lies outside the file.");
      continue;
    }
    ASSERT_TRUE(o.reader) << o.error;
    EXPECT_EQ(ReadDisk(*o.reader, 0, kSector)[0], row.expected);
  }
}

TEST(VmdkReader, HostileSparseHeadersGetClearMessages) {
  struct Row {
    const char* what;
    std::function<void(SparseSpec&)> spec;
    std::function<void(Bytes&)> damage;
    const char* message;  // "" = opens (bounded)
  };
  // Worked numbers: a capacity of 2^60 sectors is 2^69 bytes, and 2^50 sectors over 65536-sector
  // tables needs 2^34 directory entries. Writing at 22 * kSector hits the primary directory, since
  // gd_ is 22 for the defaults.
  const Row rows[] = {
      {"1024 grain-table entries", [](SparseSpec& s) { s.gtEntries = 1024; }, nullptr,
       "The VMDK grain tables have 1024 entries; tables of 1 to 512 entries are supported."},
      {"no grain-table entries", [](SparseSpec& s) { s.gtEntries = 0; }, nullptr,
       "The VMDK grain tables have 0 entries; tables of 1 to 512 entries are supported."},
      {"grain size 0", [](SparseSpec& s) { s.grainSize = 0; }, nullptr, "The VMDK grain size of 0 sectors is not usable."},
      {"grain size 2^40", [](SparseSpec& s) { s.grainSize = 1ULL << 40; }, nullptr,
       "The VMDK grain size of 1099511627776 sectors is not usable."},
      {"capacity past 64-bit bytes", [](SparseSpec& s) { s.capacity = 1ULL << 60; }, nullptr,
       "The VMDK capacity is out of range."},
      {"directory too large", [](SparseSpec& s) { s.capacity = 1ULL << 50; }, nullptr,
       "The VMDK capacity needs a grain directory larger than supported."},
      {"version 4", [](SparseSpec& s) { s.version = 4; }, nullptr, "The VMDK sparse extent version 4 is not supported."},
      {"compression 2", [](SparseSpec& s) { s.compression = 2; }, nullptr,
       "The VMDK compression method 2 is not supported."},
      {"directory at the end without footer", nullptr,
       [](Bytes& b) { storeLe64(b.data(), vmdk::kGdOffset, vmdk::kGdAtEnd); },
       "The footer of the stream-optimised VMDK is missing or damaged."},
      {"tables and grains beyond the file", nullptr,
       [](Bytes& b) {
         // Directory entry 0 far away, entry 1's table sends grains past the end.
         storeLe32(b.data(), 22 * kSector, 0x7FFFFFFF);
       },
       ""},
      {"descriptor far away", nullptr, [](Bytes& b) { storeLe64(b.data(), vmdk::kDescriptorOffset, 1ULL << 55); }, ""},
      {"descriptor without createType", [](SparseSpec& s) { s.descriptor = "version=1\n"; }, nullptr, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempFolder temp;
    SparseSpec spec;
    if (row.spec) row.spec(spec);
    SparseBuilder b{spec};
    // Only rows with the default table geometry and capacity give directory entry 1 a table whose
    // entry 0 points at sector 0x7FFFFFF0, far past the image end. Opening rows must read that
    // grain as zeros.
    if (spec.gtEntries > 0 && spec.gtEntries <= 512 && spec.grainSize > 0 && spec.grainSize < 1024 &&
        spec.capacity <= 131072)
      b.SetEntry(1, 0, 0x7FFFFFF0);
    if (row.damage) row.damage(b.image());
    auto o = OpenBytes(temp, b.image());
    // A non-empty message means the row must be refused with exactly that text as the last
    // message.
    if (*row.message != 0) {
      EXPECT_FALSE(o.reader);
      ASSERT_FALSE(o.messages.empty());
      EXPECT_EQ(o.messages.back(), row.message);
      continue;
    }
    ASSERT_TRUE(o.reader) << o.error;
    const std::uint64_t size = o.reader->virtualSize();
    // The start, the middle and the last 4096 bytes must all read as zeros, even where tables or
    // grains point past the file.
    for (std::uint64_t at : {std::uint64_t{0}, size / 2, size - 4096}) EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, at, 4096), 0));
  }
}

TEST(VmdkReader, ChildDiskIsReportedAsDifferencing) {
  test::TempFolder temp;
  SparseSpec spec;
  // parentCID differs from ffffffff and a parent hint is given. The disk must be reported as
  // differencing, with a notice in facts rather than a message.
  spec.descriptor = "version=1\nCID=33333333\nparentCID=11111111\ncreateType=\"monolithicSparse\"\n"
                    "parentFileNameHint=\"base.vmdk\"\nRW 131072 SPARSE \"child.vmdk\"\n";
  SparseBuilder b{spec};
  auto o = OpenBytes(temp, b.image(), "child.vmdk");
  ASSERT_TRUE(o.reader) << o.error;
  EXPECT_TRUE(o.reader->facts().differencing);
  EXPECT_EQ(Detail(o.reader->facts(), "parent file"), "base.vmdk");
  EXPECT_FALSE(o.reader->facts().notices.empty());
  EXPECT_TRUE(o.messages.empty());
}

TEST(VmdkReader, DescriptorExtentsFollowEachOtherWithTheirOffsets) {
  test::TempFolder temp;
  Bytes one(2000 * kSector), two(3000 * kSector);
  // Each sector of one.bin holds its own index mod 256, and each sector of two.bin holds 0x80 plus
  // its index mod 64, so any offset error changes the bytes.
  for (std::size_t i = 0; i < one.size(); ++i) one[i] = static_cast<std::uint8_t>(i / kSector);
  for (std::size_t i = 0; i < two.size(); ++i) two[i] = static_cast<std::uint8_t>(0x80 + i / kSector % 64);
  test::WriteWholeFile(temp.file("one.bin"), one);
  std::filesystem::create_directories(temp.file("sub dir"));
  // A folder name with a space, which the descriptor below names with a backslash separator.
  test::WriteWholeFile(temp.file("sub dir/two.bin"), two);
  // 1000 sectors of one.bin from its sector 500, 16 zero sectors, 2000 of two.bin from its start.
  WriteText(temp.file("disk.vmdk"), Descriptor("RW 1000 FLAT \"one.bin\" 500\nRW 16 ZERO\n"
                                               "RDONLY 2000 FLAT \"sub dir\\two.bin\" 0"));
  auto o = OpenPath(temp.file("disk.vmdk"));
  ASSERT_TRUE(o.reader) << o.error;
  // 1000 + 16 + 2000 = 3016 sectors, in extent order.
  EXPECT_EQ(o.reader->virtualSize(), 3016 * kSector);
  EXPECT_EQ(Detail(o.reader->facts(), "extents"), "3");
  const Bytes disk = ReadDisk(*o.reader, 0, 3016 * kSector);
  // The first 1000 sectors are one.bin from its sector 500; the last field of a FLAT line is its
  // start offset in sectors.
  EXPECT_TRUE(std::equal(disk.begin(), disk.begin() + 1000 * kSector, one.begin() + 500 * kSector));
  EXPECT_TRUE(AllEqual(Bytes(disk.begin() + 1000 * kSector, disk.begin() + 1016 * kSector), 0));
  EXPECT_TRUE(std::equal(disk.begin() + 1016 * kSector, disk.end(), two.begin()));
  // A flat extent positions inside a sector, as a flat file does.
  ASSERT_TRUE(o.reader->seek(1016 * kSector + 3));
  std::uint8_t byte[512];
  ASSERT_TRUE(o.reader->read(byte, 512));
  // Byte 3 of two.bin, not byte 0 as sector alignment would give.
  EXPECT_EQ(byte[0], two[3]);
}

TEST(VmdkReader, SixtyFourBitExtentSizes) {
  test::TempFolder temp;
  // 4294967296 is 2^32 sectors, beyond 32 bits, so the total must be (2^32 + 8) * 512 bytes.
  WriteText(temp.file("big.vmdk"), Descriptor("RW 4294967296 ZERO\nRW 8 ZERO"));
  auto o = OpenPath(temp.file("big.vmdk"));
  ASSERT_TRUE(o.reader) << o.error;
  EXPECT_EQ(o.reader->virtualSize(), (4294967296ULL + 8) * kSector);
  // These 1024 bytes straddle the boundary between the two ZERO extents.
  EXPECT_TRUE(AllEqual(ReadDisk(*o.reader, 4294967296ULL * kSector - 512, 1024), 0));
}

TEST(VmdkReader, ExtentsResolveOnlyInsideTheDescriptorsFolder) {
  test::TempFolder outside;
  test::TempFolder temp;
  std::filesystem::create_directories(temp.file("vm"));
  test::WriteWholeFile(outside.file("secret.bin"), Bytes(512 * 8, 0x55));
  // A file of the same name sits just above vm, so "../secret.bin" would find a file and must
  // still be refused.
  test::WriteWholeFile(temp.file("secret.bin"), Bytes(512 * 8, 0x55));
  test::WriteWholeFile(temp.file("vm/plain.bin"), Bytes(512 * 8, 0x66));
  // link.bin looks local by name but resolves into the other folder.
  std::filesystem::create_symlink(outside.file("secret.bin"), temp.file("vm/link.bin"));
  // 36028797018963968 is 2^55 sectors, whose byte size of 2^64 does not fit 64 bits; that line is
  // refused as malformed. The empty row leaves the descriptor without extent lines.
  const struct {
    const char* extent;
    std::string message;
  } rows[] = {
      {"RW 8 FLAT \"../secret.bin\" 0",
       "The VMDK extent cannot be used: the file name \"../secret.bin\" leads outside the image's folder."},
      {"RW 8 FLAT \"..\\secret.bin\" 0",
       "The VMDK extent cannot be used: the file name \"..\\secret.bin\" leads outside the image's folder."},
      {"RW 8 FLAT \"/etc/hostname\" 0",
       "The VMDK extent cannot be used: the file name \"/etc/hostname\" is not a name inside the image's folder."},
      {"RW 8 FLAT \"C:\\vm\\plain.bin\" 0",
       "The VMDK extent cannot be used: the file name \"C:\\vm\\plain.bin\" is not a name inside the image's folder."},
      {"RW 8 FLAT \"link.bin\" 0",
       "The VMDK extent cannot be used: the file name \"link.bin\" leads outside the image's folder."},
      {"RW 8 FLAT \"missing.bin\" 0",
       "The VMDK extent cannot be used: the file \"missing.bin\" cannot be found beside the image."},
      {"RW 8 SPARSE \"plain.bin\"", "The VMDK extent \"plain.bin\" cannot be used: The file is not a sparse VMDK extent."},
      {"RW 8 VMFSSPARSE \"plain.bin\"", "The VMDK extent type VMFSSPARSE is not supported."},
      {"RW 8 FLAT \"plain.bin", "The VMDK descriptor has a malformed extent line: RW 8 FLAT \"plain.bin"},
      {"RW many FLAT \"plain.bin\"", "The VMDK descriptor has a malformed extent line: RW many FLAT \"plain.bin\""},
      {"RW 36028797018963968 FLAT \"plain.bin\"",
       "The VMDK descriptor has a malformed extent line: RW 36028797018963968 FLAT \"plain.bin\""},
      {"", "The VMDK descriptor names no extents."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.extent);
    // Each row replaces the descriptor and must fail with exactly its text as the last message.
    WriteText(temp.file("vm/disk.vmdk"), Descriptor(row.extent));
    auto o = OpenPath(temp.file("vm/disk.vmdk"));
    EXPECT_FALSE(o.reader) << "a descriptor whose extents fail never reads as a disk";
    ASSERT_FALSE(o.messages.empty());
    EXPECT_EQ(o.messages.back(), row.message);
  }
  // A descriptor file without createType is refused, while an embedded sparse descriptor without
  // it opens in the hostile-header table.
  WriteText(temp.file("vm/disk.vmdk"), "# Disk DescriptorFile\nversion=1\nRW 8 FLAT \"plain.bin\" 0\n");
  auto o = OpenPath(temp.file("vm/disk.vmdk"));
  EXPECT_FALSE(o.reader);
  EXPECT_EQ(o.messages.back(), "The VMDK descriptor has no createType.");
}

TEST(VmdkReader, ExtentLinesCannotMultiplyAGrainDirectoryInMemory) {
  test::TempFolder temp;
  SparseSpec spec;
  // 4096 * 65536 sectors at 65536 per table gives 4096 directory entries of 4 bytes, which is 32
  // directory sectors.
  spec.capacity = 4096ULL * 65536;  // a directory of 4096 entries
  SparseBuilder b{spec};
  test::WriteWholeFile(temp.file("big.vmdk"), b.image());
  std::string lines;
  // Each of the 8000 lines names the whole file of 268435456 (4096 * 65536) sectors. Together they
  // would need 8000 * 4096 = 32768000 directory entries, refused as one total.
  for (int i = 0; i < 8000; ++i) lines += "RW 268435456 SPARSE \"big.vmdk\"\n";
  WriteText(temp.file("disk.vmdk"), Descriptor(lines));
  auto o = OpenPath(temp.file("disk.vmdk"));
  EXPECT_FALSE(o.reader);
  ASSERT_FALSE(o.messages.empty());
  EXPECT_EQ(o.messages.back(), "The VMDK extents need grain directories larger than supported.");
}

TEST(VmdkDescriptor, ParsesKeysAndExtentLines) {
  std::string error;
  // CRLF line endings, a 64-bit extent size, a file name with a space, and NUL padding followed by
  // more text.
  static const char kText[] =
      "# Disk DescriptorFile\r\nversion=1\r\nCID=fffffffe\r\nparentCID=ffffffff\r\ncreateType=\"twoGbMaxExtentSparse\"\r\n"
      "RW 4294967296 SPARSE \"big disk-s001.vmdk\"\r\nRW 1000 FLAT \"f.vmdk\" 2048\r\nNOACCESS 2000 ZERO\r\n"
      "ddb.geometry.cylinders = \"16383\"\r\nddb.geometry.heads = \"16\"\r\nddb.geometry.sectors = \"63\"\r\n"
      "\0\0\0garbage after the padding";
  // sizeof - 1 drops only the literal's terminator, so the embedded NULs and the trailing text
  // reach the parser.
  const auto d = ParseVmdkDescriptor(std::string_view(kText, sizeof kText - 1), error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->createType, "twoGbMaxExtentSparse");
  EXPECT_EQ(d->cid, "fffffffe");
  // A parentCID of ffffffff means no parent.
  EXPECT_FALSE(d->hasParent());
  EXPECT_EQ(d->cylinders, "16383");
  ASSERT_EQ(d->extents.size(), 3u);
  EXPECT_EQ(d->extents[0].sectors, 4294967296ULL);
  EXPECT_EQ(d->extents[0].fileName, "big disk-s001.vmdk");
  EXPECT_EQ(d->extents[1].offset, 2048u);
  EXPECT_EQ(d->extents[2].type, "ZERO");
  // 4294967296 + 1000 + 2000, the ZERO extent included.
  EXPECT_EQ(d->totalSectors(), 4294967296ULL + 3000);

  // Descriptor() ends lines with \n only, and its two FLAT extents sum to 3000 sectors.
  const auto two = ParseVmdkDescriptor(Descriptor("RW 1000 FLAT \"a\" 0\nRW 2000 FLAT \"b\" 0"), error);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->totalSectors(), 3000u);
}

}  // namespace
}  // namespace velmara
