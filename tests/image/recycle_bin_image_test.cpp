// A FAT32 volume written by mtools with a Windows recycle-bin layout
// (make_recycle_fixtures.sh): "$R" files show and save under their former names.
#include <gtest/gtest.h>

#include "test_support.h"

namespace velmara {
namespace {

TEST(RecycleBinImage, DataFilesTakeTheNamesOfBothRecordVersions) {
  const std::string image = test::UnpackedFixture("recycle_fat32.img");
  ASSERT_FALSE(image.empty());
  const std::vector<std::string> select{"--start-sector", "0", "--type", "FAT32"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 2, select.begin(), select.end());
    return test::RunCli(args);
  };
  const auto ls = run({"ls", image});
  ASSERT_EQ(ls.exitStatus, 0) << ls.err;
  const std::string user = "/$Recycle.Bin/S-1-5-21-1004/";
  EXPECT_NE(ls.out.find(user + "report.txt\tfile\t11\t"), std::string::npos) << ls.out;          // version 1
  EXPECT_NE(ls.out.find(user + "holiday photo.jpg\tfile\t22\t"), std::string::npos) << ls.out;  // version 2
  EXPECT_NE(ls.out.find(user + "$IAB12CD.txt\tfile\t544"), std::string::npos);  // metadata keeps its name
  EXPECT_EQ(ls.out.find("$RAB12CD"), std::string::npos);
  EXPECT_EQ(ls.out.find("$RXY98ZW"), std::string::npos);

  const auto search = run({"search", image, "photo"});
  ASSERT_EQ(search.exitStatus, 0) << search.err;
  EXPECT_EQ(search.out.rfind(user + "holiday photo.jpg\tfile", 0), 0u) << search.out;

  const auto cat = run({"cat", image, user + "report.txt"});
  ASSERT_EQ(cat.exitStatus, 0) << cat.err;
  EXPECT_EQ(cat.out, "report body");
}

}  // namespace
}  // namespace velmara
