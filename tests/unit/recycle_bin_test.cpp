#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser/recycle_bin.h"
#include "browser_fakes.h"
#include "common/endian.h"
#include "common/utf16.h"

namespace velmara {
namespace {

std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

void PutPath(std::vector<std::uint8_t>& record, std::size_t at, const std::string& path) {
  const std::u16string units = Utf8ToUtf16(path);
  for (std::size_t i = 0; i < units.size(); ++i) storeLe16(record.data(), at + 2 * i, units[i]);
}

// Version 1: fixed 520-byte path field at 24 (544 bytes in all).
std::vector<std::uint8_t> InfoV1(const std::string& path) {
  std::vector<std::uint8_t> record(544, 0);
  storeLe64(record.data(), 0, 1);
  storeLe64(record.data(), 8, 1234);
  PutPath(record, 24, path);
  return record;
}

// Version 2: unit count (with the NUL) at 24, path at 28.
std::vector<std::uint8_t> InfoV2(const std::string& path) {
  const std::size_t units = Utf8ToUtf16(path).size() + 1;
  std::vector<std::uint8_t> record(28 + 2 * units, 0);
  storeLe64(record.data(), 0, 2);
  storeLe32(record.data(), 24, static_cast<std::uint32_t>(units));
  PutPath(record, 28, path);
  return record;
}

TEST(RecycleInfoTest, FormerNamesOfBothVersionsAndHostileRecords) {
  EXPECT_EQ(FormerNameOfInfoFile(InfoV1("C:\\Users\\ann\\report.txt")), "report.txt");
  EXPECT_EQ(FormerNameOfInfoFile(InfoV2("C:\\Users\\ann\\Bilder\\Straße.jpg")), "Straße.jpg");
  EXPECT_EQ(FormerNameOfInfoFile(InfoV2("plain.doc")), "plain.doc");

  // A version 2 record read the version 1 way would give one character; ours gives the name.
  const auto v2 = InfoV2("D:\\a\\longer name.txt");
  EXPECT_EQ(FormerNameOfInfoFile(v2), "longer name.txt");

  std::vector<std::uint8_t> lengthPastEnd = InfoV2("D:\\x.txt");
  storeLe32(lengthPastEnd.data(), 24, 0xFFFFFFFFu);
  std::vector<std::uint8_t> lengthTooLong = InfoV2("D:\\x.txt");
  storeLe32(lengthTooLong.data(), 24, 40000);
  std::vector<std::uint8_t> version3 = InfoV1("C:\\x.txt");
  storeLe64(version3.data(), 0, 3);
  std::vector<std::uint8_t> noTerminator(24 + 520, 0);  // v1 field full of 'A', no NUL
  storeLe64(noTerminator.data(), 0, 1);
  for (std::size_t i = 24; i < noTerminator.size(); i += 2) noTerminator[i] = 'A';
  const std::vector<std::uint8_t> shortHeader(20, 0);
  std::vector<std::uint8_t> truncatedV1 = InfoV1("C:\\dir\\cut.txt");
  truncatedV1.resize(24 + 2 * 14);  // ends inside the path: what is there counts

  EXPECT_EQ(FormerNameOfInfoFile(lengthPastEnd), std::nullopt);
  EXPECT_EQ(FormerNameOfInfoFile(lengthTooLong), std::nullopt);
  EXPECT_EQ(FormerNameOfInfoFile(version3), std::nullopt);
  EXPECT_EQ(FormerNameOfInfoFile(shortHeader), std::nullopt);
  EXPECT_EQ(FormerNameOfInfoFile(InfoV1("C:\\folder\\")), std::nullopt);  // no name after the backslash
  EXPECT_EQ(FormerNameOfInfoFile(InfoV1("")), std::nullopt);
  EXPECT_EQ(FormerNameOfInfoFile(noTerminator), std::string(255, 'A'));  // the field ends it; the host name limit cuts it
  EXPECT_EQ(FormerNameOfInfoFile(truncatedV1), "cut.txt");
  // Names that are no host path component are made safe.
  const auto dots = FormerNameOfInfoFile(InfoV1("C:\\a\\.."));
  ASSERT_TRUE(dots.has_value());
  EXPECT_NE(*dots, "..");
  const auto slash = FormerNameOfInfoFile(InfoV1("C:\\a\\x/../../etc"));
  ASSERT_TRUE(slash.has_value());
  EXPECT_EQ(slash->find('/'), std::string::npos);
}

TEST(RecycleInfoTest, RestoresNamesInTheBinAndItsUserFolders) {
  test::FakeParser parser;
  const auto bin = parser.Folder(0, "$Recycle.Bin");
  const auto user = parser.Folder(bin, "S-1-5-21-1000");
  parser.File(user, "$IABC123.txt", Bytes(InfoV1("C:\\Users\\ann\\report.txt")));
  const auto r1 = parser.File(user, "$RABC123.txt", "report");
  parser.File(user, "$IDEF456.jpg", Bytes(InfoV2("C:\\Users\\ann\\photo.jpg")));
  const auto r2 = parser.File(user, "$RDEF456.jpg ", "jpeg");  // FAT names may end in blanks
  parser.File(user, "$IBAD.txt", Bytes(std::vector<std::uint8_t>(30, 0xFF)));
  const auto r3 = parser.File(user, "$RBAD.txt", "bad");
  parser.File(bin, "$IXYZ.doc", Bytes(InfoV2("E:\\old.doc")));  // directly in the bin
  const auto r4 = parser.File(bin, "$RXYZ.doc", "doc");
  parser.File(user, "$IBIG.txt", std::string(70000, 'x'));  // too big to be read
  // A folder that is not the recycle bin keeps its names.
  const auto other = parser.Folder(0, "Recycle");
  parser.File(other, "$IABC123.txt", Bytes(InfoV1("C:\\x\\other.txt")));
  const auto r5 = parser.File(other, "$RABC123.txt", "x");

  EXPECT_EQ(RestoreRecycleBinNames(parser), 3u);
  EXPECT_EQ(parser.entries[r1].name, "report.txt");
  EXPECT_EQ(parser.entries[r2].name, "photo.jpg");
  EXPECT_EQ(parser.entries[r3].name, "$RBAD.txt");
  EXPECT_EQ(parser.entries[r4].name, "old.doc");
  EXPECT_EQ(parser.entries[r5].name, "$RABC123.txt");
  EXPECT_NE(parser.Find("$IABC123.txt"), VolumeParser::kNoEntry);  // metadata keeps its name
  for (const std::string& copy : parser.extracted) EXPECT_FALSE(PathExists(copy)) << copy;
  EXPECT_EQ(std::count_if(parser.extracted.begin(), parser.extracted.end(),
                          [](const std::string& p) { return p.find("ABC") != std::string::npos; }),
            0);  // copies never carry image-given names
}

TEST(RecycleInfoTest, FamiliesThatRestore) {
  EXPECT_TRUE(RestoresRecycleBinNames(FsFamily::Ntfs));
  EXPECT_TRUE(RestoresRecycleBinNames(FsFamily::Fat32));
  EXPECT_TRUE(RestoresRecycleBinNames(FsFamily::ExFat));
  EXPECT_FALSE(RestoresRecycleBinNames(FsFamily::Fat16));
  EXPECT_FALSE(RestoresRecycleBinNames(FsFamily::Ext));
  EXPECT_FALSE(RestoresRecycleBinNames(FsFamily::Hfs));
}

}  // namespace
}  // namespace velmara
