// VHD, VDI and VMDK images made by qemu-img read back as the same flat disk
// that `qemu-img convert -O raw` gives (or, without qemu-img, as the raw disk
// they were made from).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/endian.h"
#include "disk/open_image.h"
#include "disk/vmdk_format.h"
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

std::unique_ptr<readWriteInterface> OpenFile(const std::string& path, std::vector<std::string>* messages = nullptr) {
  std::string error;
  auto reader = OpenImageByContent(path, error, [messages](const std::string& text) {
    if (messages != nullptr) messages->push_back(text);
  });
  EXPECT_TRUE(reader) << error;
  return reader;
}

std::vector<unsigned char> WholeDisk(readWriteInterface& reader) {
  std::vector<unsigned char> disk(reader.virtualSize());
  EXPECT_EQ(reader.readAt(0, disk.data(), disk.size()), disk.size());
  return disk;
}

// qemu-img writes the grain directory up front; one-pass writers put it after
// the grains and leave the real header in a footer.
TEST(ReaderFormats, StreamOptimisedWithItsDirectoryAtTheEnd) {
  const std::string original = Fixture("vmdk_stream.vmdk");
  auto reference = OpenFile(original);
  ASSERT_TRUE(reference);
  const auto expected = WholeDisk(*reference);

  std::vector<unsigned char> image = ReadWholeFile(original);
  const std::vector<unsigned char> header(image.begin(), image.begin() + 512);
  storeLe64(image.data(), vmdk::kGdOffset, vmdk::kGdAtEnd);
  std::vector<unsigned char> marker(512, 0);
  storeLe32(marker.data(), vmdk::kMarkerType, vmdk::kMarkerFooter);
  image.insert(image.end(), marker.begin(), marker.end());
  image.insert(image.end(), header.begin(), header.end());
  image.insert(image.end(), 512, 0);  // end-of-stream marker
  TempFolder temp;
  test::WriteWholeFile(temp.file("footer.vmdk"), image);
  auto reader = OpenFile(temp.file("footer.vmdk"));
  ASSERT_TRUE(reader);
  EXPECT_TRUE(WholeDisk(*reader) == expected);

  // A damaged compressed grain is a read failure, not garbage and not a crash.
  const std::uint64_t gd = le64(header.data(), vmdk::kGdOffset);
  const std::uint32_t table = le32(image.data(), static_cast<std::size_t>(gd * 512));
  const std::uint32_t grain = le32(image.data(), static_cast<std::size_t>(table) * 512);
  ASSERT_GE(grain, 2u);
  for (std::size_t i = 0; i < 64; ++i) image[grain * 512 + vmdk::kGrainHeaderSize + 8 + i] ^= 0x5A;
  test::WriteWholeFile(temp.file("damaged.vmdk"), image);
  auto damaged = OpenFile(temp.file("damaged.vmdk"));
  ASSERT_TRUE(damaged);
  std::vector<unsigned char> buffer(1 << 20);
  EXPECT_LT(damaged->readAt(0, buffer.data(), buffer.size()), buffer.size());
  ASSERT_TRUE(damaged->seek(0));
  EXPECT_FALSE(damaged->read(buffer.data(), 4096));
}

TEST(ReaderFormats, QemuChildVmdkIsReportedAsDifferencing) {
  std::vector<std::string> messages;
  auto reader = OpenFile(Fixture("vmdk_child.vmdk"), &messages);
  ASSERT_TRUE(reader);
  const ImageFacts facts = reader->facts();
  EXPECT_TRUE(facts.differencing);
  EXPECT_EQ(Detail(facts, "parent file"), "vmdk_sparse.vmdk");
  EXPECT_FALSE(facts.notices.empty());
}

// An extent file opened by itself is not mistaken for its descriptor's disk.
TEST(ReaderFormats, ExtentFilesOpenedDirectly) {
  auto flat = OpenFile(Fixture("vmdk_flat-flat.vmdk"));
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->facts().format, "RAW");  // a flat extent is plain disk data
  Fixture("vmdk_split.vmdk");
  auto sparse = OpenFile(Fixture("vmdk_split-s001.vmdk"));
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->facts().format, "VMDK");
  EXPECT_FALSE(sparse->facts().notices.empty()) << "no descriptor: the user is told to open the descriptor";
}

}  // namespace
}  // namespace velmara
