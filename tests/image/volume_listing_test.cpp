// Volume discovery on disks made by real tools (sfdisk, sgdisk, mkntfs,
// mkfs.fat, mkfs.exfat, mke2fs, xorriso): the rows the volume list shows,
// checked against sfdisk's own reading of the tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/endian.h"
#include "disk/open_image.h"
#include "test_support.h"
#include "volumes/volume_listing.h"

namespace velmara {
namespace {

using test::RunCli;
using test::UnpackedFixture;

// Flattens the rows to name|fsType|sizeText|startSector, one per line, so a whole listing compares
// as one string. sizeText is kept verbatim, padding included.
std::string Rows(const VolumeListing& listing) {
  std::string text;
  for (const VolumeEntry& v : listing.rows)
    text += v.name + "|" + v.fsType + "|" + v.sizeText + "|" + std::to_string(v.startSector) + "\n";
  return text;
}

// EXPECT_TRUE rather than ASSERT lets the helper return an empty listing, so the caller's own
// comparison fails too and names the fixture.
VolumeListing List(const std::string& path, const VolumeScanOptions& options) {
  std::string error;
  auto reader = OpenImageByContent(path, error);
  EXPECT_TRUE(reader) << error;
  if (!reader) return {};
  NullProgress quiet;
  return ListVolumes(*reader, options, quiet);
}

// Gpt reads the GPT instead of the MBR.
VolumeScanOptions Gpt() { VolumeScanOptions o; o.gptFormat = true; return o; }
// Advanced scans for file systems without using a table. skip=false also keeps the backup boot
// sectors and alternate headers, and start and end bound the scan. An end of 0 leaves the range
// open, as the 59392 case below shows.
VolumeScanOptions Advanced(bool skip = true, std::int64_t start = 0, std::int64_t end = 0) {
  VolumeScanOptions o;
  o.advanced = true;
  o.doNotSkip = !skip;
  o.customStartSector = start;
  o.customEndSector = end;
  return o;
}

// One expectation: a fixture, its scan options, the exact rows and the exact problem list.
struct FixtureCase {
  const char* fixture;
  VolumeScanOptions options;
  const char* rows;
  std::vector<std::string> problems;
};

const std::vector<FixtureCase>& FixtureCases() {
  // Advanced scans list their rows by descending start sector, highest name first. The
  // 18432-to-18432 case shows that a volume starting exactly at both bounds is found.
  static const std::vector<FixtureCase> cases = {
      {"volumes_primaries.img", {},
       "0|NTFS|8   MB|2048\n1|FAT16|20   MB|18432\n2|FAT32|36   MB|59392\n3|FAT64|8   MB|133120\n", {}},
      // The primary after the extended entry is listed too, then the logical volumes.
      {"volumes_extended.img", {},
       "0|FAT16|4   MB|2048\n1|FAT16|4   MB|88064\n2|FAT16|6   MB|12288\n3|FAT64|8   MB|26624\n"
       "4|extX|6   MB|45056\n5|NTFS|8   MB|59392\n", {}},
      // Reserved partition left out, empty slot 3 skipped, ext4 under its GPT name with
      // whole megabytes, HFS+ from its header, a 20 MiB mkfs.fat FAT16 as FAT16. NTFS
      // counts the sectors its boot sector states (one less than the partition).
      {"volumes_gpt.img", Gpt(),
       "0|NTFS|9   MB|4096\n1|FAT32|36  MB|24576\n2|FAT64|8  MB|98304\n3|Linux filesystem|10|114688\n"
       "4|HFS+|1|135168\n5|FAT16|20  MB|143360\n", {}},
      {"volumes_gpt.img", {}, "0|Unknown|99   MB|1\n", {}},  // the protective MBR
      {"volumes_primaries.img", Gpt(), "", {"the GPT partition entries at sector 0 lie outside the disk"}},
      {"volumes_loop.img", {}, "0|FAT16|1   MB|2048\n1|extX|0   MB|6144\n2|extX|0   MB|10240\n",
       {"the extended partition chain loops back to sector 4096"}},
      {"volumes_zeroed.img", {}, "", {}},
      {"volumes_zeroed.img", Advanced(),
       "4|HFS+|1  MB|151552\n3|FAT64|8  MB|133120\n2|FAT32|36  MB|59392\n1|FAT16|20  MB|18432\n0|NTFS|7   MB|2048\n",
       {}},
      // Without the skip the backup boot sectors and the alternate HFS+ header show up too.
      {"volumes_zeroed.img", Advanced(false),
       "8|HFS+|1  MB|154128\n7|HFS+|1  MB|151552\n6|FAT64|8  MB|133132\n5|FAT64|8  MB|133120\n"
       "4|FAT32|36  MB|59398\n3|FAT32|36  MB|59392\n2|FAT16|20  MB|18432\n1|NTFS|7   MB|18431\n0|NTFS|7   MB|2048\n",
       {}},
      {"volumes_zeroed.img", Advanced(true, 18432, 18432), "0|FAT16|20  MB|18432\n", {}},
      {"volumes_zeroed.img", Advanced(true, 59392, 0),
       "2|HFS+|1  MB|151552\n1|FAT64|8  MB|133120\n0|FAT32|36  MB|59392\n", {}},
      {"volumes_zeroed.img", Advanced(true, 59392, -1),  // a negative end drops the range
       "4|HFS+|1  MB|151552\n3|FAT64|8  MB|133120\n2|FAT32|36  MB|59392\n1|FAT16|20  MB|18432\n0|NTFS|7   MB|2048\n",
       {}},
  };
  return cases;
}

TEST(VolumeListingTest, FixturesListTheRowsOfTheVolumeList) {
  // Each case must match its rows and problems exactly and report no failed read.
  for (const FixtureCase& c : FixtureCases()) {
    const std::string path = UnpackedFixture(c.fixture);
    ASSERT_FALSE(path.empty()) << c.fixture;
    const VolumeListing listing = List(path, c.options);
    EXPECT_EQ(Rows(listing), c.rows) << c.fixture;
    EXPECT_EQ(listing.problems, c.problems) << c.fixture;
    EXPECT_FALSE(listing.readFailed);
  }
}

TEST(VolumeListingTest, VhdxWrappingGivesTheSameRows) {
  for (const FixtureCase& c : FixtureCases()) {
    // Wrapped fixtures are named NAME.vhdx; an empty path means this one is not wrapped.
    const std::string vhdx = UnpackedFixture(std::string(c.fixture) + ".vhdx");
    if (vhdx.empty()) continue;  // not every fixture is wrapped
    std::string error;
    auto reader = OpenImageByContent(vhdx, error);
    ASSERT_TRUE(reader) << error;
    // GTEST_SKIP ends the whole test, not just this case. Only rows are compared here, not
    // problems.
    if (reader->facts().format != "VHDX") GTEST_SKIP() << "no VHDX reader";
    NullProgress quiet;
    EXPECT_EQ(Rows(ListVolumes(*reader, c.options, quiet)), c.rows) << c.fixture << ".vhdx";
  }
}

// sfdisk's reading of a table: start and size of every partition, by start.
struct SfdiskPartition {
  std::uint64_t start = 0, size = 0;
  std::string type, name;
};
// Returns an empty list when popen fails or sfdisk prints nothing; sfdisk's stderr is discarded.
std::vector<SfdiskPartition> Sfdisk(const std::string& image) {
  std::vector<SfdiskPartition> parts;
  FILE* pipe = ::popen(("sfdisk --json '" + image + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return parts;
  std::string json;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) json.append(buffer, n);
  ::pclose(pipe);
  // Takes start, size and type from each partition object. The optional name group cannot cross a
  // '}', so it never picks up a later partition's name, and it is left empty where there is none.
  const std::regex entry(R"re("start":\s*(\d+),\s*"size":\s*(\d+),\s*"type":\s*"([^"]*)"(?:[^}]*"name":\s*"([^"]*)")?)re");
  for (std::sregex_iterator it(json.begin(), json.end(), entry), end; it != end; ++it)
    parts.push_back({std::stoull((*it)[1]), std::stoull((*it)[2]), (*it)[3], (*it)[4]});
  return parts;
}

// Every real partition must appear at its start sector, with the megabyte figure that sfdisk's
// sector count implies, and no extra rows may appear.
TEST(VolumeListingTest, CommandLineAgreesWithSfdisk) {
  if (std::system("sfdisk --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sfdisk missing";
  struct Case {
    const char* fixture;
    bool gpt;
  } cases[] = {{"volumes_primaries.img", false}, {"volumes_extended.img", false}, {"volumes_gpt.img", true}};
  // Only the leading digits of sizeText are captured, so "36  MB" yields 36. regex_match requires
  // every output line to be a row of this shape.
  const std::regex line(R"re(\{"name":"(\d+)","fsType":"([^"]*)","sizeText":"(\d+)[^"]*","startSector":(\d+)\})re");
  for (const Case& c : cases) {
    const std::string image = UnpackedFixture(c.fixture);
    std::vector<std::string> args = {"volumes", image, "--json"};
    if (c.gpt) args.push_back("--gpt");
    const auto result = RunCli(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> listed;  // start -> type, MB
    std::istringstream out(result.out);
    for (std::string text; std::getline(out, text);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(text, m, line)) << text;
      listed[std::stoull(m[4])] = {m[2], std::stoull(m[3])};
    }
    std::size_t expected = 0;
    for (const SfdiskPartition& p : Sfdisk(image)) {
      // Type 5 is the MBR extended container, and the reserved partition carries no file system.
      if (p.type == "5" || p.name == "Microsoft reserved partition") continue;  // not volumes
      ++expected;
      ASSERT_TRUE(listed.count(p.start)) << c.fixture << " start " << p.start;
      const auto& [type, megabytes] = listed[p.start];
      // NTFS found through GPT takes its size from the boot sector, which counts
      // every sector but the backup boot sector.
      const std::uint64_t sectors = c.gpt && type == "NTFS" ? p.size - 1 : p.size;
      EXPECT_EQ(megabytes, sectors * 512 / 1048576) << c.fixture << " start " << p.start;
    }
    // Equal counts rule out rows that sfdisk does not know about.
    EXPECT_EQ(listed.size(), expected) << c.fixture;
  }
}

// One valid base image per row, damaged at one place.
struct Damage {
  const char* what;
  const char* fixture;
  // Absolute byte offset in the image where the bytes are written.
  std::uint64_t offset;
  std::vector<std::uint8_t> bytes;
  VolumeScanOptions options;
  const char* rows;
  std::vector<std::string> problems;
};

// Little-endian encodings for patching on-disk integer fields.
std::vector<std::uint8_t> Le32(std::uint32_t v) {
  std::vector<std::uint8_t> b(4);
  storeLe32(b.data(), 0, v);
  return b;
}
std::vector<std::uint8_t> Le64(std::uint64_t v) {
  std::vector<std::uint8_t> b(8);
  storeLe64(b.data(), 0, v);
  return b;
}

TEST(VolumeListingTest, DamagedTablesListWhatTheyCanWithAProblem) {
  // MBR entries are 16 bytes each starting at byte 446, so entry 2 begins at 462 and entry 4 at
  // 494.
  const std::uint64_t mbrEntry2 = 446 + 16, mbrEntry4 = 446 + 48;
  // The GPT header is sector 1 and keeps its entry array's starting LBA at byte 72. Entries are
  // 128 bytes, with the type GUID at 0, the first LBA at 32 and the last LBA at 40.
  const std::uint64_t gptEntries = 2 * 512;  // sgdisk puts the array in sector 2
  // Worked numbers: the sector count at entry offset 12 set to 0x00F00000 = 15728640 sectors gives
  // 7680 MB. The logical link at offset 8 counts from the extended start 10240, so 0x7FFFFFF0 +
  // 10240 = 2147493872. A cleared type GUID drops the entry with no problem reported. Problem
  // texts count GPT entries from 1.
  const Damage rows[] = {
      {"partition 2 deleted", "volumes_primaries.img", mbrEntry2, std::vector<std::uint8_t>(16, 0), {},
       "0|NTFS|8   MB|2048\n1|FAT32|36   MB|59392\n2|FAT64|8   MB|133120\n", {}},
      {"partition 4 runs past the disk end", "volumes_primaries.img", mbrEntry4 + 12, Le32(0x00F00000), {},
       "0|NTFS|8   MB|2048\n1|FAT16|20   MB|18432\n2|FAT32|36   MB|59392\n3|FAT64|7680   MB|133120\n",
       {"volume 3 runs past the end of the disk"}},
      {"first record links outside the disk", "volumes_extended.img", 10240 * 512 + mbrEntry2 + 8, Le32(0x7FFFFFF0), {},
       "0|FAT16|4   MB|2048\n1|FAT16|4   MB|88064\n2|FAT16|6   MB|12288\n",
       {"the extended boot record at sector 2147493872 lies outside the disk"}},
      {"GPT entry array far outside", "volumes_gpt.img", 512 + 72, Le64(1ull << 50), Gpt(), "",
       {"the GPT partition entries at sector 1125899906842624 lie outside the disk"}},
      {"GPT partition 2 starts past the disk end", "volumes_gpt.img", gptEntries + 128 + 32, Le64(1ull << 40), Gpt(),
       "0|FAT32|36  MB|24576\n1|FAT64|8  MB|98304\n2|Linux filesystem|10|114688\n3|HFS+|1|135168\n"
       "4|FAT16|20  MB|143360\n",
       {"GPT partition entry 2 starts outside the disk"}},
      {"GPT partition 2's type cleared", "volumes_gpt.img", gptEntries + 128, std::vector<std::uint8_t>(16, 0), Gpt(),
       "0|FAT32|36  MB|24576\n1|FAT64|8  MB|98304\n2|Linux filesystem|10|114688\n3|HFS+|1|135168\n"
       "4|FAT16|20  MB|143360\n",
       {}},
      {"GPT ext4 partition ends before it starts", "volumes_gpt.img", gptEntries + 5 * 128 + 40, Le64(5), Gpt(),
       "0|NTFS|9   MB|4096\n1|FAT32|36  MB|24576\n2|FAT64|8  MB|98304\n3|Linux filesystem|0|114688\n"
       "4|HFS+|1|135168\n5|FAT16|20  MB|143360\n",
       {"GPT partition entry 6 ends before it starts"}},
  };
  test::TempFolder folder;
  for (const Damage& d : rows) {
    const std::string path = folder.file("damaged.img");
    // A fresh sparse copy for each row keeps the damage from accumulating and leaves the fixture
    // itself untouched.
    ASSERT_EQ(std::system(("cp --sparse=always '" + UnpackedFixture(d.fixture) + "' '" + path + "'").c_str()), 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // pwrite patches the bytes in place at the absolute offset without changing the file size.
    ASSERT_EQ(::pwrite(fd, d.bytes.data(), d.bytes.size(), static_cast<off_t>(d.offset)),
              static_cast<ssize_t>(d.bytes.size())) << d.what;
    ::close(fd);
    const VolumeListing listing = List(path, d.options);
    EXPECT_EQ(Rows(listing), d.rows) << d.what;
    EXPECT_EQ(listing.problems, d.problems) << d.what;
  }
}

TEST(VolumeListingTest, CommandLineOutputAndVolumeSelection) {
  const std::string image = UnpackedFixture("volumes_loop.img");
  // The loop problem goes to stderr as a warning, while the rows still print and the exit status
  // stays 0.
  auto result = RunCli({"volumes", image});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            "VOLUME\tFILE_SYSTEM\tVOLUME_SIZE\tSTART_SECTOR\n0\tFAT16\t1   MB\t2048\n1\textX\t0   MB\t6144\n"
            "2\textX\t0   MB\t10240\n");
  EXPECT_EQ(result.err, "velmara-cli: warning: the extended partition chain loops back to sector 4096\n");

  const std::string gpt = UnpackedFixture("volumes_gpt.img");
  // Without --gpt, the GPT image shows only the protective MBR entry, volume 0 of unknown type,
  // which ls refuses with exit 1.
  result = RunCli({"ls", gpt, "--volume", "0"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "velmara-cli: can not parse unknown volume\n");
  // With --gpt the names run from 0 to 5, so 9 is not found.
  result = RunCli({"ls", gpt, "--volume", "9", "--gpt"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("no volume named '9'"), std::string::npos) << result.err;

  // --volume NAME takes the scan options and names the volume list gives.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"ls", UnpackedFixture("volumes_primaries.img"), "--volume", "1"},
           {"ls", UnpackedFixture("volumes_gpt.img"), "--gpt", "--volume", "5"},
           {"ls", UnpackedFixture("volumes_zeroed.img"), "--advanced", "--volume", "2"},
       }) {
    result = RunCli(args);
    EXPECT_EQ(result.exitStatus, 0) << args.back() << result.err;
    // Each selected volume lists HELLO.TXT of 17 bytes as its first row; rfind at 0 checks the
    // prefix.
    EXPECT_EQ(result.out.rfind("/HELLO.TXT\tfile\t17\t", 0), 0u) << result.out;
  }

  // The skip and range options without --advanced, a non-numeric end and a missing image argument
  // are usage errors (2). An image that cannot be opened is a runtime error (1).
  const struct {
    std::vector<std::string> args;
    int status;
  } usage[] = {
      {{"volumes", gpt, "--no-skip"}, 2},
      {{"volumes", gpt, "--start", "5"}, 2},
      {{"volumes", gpt, "--advanced", "--end", "x"}, 2},
      {{"volumes"}, 2},
      {{"volumes", "/nonexistent/disk.img"}, 1},
  };
  for (const auto& u : usage) EXPECT_EQ(RunCli(u.args).exitStatus, u.status) << u.args.back();
}

}  // namespace
}  // namespace velmara
