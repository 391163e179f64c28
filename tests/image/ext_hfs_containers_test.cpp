// The same ext4 and HFS+ volumes wrapped as VHDX, VHD, VDI and VMDK by
// qemu-img must list and extract exactly as the raw images do.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"

namespace velmara::test {
namespace {

// Converts each raw fixture, ext4 and HFS+, with qemu-img into VHDX, VHD (qemu's "vpc"), VDI and
// VMDK images in a temporary folder. For each wrapped image the CLI's JSON listing must equal the
// raw image's exactly, and cat of a fragmented file must give the same bytes. The raw content must
// exceed 100000 bytes before any conversion is tried. The test skips when qemu-img is not on the
// shell's path, and it fails outright if a conversion returns non-zero.
TEST(ExtHfsContainers, EveryContainerGivesTheSameListingAndContent) {
  if (std::system("command -v qemu-img >/dev/null 2>&1") != 0) GTEST_SKIP() << "qemu-img not installed";
  struct Volume {
    const char* image;
    const char* type;
    const char* file;
  };
  const Volume volumes[] = {{"ext4.img", "extx", "/frag/fragmented.txt"},
                            {"hfsplus_frag.img", "hfs+", "/fragmented.bin"}};
  const char* const formats[][2] = {{"vhdx", "vhdx"}, {"vpc", "vhd"}, {"vdi", "vdi"}, {"vmdk", "vmdk"}};
  TempFolder folder;
  for (const Volume& volume : volumes) {
    const std::string raw = UnpackedFixture(volume.image);
    const CommandResult listing = RunCli({"ls", raw, "--start-sector", "0", "--type", volume.type, "--json"});
    ASSERT_EQ(listing.exitStatus, 0) << listing.err;
    const CommandResult content = RunCli({"cat", raw, "--start-sector", "0", "--type", volume.type, volume.file});
    ASSERT_EQ(content.exitStatus, 0) << content.err;
    ASSERT_GT(content.out.size(), 100000u);
    for (const auto& format : formats) {
      const std::string wrapped = folder.file(std::string(volume.image) + "." + format[1]);
      const std::string command =
          "qemu-img convert -f raw -O " + std::string(format[0]) + " '" + raw + "' '" + wrapped + "' 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      EXPECT_EQ(RunCli({"ls", wrapped, "--start-sector", "0", "--type", volume.type, "--json"}).out, listing.out)
          << wrapped;
      EXPECT_TRUE(RunCli({"cat", wrapped, "--start-sector", "0", "--type", volume.type, volume.file}).out ==
                  content.out)
          << wrapped;
    }
  }
}

}  // namespace
}  // namespace velmara::test
