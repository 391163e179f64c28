// HFS+ fixtures (xorriso's HFS+ side of a hybrid ISO, and a hand-made volume
// with fragmented catalog and file, checked by fls) read by velmara and
// compared with The Sleuth Kit; damaged copies must never crash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "common/endian.h"
#include "common/utf16.h"
#include "disk/raw_image_reader.h"
#include "fs/entry_walk.h"
#include "fs/hfsplus/hfsp.h"
#include "test_support.h"
#include "tsk_reference.h"

namespace velmara::test {
namespace {

constexpr std::int64_t kHfsEpoch = 2082844800;

// One parsed volume: the reader the parser reads from, the parser, whether ParseVolume succeeded,
// and the facts of every entry the walk reached, keyed by path.
struct Parsed {
  RawImageReader reader;
  std::unique_ptr<HFSP> parser;
  bool ok = false;
  std::map<std::string, EntryFacts> byPath;
};

// The walk runs even when ParseVolume fails, so a partial tree is still recorded; if the image
// cannot be opened, parser stays null and ok false. emplace keeps the first entry for a repeated
// path.
std::unique_ptr<Parsed> Parse(const std::string& image, RecoveryMode mode = RecoveryMode::Standard) {
  auto p = std::make_unique<Parsed>();
  if (!p->reader.open(image)) return p;
  ParseOptions options;
  options.mode = mode;
  p->parser = std::make_unique<HFSP>(p->reader, options);
  NullProgress progress;
  p->ok = p->parser->ParseVolume(progress);
  WalkEntries(*p->parser, p->parser->RootEntry(), "/", [&](const WalkStep& s) {
    p->byPath.emplace(s.path, s.facts);
    return true;
  });
  return p;
}

class HfsFixture : public ::testing::TestWithParam<const char*> {
 protected:
  // Fixture names are given without extension; a missing one fails SetUp, which ends the test
  // before its body.
  void SetUp() override {
    image_ = UnpackedFixture(std::string(GetParam()) + ".img");
    ASSERT_FALSE(image_.empty()) << "missing fixture " << GetParam();
  }
  std::string image_;
};

// fls also lists the special files (CNIDs below 16) at the top.
std::vector<ReferenceEntry> UserEntries(const std::string& image) {
  std::vector<ReferenceEntry> out;
  for (const ReferenceEntry& e : FlsListing(image))
    if (e.inode >= 16) out.push_back(e);
  return out;
}

TEST_P(HfsFixture, ListsWhatFlsListsWithTheSameSizes) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "The Sleuth Kit is not installed";
  const CommandResult r = RunCli({"ls", image_, "--start-sector", "0", "--type", "HFS+"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::map<std::string, std::pair<std::string, std::string>> ours;  // path -> kind, size
  std::istringstream lines(r.out);
  std::string line;
  // Each ls line holds path, kind, size and state, separated by tabs; only live rows are kept, and
  // the size stays text to compare with std::to_string of the fls size.
  while (std::getline(lines, line)) {
    std::istringstream cut(line);
    std::string path, kind, size, state;
    std::getline(cut, path, '\t');
    std::getline(cut, kind, '\t');
    std::getline(cut, size, '\t');
    std::getline(cut, state, '\t');
    if (state == "live") ours[path] = {kind, size};
  }
  const auto reference = UserEntries(image_);
  // At least eight reference entries are required, so an fls run that listed almost nothing cannot
  // pass.
  ASSERT_GE(reference.size(), 8u);
  for (const ReferenceEntry& e : reference) {
    auto it = ours.find(e.path);
    ASSERT_NE(it, ours.end()) << e.path << " is missing";
    EXPECT_EQ(it->second.first, e.type == 'd' ? "dir" : "file") << e.path;
    EXPECT_EQ(it->second.second, std::to_string(e.size)) << e.path;
  }
  // Since every fls path was found, equal counts mean velmara lists no extra live entry.
  EXPECT_EQ(ours.size(), reference.size());
}

TEST_P(HfsFixture, EveryFileMatchesTheSleuthKitByteForByte) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "The Sleuth Kit is not installed";
  auto p = Parse(image_);
  ASSERT_TRUE(p->ok) << p->parser->lastError;
  TempFolder reference, out;
  ASSERT_TRUE(RecoverAllocatedFiles(image_, reference.path()));
  int compared = 0;
  for (const ReferenceEntry& e : UserEntries(image_)) {
    // Only entries of type r are extracted.
    if (e.type != 'r') continue;
    const auto id = FindEntryByPath(*p->parser, e.path);
    ASSERT_NE(id, VolumeParser::kNoEntry) << e.path;
    // Targets are numbered f0, f1 and so on, so files with equal names in different folders never
    // overwrite each other.
    const std::string target = out.file("f" + std::to_string(compared++));
    ASSERT_TRUE(p->parser->ExtractTo(id, target)) << e.path << ": " << p->parser->lastError;
    const auto ours = ReadWholeFile(target);
    EXPECT_EQ(ours.size(), e.size) << e.path;
    // tsk_recover leaves empty files out.
    if (e.size > 0) {
      EXPECT_TRUE(ours == ReadWholeFile(reference.path() + e.path)) << e.path;
    }
  }
  EXPECT_GE(compared, 5);
}

INSTANTIATE_TEST_SUITE_P(Images, HfsFixture, ::testing::Values("hfsplus", "hfsplus_frag"));

TEST(HfsVolume, XorrisoVolumeKeepsTimesModesAndNames) {
  const std::string image = UnpackedFixture("hfsplus.img");
  auto p = Parse(image);
  ASSERT_TRUE(p->ok) << p->parser->lastError;
  // The xorriso volume uses 2048-byte blocks, and big.bin must exceed 1 MiB.
  EXPECT_EQ(p->parser->blockSize(), 2048u);
  ASSERT_TRUE(p->byPath.count("/Folder/big.bin"));
  EXPECT_GT(p->byPath.at("/Folder/big.bin").size, 1u << 20);
  // Either of the two byte spellings of the folder and file name is accepted.
  EXPECT_TRUE(p->byPath.count("/Ordner mit Ümlaut/grüße.txt") || p->byPath.count("/Ordner mit U\xcc\x88mlaut/gru\xcc\x88\xc3\x9f" "e.txt"));

  TempFolder out;
  const CommandResult r =
      RunCli({"save", image, "--start-sector", "0", "--type", "hfs+", "--path", "/a.txt", "--out", out.path()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(out.file("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1573564455);  // 2019-11-12 13:14:15 UTC
  EXPECT_EQ(st.st_atim.tv_sec, 1614834367);  // 2021-03-04 05:06:07 UTC

  const auto id = FindEntryByPath(*p->parser, "/a.txt");
  const FileTimeTexts texts = p->parser->TimesText(id);
  // TimesText shows the same instants as text in MM/DD/YYYY form with two spaces before a 12-hour
  // time and AM or PM.
  EXPECT_EQ(texts.modified, "11/12/2019  01:14 PM");
  EXPECT_EQ(texts.accessed, "03/04/2021  05:06 AM");
  EXPECT_EQ(texts.attributes, "-Owner:W-Owner:R-OR-GR");  // 0644
  EXPECT_EQ(p->parser->SizeTextOf(id), "460 Bytes");
  // A symlink is listed (as fls lists it) but is neither a folder nor a file to write.
  ASSERT_TRUE(p->byPath.count("/link-to-a"));
  EXPECT_FALSE(p->byPath.at("/link-to-a").isFile);
  EXPECT_FALSE(p->byPath.at("/link-to-a").isFolder);
  EXPECT_FALSE(p->parser->ExtractTo(FindEntryByPath(*p->parser, "/link-to-a"), out.file("link")));
  // A folder gets no time or attribute texts at all.
  const FileTimeTexts folder = p->parser->TimesText(FindEntryByPath(*p->parser, "/Folder"));
  EXPECT_TRUE(folder.created.empty() && folder.accessed.empty() && folder.modified.empty() &&
              folder.attributes.empty());
}

TEST(HfsVolume, FragmentedCatalogAndFileAreReadThroughTheOverflowFile) {
  const std::string image = UnpackedFixture("hfsplus_frag.img");
  auto p = Parse(image);
  ASSERT_TRUE(p->ok) << p->parser->lastError;
  EXPECT_EQ(p->parser->catalogExtentCount(), 9u);  // eight from the volume header, one from the overflow file
  // Only the catalog node in the overflow extent holds these two records.
  EXPECT_TRUE(p->byPath.count("/zlast/final.txt"));
  EXPECT_TRUE(p->byPath.count("/zlast/second.txt"));

  TempFolder out;
  const auto frag = FindEntryByPath(*p->parser, "/fragmented.bin");
  ASSERT_TRUE(p->parser->ExtractTo(frag, out.file("frag")));
  const auto data = ReadWholeFile(out.file("frag"));
  // 30 blocks of 4096 bytes less 1000 is 121880 bytes, so the file's last block is only partly
  // used.
  ASSERT_EQ(data.size(), 30u * 4096 - 1000);
  // The last two extents (blocks 24..29 of the file) come from the overflow record.
  char line[64];
  std::snprintf(line, sizeof line, "frag block-line %08d\n", 29 * 4096 / 30);
  const std::string text(data.begin(), data.end());
  EXPECT_NE(text.find(line), std::string::npos);
  // rfind at position 0 checks that the data starts with the first line, so the first extent is in
  // place.
  EXPECT_EQ(text.rfind("frag block-line 00000000\n", 0), 0u);

  const EntryFacts facts = p->parser->Facts(frag);
  // The optionals are dereferenced without a check, so all three times must be present.
  EXPECT_EQ(facts.created->seconds, 1262304000);
  EXPECT_EQ(facts.modified->seconds, 1300000000);
  EXPECT_EQ(facts.accessed->seconds, 1400000000);
}

TEST(HfsVolume, RecordsInAFreedCatalogNodeShowAsDeletedAndStillExtract) {
  auto p = Parse(UnpackedFixture("hfsplus_frag.img"));
  ASSERT_TRUE(p->byPath.count("/gone.txt"));
  // gone.txt is reached by the ordinary walk yet flagged deleted, while readme.txt is not.
  EXPECT_TRUE(p->byPath.at("/gone.txt").deleted);
  EXPECT_FALSE(p->byPath.at("/readme.txt").deleted);
  TempFolder out;
  ASSERT_TRUE(p->parser->ExtractTo(FindEntryByPath(*p->parser, "/gone.txt"), out.file("gone")));
  const auto data = ReadWholeFile(out.file("gone"));
  ASSERT_EQ(data.size(), 2000u);
  // The first 24 bytes are the first line without its newline.
  EXPECT_EQ(std::string(data.begin(), data.begin() + 24), "gone block-line 00000000");
}

TEST(HfsVolume, AnEmptyFileIsWrittenAsAnEmptyFile) {
  auto p = Parse(UnpackedFixture("hfsplus_frag.img"));
  TempFolder out;
  ASSERT_TRUE(p->parser->ExtractTo(FindEntryByPath(*p->parser, "/late/empty.txt"), out.file("e")));
  struct stat st {};
  ASSERT_EQ(::stat(out.file("e").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // The empty file still receives its modification time.
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
}

TEST(HfsVolume, AdvancedModeScansForLeafNodesAndGathersFoldersUnderOrphanEntry) {
  auto p = Parse(UnpackedFixture("hfsplus_frag.img"), RecoveryMode::Advanced);
  ASSERT_TRUE(p->ok) << p->parser->lastError;
  std::vector<std::string> top;
  for (auto id : p->parser->Children(p->parser->RootEntry())) top.push_back(p->parser->Facts(id).name);
  // Root level: records whose parent is the root folder, in CNID order.
  EXPECT_EQ(top, (std::vector<std::string>{"readme.txt", "fragmented.bin", "gone.txt", "ORPHAN_ENTRY"}));
  // Every folder hangs under ORPHAN_ENTRY; files join the folder just below their CNID.
  EXPECT_TRUE(p->byPath.count("/ORPHAN_ENTRY/HandMade/readme.txt"));
  EXPECT_TRUE(p->byPath.count("/ORPHAN_ENTRY/sub/fragmented.bin"));
  EXPECT_TRUE(p->byPath.count("/ORPHAN_ENTRY/late/final.txt"));
  EXPECT_TRUE(p->byPath.count("/ORPHAN_ENTRY/zlast/gone.txt"));
  EXPECT_TRUE(p->byPath.count("/ORPHAN_ENTRY/folder-a"));
}

TEST(HfsVolume, AVolumeInsideADiskIsReadAtItsStartSector) {
  const std::string bare = UnpackedFixture("hfsplus.img");
  TempFolder folder;
  const std::string disk = folder.file("disk.img");
  // 128 zero sectors of 512 bytes, 65536 bytes, come before the volume, so --start-sector 128 must
  // land on its first byte.
  std::vector<unsigned char> bytes(128 * 512, 0);
  const auto volume = ReadWholeFile(bare);
  bytes.insert(bytes.end(), volume.begin(), volume.end());
  WriteWholeFile(disk, bytes);
  const CommandResult inside = RunCli({"ls", disk, "--start-sector", "128", "--type", "hfs+"});
  const CommandResult alone = RunCli({"ls", bare, "--start-sector", "0", "--type", "hfs+"});
  ASSERT_EQ(inside.exitStatus, 0) << inside.err;
  // Both listings must match line for line, and cat inside the disk must still begin with the
  // file's first line.
  EXPECT_EQ(inside.out, alone.out);
  const CommandResult cat = RunCli({"cat", disk, "--start-sector", "128", "--type", "hfs+", "/Folder/big.bin"});
  ASSERT_EQ(cat.exitStatus, 0);
  EXPECT_EQ(cat.out.rfind("line 00000001 of big\n", 0), 0u);
}

// Records every status text in order, so a test can compare the whole sequence.
struct RecordingProgress final : ProgressSink {
  std::vector<std::string> statuses;
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
};

TEST(HfsVolume, StatusTextsFollowTheSteps) {
  RawImageReader reader;
  ASSERT_TRUE(reader.open(UnpackedFixture("hfsplus_frag.img")));
  HFSP parser(reader, ParseOptions{});
  RecordingProgress progress;
  ASSERT_TRUE(parser.ParseVolume(progress));
  const std::vector<std::string> expected = {
      "Maintaining Parent Child....", "Maintaining Parent Child for record 1 of 13....",
      "Maintaining Parent Child for record 13 of 13....", "found file at Node 2", "found folder at Node 3",
      "found file at Node 6",  "found folder at Node 7", "found folder at Node 12", "found file at Node 13"};
  // The exact list pins both wording and order: the parent-child pass over the 13 records comes
  // before the node-by-node found messages.
  EXPECT_EQ(progress.statuses, expected);
}

TEST(HfsVolume, AdvancedModeWithoutAUsableCatalogHeaderAborts) {
  auto bytes = ReadWholeFile(UnpackedFixture("hfsplus_frag.img"));
  bytes[10 * 4096 + 32] = 0;  // catalog node size
  bytes[10 * 4096 + 33] = 0;
  TempFolder folder;
  WriteWholeFile(folder.file("broken.img"), bytes);
  RawImageReader reader;
  ASSERT_TRUE(reader.open(folder.file("broken.img")));
  ParseOptions options;
  options.mode = RecoveryMode::Advanced;
  HFSP parser(reader, options);
  RecordingProgress progress;
  EXPECT_FALSE(parser.ParseVolume(progress));
  // The abort text is the only status, so Advanced mode gives up before any scanning step reports.
  EXPECT_EQ(progress.statuses, std::vector<std::string>{"BlockSize not valid .Aborting.."});
  EXPECT_FALSE(parser.lastError.empty());
}

TEST(HfsVolume, AStopLeavesAPartialTreeAndSaysSo) {
  RawImageReader reader;
  ASSERT_TRUE(reader.open(UnpackedFixture("hfsplus_frag.img")));
  HFSP parser(reader, ParseOptions{});
  // The stop flag is set before parsing starts: ParseVolume returns false, lastError mentions
  // stopped, and the root has no children.
  parser.stopRequested = true;
  NullProgress progress;
  EXPECT_FALSE(parser.ParseVolume(progress));
  EXPECT_NE(parser.lastError.find("stopped"), std::string::npos);
  EXPECT_TRUE(parser.Children(parser.RootEntry()).empty());
}

// --- damaged copies of the hand-made volume (4 KiB blocks and nodes).
constexpr std::size_t kBlock = 4096;

// The key of the catalog leaf record named `name` (index nodes are skipped).
std::size_t KeyOf(const std::vector<unsigned char>& bytes, const std::string& name) {
  std::string pattern;
  for (unsigned char c : name) pattern += {'\0', static_cast<char>(c)};
  const std::string haystack(bytes.begin(), bytes.end());
  // The name is stored as big-endian UTF-16, so each ASCII byte is searched with a zero before it;
  // a hit counts only when byte 8 of its 4 KiB node is 0xFF, the leaf node kind.
  for (std::size_t at = haystack.find(pattern); at != std::string::npos; at = haystack.find(pattern, at + 1)) {
    if (bytes[at / kBlock * kBlock + 8] == 0xFF) return at - 8;  // the key starts 8 bytes before the name
  }
  // When no leaf holds the name, the test records a failure and returns 0.
  ADD_FAILURE() << name << " not found";
  return 0;
}

// One damaged copy: apply changes the sound bytes in place, and parses is the expected ParseVolume
// result.
struct Damage {
  const char* what;
  std::function<void(std::vector<unsigned char>&)> apply;
  bool parses;
  std::size_t paths;  // entries the walk still reaches (12 when sound)
};

TEST(HfsVolume, DamagedStructuresGiveAMessageOrAPartialTreeNeverACrash) {
  const auto sound = ReadWholeFile(UnpackedFixture("hfsplus_frag.img"));
  // The key's first two bytes are its big-endian length, so the record body starts that many bytes
  // after them.
  auto recordBody = [](std::vector<unsigned char>& b, const std::string& name) {
    const std::size_t key = KeyOf(b, name);
    return key + 2 + be16(b.data(), key);
  };
  // Offsets from 1024 fall in the volume header, which starts 1024 bytes into the volume; the
  // block size field sits 40 bytes into it.
  const std::vector<Damage> cases = {
      {"block size 0", [](auto& b) { storeBe32(b.data(), 1024 + 40, 0); }, false, 0},
      {"block size not a power of two", [](auto& b) { storeBe32(b.data(), 1024 + 40, 3000); }, false, 0},
      {"catalog without extents", [](auto& b) { std::memset(b.data() + 1024 + 272 + 16, 0, 64); }, false, 0},
      {"catalog node size 0", [](auto& b) { b[10 * kBlock + 32] = 0, b[10 * kBlock + 33] = 0; }, false, 0},
      {"extents file header broken", [](auto& b) { b[4 * kBlock + 32] = 0x12, b[4 * kBlock + 33] = 0x34; }, false, 0},
      {"leaf record count 65535", [](auto& b) { storeBe32(b.data(), 14 * kBlock + 8, 0xFF01FFFF); }, true, 8},
      {"record offsets past the node", [](auto& b) { std::memset(b.data() + 16 * kBlock + kBlock - 8, 0xFF, 8); },
       true, 5},
      {"key length 65535", [&](auto& b) { b[KeyOf(b, "readme.txt")] = 0xFF, b[KeyOf(b, "readme.txt") + 1] = 0xFF; }, true, 11},
      {"name length 300", [&](auto& b) { b[KeyOf(b, "late") + 6] = 1, b[KeyOf(b, "late") + 7] = 44; }, true, 12},
      {"folder that is its own parent",
       [&](auto& b) { storeBe32(b.data(), KeyOf(b, "folder-a") + 2, 17); }, true, 9},
      {"two folders parenting each other",
       [&](auto& b) {
         // Both parent fields are rewritten so the two folders parent each other; the walk then
         // reaches six entries.
         storeBe32(b.data(), KeyOf(b, "folder-a") + 2, 18);
         storeBe32(b.data(), KeyOf(b, "late") + 2, 21);
       },
       true, 6},
      {"file extents past the volume",
       [&](auto& b) { storeBe32(b.data(), recordBody(b, "readme.txt") + 88 + 16, 0xFFFFFF00); }, true, 12},
      {"overflow extents past the volume",
       [](auto& b) { storeBe32(b.data(), 5 * kBlock + 14 + 76 + 12, 0x7FFFFFFF); }, true, 12},
      {"file size far above its extents",
       [&](auto& b) { storeBe32(b.data(), recordBody(b, "inside.txt") + 88, 0x7FFFFFFF); }, true, 12},
      {"map node chain that loops",
       [](auto& b) {
         storeBe32(b.data(), 10 * kBlock, 9);  // header -> node 9 (block 27), a map node linking to itself
         // Byte 8 is the node kind; 2 marks it a map node.
         b[27 * kBlock + 8] = 2;
         // The map node's forward link points back to node 9, so following the chain would never
         // end.
         storeBe32(b.data(), 27 * kBlock, 9);
       },
       true, 11},
  };
  for (const Damage& d : cases) {
    // Every case starts from an untouched copy, in its own temporary folder.
    auto bytes = sound;
    d.apply(bytes);
    TempFolder folder;
    const std::string image = folder.file("damaged.img");
    WriteWholeFile(image, bytes);
    auto p = Parse(image);
    // For every case the walk must reach exactly the expected number of entries, and a refused
    // volume must leave a nonempty lastError.
    EXPECT_EQ(p->ok, d.parses) << d.what << ": " << p->parser->lastError;
    EXPECT_EQ(p->byPath.size(), d.paths) << d.what;
    if (!d.parses) {
      EXPECT_FALSE(p->parser->lastError.empty()) << d.what;
    }
    for (const auto& [path, facts] : p->byPath) {
      if (!facts.isFile) continue;
      const auto id = FindEntryByPath(*p->parser, path);
      // Extraction may fail on a damaged file, but one that succeeds must not write more bytes
      // than the whole image holds.
      if (p->parser->ExtractTo(id, folder.file("out"))) {
        EXPECT_LE(ReadWholeFile(folder.file("out")).size(), bytes.size()) << d.what << " " << path;
      }
    }
    auto advanced = Parse(image, RecoveryMode::Advanced);  // the scan must cope too
  }
}

}  // namespace
}  // namespace velmara::test
