// FAT16 and FAT32 volumes made by mkfs.fat and mtools: the listing and the
// contents must agree with The Sleuth Kit (fls/tsk_recover, run when installed), and
// deleted entries, times and damaged structures must come out right.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fat_test_support.h"
#include "test_support.h"

namespace velmara::test {
namespace {

// An image among the unpacked fixtures and the --type value that selects its parser.
struct FatFixture {
  const char* image;
  const char* type;
};

const FatFixture kFixtures[] = {{"fat16.img", "fat16"}, {"fat16_odd.img", "fat16"}, {"fat32.img", "fat32"}};

// Runs once per kFixtures element; the name generator below names each run type_index, so
// fat16_odd.img runs as fat16_1.
class FatAgainstSleuthKit : public ::testing::TestWithParam<FatFixture> {};

TEST_P(FatAgainstSleuthKit, ListsEveryAllocatedEntryWithSizeAndContent) {
  const std::string image = UnpackedFixture(GetParam().image);
  ASSERT_FALSE(image.empty());
  // Our own listing is checked before the fls skip, so a failed parse still fails the test on
  // machines without The Sleuth Kit.
  const auto ours = ListVolume(image, GetParam().type);
  ASSERT_FALSE(ours.empty());
  if (!ToolAvailable("fls")) GTEST_SKIP() << "fls not installed";
  const auto theirs = SleuthKitListing(image);
  ASSERT_FALSE(theirs.empty());
  TempFolder saved, recovered;
  ASSERT_TRUE(SleuthKitRecover(image, recovered.path()));
  // Our save and tsk_recover write into separate folders, so each file can be compared by its
  // relative path.
  const CommandResult save = RunCli({"save", image, "--start-sector", "0", "--type", GetParam().type, "--out", saved.path()});
  ASSERT_EQ(save.exitStatus, 0) << save.err;
  int compared = 0;
  // The comparison runs from the Sleuth Kit side: entries that only velmara lists are not checked
  // here, and deleted or virtual ones are skipped. Sleuth Kit paths lack the leading slash, hence
  // the prefix.
  for (const SleuthKitEntry& entry : theirs) {
    if (entry.deleted || entry.isVirtual) continue;
    auto found = ours.find("/" + entry.path);
    ASSERT_NE(found, ours.end()) << "missing: " << entry.path;
    EXPECT_FALSE(found->second.deleted) << entry.path;
    EXPECT_EQ(found->second.isFolder, entry.isFolder) << entry.path;
    // Folders carry no size or content to compare.
    if (entry.isFolder) continue;
    EXPECT_EQ(found->second.size, entry.size) << entry.path;
    const std::vector<unsigned char> bytes = ReadWholeFile(saved.file(entry.path));
    EXPECT_TRUE(bytes == ReadWholeFile(recovered.file(entry.path)))
        << "content differs: " << entry.path;
    ++compared;
  }
  // Fails a run in which no file at all was compared.
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FatAgainstSleuthKit, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.type) + "_" + std::to_string(info.index); });

TEST(FatVolumes, ShowDeletedEntriesAndNamesAsStored) {
  struct Expected {
    const char* image;
    const char* type;
    const char* path;
    bool deleted;
    bool folder;
    std::uint64_t size;
  };
  const Expected rows[] = {
      // Short names keep the lower-case flags mtools writes instead of a long name.
      {"fat16.img", "fat16", "/readme.txt", false, false, 1000},
      {"fat16.img", "fat16", "/SHORT.TXT", false, false, 10},
      {"fat16.img", "fat16", "/noext", false, false, 77},
      {"fat16.img", "fat16", "/empty.dat", false, false, 0},
      // A deleted short entry keeps its mark as U+FFE5; a deleted folder's entries stay below it.
      {"fat16.img", "fat16", "/\xEF\xBF\xA5" "ELSHORT.TXT", true, false, 700},
      {"fat16.img", "fat16", "/\xEF\xBF\xA5" "one", true, true, 0},
      {"fat16.img", "fat16", "/\xEF\xBF\xA5" "one/inside gone.txt", true, false, 600},
      // The first long-name entry of this run was reused by a later entry; the rest still names it.
      {"fat16.img", "fat16", "/deleted long ", true, false, 3000},
      {"fat32.img", "fat32", "/deleted long ", true, false, 3000},
      {"fat32.img", "fat32", "/big/entry 150 of the big folder.dat", false, false, 20},
      {"fat32.img", "fat32", "/many/file number 60 with a long name.txt", false, false, 60 * 37},
  };
  // Each image is listed once and cached by name; a listing that came back empty is fetched again
  // on the image's next row.
  std::map<std::string, std::map<std::string, ListedEntry>> listings;
  for (const Expected& row : rows) {
    auto& listing = listings[row.image];
    if (listing.empty()) listing = ListVolume(UnpackedFixture(row.image), row.type);
    auto found = listing.find(row.path);
    // Paths must match byte for byte, so the deleted rows must spell the mark and any trailing
    // space exactly as the listing does.
    ASSERT_NE(found, listing.end()) << row.image << " " << row.path;
    EXPECT_EQ(found->second.deleted, row.deleted) << row.path;
    EXPECT_EQ(found->second.isFolder, row.folder) << row.path;
    EXPECT_EQ(found->second.size, row.size) << row.path;
  }
  // The big folder spans far more than 21 clusters: every entry is found.
  int big = 0;
  // rfind with position 0 is a prefix test: every listed path starting with /big/ counts, and 150
  // of them are expected.
  for (const auto& [path, entry] : listings["fat32.img"]) big += path.rfind("/big/", 0) == 0;
  EXPECT_EQ(big, 150);
}

TEST(FatVolumes, DeletedFileWithFreedChainComesFromConsecutiveClusters) {
  // On the FAT32 fixture the deleted 3000-byte file spans six 512-byte
  // clusters whose table entries mdel set free; nothing reused them.
  const std::string image = UnpackedFixture("fat32.img");
  // The path keeps the trailing space the listing shows for this entry.
  const CommandResult cat = RunCli({"cat", image, "--start-sector", "0", "--type", "fat32", "/deleted long "});
  ASSERT_EQ(cat.exitStatus, 0) << cat.err;
  // FixtureContent rebuilds the 3000 bytes the fixture scripts wrote under the seed dellong, so
  // the whole recovered file is checked.
  EXPECT_EQ(cat.out, FixtureContent(3000, "dellong"));
  // For the short deleted file only the output is compared; its exit status is not asserted.
  const CommandResult shortOne =
      RunCli({"cat", image, "--start-sector", "0", "--type", "fat32", "/\xEF\xBF\xA5" "ELSHORT.TXT"});
  EXPECT_EQ(shortOne.out, FixtureContent(700, "delshort"));
}

TEST(FatVolumes, SavedFilesCarryTheirDosTimes) {
  TempFolder out;
  const std::string image = UnpackedFixture("fat32.img");
  // Saving /Documents puts its contents directly under out: report.doc at the top and Sub Folder
  // below it.
  const CommandResult save =
      RunCli({"save", image, "--start-sector", "0", "--type", "fat32", "--path", "/Documents", "--out", out.path()});
  ASSERT_EQ(save.exitStatus, 0) << save.err;
  struct stat st{};
  ASSERT_EQ(::stat(out.file("report.doc").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 7000);
  // UtcSeconds builds the expected time as UTC, so the DOS time must be written without any
  // local-zone shift.
  EXPECT_EQ(st.st_mtim.tv_sec, UtcSeconds(2021, 11, 12, 14, 15, 16));
  EXPECT_EQ(st.st_atim.tv_sec, UtcSeconds(2021, 11, 12, 0, 0, 0));  // DOS access dates have no time
  ASSERT_EQ(::stat(out.file("Sub Folder/notes.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, UtcSeconds(2021, 11, 13, 15, 16, 18));
  EXPECT_EQ(ReadWholeFile(out.file("Sub Folder/notes.txt")).size(), 400u);
}

TEST(FatVolumes, WrongTypeOrDamagedBootSectorIsRefusedWithTheMessage) {
  const std::string fat16 = UnpackedFixture("fat16.img");
  // A FAT16 volume read as fat32 must be refused with exit status 1; the reverse case below checks
  // only the message.
  CommandResult r = RunCli({"ls", fat16, "--start-sector", "0", "--type", "fat32"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("Selected Drive is not in Fat32 Format"), std::string::npos) << r.err;
  r = RunCli({"ls", UnpackedFixture("fat32.img"), "--start-sector", "0", "--type", "fat16"});
  EXPECT_NE(r.err.find("Selected Drive is not in Fat16 Format"), std::string::npos) << r.err;
}

TEST(FatVolumes, HostileChainsAndSelfContainingFoldersEnd) {
  const std::string image = UnpackedFixture("fat_hostile.img");
  const auto listing = ListVolume(image, "fat16");
  // The self-containing and back-pointing folders still appear as folders, though the walk into
  // them ends.
  for (const char* folder : {"/outer/inner/SELF", "/outer/inner/BACK"}) {
    auto found = listing.find(folder);
    ASSERT_NE(found, listing.end()) << folder;
    EXPECT_TRUE(found->second.isFolder);
  }
  // The ordinary file beside them is listed exactly once.
  EXPECT_EQ(listing.count("/outer/inner/kept.txt"), 1u);
  // A deleted entry naming the live folder's cluster neither renames nor deletes it.
  ASSERT_EQ(listing.count("/outer"), 1u);
  EXPECT_FALSE(listing.at("/outer").deleted);
  // No listed path contains LDDIR anywhere, and none has SELF as one of its folders, so the
  // self-containing folder is not entered again.
  for (const auto& [path, entry] : listing) EXPECT_EQ(path.find("LDDIR"), std::string::npos) << path;
  for (const auto& [path, entry] : listing) EXPECT_EQ(path.find("/SELF/"), std::string::npos) << path;
  // The loop returns to the first cluster after three clusters: the data stops there.
  const CommandResult loop = RunCli({"cat", image, "--start-sector", "0", "--type", "fat16", "/loop.bin"});
  ASSERT_EQ(loop.exitStatus, 0);
  // The output stops after three 2 KiB clusters, 6144 bytes, where the chain returns to its first
  // cluster.
  EXPECT_EQ(loop.out, FixtureContent(2048 * 3, "loop"));
  const CommandResult longLoop = RunCli({"cat", image, "--start-sector", "0", "--type", "fat16", "/looplong.bin"});
  ASSERT_EQ(longLoop.exitStatus, 0);
  EXPECT_EQ(longLoop.out, FixtureContent(2048 * 3, "looplong"));
}

}  // namespace
}  // namespace velmara::test

namespace velmara::test {
namespace {

// The same volumes wrapped by qemu-img in every container give the same tree and bytes.
TEST(FatFamilyContainers, EveryContainerGivesTheSameListingAndContent) {
  // The whole test is skipped when qemu-img is missing, since it makes every container.
  if (!ToolAvailable("qemu-img")) GTEST_SKIP() << "qemu-img not installed";
  struct Volume {
    const char* image;
    const char* type;
    const char* file;
  };
  const Volume volumes[] = {{"fat16.img", "fat16", "/Documents/report.doc"},
                            {"exfat.img", "fat64", "/Fragmented file.bin"}};
  // Each pair is the qemu-img output format and the file extension used; qemu-img calls the VHD
  // format vpc.
  const char* const formats[][2] = {{"vhdx", "vhdx"}, {"vpc", "vhd"}, {"vdi", "vdi"}, {"vmdk", "vmdk"}};
  TempFolder folder;
  for (const Volume& volume : volumes) {
    const std::string raw = UnpackedFixture(volume.image);
    // The raw image gives the reference listing and the reference bytes of one file; every wrapped
    // copy must reproduce both.
    const auto expected = ListVolume(raw, volume.type);
    ASSERT_FALSE(expected.empty());
    const std::string bytes =
        RunCli({"cat", raw, "--start-sector", "0", "--type", volume.type, volume.file}).out;
    for (const auto& format : formats) {
      const std::string wrapped = folder.file(std::string(volume.image) + "." + format[1]);
      // Paths are wrapped in single quotes and qemu-img's error output is discarded; a nonzero
      // exit fails the test and prints the command.
      const std::string command =
          "qemu-img convert -f raw -O " + std::string(format[0]) + " '" + raw + "' '" + wrapped + "' 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      const auto listing = ListVolume(wrapped, volume.type);
      // Equal sizes together with every expected path being found mean the wrapped copy lists no
      // extra path; folder kinds are not compared.
      EXPECT_EQ(listing.size(), expected.size()) << wrapped;
      for (const auto& [path, entry] : expected) {
        auto found = listing.find(path);
        ASSERT_NE(found, listing.end()) << wrapped << " " << path;
        EXPECT_EQ(found->second.size, entry.size) << wrapped << " " << path;
        EXPECT_EQ(found->second.deleted, entry.deleted) << wrapped << " " << path;
      }
      // The file is read with cat at sector 0 of the wrapped image, so velmara-cli itself must
      // read through the container.
      EXPECT_TRUE(RunCli({"cat", wrapped, "--start-sector", "0", "--type", volume.type, volume.file}).out == bytes)
          << wrapped;
    }
  }
}

}  // namespace
}  // namespace velmara::test
