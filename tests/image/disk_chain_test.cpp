// Images that need more than their own file: VHDX images with a log left to
// replay, and differencing chains of every format. The fixtures come from
// tests/fixtures/make_chain_fixtures.sh; each is read through the command
// line and the readers and compared with the disk it stands for, and no
// image file may change by a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/file_read_seek_vhdx.h"
#include "disk/open_image.h"
#include "test_support.h"

namespace velmara {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes Expected(const std::string& name) { return test::ReadWholeFile(test::UnpackedFixture("chains/" + name)); }

// Copies fixtures into `folder` under their own names; returns the first one's path.
std::string Place(const test::TempFolder& folder, const std::vector<std::string>& names) {
  std::string first;
  for (const auto& name : names) {
    const std::string source = test::UnpackedFixture("chains/" + name);
    EXPECT_FALSE(source.empty()) << name;
    const std::string target = folder.file(name);
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    if (first.empty()) first = target;
  }
  return first;
}

// Every file of the folder with its bytes, to show that nothing was written.
std::vector<std::pair<std::string, Bytes>> Snapshot(const test::TempFolder& folder) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    files.emplace_back(entry.path().filename().string(), test::ReadWholeFile(entry.path().string()));
  std::sort(files.begin(), files.end());
  return files;
}

Bytes Exported(const std::string& image, const test::TempFolder& out) {
  const std::string target = out.file(fs::path(image).filename().string() + ".raw");
  fs::remove(target);
  const auto result = test::RunCli({"export", image, target});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return test::ReadWholeFile(target);
}

std::string Listing(const std::string& image) {
  const auto result = test::RunCli({"ls", image, "--start-sector", "0", "--type", "FAT16"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

// Reads the disk sector by sector through seek/read, the wizard's way.
Bytes SteppedRead(readWriteInterface& reader, std::uint64_t offset, std::size_t length) {
  Bytes bytes(length);
  EXPECT_TRUE(reader.seek(static_cast<std::int64_t>(offset)));
  reader.read(bytes.data(), length);
  return bytes;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- dirty logs

TEST(DirtyVhdxLog, ReadsAsReplayedWithoutWritingTheImage) {
  const Bytes expected = Expected("chain_logged.raw");
  ASSERT_FALSE(expected.empty());
  test::TempFolder rawFolder, out;
  const std::string raw = rawFolder.file("logged.raw");
  test::WriteWholeFile(raw, expected);
  const std::string expectedListing = Listing(raw);
  ASSERT_TRUE(Contains(expectedListing, "/MIDDLE/MID.TXT\tfile\t20000")) << expectedListing;

  const struct {
    const char* name;
    std::vector<std::string> notices;
  } cases[] = {
      {"vhdx_dirty.vhdx", {"log replayed: 2 entries"}},
      {"vhdx_torn.vhdx", {"log replayed: 2 entries", "log entry 32 at log offset 16384 is damaged (a torn write) and was ignored"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const std::string image = Place(folder, {c.name});
    const auto before = Snapshot(folder);

    EXPECT_TRUE(Exported(image, out) == expected);
    EXPECT_EQ(Listing(image), expectedListing);
    const auto info = test::RunCli({"info", image});
    std::string notices;
    for (const auto& n : c.notices) notices += "notice: " + n + "\n";
    EXPECT_TRUE(Contains(info.out, notices)) << info.out;

    FileReadSeekVHDX wizard;  // the wizard's own reader, through seek and read
    ASSERT_TRUE(wizard.open(image));
    for (std::uint64_t at : {0ULL, 8ULL << 20, (8ULL << 20) + 4096, 9ULL << 20, (11ULL << 20) + 4096}) {
      const Bytes got = SteppedRead(wizard, at, 8192);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    }
    EXPECT_TRUE(Snapshot(folder) == before) << "an image file changed";
  }
}

// qemu replays a log when it may write the image: on a copy it must end up
// with the disk our in-memory replay shows.
TEST(DirtyVhdxLog, AgreesWithQemuReplay) {
  if (!Have("qemu-io") || !Have("qemu-img")) GTEST_SKIP() << "qemu-io/qemu-img not installed";
  for (const char* name : {"vhdx_dirty.vhdx", "vhdx_torn.vhdx"}) {
    SCOPED_TRACE(name);
    test::TempFolder folder, out;
    const std::string image = Place(folder, {name});
    const Bytes ours = Exported(image, out);
    const std::string copy = folder.file("replayed.vhdx"), raw = folder.file("replayed.raw");
    fs::copy_file(image, copy);
    ASSERT_EQ(std::system(("qemu-io -c 'read -q 0 512' '" + copy + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("qemu-img convert -O raw '" + copy + "' '" + raw + "'").c_str()), 0);
    EXPECT_TRUE(test::ReadWholeFile(raw) == ours);
  }
}

}  // namespace
}  // namespace velmara
