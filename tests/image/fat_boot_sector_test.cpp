// Boot sectors are recognised by a valid parameter block, whatever their OEM
// name; damaged fields refuse the volume with the Part's message.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "fat_test_support.h"
#include "test_support.h"

namespace velmara::test {
namespace {

// One patch to a fixture image: `bytes` are copied over the image starting at byte `offset`, and
// `recognised` says whether velmara-cli ls with `type` must still accept the volume.
struct Damage {
  const char* what;
  const char* image;
  const char* type;
  std::size_t offset;
  std::vector<unsigned char> bytes;
  bool recognised;
};

TEST(FatBootSectors, RecognisedByTheParameterBlockNotTheOemName) {
  const Damage rows[] = {
      {"Windows 9x OEM name", "fat16.img", "fat16", 3, {'M', 'S', 'W', 'I', 'N', '4', '.', '1'}, true},
      {"camera OEM name", "fat32.img", "fat32", 3, {'E', 'O', 'S', ' ', ' ', ' ', ' ', ' '}, true},
      {"bytes per sector 768", "fat16.img", "fat16", 11, {0x00, 0x03}, false},
      {"sectors per cluster 3", "fat16.img", "fat16", 13, {3}, false},
      {"no reserved sector", "fat32.img", "fat32", 14, {0, 0}, false},
      {"three FATs", "fat16.img", "fat16", 16, {3}, false},
      {"no 55AA signature", "fat32.img", "fat32", 510, {0, 0}, false},
      {"FAT32 with a 16-bit FAT size", "fat32.img", "fat32", 22, {1, 0}, false},
      {"exFAT sector shift 8", "exfat.img", "fat64", 108, {8}, false},
      {"exFAT sector shift 13", "exfat.img", "fat64", 108, {13}, false},
      {"exFAT shifts above 25", "exfat.img", "fat64", 109, {17}, false},
      {"exFAT name", "exfat.img", "fat64", 3, {'N', 'T', 'F', 'S'}, false},
  };
  TempFolder folder;
  // Each row starts from a fresh copy of the fixture, so patches never add up; every row writes
  // the same damaged.img, replacing the one before.
  for (const Damage& row : rows) {
    std::vector<unsigned char> bytes = ReadWholeFile(UnpackedFixture(row.image));
    // The patch must fit inside the image before std::copy writes it.
    ASSERT_GT(bytes.size(), row.offset + row.bytes.size());
    std::copy(row.bytes.begin(), row.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(row.offset));
    const std::string path = folder.file("damaged.img");
    WriteWholeFile(path, bytes);
    const CommandResult r = RunCli({"ls", path, "--start-sector", "0", "--type", row.type});
    // A recognised volume exits 0 and its root listing must show Documents; a refused one exits 1.
    EXPECT_EQ(r.exitStatus, row.recognised ? 0 : 1) << row.what << ": " << r.err;
    if (row.recognised) {
      EXPECT_NE(r.out.find("Documents"), std::string::npos) << row.what;
    } else {
      // The message is picked by type: fat64 maps to the exFat text, fat16 to the Fat16 text, and
      // any other type to the Fat32 text.
      const std::string message = std::string(row.type) == "fat64" ? "Selected Drive is not in exFat Format"
                                  : std::string(row.type) == "fat16" ? "Selected Drive is not in Fat16 Format"
                                                                      : "Selected Drive is not in Fat32 Format";
      EXPECT_NE(r.err.find(message), std::string::npos) << row.what << ": " << r.err;
    }
  }
}

}  // namespace
}  // namespace velmara::test
