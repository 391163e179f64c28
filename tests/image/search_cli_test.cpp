// velmara-cli search over the bundled sample (an NTFS and a FAT32 volume).
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"

namespace velmara {
namespace {

// One decompressed copy of the sample is shared by the whole suite, because every test only reads
// it.
class SearchCliTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The folder is held through a static pointer so it outlives
  // each test object, and TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    folder_ = new test::TempFolder;
    image_ = folder_->file("sample.vhdx");
    ASSERT_EQ(std::system(("zstd -q -d -o " + image_ + " " + test::SamplePath("sample.vhdx.zst")).c_str()), 0);
  }
  static void TearDownTestSuite() { delete folder_; }
  // The volume is given by its name in the volume list: here "0" is the NTFS volume and "1" the
  // FAT32 one. With json set, each hit prints as one JSON object instead of tab-separated columns.
  static test::CommandResult Search(const std::string& volume, const std::string& pattern, bool json = false) {
    std::vector<std::string> args{"search", image_, "--volume", volume, pattern};
    if (json) args.push_back("--json");
    return test::RunCli(args);
  }

  static inline test::TempFolder* folder_ = nullptr;
  static inline std::string image_;
};

TEST_F(SearchCliTest, ListsMatchingFilesWithFullPathsOnBothVolumes) {
  // The pattern is a regular expression: the alternation matches names ending in txt or containing
  // jpg. Text rows hold path, kind, size and live or deleted, so deleted files are hits too.
  const auto ntfs = Search("0", "txt$|jpg");
  ASSERT_EQ(ntfs.exitStatus, 0) << ntfs.err;
  for (const char* path : {"/Documents/Reports/2023 annual report.txt\tfile\t20000\tlive",
                           "/Documents/deleted note.txt\tfile\t300\tdeleted", "/Pictures/holiday.jpg\tfile",
                           "/Projects/velmara/Ünïcødé name.txt\tfile", "/hello.txt\tfile", "/Trash folder/gone.txt"})
    EXPECT_NE(ntfs.out.find(path), std::string::npos) << path << "\n" << ntfs.out;
  EXPECT_EQ(ntfs.out.find("Documents\tdir"), std::string::npos);  // folders are not hits
  // File-system metadata files such as $MFT must not appear as hits.
  EXPECT_EQ(ntfs.out.find("$MFT"), std::string::npos);

  const auto fat = Search("1", "Track", true);
  ASSERT_EQ(fat.exitStatus, 0) << fat.err;
  EXPECT_NE(fat.out.find("{\"path\":\"/Music/Albums/Long Album Name - Track 01.txt\",\"kind\":\"file\",\"size\":12000,"
                         "\"deleted\":false,"),
            std::string::npos)
      << fat.out;
  EXPECT_NE(fat.out.find("\"attributesText\":"), std::string::npos);
  // Case counts.
  const auto lower = Search("1", "track");
  ASSERT_EQ(lower.exitStatus, 0);
  // Matching is case-sensitive, so the lowercase pattern must miss "Track 01".
  EXPECT_EQ(lower.out.find("Track 01"), std::string::npos);
}

TEST_F(SearchCliTest, RefusedPatternsAndEmptyPattern) {
  // Each of these patterns is refused: the run must exit nonzero, print the fixed message on
  // stderr and print nothing on stdout.
  for (const char* pattern : {"*", "(abc", "[x"}) {
    const auto result = Search("0", pattern);
    EXPECT_NE(result.exitStatus, 0) << pattern;
    EXPECT_NE(result.err.find("such characters are not allowed for search.Try again with different pattern."),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(result.out.empty());
  }
  // An empty pattern is not an error. It succeeds and prints no hits.
  const auto empty = Search("0", "");
  EXPECT_EQ(empty.exitStatus, 0) << empty.err;
  EXPECT_TRUE(empty.out.empty());
}

}  // namespace
}  // namespace velmara
