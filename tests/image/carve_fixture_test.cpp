/*
 * Runs the command-line carve over an unpacked fixture volume and checks it against a manifest of
 * files placed at known offsets. Each manifest row must appear in the JSON output with its offset
 * and size, and the output must have one line per row. A second test compares two saved files byte
 * for byte with the volume at their offsets. A third checks that a signature file with an
 * impossible length ends with status 1 and a readable message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace velmara {
namespace {

struct Expected {
  std::string kind;
  unsigned long long offset, size;
};

// Reads whitespace-separated rows of kind, offset and size. Reading stops at the first row that
// fails to parse, and a missing file gives an empty list.
std::vector<Expected> Manifest() {
  std::vector<Expected> rows;
  std::ifstream in(test::FixturePath("carve_manifest.txt"));
  Expected e;
  while (in >> e.kind >> e.offset >> e.size) rows.push_back(e);
  return rows;
}

// The fixture volume holds real files at known places; the default
// signatures must find each at its offset with its exact size.
TEST(CarveFixture, DefaultSignaturesFindEveryPlacedFile) {
  const std::string volume = test::UnpackedFixture("carve_volume.img");
  ASSERT_FALSE(volume.empty());
  const auto result = test::RunCli({"carve", volume, "--start-sector", "0", "--type", "RAW", "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  for (const Expected& e : Manifest()) {
    std::ostringstream needle;
    // The needle follows the JSON field order offset, size, name, so both numbers must belong to
    // the same record.
    needle << "\"offset\":" << e.offset << ",\"size\":" << e.size << ",\"name\":\"";
    EXPECT_NE(result.out.find(needle.str()), std::string::npos) << e.kind << " at " << e.offset;
  }
  // One newline per record means the output holds no findings beyond the manifest rows.
  EXPECT_EQ(static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n')), Manifest().size())
      << result.out;
}

TEST(CarveFixture, SavedFilesAreTheVolumeBytes) {
  const std::string volume = test::UnpackedFixture("carve_volume.img");
  ASSERT_FALSE(volume.empty());
  test::TempFolder out;
  const auto result =
      test::RunCli({"carve", volume, "--start-sector", "0", "--type", "RAW", "--out", out.path()});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const auto image = test::ReadWholeFile(volume);
  const auto pdf = test::ReadWholeFile(out.file("Documents/594432 .pdf"));
  ASSERT_EQ(pdf.size(), 4642u);
  EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), image.begin() + 589824));
  const auto zip = test::ReadWholeFile(out.file("Archives/658432 .zip"));
  ASSERT_EQ(zip.size(), 3421u);
  EXPECT_TRUE(std::equal(zip.begin(), zip.end(), image.begin() + 655360));
}

TEST(CarveFixture, HostileSignatureFileIsRefusedClearly) {
  test::TempFolder folder;
  // Every byte is zero except the one length byte set below.
  std::vector<unsigned char> bad(173, 0);
  bad[33] = 40;  // start signature length 40
  test::WriteWholeFile(folder.file("bad.txt"), bad);
  const std::string volume = test::UnpackedFixture("carve_volume.img");
  const auto result = test::RunCli({"carve", volume, "--start-sector", "0", "--type", "RAW", "--no-defaults",
                                    "--signatures", folder.file("bad.txt")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("Please select a valid file.."), std::string::npos) << result.err;
}

}  // namespace
}  // namespace velmara
