// The bundled sample image: a VHDX whose MBR holds an NTFS and a FAT32 volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "disk/open_image.h"
#include "test_support.h"

namespace velmara {
namespace {

// Unpacks the zstd-compressed sample into a temporary folder, then checks the reader's header
// facts and the raw MBR and boot sectors.
TEST(SampleImage, IsAVhdxWithAnNtfsAndAFat32Volume) {
  test::TempFolder folder;
  const std::string path = folder.file("sample.vhdx");
  ASSERT_EQ(std::system(("zstd -q -d -o " + path + " " + test::SamplePath("sample.vhdx.zst")).c_str()), 0);
  std::string error;
  const auto reader = OpenImageByContent(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->facts().format, "VHDX");
  EXPECT_EQ(reader->virtualSize(), 80u << 20);
  // Standard MBR layout: the signature 0x55 0xAA sits at bytes 510 and 511, and four 16-byte
  // entries start at byte 446, each with its type byte at offset 4.
  std::vector<std::uint8_t> sector(512);
  ASSERT_EQ(reader->readAt(0, sector.data(), 512), 512u);
  EXPECT_EQ(sector[510], 0x55);
  EXPECT_EQ(sector[511], 0xAA);
  EXPECT_EQ(sector[446 + 4], 0x07);  // NTFS
  EXPECT_EQ(sector[462 + 4], 0x0C);  // FAT32 (LBA)
  // Sector 2048 is the 1 MiB mark. NTFS keeps its OEM name at byte 3 of its boot sector, and FAT32
  // keeps its type string at byte 82.
  ASSERT_EQ(reader->readAt(2048 * 512, sector.data(), 512), 512u);
  EXPECT_EQ(std::memcmp(sector.data() + 3, "NTFS    ", 8), 0);
  ASSERT_EQ(reader->readAt(67584ull * 512, sector.data(), 512), 512u);
  EXPECT_EQ(std::memcmp(sector.data() + 82, "FAT32   ", 8), 0);
}

}  // namespace
}  // namespace velmara
