// The VHDX images made by qemu-img (tests/fixtures/make_vhdx_fixtures.sh):
// info and export against qemu-img itself, and the stamped sectors read back
// through both read paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <unistd.h>

#include "disk/file_read_seek_vhdx.h"
#include "platform/host_files.h"
#include "platform/read_only_file.h"
#include "test_support.h"

namespace velmara {
namespace {

// One MiB in bytes. The fixture ranges and the comparison chunk size are both counted in it.
constexpr std::uint64_t kMiB = 1 << 20;

struct Fixture {
  const char* name;
  std::uint64_t virtualSize;
  std::uint32_t blockSize;
  bool differencing;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stamped;  // MiB ranges: start, length
};

// Ranges at 4095 MiB and above straddle or lie past the 4 GiB mark; for example, {4095, 3} covers
// 4095 to 4098 MiB. The differencing child is expected to show the same stamps as its base.
const Fixture kFixtures[] = {
    {"vhdx_dynamic_1m.vhdx", 4200 * kMiB, 1 << 20, false, {{0, 2}, {100, 1}, {4095, 3}, {4199, 1}}},
    {"vhdx_fixed_32m.vhdx", 96 * kMiB, 32 << 20, false, {{0, 1}, {40, 1}, {95, 1}}},
    {"vhdx_dynamic_32m_big.vhdx", 4608 * kMiB, 32 << 20, false, {{0, 1}, {4095, 2}, {4600, 8}}},
    {"vhdx_small_base.vhdx", 64 * kMiB, 1 << 20, false, {{0, 1}, {10, 2}, {63, 1}}},
    {"vhdx_differencing.vhdx", 64 * kMiB, 1 << 20, true, {{0, 1}, {10, 2}, {63, 1}}},
};

bool HaveQemuImg() {
  // The static local caches the probe, so qemu-img --version runs at most once per process.
  static const bool have = std::system("qemu-img --version >/dev/null 2>&1") == 0;
  return have;
}

// Single quotes keep spaces in temporary paths from splitting the shell word.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Captures stdout only, returns an empty string when popen fails, and ignores the exit status.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Compares two (sparse) files; stretches that are holes in both are skipped.
bool SameContent(const std::string& a, const std::string& b, std::string& why) {
  // Files of different sizes end the comparison early, with both sizes recorded in why.
  const std::uint64_t size = FileSizeOf(a);
  if (size != FileSizeOf(b)) {
    why = "sizes differ: " + std::to_string(size) + " vs " + std::to_string(FileSizeOf(b));
    return false;
  }
  const int fa = ::open(a.c_str(), O_RDONLY), fb = ::open(b.c_str(), O_RDONLY);
  std::vector<char> ba(kMiB), bb(kMiB);
  bool same = true;
  // Each pass asks SEEK_DATA for the next data in either file. A negative result means no more
  // data and counts as the end, so at jumps to whichever data starts first.
  for (std::uint64_t at = 0; at < size && same;) {
    const off_t da = ::lseek(fa, static_cast<off_t>(at), SEEK_DATA);
    const off_t db = ::lseek(fb, static_cast<off_t>(at), SEEK_DATA);
    const std::uint64_t next = std::min(da < 0 ? size : static_cast<std::uint64_t>(da),
                                        db < 0 ? size : static_cast<std::uint64_t>(db));
    // Rounding down to a whole MiB keeps chunks aligned. With at 0 and the first data at 5 MiB +
    // 4096 in one file, at becomes 5 MiB and that MiB is compared in both files. The max stops at
    // from moving backwards.
    at = std::max(at, next / kMiB * kMiB);
    if (at >= size) break;
    // The last chunk is shorter when the size is not a whole number of MiB.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kMiB, size - at));
    // A short read in either file counts as a difference, just as a byte mismatch does.
    if (::pread(fa, ba.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n) ||
        ::pread(fb, bb.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n) ||
        std::memcmp(ba.data(), bb.data(), n) != 0) {
      why = "content differs in the MiB at " + std::to_string(at);
      same = false;
    }
    at += n;
  }
  ::close(fa);
  ::close(fb);
  return same;
}

// Builds the stamp that each tested sector must hold: the text with the LBA zero-padded to 12
// digits and a newline, then zeros to 512 bytes. For example, LBA 2048 gives "velmara sector
// 000000002048\n", which is 28 bytes.
std::vector<std::uint8_t> StampOf(std::uint64_t lba) {
  std::vector<std::uint8_t> sector(512, 0);
  char text[40];
  const int n = std::snprintf(text, sizeof text, "velmara sector %012llu\n", static_cast<unsigned long long>(lba));
  std::memcpy(sector.data(), text, static_cast<std::size_t>(n));
  return sector;
}

// Checks the header facts, then reads each stamped range both by positional readAt and by seek
// plus read, and requires identical bytes from the two paths.
TEST(VhdxFixtures, StampedSectorsReadBackThroughBothReadPaths) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = test::UnpackedFixture(f.name);
    ASSERT_FALSE(path.empty());
    FileReadSeekVHDX reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.virtualSize(), f.virtualSize);
    EXPECT_EQ(reader.facts().blockSize, f.blockSize);
    EXPECT_EQ(reader.facts().differencing, f.differencing);
    EXPECT_EQ(reader.facts().formatVersion, "1");
    for (const auto& [startMiB, lengthMiB] : f.stamped) {
      const std::uint64_t bytes = lengthMiB * kMiB;
      std::vector<std::uint8_t> fast(bytes), slow(bytes);
      ASSERT_EQ(reader.readAt(startMiB * kMiB, fast.data(), bytes), bytes);
      ASSERT_TRUE(reader.seek(static_cast<std::int64_t>(startMiB * kMiB)));
      reader.read(slow.data(), bytes);
      EXPECT_TRUE(fast == slow) << startMiB;
      // Every 97th sector is sampled. There are 2048 sectors in a MiB, so sector s of the range at
      // 100 MiB is LBA 204800 + s.
      for (std::uint64_t s = 0; s < bytes / 512; s += 97) {
        const std::uint64_t lba = startMiB * 2048 + s;
        ASSERT_TRUE(std::equal(fast.begin() + s * 512, fast.begin() + s * 512 + 512, StampOf(lba).begin())) << lba;
      }
    }
    // Just before the first stamped range of the 4 GiB images nothing is allocated.
    std::vector<std::uint8_t> gap(512, 0xEE);
    // The buffer is first filled with 0xEE, so a read that leaves it untouched cannot pass as
    // zeros. 50 MiB lies outside every fixture's stamped ranges.
    ASSERT_EQ(reader.readAt(50 * kMiB, gap.data(), 512), 512u);
    EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

// Compares the full JSON from the info command byte for byte. Where qemu-img is present, it also
// compares the virtual size with qemu-img's own report.
TEST(VhdxFixtures, InfoAgreesWithQemuImg) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = test::UnpackedFixture(f.name);
    const auto result = test::RunCli({"info", path, "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The differencing child's parent is not beside it: it is read alone, and its chain is itself.
    const std::string differencing =
        "\"parent not found: \\\".\\\\parent.vhdx\\\" (data write GUID {83ba2a2d-5e2f-4a3e-9b4c-0f5c1b2a3d4e}); "
        "the image is read without it (blocks kept in the parent read as zeros)\"],\"chain\":[\"" + path + "\"";
    char expected[1200];
    // The derived fields follow from the virtual size: 4200 MiB gives sizeMB 4200 and sectorCount
    // 4200 * 2048 = 8601600.
    std::snprintf(expected, sizeof expected,
                  "{\"format\":\"VHDX\",\"formatVersion\":\"1\",\"virtualSize\":%llu,\"sizeMB\":%llu,\"blockSize\":%u,"
                  "\"logicalSectorSize\":512,\"differencing\":%s,\"sectorCount\":%llu,\"details\":{},\"notices\":[%s]}\n",
                  static_cast<unsigned long long>(f.virtualSize), static_cast<unsigned long long>(f.virtualSize / kMiB),
                  f.blockSize, f.differencing ? "true" : "false", static_cast<unsigned long long>(f.virtualSize / 512),
                  f.differencing ? differencing.c_str() : "");
    EXPECT_EQ(result.out, expected);
    if (!HaveQemuImg() || f.differencing) continue;  // qemu-img refuses images with a parent
    const std::string json = CommandOutput("qemu-img info --output=json " + Quote(path));
    std::smatch m;
    // The pattern allows any number of spaces after the colon in qemu-img's JSON.
    ASSERT_TRUE(std::regex_search(json, m, std::regex("\"virtual-size\": *([0-9]+)"))) << json;
    EXPECT_EQ(std::stoull(m[1]), f.virtualSize);
  }
}

// Exports each image to a raw file and compares it with qemu-img's raw conversion, skipping
// stretches that are holes in both outputs.
TEST(VhdxFixtures, ExportIsByteIdenticalToQemuImgConvert) {
  if (!HaveQemuImg()) GTEST_SKIP() << "qemu-img not installed";
  test::TempFolder folder;
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = test::UnpackedFixture(f.name);
    // The differencing child is compared with the base it was made from.
    const std::string reference = f.differencing ? test::UnpackedFixture("vhdx_small_base.vhdx") : path;
    const std::string ours = folder.file(std::string(f.name) + ".ours");
    const std::string theirs = folder.file(std::string(f.name) + ".qemu");
    const auto result = test::RunCli({"export", path, ours});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // On success, export prints the path it wrote, followed by a newline.
    EXPECT_EQ(result.out, ours + "\n");
    ASSERT_EQ(std::system(("qemu-img convert -f vhdx -O raw " + Quote(reference) + " " + Quote(theirs)).c_str()), 0);
    std::string why;
    EXPECT_TRUE(SameContent(ours, theirs, why)) << why;
    // Removing both outputs after each fixture keeps at most one pair of large raw files on disk
    // at a time.
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
  }
}

TEST(VhdxFixtures, ExportCommandNamingAndRefusals) {
  test::TempFolder folder;
  const std::string path = test::UnpackedFixture("vhdx_small_base.vhdx");
  // Into a folder: named after the image, then 1name, never replacing.
  auto first = test::RunCli({"export", path, folder.path()});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  // The default name is the image's file name with .img appended. A second export into the same
  // folder prefixes a counter instead of replacing the first file.
  EXPECT_EQ(first.out, folder.file("vhdx_small_base.vhdx.img") + "\n");
  auto second = test::RunCli({"export", path, folder.path()});
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(second.out, folder.file("1vhdx_small_base.vhdx.img") + "\n");
  // The second copy is complete: 64 MiB, the image's virtual size.
  EXPECT_EQ(FileSizeOf(folder.file("1vhdx_small_base.vhdx.img")), 64 * kMiB);

  const std::string existing = folder.file("vhdx_small_base.vhdx.img");
  // An explicit destination that already exists is refused, not renamed as a folder destination
  // would be.
  auto refused = test::RunCli({"export", path, existing});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("not overwriting"), std::string::npos) << refused.err;

  auto missing = test::RunCli({"export", folder.file("absent.vhdx"), folder.file("x.img")});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
  // A source that cannot be opened must leave no output file behind.
  EXPECT_FALSE(PathExists(folder.file("x.img")));

  auto noFolder = test::RunCli({"export", path, folder.file("no/such/x.img")});
  EXPECT_EQ(noFolder.exitStatus, 1);
  EXPECT_NE(noFolder.err.find("File cannot be Created"), std::string::npos) << noFolder.err;

  // A missing destination argument is a usage error with exit 2, unlike the runtime refusals
  // above, which exit 1.
  auto usage = test::RunCli({"export", path});
  EXPECT_EQ(usage.exitStatus, 2);
}

TEST(VhdxFixtures, InfoTextAndBrokenImages) {
  test::TempFolder folder;
  const std::string child = test::UnpackedFixture("vhdx_differencing.vhdx");
  // Without --json, info prints one "key: value" line per fact, then the notice, then the chain
  // with each member's index.
  const auto text = test::RunCli({"info", child});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(text.out,
            "format: VHDX\nformat version: 1\nvirtual size: 67108864 bytes (64 MB)\nblock size: 1048576\n"
            "logical sector size: 512\ndifferencing: yes\nsector count: 131072\n"
            "notice: parent not found: \".\\parent.vhdx\" (data write GUID {83ba2a2d-5e2f-4a3e-9b4c-0f5c1b2a3d4e}); "
            "the image is read without it (blocks kept in the parent read as zeros)\n"
            "chain: 0 " + child + "\n");
  // A VHDX whose region tables are gone.
  std::vector<unsigned char> bytes = test::ReadWholeFile(test::UnpackedFixture("vhdx_small_base.vhdx"));
  // Bytes 0x30000 to 0x50000, that is 192 KiB to 320 KiB, hold the VHDX region table and its copy.
  // Both are wiped, so info must fail with the region error.
  std::fill(bytes.begin() + 0x30000, bytes.begin() + 0x50000, 0);
  test::WriteWholeFile(folder.file("broken.vhdx"), bytes);
  const auto broken = test::RunCli({"info", folder.file("broken.vhdx")});
  EXPECT_EQ(broken.exitStatus, 1);
  EXPECT_NE(broken.err.find("Region entry corrupt"), std::string::npos) << broken.err;
  // Anything else is a raw disk.
  test::WriteWholeFile(folder.file("raw.img"), std::vector<unsigned char>(1536, 7));
  // 1536 bytes of 7 match no image format, so the file is read as raw: three 512-byte sectors,
  // sizeMB rounded down to 0, and block size 0.
  const auto raw = test::RunCli({"info", folder.file("raw.img"), "--json"});
  EXPECT_EQ(raw.out,
            "{\"format\":\"RAW\",\"formatVersion\":\"-\",\"virtualSize\":1536,\"sizeMB\":0,\"blockSize\":0,"
            "\"logicalSectorSize\":512,\"differencing\":false,\"sectorCount\":3,\"details\":{},\"notices\":[]}\n");
}

}  // namespace
}  // namespace velmara
