// Images that need more than their own file: VHDX images with a log left to
// replay, and differencing chains of every format. The fixtures come from
// tests/fixtures/make_chain_fixtures.sh; each is read through the command
// line and the readers and compared with the disk it stands for, and no
// image file may change by a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/pages/vhd_input_dialog.h"
#include "disk/file_read_seek_vhdx.h"
#include "disk/open_image.h"
#include "recording_page_host.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace velmara {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The shell's `command -v` exits with 0 only when the tool is found on the PATH. The qemu
// comparisons use this to skip when the tool is absent.
bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes Expected(const std::string& name) { return test::ReadWholeFile(test::UnpackedFixture("chains/" + name)); }

// Copies fixtures into `folder` under their own names; returns the first one's path.
std::string Place(const test::TempFolder& folder, const std::vector<std::string>& names) {
  std::string first;
  for (const auto& name : names) {
    const std::string source = test::UnpackedFixture("chains/" + name);
    EXPECT_FALSE(source.empty()) << name;
    const std::string target = folder.file(name);
    // Tests work on copies in their own folder. Overwriting keeps a rerun from failing on a file
    // that is already there.
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    if (first.empty()) first = target;
  }
  return first;
}

// Every file of the folder with its bytes, to show that nothing was written.
std::vector<std::pair<std::string, Bytes>> Snapshot(const test::TempFolder& folder) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    files.emplace_back(entry.path().filename().string(), test::ReadWholeFile(entry.path().string()));
  // Directory order is not specified, so the list is sorted to let two snapshots compare equal
  // item by item.
  std::sort(files.begin(), files.end());
  return files;
}

Bytes Exported(const std::string& image, const test::TempFolder& out) {
  const std::string target = out.file(fs::path(image).filename().string() + ".raw");
  fs::remove(target);
  const auto result = test::RunCli({"export", image, target});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return test::ReadWholeFile(target);
}

// Lists the FAT16 volume at sector 0. Comparing this text between an image and its raw disk checks
// the files as well as the bytes.
std::string Listing(const std::string& image) {
  const auto result = test::RunCli({"ls", image, "--start-sector", "0", "--type", "FAT16"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

// Reads the disk sector by sector through seek/read, the wizard's way.
Bytes SteppedRead(readWriteInterface& reader, std::uint64_t offset, std::size_t length) {
  Bytes bytes(length);
  EXPECT_TRUE(reader.seek(static_cast<std::int64_t>(offset)));
  // The read's return value is not checked. The buffer starts zeroed, so a short read shows up as
  // a byte mismatch.
  reader.read(bytes.data(), length);
  return bytes;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- dirty logs

TEST(DirtyVhdxLog, ReadsAsReplayedWithoutWritingTheImage) {
  const Bytes expected = Expected("chain_logged.raw");
  ASSERT_FALSE(expected.empty());
  test::TempFolder rawFolder, out;
  const std::string raw = rawFolder.file("logged.raw");
  // The expected disk is also written as a plain raw file, and its listing becomes the reference
  // for each image.
  test::WriteWholeFile(raw, expected);
  const std::string expectedListing = Listing(raw);
  // The reference must show `MID.TXT` with 20000 bytes before it is used to judge the images.
  ASSERT_TRUE(Contains(expectedListing, "/MIDDLE/MID.TXT\tfile\t20000")) << expectedListing;

  // Each case lists the notices that `info` must print in this order. The torn image also reports
  // the damaged entry it skipped.
  const struct {
    const char* name;
    std::vector<std::string> notices;
  } cases[] = {
      {"vhdx_dirty.vhdx", {"log replayed: 2 entries"}},
      {"vhdx_torn.vhdx", {"log replayed: 2 entries", "log entry 32 at log offset 16384 is damaged (a torn write) and was ignored"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const std::string image = Place(folder, {c.name});
    const auto before = Snapshot(folder);

    EXPECT_TRUE(Exported(image, out) == expected);
    EXPECT_EQ(Listing(image), expectedListing);
    const auto info = test::RunCli({"info", image});
    std::string notices;
    // Each notice becomes one "notice: ...\n" line. Joining them checks that the notices appear
    // together and in order.
    for (const auto& n : c.notices) notices += "notice: " + n + "\n";
    EXPECT_TRUE(Contains(info.out, notices)) << info.out;

    FileReadSeekVHDX wizard;  // the wizard's own reader, through seek and read
    ASSERT_TRUE(wizard.open(image));
    // Reads 8 KiB at 0, 8 MiB, 8 MiB + 4 KiB, 9 MiB and 11 MiB + 4 KiB, compared with the replayed
    // disk at the same offsets.
    for (std::uint64_t at : {0ULL, 8ULL << 20, (8ULL << 20) + 4096, 9ULL << 20, (11ULL << 20) + 4096}) {
      const Bytes got = SteppedRead(wizard, at, 8192);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    }
    // Exporting, listing, `info` and the stepped reads must all leave each image file exactly as
    // placed.
    EXPECT_TRUE(Snapshot(folder) == before) << "an image file changed";
  }
}

// qemu replays a log when it may write the image: on a copy it must end up
// with the disk our in-memory replay shows.
TEST(DirtyVhdxLog, AgreesWithQemuReplay) {
  if (!Have("qemu-io") || !Have("qemu-img")) GTEST_SKIP() << "qemu-io/qemu-img not installed";
  for (const char* name : {"vhdx_dirty.vhdx", "vhdx_torn.vhdx"}) {
    SCOPED_TRACE(name);
    test::TempFolder folder, out;
    const std::string image = Place(folder, {name});
    const Bytes ours = Exported(image, out);
    const std::string copy = folder.file("replayed.vhdx"), raw = folder.file("replayed.raw");
    fs::copy_file(image, copy);
    // Opening the copy with `qemu-io`, which may write it, lets qemu replay the log into the copy.
    // That copy is then converted to raw.
    ASSERT_EQ(std::system(("qemu-io -c 'read -q 0 512' '" + copy + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("qemu-img convert -O raw '" + copy + "' '" + raw + "'").c_str()), 0);
    EXPECT_TRUE(test::ReadWholeFile(raw) == ours);
  }
}

// ---- differencing chains

struct ChainFormat {
  const char* format;
  const char* base;
  const char* mid;
  const char* top;
  const char* qemuFormat;  // qemu reads the chain too (VMDK), else null
};

const ChainFormat kChains[] = {
    {"VMDK", "vmdk_base.vmdk", "vmdk_mid.vmdk", "vmdk_top.vmdk", "vmdk"},
    {"VHD", "vhd_base.vhd", "vhd_mid.vhd", "vhd_top.vhd", nullptr},
    {"VDI", "vdi_base.vdi", "vdi_mid.vdi", "vdi_top.vdi", nullptr},
    {"VHDX", "vhdx_base.vhdx", "vhdx_mid.avhdx", "vhdx_top.avhdx", nullptr},
};

std::string Info(const std::string& image) {
  const auto result = test::RunCli({"info", image});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

// Opens the image by its content and records any failure. It may return null, so callers check it
// with `ASSERT_TRUE`.
std::unique_ptr<readWriteInterface> Open(const std::string& image) {
  std::string error;
  auto reader = OpenImageByContent(image, error);
  EXPECT_TRUE(reader) << error;
  return reader;
}

TEST(DifferencingChains, TwoAndThreeDeepReadAsTheirDisks) {
  // `level1` is the disk that `mid` stands for over `base`, and `level2` the disk that `top`
  // stands for over both.
  const Bytes level1 = Expected("chain_level1.raw"), level2 = Expected("chain_level2.raw");
  ASSERT_FALSE(level1.empty());
  test::TempFolder rawFolder, out;
  test::WriteWholeFile(rawFolder.file("level1.raw"), level1);
  test::WriteWholeFile(rawFolder.file("level2.raw"), level2);
  const std::string listing1 = Listing(rawFolder.file("level1.raw")), listing2 = Listing(rawFolder.file("level2.raw"));
  ASSERT_TRUE(Contains(listing2, "/TOP.TXT\tfile\t29")) << listing2;
  ASSERT_TRUE(Contains(listing2, "/MIDDLE/MID.TXT")) << listing2;
  // `BASE.TXT` must no longer be live at level 2, or the check would not show that the top image
  // was applied.
  ASSERT_FALSE(Contains(listing2, "/BASE.TXT\tfile\t25\tlive")) << "the top image deleted it";

  for (const ChainFormat& c : kChains) {
    SCOPED_TRACE(c.format);
    test::TempFolder folder;
    // All three files keep their own names in one folder, so each child finds its parent beside it
    // by name.
    Place(folder, {c.base, c.mid, c.top});
    const std::string base = folder.file(c.base), mid = folder.file(c.mid), top = folder.file(c.top);
    const auto before = Snapshot(folder);

    EXPECT_TRUE(Exported(mid, out) == level1) << "two deep";
    EXPECT_TRUE(Exported(top, out) == level2) << "three deep";
    EXPECT_EQ(Listing(mid), listing1);
    EXPECT_EQ(Listing(top), listing2);

    const std::string info = Info(top);
    EXPECT_TRUE(Contains(info, "differencing: yes\n")) << info;
    // The top's parent notice comes first, then the mid's notice with an "in parent <mid name>: "
    // prefix. The chain lists the top at index 0, down to the base at index 2.
    EXPECT_TRUE(Contains(info, "notice: parent used: " + mid + "\n")) << info;
    EXPECT_TRUE(Contains(info, "notice: in parent " + std::string(c.mid) + ": parent used: " + base + "\n")) << info;
    EXPECT_TRUE(Contains(info, "chain: 0 " + top + "\nchain: 1 " + mid + "\nchain: 2 " + base + "\n")) << info;
    EXPECT_FALSE(Contains(Info(base), "chain:")) << "a base image has no chain";

    // Through seek and read, sector-stepping as the wizard reads, across the
    // patterns each level wrote (sector, page and block boundaries).
    auto reader = Open(top);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->facts().chain, (std::vector<std::string>{top, mid, base}));
    for (std::uint64_t at : {0ULL, 8ULL << 20, (8ULL << 20) + 1024, (9ULL << 20) + 4096, (10ULL << 20) + 102400,
                             (11ULL << 20) - 1024, 12ULL * 1048576 - 8192}) {
      const Bytes got = SteppedRead(*reader, at, 8192);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), level2.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    }
    // Only the base holds this stretch: the export must not take it for a hole.
    constexpr std::uint64_t kBaseOnly = (4ULL << 20) + 8192;
    for (const std::string& image : {mid, top}) {
      auto child = Open(image);
      ASSERT_TRUE(child);
      // `rangeAllocated` must count blocks held only by a parent. At 6 MiB no image in the chain
      // holds data, so that range must read as not allocated.
      EXPECT_TRUE(child->rangeAllocated(kBaseOnly, 8192)) << image;
      EXPECT_FALSE(child->rangeAllocated((6ULL << 20), 4096)) << image << ": nothing anywhere in the chain";
      Bytes got(8192);
      ASSERT_EQ(child->readAt(kBaseOnly, got.data(), got.size()), got.size());
      // The base wrote 0x14 bytes in this stretch, and both children must read them through the
      // chain.
      EXPECT_EQ(got, Bytes(8192, 0x14)) << image;
    }
    EXPECT_TRUE(Snapshot(folder) == before) << "an image file changed";
  }
}

TEST(DifferencingChains, QemuReadsTheSameChains) {
  if (!Have("qemu-img")) GTEST_SKIP() << "qemu-img not installed";
  for (const ChainFormat& c : kChains) {
    // Only formats that have a `qemuFormat` are compared with qemu.
    if (c.qemuFormat == nullptr) continue;
    SCOPED_TRACE(c.format);
    test::TempFolder folder, out;
    Place(folder, {c.base, c.mid, c.top});
    const std::string raw = folder.file("qemu.raw");
    ASSERT_EQ(std::system(("qemu-img convert -f " + std::string(c.qemuFormat) + " -O raw '" + folder.file(c.top) +
                           "' '" + raw + "'")
                              .c_str()),
              0);
    EXPECT_TRUE(Exported(folder.file(c.top), out) == test::ReadWholeFile(raw));
  }
}

// Without the right parent the child is read alone, as it always was, and says why.
TEST(DifferencingChains, MissingOrWrongParentsReadTheChildAlone) {
  for (const ChainFormat& c : kChains) {
    SCOPED_TRACE(c.format);
    {
      SCOPED_TRACE("missing");
      test::TempFolder folder, out;
      // Only the top image is placed, so its parent cannot be found. It must still open alone,
      // with a notice, and export the full 12 MiB.
      const std::string top = Place(folder, {c.top});
      const auto before = Snapshot(folder);
      auto reader = Open(top);
      ASSERT_TRUE(reader);
      const ImageFacts facts = reader->facts();
      EXPECT_TRUE(facts.differencing);
      EXPECT_EQ(facts.chain, std::vector<std::string>{top});
      ASSERT_FALSE(facts.notices.empty());
      EXPECT_TRUE(Contains(facts.notices.back(), "parent not found: ")) << facts.notices.back();
      EXPECT_TRUE(Contains(facts.notices.back(), "the image is read without it")) << facts.notices.back();
      EXPECT_EQ(Exported(top, out).size(), 12u << 20);
      EXPECT_TRUE(Snapshot(folder) == before);
    }
    {
      SCOPED_TRACE("another image under the parent's name");
      test::TempFolder folder;
      const std::string top = Place(folder, {c.top});
      // The base is copied under the mid's name: it is a real image of the right name with the
      // wrong identity, so the notice must say it does not match.
      fs::copy_file(test::UnpackedFixture(std::string("chains/") + c.base), folder.file(c.mid));
      auto reader = Open(top);
      ASSERT_TRUE(reader);
      const ImageFacts facts = reader->facts();
      EXPECT_EQ(facts.chain, std::vector<std::string>{top});
      ASSERT_FALSE(facts.notices.empty());
      EXPECT_TRUE(Contains(facts.notices.back(), "parent " + folder.file(c.mid) + " does not match: its ")) << facts.notices.back();
    }
  }
}

// A VMDK names its parent by a path: a relative one is looked for beside the
// child; an absolute one is used when it exists.
TEST(DifferencingChains, VmdkParentByStoredAbsolutePath) {
  // The parent lives in another folder, so only an absolute hint can lead to it.
  test::TempFolder childFolder, parentFolder, out;
  Place(parentFolder, {"vmdk_base.vmdk", "vmdk_mid.vmdk"});
  const std::string top = Place(childFolder, {"vmdk_top.vmdk"});
  Bytes image = test::ReadWholeFile(top);
  const std::string from = "parentFileNameHint=\"vmdk_mid.vmdk\"";
  const std::string to = "parentFileNameHint=\"" + parentFolder.file("vmdk_mid.vmdk") + "\"";
  // The descriptor is searched only in the first 64 KiB of the image.
  const std::string text(image.begin(), image.begin() + 64 * 1024);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = text.find('\0', at);  // the descriptor's padding takes the longer line
  ASSERT_GT(end - at, to.size());
  // `rest` is what follows the hint up to the first NUL. Writing `to + rest` shifts that remainder
  // right by the length difference, into the zero padding.
  std::string rest = text.substr(at + from.size(), end - at - from.size());
  const std::string patched = to + rest;
  std::copy(patched.begin(), patched.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  test::WriteWholeFile(top, image);

  const std::string info = Info(top);
  EXPECT_TRUE(Contains(info, "notice: parent used: " + parentFolder.file("vmdk_mid.vmdk") + "\n")) << info;
  EXPECT_TRUE(Exported(top, out) == Expected("chain_level2.raw"));
}

// Descriptor-file VMDKs over one shared flat extent: a chain that loops and one
// longer than the bound stop without reading forever.
TEST(DifferencingChains, LoopsAndOverlongChainsStop) {
  test::TempFolder folder;
  test::WriteWholeFile(folder.file("flat.bin"), Bytes(1 << 20, 0x42));
  // Writes a `monolithicFlat` descriptor with the given CID, parent CID and parent hint, over the
  // shared `flat.bin` of 2048 sectors. Returns the descriptor's path.
  const auto descriptor = [&](const std::string& name, unsigned cid, unsigned parentCid, const std::string& parent) {
    char ids[64];
    std::snprintf(ids, sizeof ids, "CID=%08x\nparentCID=%08x\n", cid, parentCid);
    const std::string text = "# Disk DescriptorFile\nversion=1\n" + std::string(ids) +
                             "createType=\"monolithicFlat\"\nparentFileNameHint=\"" + parent +
                             "\"\n\n# Extent description\nRW 2048 FLAT \"flat.bin\" 0\n\n# The Disk Data Base\n"
                             "ddb.geometry.cylinders = \"2\"\n";
    test::WriteWholeFile(folder.file(name), Bytes(text.begin(), text.end()));
    return folder.file(name);
  };
  // `a` and `b` name each other with matching CIDs, so only loop detection can end the chain.
  const std::string a = descriptor("a.vmdk", 0xA, 0xB, "b.vmdk");
  descriptor("b.vmdk", 0xB, 0xA, "a.vmdk");
  auto reader = Open(a);
  ASSERT_TRUE(reader);
  const ImageFacts facts = reader->facts();
  EXPECT_EQ(facts.chain, (std::vector<std::string>{a, folder.file("b.vmdk")}));
  // The loop is found while reading `b`, so it is the second notice.
  ASSERT_EQ(facts.notices.size(), 2u);
  EXPECT_EQ(facts.notices[1], "in parent b.vmdk: parent " + a +
                                  " is already part of this chain (a loop); the image is read without it (blocks "
                                  "kept in the parent read as zeros)");

  // 70 images, each the parent of the one before.
  for (unsigned i = 0; i < 70; ++i) descriptor("d" + std::to_string(i) + ".vmdk", 100 + i, 101 + i, "d" + std::to_string(i + 1) + ".vmdk");
  auto deep = Open(folder.file("d0.vmdk"));
  ASSERT_TRUE(deep);
  const ImageFacts deepFacts = deep->facts();
  EXPECT_EQ(deepFacts.chain.size(), kMaxChainLength);
  EXPECT_TRUE(Contains(deepFacts.notices.back(), "the chain is longer than 64 images; parent " + folder.file("d64.vmdk")))
      << deepFacts.notices.back();
}

// Names a child gives for its parent never lead to anything but a regular
// file: a pipe (which would block), a device, a folder or ".." are passed by.
TEST(DifferencingChains, ParentNamesThatAreNoImageFiles) {
  test::TempFolder folder;
  test::WriteWholeFile(folder.file("flat.bin"), Bytes(1 << 20, 0x42));
  // A named pipe with no writer would block a reader that opened it.
  ASSERT_EQ(::mkfifo(folder.file("pipe.vmdk").c_str(), 0600), 0);
  fs::create_directory(folder.file("dir.vmdk"));
  // Each hint names a pipe, a device, a folder, a path through "..", nothing, or a network-style
  // path. Each one must end with a "parent not found" notice rather than an open.
  for (const std::string hint : {"pipe.vmdk", "/dev/zero", "dir.vmdk", "../flat.bin", "", "\\server\\share\\x.vmdk"}) {
    SCOPED_TRACE(hint);
    const std::string text = "# Disk DescriptorFile\nversion=1\nCID=0000000a\nparentCID=0000000b\n"
                             "createType=\"monolithicFlat\"\nparentFileNameHint=\"" + hint +
                             "\"\n\n# Extent description\nRW 2048 FLAT \"flat.bin\" 0\n\n# The Disk Data Base\n";
    test::WriteWholeFile(folder.file("child.vmdk"), Bytes(text.begin(), text.end()));
    auto reader = Open(folder.file("child.vmdk"));
    ASSERT_TRUE(reader);
    const ImageFacts facts = reader->facts();
    ASSERT_FALSE(facts.notices.empty());
    EXPECT_TRUE(Contains(facts.notices.back(), "parent not found: ")) << facts.notices.back();
  }
  // A VHD child whose locators point outside the file still finds its parent by the name it keeps.
  test::TempFolder chain;
  const std::string top = Place(chain, {"vhd_top.vhd", "vhd_mid.vhd", "vhd_base.vhd"});
  Bytes image = test::ReadWholeFile(top);
  // Overwrites eight 24-byte entries, starting at 512 + 576, with the length and offset bytes
  // labelled on the lines below.
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t entry = 512 + 576 + 24 * i;
    std::fill(image.begin() + entry + 8, image.begin() + entry + 12, 0xFF);        // length
    std::fill(image.begin() + entry + 16, image.begin() + entry + 24, 0x7F);       // offset
  }
  test::WriteWholeFile(top, image);
  auto reader = Open(top);
  ASSERT_TRUE(reader);
  // All three images are still found, through the parent name the child keeps.
  EXPECT_EQ(reader->facts().chain.size(), 3u);
}

// The image page: the differencing box as before, and below the facts which
// parent is used (or that none was found) and the log's replay.
TEST(DifferencingChains, ImagePageTellsTheParentAndTheLog) {
  test::TempFolder folder;
  Place(folder, {"vhdx_base.vhdx", "vhdx_mid.avhdx", "vhdx_top.avhdx", "vhdx_dirty.vhdx"});
  CDunmereApp app;
  test::ScriptedDialogs dialogs;
  test::RecordingPageHost host;
  InlineDispatcher dispatcher;
  PageContext context{app, dialogs, host, dispatcher};
  VhdInputDialog page{context};
  ASSERT_TRUE(page.Create());

  // `ChooseImage` sets the image directly, with no browse prompt. The differencing box appears,
  // and the notices show each parent used, joined by newlines.
  page.ChooseImage(folder.file("vhdx_top.avhdx"));
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"This is a differencing VHDX."});
  EXPECT_EQ(page.sizeValue.text, "12 MB");
  EXPECT_TRUE(page.noticesValue.visible);
  EXPECT_EQ(page.noticesValue.text, "parent used: " + folder.file("vhdx_mid.avhdx") +
                                        "\nin parent vhdx_mid.avhdx: parent used: " + folder.file("vhdx_base.vhdx"));

  // With the base removed, the mid's notice quotes the parent name as stored in the file.
  fs::remove(folder.file("vhdx_base.vhdx"));
  dialogs.ClearRecords();
  page.ChooseImage(folder.file("vhdx_mid.avhdx"));
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"This is a differencing VHDX."});
  EXPECT_TRUE(Contains(page.noticesValue.text, "parent not found: \".\\vhdx_base.vhdx\"")) << page.noticesValue.text;

  dialogs.ClearRecords();
  // The dirty image is not differencing, so no box appears, and the notices show only the log
  // replay.
  page.ChooseImage(folder.file("vhdx_dirty.vhdx"));
  EXPECT_TRUE(dialogs.Texts().empty());
  EXPECT_EQ(page.noticesValue.text, "log replayed: 2 entries");
  EXPECT_TRUE(page.noticesValue.visible);
}

}  // namespace
}  // namespace velmara
