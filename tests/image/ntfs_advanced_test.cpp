// Deep and advanced NTFS recovery on an mkntfs/ntfs-3g volume whose boot
// sector (and, for the deep mode, the MFT's first record) were wiped.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "common/endian.h"
#include "test_support.h"

namespace velmara::test {
namespace {

const std::vector<std::string> kVolume{"--start-sector", "0", "--type", "NTFS"};

std::vector<std::string> Args(std::initializer_list<std::string> head, std::initializer_list<std::string> tail = {}) {
  std::vector<std::string> args(head);
  args.insert(args.end(), kVolume.begin(), kVolume.end());
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

struct Damaged {
  TempFolder folder;
  std::string image;
  std::uint64_t mftOffset = 0;
};

// The fixture with its boot sector zeroed; `wipeMft` also zeroes MFT record 0.
// `copyAt` (non-zero) receives a copy of MFT records 0 to 7 first.
void Damage(Damaged& d, bool wipeMft, std::uint64_t copyAt = 0) {
  const std::string source = UnpackedFixture("ntfs_main.img");
  ASSERT_FALSE(source.empty());
  auto bytes = ReadWholeFile(source);
  ASSERT_GT(bytes.size(), 4096u);
  const std::uint64_t cluster = std::uint64_t{le16(bytes.data(), 11)} * bytes[13];
  d.mftOffset = le64(bytes.data(), 48) * cluster;
  ASSERT_LT(d.mftOffset + 8192, bytes.size());
  if (copyAt != 0) {
    ASSERT_LT(copyAt + 8192, bytes.size());
    std::memcpy(bytes.data() + copyAt, bytes.data() + d.mftOffset, 8192);
  }
  std::memset(bytes.data(), 0, 512);
  if (wipeMft) std::memset(bytes.data() + d.mftOffset, 0, 1024);
  d.image = d.folder.file("damaged.img");
  WriteWholeFile(d.image, bytes);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool Listed(const std::string& listing, const std::string& pathEnd, const std::string& rest) {
  for (const std::string& line : Lines(listing)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string path = line.substr(0, tab);
    if (path.size() >= pathEnd.size() && path.compare(path.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0 &&
        line.compare(tab + 1, rest.size(), rest) == 0)
      return true;
  }
  return false;
}

TEST(NtfsDeepMode, FindsFilesWithoutBootSectorOrMftStart) {
  Damaged d;
  Damage(d, true);
  // The standard mode has nothing to go on.
  const CommandResult deep = RunCli(Args({"ls", d.image}, {"--mode", "deep"}));
  ASSERT_EQ(deep.exitStatus, 0) << deep.err;
  EXPECT_TRUE(Listed(deep.out, "/small.txt", "file\t28\t")) << deep.out;
  EXPECT_TRUE(Listed(deep.out, "/big.bin", "file\t163840\t")) << deep.out;
  // Every directory hangs under ORPHAN_ENTRY; a file under the directory found before it.
  EXPECT_TRUE(Listed(deep.out, "/ORPHAN_ENTRY/level4/file.txt", "file\t10\t")) << deep.out;
  // The MFT mirror's copy of record 0 is a record like any other.
  EXPECT_TRUE(Listed(deep.out, "/$MFT", "file\t")) << deep.out;

  const CommandResult cat = RunCli(Args({"cat", d.image, "/ORPHAN_ENTRY/level4/file.txt"}, {"--mode", "deep"}));
  EXPECT_EQ(cat.exitStatus, 0) << cat.err;
  EXPECT_EQ(cat.out, "deep down\n");
}

TEST(NtfsAdvancedMode, ListsRecordZeroCopiesAndParsesTheChosenOne) {
  Damaged d;
  // An old copy of the MFT's first records far behind the real one.
  Damage(d, false, 12u << 20);
  const CommandResult listed = RunCli(Args({"candidates", d.image}));
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  const auto lines = Lines(listed.out);
  ASSERT_EQ(lines.size(), 3u) << listed.out;
  EXPECT_EQ(lines[0], "MFT_ENTRY:0\t" + std::to_string(d.mftOffset));
  EXPECT_EQ(lines[1], "MFT_ENTRY:1\t" + std::to_string(12u << 20));
  EXPECT_EQ(lines[2], "cluster choices\t8 4 2 16 32 64");

  const CommandResult one = RunCli(Args({"candidates", d.image}, {"--max", "1"}));
  EXPECT_EQ(Lines(one.out).size(), 2u) << one.out;

  for (const char* k : {"0", "1"}) {
    const CommandResult ls = RunCli(Args({"ls", d.image}, {"--mode", "advanced", "--candidate", k, "--cluster", "8"}));
    ASSERT_EQ(ls.exitStatus, 0) << ls.err;
    EXPECT_TRUE(Listed(ls.out, "/small.txt", "file\t28\t")) << ls.out;
    EXPECT_TRUE(Listed(ls.out, "/deep/level1/level2/level3/level4/file.txt", "file\t10\t")) << ls.out;
  }
  const CommandResult cat =
      RunCli(Args({"cat", d.image, "/small.txt"}, {"--mode", "advanced", "--candidate", "0", "--cluster", "8"}));
  EXPECT_EQ(cat.out, "Hello from a resident file.\n") << cat.err;
  const CommandResult big =
      RunCli(Args({"cat", d.image, "/big.bin"}, {"--mode", "advanced", "--candidate", "0", "--cluster", "8"}));
  EXPECT_EQ(big.out.size(), 163840u);
  EXPECT_EQ(big.out.compare(0, 16, "big block 000000"), 0);

  const CommandResult missing = RunCli(Args({"ls", d.image}, {"--mode", "advanced", "--candidate", "5"}));
  EXPECT_NE(missing.exitStatus, 0);
  EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

TEST(NtfsAdvancedMode, NoCandidateWithoutRecordZero) {
  Damaged d;
  Damage(d, true);
  const CommandResult listed = RunCli(Args({"candidates", d.image}));
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  EXPECT_EQ(Lines(listed.out).size(), 1u) << listed.out;  // only the cluster choices
  const CommandResult ls = RunCli(Args({"ls", d.image}, {"--mode", "advanced"}));
  EXPECT_NE(ls.exitStatus, 0);
}

}  // namespace
}  // namespace velmara::test
