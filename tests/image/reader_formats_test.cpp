// VHD, VDI and VMDK images made by qemu-img read back as the same flat disk
// that `qemu-img convert -O raw` gives (or, without qemu-img, as the raw disk
// they were made from).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "disk/open_image.h"
#include "test_support.h"

namespace velmara {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::UnpackedFixture;

struct FormatCase {
  const char* image;
  std::vector<const char*> companions;  // extent files beside a descriptor
  const char* format;
  const char* detailKey;
  const char* detailValue;
  const char* qemuFormat;  // given explicitly: qemu-img probes a fixed VHD as raw
};

const std::vector<FormatCase>& Cases() {
  static const std::vector<FormatCase> cases = {
      {"vhd_dynamic.vhd", {}, "VHD", "disk type", "dynamic", "vpc"},
      {"vhd_fixed.vhd", {}, "VHD", "disk type", "fixed", "vpc"},
      {"vdi_dynamic.vdi", {}, "VDI", "image type", "dynamic", "vdi"},
      {"vdi_static.vdi", {}, "VDI", "image type", "fixed", "vdi"},
      {"vmdk_sparse.vmdk", {}, "VMDK", "create type", "monolithicSparse", "vmdk"},
      {"vmdk_flat.vmdk", {"vmdk_flat-flat.vmdk"}, "VMDK", "create type", "monolithicFlat", "vmdk"},
      {"vmdk_split.vmdk", {"vmdk_split-s001.vmdk"}, "VMDK", "create type", "twoGbMaxExtentSparse", "vmdk"},
      {"vmdk_splitflat.vmdk", {"vmdk_splitflat-f001.vmdk"}, "VMDK", "create type", "twoGbMaxExtentFlat", "vmdk"},
      {"vmdk_stream.vmdk", {}, "VMDK", "create type", "streamOptimized", "vmdk"},
  };
  return cases;
}

std::string Fixture(const std::string& name) {
  const std::string path = UnpackedFixture("readers/" + name);
  if (path.empty()) ADD_FAILURE() << "missing fixture " << name;
  return path;
}

bool HaveQemuImg() { return std::system("qemu-img --version >/dev/null 2>&1") == 0; }

// The flat disk an independent tool sees in the image.
std::vector<unsigned char> ReferenceDisk(const std::string& image, const char* format, const TempFolder& temp) {
  if (HaveQemuImg()) {
    const std::string out = temp.file("reference.raw");
    const std::string command = "qemu-img convert -f " + std::string(format) + " -O raw '" + image + "' '" + out + "'";
    if (std::system(command.c_str()) == 0) return ReadWholeFile(out);
    ADD_FAILURE() << command;
  }
  return ReadWholeFile(Fixture("source.raw"));
}

std::string Detail(const ImageFacts& facts, const std::string& key) {
  for (const auto& [k, v] : facts.details)
    if (k == key) return v;
  return "";
}

TEST(ReaderFormats, ReadAtGivesTheSameDiskAsQemuImg) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.image);
    for (const char* companion : c.companions) Fixture(companion);
    const std::string image = Fixture(c.image);
    std::string error;
    auto reader = OpenImageByContent(image, error);
    ASSERT_TRUE(reader) << error;
    const ImageFacts facts = reader->facts();
    EXPECT_EQ(facts.format, c.format);
    EXPECT_EQ(Detail(facts, c.detailKey), c.detailValue);
    EXPECT_FALSE(facts.differencing);

    TempFolder temp;
    std::vector<unsigned char> expected = ReferenceDisk(image, c.qemuFormat, temp);
    // qemu-img rounds some VHD sizes up to whole geometry: the extra sectors are zeros.
    ASSERT_GE(reader->virtualSize(), expected.size());
    expected.resize(reader->virtualSize(), 0);

    // Odd piece sizes cross block, grain and extent boundaries at odd places.
    std::vector<unsigned char> got(expected.size(), 0xAA);
    const std::uint64_t piece = 3 * 1048576 + 4608;
    for (std::uint64_t at = 0; at < got.size(); at += piece) {
      const std::uint64_t n = std::min<std::uint64_t>(piece, got.size() - at);
      ASSERT_EQ(reader->readAt(at, got.data() + at, n), n) << "at " << at;
    }
    EXPECT_TRUE(got == expected);
    // Past the end nothing is delivered.
    unsigned char byte;
    EXPECT_EQ(reader->readAt(reader->virtualSize(), &byte, 1), 0u);
  }
}

TEST(ReaderFormats, SectorSeekAndReadFollowTheVolumeOffset) {
  const std::vector<unsigned char> source = ReadWholeFile(Fixture("source.raw"));
  ASSERT_EQ(source.size(), 16u << 20);
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.image);
    for (const char* companion : c.companions) Fixture(companion);
    std::string error;
    auto reader = OpenImageByContent(Fixture(c.image), error);
    ASSERT_TRUE(reader) << error;
    // A "volume" starting at 3 MiB; reads cross the 4 MiB block boundary.
    reader->volumeOffset = 3 << 20;
    std::vector<unsigned char> buffer(1536);
    const std::uint64_t volumeRelative = (1 << 20) - 1024;
    ASSERT_TRUE(reader->seek(static_cast<std::int64_t>(volumeRelative)));
    EXPECT_TRUE(reader->blockAllocated);
    ASSERT_TRUE(reader->read(buffer.data(), buffer.size()));
    EXPECT_EQ(0, std::memcmp(buffer.data(), source.data() + (4 << 20) - 1024, buffer.size()));
    // The next read continues where the last one ended.
    ASSERT_TRUE(reader->read(buffer.data(), 512));
    EXPECT_EQ(0, std::memcmp(buffer.data(), source.data() + (4 << 20) + 512, 512));

    // An unallocated stretch (10 MiB) reads as zeros; the last sector holds data.
    reader->volumeOffset = 0;
    ASSERT_TRUE(reader->seek(10 << 20));
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    ASSERT_TRUE(reader->read(buffer.data(), 512));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 512, [](unsigned char b) { return b == 0; }));
    ASSERT_TRUE(reader->seek((16 << 20) - 512));
    ASSERT_TRUE(reader->read(buffer.data(), 512)) << "the last sector reads successfully";
    EXPECT_EQ(0, std::memcmp(buffer.data(), source.data() + (16 << 20) - 512, 512));
  }
}

}  // namespace
}  // namespace velmara
