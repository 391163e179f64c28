// "Is Drive Formated..?": no chain is followed; folders are read by their
// first cluster, files as consecutive clusters.
#include <gtest/gtest.h>

#include "disk/raw_image_reader.h"
#include "fat_test_support.h"
#include "fs/entry_walk.h"
#include "fs/volume_parser.h"
#include "test_support.h"

namespace velmara::test {
namespace {

std::unique_ptr<VolumeParser> Parse(RawImageReader& reader, const std::string& type, bool formatted) {
  ParseOptions options;
  options.driveFormatted = formatted;
  auto parser = CreateVolumeParser(type, reader, options);
  NullProgress progress;
  if (!parser || !parser->ParseVolume(progress)) return nullptr;
  return parser;
}

std::string Extract(VolumeParser& parser, const std::string& path, const TempFolder& folder) {
  const auto entry = FindEntryByPath(parser, path);
  if (entry == VolumeParser::kNoEntry) return "<missing>";
  const std::string target = folder.file("out.bin");
  if (!parser.ExtractTo(entry, target)) return "<failed>";
  const auto bytes = ReadWholeFile(target);
  return std::string(bytes.begin(), bytes.end());
}

TEST(FatFormattedDrive, FoldersByFirstClusterFilesByConsecutiveClusters) {
  RawImageReader reader;
  ASSERT_TRUE(reader.open(UnpackedFixture("fat16.img")));
  auto chained = Parse(reader, "FAT16", false);
  auto formatted = Parse(reader, "FAT16", true);
  ASSERT_TRUE(chained && formatted);
  // /many spans several 2 KiB clusters; only its first one is read.
  const auto many = FindEntryByPath(*formatted, "/many");
  ASSERT_NE(many, VolumeParser::kNoEntry);
  const std::size_t firstClusterOnly = formatted->Children(many).size();
  EXPECT_GT(firstClusterOnly, 0u);
  EXPECT_LT(firstClusterOnly, chained->Children(FindEntryByPath(*chained, "/many")).size());
  // The fragmented file's chain jumps over other files; consecutive clusters do not.
  TempFolder folder;
  const std::string expected = FixtureContent(2048 * 5 + 17, "fragmented");
  EXPECT_TRUE(Extract(*chained, "/fragmented.bin", folder) == expected);
  const std::string consecutive = Extract(*formatted, "/fragmented.bin", folder);
  EXPECT_EQ(consecutive.size(), expected.size());
  EXPECT_EQ(consecutive.substr(0, 2048 * 2), expected.substr(0, 2048 * 2));
  EXPECT_NE(consecutive, expected);
}

}  // namespace
}  // namespace velmara::test
