// The FAT32 advanced mode on an mkfs.fat/mtools volume whose boot sector and
// first FAT were zeroed: the second FAT is found, the tree rebuilt from the
// directory entries found on the volume, and file bytes match the intact volume's.
#include <gtest/gtest.h>

#include <cstring>

#include "common/endian.h"
#include "test_support.h"

namespace velmara::test {
namespace {

std::vector<std::string> Args(std::initializer_list<std::string> head, std::initializer_list<std::string> tail = {}) {
  std::vector<std::string> args(head);
  for (const char* a : {"--start-sector", "0", "--type", "FAT32"}) args.push_back(a);
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

TEST(Fat32AdvancedMode, RecoversFilesWithoutBootSectorAndFirstFat) {
  const std::string source = UnpackedFixture("fat32.img");
  ASSERT_FALSE(source.empty());
  auto bytes = ReadWholeFile(source);
  ASSERT_GT(bytes.size(), 1u << 20);
  const std::uint64_t sector = le16(bytes.data(), 11);
  const std::uint64_t fatStart = le16(bytes.data(), 14) * sector;
  const std::uint64_t fatLength = le32(bytes.data(), 36) * sector;
  const std::string spc = std::to_string(bytes[13] * sector / 512);
  ASSERT_LT(fatStart + 2 * fatLength, bytes.size());
  std::memset(bytes.data() + fatStart, 0, fatLength);
  std::memset(bytes.data(), 0, 512);
  TempFolder folder;
  const std::string image = folder.file("damaged.img");
  WriteWholeFile(image, bytes);

  const CommandResult listed = RunCli(Args({"candidates", image}));
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  EXPECT_EQ(listed.out.rfind("FAT32_ENTRY:0\t" + std::to_string(fatStart + fatLength) + "\n", 0), 0u) << listed.out;
  EXPECT_EQ(listed.out.find("FAT32_ENTRY:1"), std::string::npos) << listed.out;

  const CommandResult ls = RunCli(Args({"ls", image}, {"--mode", "advanced", "--cluster", spc}));
  ASSERT_EQ(ls.exitStatus, 0) << ls.err;
  // The root opens with the volume label: its entries stay at the top; folders found loose are orphans.
  EXPECT_NE(ls.out.find("/readme.txt\tfile\t1000\t"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("/ORPHAN ENTRY/Documents/Sub Folder/notes.txt\tfile\t400\t"), std::string::npos) << ls.out;

  for (const auto& [intact, found] : std::vector<std::pair<std::string, std::string>>{
           {"/readme.txt", "/readme.txt"},
           {"/Documents/Sub Folder/notes.txt", "/ORPHAN ENTRY/Documents/Sub Folder/notes.txt"}}) {
    const CommandResult want = RunCli(Args({"cat", source, intact}));
    const CommandResult got = RunCli(Args({"cat", image, found}, {"--mode", "advanced", "--cluster", spc}));
    ASSERT_EQ(want.exitStatus, 0) << want.err;
    EXPECT_EQ(got.exitStatus, 0) << got.err;
    EXPECT_EQ(got.out, want.out) << found;
  }
  // Candidate options belong to the advanced mode.
  EXPECT_NE(RunCli(Args({"ls", image}, {"--candidate", "0"})).exitStatus, 0);
}

}  // namespace
}  // namespace velmara::test

namespace velmara::test {
namespace {

// FAT16 without its boot sector: the root lies behind the two FAT copies found.
TEST(Fat16AdvancedMode, RootFollowsTheFatCopiesWithoutBootSector) {
  const std::string source = UnpackedFixture("fat16.img");
  ASSERT_FALSE(source.empty());
  auto bytes = ReadWholeFile(source);
  ASSERT_GT(bytes.size(), 1u << 20);
  const std::string spc = std::to_string(bytes[13] * le16(bytes.data(), 11) / 512);
  std::memset(bytes.data(), 0, 512);
  TempFolder folder;
  const std::string image = folder.file("damaged.img");
  WriteWholeFile(image, bytes);
  auto args = [&](const std::string& file, std::initializer_list<std::string> extra) {
    std::vector<std::string> a{"cat", file, "--start-sector", "0", "--type", "FAT16"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  const CommandResult listed = RunCli({"candidates", image, "--start-sector", "0", "--type", "FAT16", "--max", "2"});
  EXPECT_EQ(listed.out.find("FAT_ENTRY:2"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("FAT_ENTRY:1\t"), std::string::npos) << listed.out;
  for (const char* path : {"/readme.txt", "/Documents/Sub Folder/notes.txt"}) {
    const CommandResult want = RunCli(args(source, {path}));
    const CommandResult got = RunCli(args(image, {path, "--mode", "advanced", "--cluster", spc}));
    ASSERT_EQ(want.exitStatus, 0) << want.err;
    EXPECT_EQ(got.exitStatus, 0) << got.err;
    EXPECT_EQ(got.out, want.out) << path;
  }
}

}  // namespace
}  // namespace velmara::test
