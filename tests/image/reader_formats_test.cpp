// VHD, VDI and VMDK images made by qemu-img read back as the raw disk they
// were made from, and export to the same flat file `qemu-img convert -O raw` gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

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

bool HaveQemuImg() {
  static const bool have = std::system("qemu-img --version >/dev/null 2>&1") == 0;
  return have;
}

// The flat disk an independent tool sees in the image (made once per image).
const std::vector<unsigned char>& ReferenceDisk(const std::string& image, const char* format) {
  static std::map<std::string, std::vector<unsigned char>> made;
  auto found = made.find(image);
  if (found != made.end()) return found->second;
  std::vector<unsigned char> disk;
  if (HaveQemuImg()) {
    TempFolder temp;
    const std::string out = temp.file("reference.raw");
    const std::string command = "qemu-img convert -f " + std::string(format) + " -O raw '" + image + "' '" + out + "'";
    if (std::system(command.c_str()) == 0)
      disk = ReadWholeFile(out);
    else
      ADD_FAILURE() << command;
  } else {
    disk = ReadWholeFile(Fixture("source.raw"));
  }
  return made.emplace(image, std::move(disk)).first->second;
}

std::string Detail(const ImageFacts& facts, const std::string& key) {
  for (const auto& [k, v] : facts.details)
    if (k == key) return v;
  return "";
}

// The fast path against the raw disk the images were made from (the export
// test below compares with qemu-img itself).
TEST(ReaderFormats, ReadAtGivesTheSourceDisk) {
  const std::vector<unsigned char> source = ReadWholeFile(Fixture("source.raw"));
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

    std::vector<unsigned char> expected = source;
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

// The command line end to end: `export` writes exactly what qemu-img converts
// to raw, and `info` names the format and its own facts.
TEST(ReaderFormats, CliExportIsByteIdenticalToQemuImg) {
  const bool qemu = HaveQemuImg();
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.image);
    for (const char* companion : c.companions) Fixture(companion);
    const std::string image = Fixture(c.image);
    TempFolder temp;
    const std::string ours = temp.file("ours.img");
    const auto result = test::RunCli({"export", image, ours});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<unsigned char> exported = ReadWholeFile(ours);
    std::vector<unsigned char> expected = ReferenceDisk(image, c.qemuFormat);
    if (!qemu) expected.resize(exported.size(), 0);  // the source disk, padded as qemu-img pads VHD geometry
    EXPECT_EQ(exported.size(), expected.size());
    EXPECT_TRUE(exported == expected);

    const auto info = test::RunCli({"info", image});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("format: ") + c.format + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(std::string(c.detailKey) + ": " + c.detailValue + "\n"), std::string::npos) << info.out;
  }
}

// The same partitioned disk wrapped in each container lists the same volumes
// and files through the command line.
TEST(ReaderFormats, CommandsSeeTheSameDiskThroughEveryContainer) {
  if (!HaveQemuImg()) GTEST_SKIP() << "qemu-img not installed";
  const std::string raw = UnpackedFixture("volumes_primaries.img");
  ASSERT_FALSE(raw.empty());
  const std::vector<std::vector<std::string>> commands = {
      {"volumes"}, {"ls", "--volume", "1"}, {"cat", "--volume", "2", "/HELLO.TXT"}};
  auto runAll = [&](const std::string& image) {
    std::string out;
    for (auto args : commands) {
      args.insert(args.begin() + 1, image);
      const auto r = test::RunCli(args);
      EXPECT_EQ(r.exitStatus, 0) << args[0] << ": " << r.err;
      out += r.out;
    }
    return out;
  };
  const std::string expected = runAll(raw);
  EXPECT_NE(expected.find("HELLO.TXT"), std::string::npos);
  const struct {
    const char* format;
    const char* options;
    const char* name;
  } containers[] = {{"vpc", "subformat=dynamic", "disk.vhd"},
                    {"vpc", "subformat=fixed", "disk.vhd"},
                    {"vdi", "static=off", "disk.vdi"},
                    {"vmdk", "subformat=monolithicSparse", "disk.vmdk"},
                    {"vmdk", "subformat=twoGbMaxExtentFlat", "disk.vmdk"},
                    {"vmdk", "subformat=streamOptimized", "disk.vmdk"}};
  for (const auto& c : containers) {
    SCOPED_TRACE(std::string(c.format) + " " + c.options);
    TempFolder temp;
    const std::string image = temp.file(c.name);
    const std::string command = std::string("qemu-img convert -q -f raw -O ") + c.format + " -o " + c.options + " '" +
                                raw + "' '" + image + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(runAll(image), expected);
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
