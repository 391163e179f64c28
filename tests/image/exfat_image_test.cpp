// exFAT volumes made by mkfs.exfat and filled by the fixture writer (checked
// with fsck.exfat): listing and contents against The Sleuth Kit, deleted
// entry sets, valid data lengths, time stamps and damaged structures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fat_test_support.h"
#include "test_support.h"

namespace velmara::test {
namespace {

// Runs the velmara CLI against exFAT fixture images and checks its listing, extracted bytes,
// deleted entries, time stamps and handling of damaged structures. kSelect is the argument tail
// that every command here shares: start sector 0 and type fat64. Comparisons with The Sleuth Kit
// go through its fls listing and recovery, and tests that need it skip when fls is absent.
// Expected file bytes come from FixtureContent(length, tag), so each row only has to state a
// length and a tag.
const char* const kSelect[] = {"--start-sector", "0", "--type", "fat64"};

// Exit status, stdout and stderr come back in the CommandResult, with the file's bytes in out.
CommandResult Cat(const std::string& image, const std::string& path) {
  return RunCli({"cat", image, kSelect[0], kSelect[1], kSelect[2], kSelect[3], path});
}

TEST(ExFatVolume, ListsEveryAllocatedEntryLikeSleuthKit) {
  const std::string image = UnpackedFixture("exfat.img");
  ASSERT_FALSE(image.empty());
  const auto ours = ListVolume(image, "fat64");
  ASSERT_FALSE(ours.empty());
  // The velmara listing is already checked as non-empty above, so the volume must parse even when
  // the skip follows.
  if (!ToolAvailable("fls")) GTEST_SKIP() << "fls not installed";
  // The Sleuth Kit recovers into recovered and velmara's save writes into saved, so files can be
  // compared under the same relative path in each folder.
  TempFolder saved, recovered;
  ASSERT_TRUE(SleuthKitRecover(image, recovered.path()));
  const CommandResult save = RunCli({"save", image, kSelect[0], kSelect[1], kSelect[2], kSelect[3], "--out", saved.path()});
  ASSERT_EQ(save.exitStatus, 0) << save.err;
  int compared = 0;
  for (const SleuthKitEntry& entry : SleuthKitListing(image)) {
    // Only allocated, non-virtual reference entries must appear in our listing; reference paths
    // have no leading slash, hence the "/" added below.
    if (entry.deleted || entry.isVirtual) continue;
    auto found = ours.find("/" + entry.path);
    ASSERT_NE(found, ours.end()) << "missing: " << entry.path;
    EXPECT_EQ(found->second.isFolder, entry.isFolder) << entry.path;
    // Folders are checked for kind only; size and content apply to files.
    if (entry.isFolder) continue;
    EXPECT_EQ(found->second.size, entry.size) << entry.path;
    // The Sleuth Kit returns the stale bytes past the valid data length; we give zeros (checked below).
    if (entry.path == "valid part.bin") continue;
    EXPECT_TRUE(ReadWholeFile(saved.file(entry.path)) == ReadWholeFile(recovered.file(entry.path)))
        << "content differs: " << entry.path;
    ++compared;
  }
  // More than 190 content comparisons must have run, so a listing that mostly skips entries still
  // fails.
  EXPECT_GT(compared, 190);
}

TEST(ExFatVolume, ContentsOfLiveDeletedAndPartlyValidFiles) {
  const std::string image = UnpackedFixture("exfat.img");
  struct Row {
    const char* path;
    std::string expected;
  };
  // Each row pairs a path with its full expected output, e.g. 4096 * 5 + 100 = 20580 bytes for the
  // fragmented file.
  const Row rows[] = {
      {"/Fragmented file.bin", FixtureContent(4096 * 5 + 100, "fragmented")},  // FAT chain with gaps
      {"/many/file number 90 with a long name.txt", FixtureContent(90 * 37, "many90")},
      {"/chained/chained entry 40 of the folder.dat", FixtureContent(60, "chained40")},
      {"/root file 60.txt", FixtureContent(60, "root60")},  // the root's third cluster
      {"/smile \xF0\x9F\x98\x80.txt", FixtureContent(321, "smile")},
      {"/deleted file.txt", FixtureContent(9000, "deletedchain")},
      {"/deleted contiguous.bin", FixtureContent(6000, "deletedcont")},
      {"/gone/inside gone.txt", FixtureContent(600, "insidegone")},
      // Past the valid data length the file reads as zeros, whatever the clusters hold.
      {"/valid part.bin", FixtureContent(3000, "validpart") + std::string(7000, '\0')},
      {"/empty.dat", ""},
  };
  for (const Row& row : rows) {
    const CommandResult cat = Cat(image, row.path);
    EXPECT_EQ(cat.exitStatus, 0) << row.path << ": " << cat.err;
    // The whole output is compared byte for byte, including embedded zeros.
    EXPECT_TRUE(cat.out == row.expected) << row.path;
  }
  const auto listing = ListVolume(image, "fat64");
  // Deleted entries stay listed but flagged, for a deleted folder and for the file inside it as
  // well.
  for (const char* deleted : {"/deleted file.txt", "/gone", "/gone/inside gone.txt"}) {
    auto found = listing.find(deleted);
    ASSERT_NE(found, listing.end()) << deleted;
    EXPECT_TRUE(found->second.deleted) << deleted;
  }
  // The size is the full 10000 bytes (3000 valid plus 7000 zeros), not the valid data length.
  EXPECT_EQ(listing.at("/valid part.bin").size, 10000u);
  // 250 letters plus ".txt" gives a 254-character name, which must appear exactly once.
  EXPECT_EQ(listing.count(std::string("/") + std::string(250, 'N') + ".txt"), 1u);
}

TEST(ExFatVolume, ExtractedTimesApplyTenMillisecondsAndUtcOffsets) {
  TempFolder out;
  const std::string image = UnpackedFixture("exfat.img");
  const std::string target = out.file("readme.txt");
  const CommandResult save = RunCli({"save", image, kSelect[0], kSelect[1], kSelect[2], kSelect[3], "--path",
                                     "/readme.txt", "--out", out.path()});
  ASSERT_EQ(save.exitStatus, 0) << save.err;
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Modified 05:06:08 + 1.50 s local time at UTC+2; accessed 00:00 at UTC-1:30.
  EXPECT_EQ(st.st_mtim.tv_sec, UtcSeconds(2021, 3, 4, 3, 6, 9));
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
  // 00:00 at UTC-1:30 is 01:30 UTC.
  EXPECT_EQ(st.st_atim.tv_sec, UtcSeconds(2021, 3, 5, 1, 30, 0));
  // The list shows the stamps as stored.
  const CommandResult ls = RunCli({"ls", image, kSelect[0], kSelect[1], kSelect[2], kSelect[3], "--json"});
  // The JSON output holds one entry per line, so the readme's entry runs from its path to the next
  // newline, or to the end if none follows.
  const std::size_t line = ls.out.find("\"path\":\"/readme.txt\"");
  ASSERT_NE(line, std::string::npos);
  const std::string text = ls.out.substr(line, ls.out.find('\n', line) - line);
  EXPECT_NE(text.find("\"modifiedText\":\"03/04/2021  05:06 AM\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"accessedText\":\"03/05/2021  00:00 AM\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"createdText\":\"03/04/2021  01:02 AM\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"attributesText\":\"-A\""), std::string::npos) << text;
}

TEST(ExFatVolume, HostileChainsFoldersAndEntrySetsEnd) {
  const std::string image = UnpackedFixture("exfat_hostile.img");
  const auto listing = ListVolume(image, "fat64");
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(listing.count("/outer/kept.txt"), 1u);
  // self and back are folders whose clusters lead back into the tree; they are listed, but nothing
  // beneath them may be.
  EXPECT_TRUE(listing.at("/outer/self").isFolder);
  EXPECT_TRUE(listing.at("/outer/back").isFolder);
  for (const auto& [path, entry] : listing) {
    EXPECT_EQ(path.find("/self/"), std::string::npos) << path;
    EXPECT_EQ(path.find("/back/"), std::string::npos) << path;
  }
  // 30 name entries: cut at the 17 a name can have, read to its 255-character length.
  EXPECT_EQ(listing.count("/" + std::string(255, 'x')), 1u);
  EXPECT_EQ(listing.count("/after.txt"), 1u);  // the walk goes on after malformed sets
  // Looping FAT chains are cut, and the file reads as exactly three 4096-byte clusters of its
  // fixture content.
  EXPECT_EQ(Cat(image, "/loop.bin").out, FixtureContent(4096 * 3, "loop"));
  EXPECT_EQ(Cat(image, "/looplong.bin").out, FixtureContent(4096 * 3, "looplong"));
}

TEST(ExFatVolume, OtherFileSystemsAreRefused) {
  const CommandResult r =
      RunCli({"ls", UnpackedFixture("fat32.img"), kSelect[0], kSelect[1], kSelect[2], kSelect[3]});
  // A FAT32 image selected as fat64 fails with exit status 1 and the exFAT format message.
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("Selected Drive is not in exFat Format"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmara::test
