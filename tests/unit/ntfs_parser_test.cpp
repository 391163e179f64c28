// NTFS parser cases no tool makes: hand-built records and volumes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>

#include "common/safe_name.h"
#include "common/size_text.h"
#include "fs/entry_walk.h"
#include "fs/ntfs/lznt1.h"
#include "fs/ntfs/ntfs.h"
#include "fs/ntfs/ntfs_record.h"
#include "fs/ntfs/ntfs_runs.h"
#include "memory_reader.h"
#include "ntfs_test_volume.h"
#include "test_support.h"

namespace velmara {
namespace {

using test::Bytes;
using test::FileName;
using test::MemoryReader;
using test::NonResidentAttribute;
using test::NonResidentSpec;
using test::ResidentAttribute;
using test::StandardInformation;
using test::TempFolder;
using test::TestVolume;
using test::U16;
// One fixed timestamp, used for every standard-information time unless a test adds to it.
constexpr std::uint64_t kTime = test::kTime2020;

// Parses with default options and prints lastError if the result differs from expectOk. The parser
// is returned even after a failed parse, so tests can read its fields.
std::unique_ptr<ntfs> Parse(MemoryReader& disk, bool expectOk = true) {
  auto parser = std::make_unique<ntfs>(disk, ParseOptions{});
  NullProgress progress;
  EXPECT_EQ(parser->ParseVolume(progress), expectOk) << parser->lastError;
  return parser;
}

// "path" or "path*" (deleted) for every entry, in tree order.
std::vector<std::string> Listing(const ntfs& parser) {
  std::vector<std::string> out;
  // Walks from the root with "/" as prefix; returning true keeps the walk going through every
  // entry.
  WalkEntries(parser, parser.RootEntry(), "/", [&](const WalkStep& step) {
    out.push_back(step.path + (step.facts.deleted ? "*" : ""));
    return true;
  });
  return out;
}

bool Lists(const std::vector<std::string>& listing, const std::string& path) {
  return std::find(listing.begin(), listing.end(), path) != listing.end();
}

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  // i*7 varies the bytes within a cluster, and i >> 12 adds one more every 4096 bytes. A cluster
  // placed at the wrong file offset therefore no longer matches.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 12));
  return b;
}

// Writes the entry into a fresh temporary folder and reads it back. A path that is not found gives
// an empty result after the failed expectation.
Bytes Extract(ntfs& parser, const std::string& path) {
  TempFolder temp;
  const auto entry = FindEntryByPath(parser, path);
  EXPECT_NE(entry, VolumeParser::kNoEntry) << path;
  if (entry == VolumeParser::kNoEntry) return {};
  EXPECT_TRUE(parser.ExtractTo(entry, temp.file("out"))) << parser.lastError;
  return test::ReadWholeFile(temp.file("out"));
}

// ---------------------------------------------------------------- records

TEST(NtfsRecord, FixupsPutBackTheSectorEnds) {
  // Resident data across bytes 510 and 1022: those bytes live in the update sequence array on disk.
  Bytes value(1024 - 56 - 24 - 8 - 16, 0);
  // Every byte is set to i*13+1, so the values restored at 510 and 1022 can be checked exactly.
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const Bytes raw = TestVolume::RecordImage({ResidentAttribute(0x80, value)}, 1, 1, 0);
  // In the raw image, offset 510 holds the update sequence value 7 instead of the data byte, and
  // ApplyFixups must put the data byte back.
  EXPECT_EQ(le16(raw.data(), 510), 0x0007);
  ntfs_detail::RecordBytes fixed;
  ASSERT_TRUE(ntfs_detail::ApplyFixups(raw.data(), fixed));
  const auto attributes = ntfs_detail::WalkAttributes(fixed);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_TRUE(std::equal(value.begin(), value.end(), fixed.begin() + attributes[0].valueOffset));

  Bytes hostile = raw;
  // Offset 4 holds the update sequence array's offset; 1020 pushes the array past the 1024-byte
  // record.
  storeLe16(hostile.data(), 4, 1020);  // the array would end past the record
  EXPECT_FALSE(ntfs_detail::ApplyFixups(hostile.data(), fixed));
  // On refusal the output still receives an unchanged copy of the raw bytes.
  EXPECT_TRUE(std::equal(hostile.begin(), hostile.end(), fixed.begin()));
}

TEST(NtfsRecord, AttributeWalkStopsAtAnythingOutsideTheRecord) {
  const Bytes good = TestVolume::RecordImage({StandardInformation(kTime, kTime, kTime), FileName(5, u"a.txt")}, 1,
                                             1, 0);
  ntfs_detail::RecordBytes r;
  ntfs_detail::ApplyFixups(good.data(), r);
  // The first attribute starts at 56 and its length sits at 56 + 4, so their sum is the second
  // attribute's offset.
  const std::size_t second = 56 + le32(r.data(), 56 + 4);
  const struct {
    const char* what;
    std::size_t offset;
    int width;
    std::uint64_t value;
    std::size_t attributes;
  } cases[] = {
      {"intact", 0, 0, 0, 2},
      {"first attribute offset past the end", 20, 2, 1020, 0},
      {"zero length", 56 + 4, 4, 0, 0},
      {"length past the record", second + 4, 4, 4000, 1},
      {"value past its attribute", second + 16, 4, 600, 1},
      {"value offset past its attribute", second + 20, 2, 0xFFF0, 1},
  };
  // Each case edits one field in a copy of the record. When only the second attribute is damaged,
  // the walk keeps the first and returns one.
  for (const auto& c : cases) {
    ntfs_detail::RecordBytes copy = r;
    if (c.width == 2) storeLe16(copy.data(), c.offset, static_cast<std::uint16_t>(c.value));
    if (c.width == 4) storeLe32(copy.data(), c.offset, static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(ntfs_detail::WalkAttributes(copy).size(), c.attributes) << c.what;
  }
}

// By these cases, Win32 (1) and combined (3) names win over POSIX (0), and POSIX wins over DOS
// (2). Between two names of equal rank, the first one is kept.
TEST(NtfsRecord, NameChoiceFollowsNameSpaces) {
  const struct {
    std::vector<std::pair<std::uint8_t, const char*>> names;  // name space, name
    const char* chosen;
  } cases[] = {
      {{{2, "LONGNA~1.TXT"}, {1, "long name.txt"}}, "long name.txt"},
      {{{1, "long name.txt"}, {2, "LONGNA~1.TXT"}}, "long name.txt"},
      {{{2, "POSIXN~1"}, {0, "posix Name"}}, "posix Name"},
      {{{0, "posix"}, {3, "both.txt"}}, "both.txt"},
      {{{0, "first"}, {0, "second"}}, "first"},
      {{{2, "ONLYDOS.TXT"}}, "ONLYDOS.TXT"},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> attributes;
    for (const auto& [space, name] : c.names) attributes.push_back(FileName(5, U16(name), space));
    const Bytes raw = TestVolume::RecordImage(attributes, 1, 1, 0);
    ntfs_detail::RecordBytes r;
    ntfs_detail::ApplyFixups(raw.data(), r);
    const auto fn = ntfs_detail::ChooseFileName(r, ntfs_detail::WalkAttributes(r));
    ASSERT_TRUE(fn);
    EXPECT_EQ(fn->name, c.chosen);
  }
}

// Letters follow a fixed order of attribute bits, and a value of 0 gives an empty text rather than
// a dash.
TEST(NtfsRecord, AttributeLettersAndTexts) {
  EXPECT_EQ(ntfs_detail::AttributeLetters(0x0821), "-R-A-C");
  EXPECT_EQ(ntfs_detail::AttributeLetters(0x4223), "-R-H-S-A-E");
  EXPECT_EQ(ntfs_detail::AttributeLetters(0), "");
}

// ------------------------------------------------------------------- runs

TEST(NtfsRuns, DecodeTable) {
  const struct {
    const char* what;
    Bytes bytes;
    std::uint64_t vcnCount;
    std::vector<DataRun> runs;
  } cases[] = {
      {"one run", {0x21, 0x10, 0x00, 0x01, 0x00}, 100, {{256, 16, false}}},
      {"sparse run keeps its own flag", {0x21, 0x02, 0x10, 0x00, 0x01, 0x04, 0x21, 0x02, 0x20, 0x00, 0x00}, 100,
       {{16, 2, false}, {0, 4, true}, {48, 2, false}}},
      {"negative offset", {0x11, 0x01, 0x30, 0x11, 0x01, 0xF0, 0x00}, 10, {{48, 1, false}, {32, 1, false}}},
      {"cluster number beyond 32 bits", {0x51, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 10,
       {{1LL << 32, 1, false}}},
      {"cluster 0 is a real cluster", {0x11, 0x01, 0x00, 0x00}, 10, {{0, 1, false}}},
      {"runs past the cluster count are cut", {0x11, 0x08, 0x10, 0x11, 0x08, 0x10, 0x00}, 10,
       {{16, 8, false}, {32, 2, false}}},
      {"length field wider than 8 bytes ends the list", {0x11, 0x01, 0x10, 0x19, 0x00}, 10, {{16, 1, false}}},
      {"truncated run ends the list", {0x11, 0x01, 0x10, 0x34, 0x01}, 10, {{16, 1, false}}},
      {"no terminator ends at the bytes' end", {0x11, 0x01, 0x10}, 10, {{16, 1, false}}},
  };
  // Each run's start is relative to the previous run's, so 48 followed by a negative delta gives
  // 32 in the negative-offset case.
  for (const auto& c : cases) {
    // vcnCount caps the total run length: in the cut case the second run of 8 keeps only 2
    // clusters, bringing the total to 10.
    const auto runs = ntfs_detail::DecodeRuns(c.bytes, c.vcnCount);
    ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].sparse, c.runs[i].sparse) << c.what << " run " << i;
      EXPECT_EQ(runs[i].length, c.runs[i].length) << c.what << " run " << i;
      // A sparse run has no location on disk, so its start cluster is not compared.
      if (!runs[i].sparse) {
        EXPECT_EQ(runs[i].startCluster, c.runs[i].startCluster) << c.what << " run " << i;
      }
    }
  }
}

// ------------------------------------------------------------------ LZNT1

// A compressed chunk: header, then the token stream.
Bytes Chunk(const Bytes& tokens) {
  // The low 12 bits of the header hold tokens.size() - 1. 0xB0 in the high byte sets bit 15, the
  // compressed flag, together with the signature bits. For a 4-byte token stream the header value
  // is 3 and the whole chunk is 6 bytes.
  Bytes c{static_cast<std::uint8_t>((tokens.size() - 1) & 0xFF),
          static_cast<std::uint8_t>(0xB0 | (((tokens.size() - 1) >> 8) & 0x0F))};
  c.insert(c.end(), tokens.begin(), tokens.end());
  return c;
}
// One byte repeated 4096 times: a literal, then one back reference of 4095.
Bytes FullChunkOf(std::uint8_t byte) { return Chunk({0x02, byte, 0xFC, 0x0F}); }

TEST(Lznt1, DecodesLiteralsAndBackReferences) {
  Bytes in = Chunk({0x08, 'a', 'b', 'c', 0x06, 0x20});  // "abc" then 9 bytes from 3 back
  // A zero header after the chunk ends the unit.
  in.insert(in.end(), {0, 0});
  Bytes out(4096, 0xEE);
  // The return value counts the 12 bytes decoded from the 6 token bytes.
  EXPECT_EQ(ntfs_detail::DecompressUnit(in.data(), in.size(), out.data(), out.size()), 12u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 12), "abcabcabcabc");
  EXPECT_EQ(out[12], 0);  // the rest of the unit is zeros
}

TEST(Lznt1, ChunksLandAtTheirOwnPlaces) {
  // A short chunk (3 bytes) must not pull the next chunk forward.
  Bytes in = Chunk({0x00, 'x', 'y', 'z'});
  const Bytes second = FullChunkOf('B');
  in.insert(in.end(), second.begin(), second.end());
  Bytes out(3 * 4096);
  // Each chunk fills a 4096-byte slot of output, so the second chunk starts at 4096 although the
  // first gave only 3 bytes. The count returned is 8192, the end of the last chunk written.
  EXPECT_EQ(ntfs_detail::DecompressUnit(in.data(), in.size(), out.data(), out.size()), 2 * 4096u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "xyz");
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4095], 0);
  EXPECT_EQ(out[4096], 'B');
  EXPECT_EQ(out[8191], 'B');
  EXPECT_EQ(out[8192], 0);
}

TEST(Lznt1, StoredChunksAndDamage) {
  // A stored chunk (bit 15 clear) of any size is copied.
  Bytes stored{0x04, 0x30, 'h', 'e', 'l', 'l', 'o'};
  Bytes out(4096);
  // Header value 0x3004 has bit 15 clear, and its low bits 4 plus 1 give the 5 bytes copied.
  EXPECT_EQ(ntfs_detail::DecompressUnit(stored.data(), stored.size(), out.data(), out.size()), 5u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "hello");

  // A back reference before the chunk's start, or cut by the chunk's end, ends that chunk;
  // one that runs past the chunk's 4096 bytes is cut there.
  const struct {
    const char* what;
    Bytes tokens;
    std::size_t produced;
  } cases[] = {{"reference before the start", {0x02, 'a', 0x00, 0x10}, 1},
               {"reference past 4096 bytes", {0x06, 'a', 0xFC, 0x0F, 0x05, 0x00}, 4096},
               {"reference cut by the chunk end", {0x02, 'a', 0x00}, 1}};
  for (const auto& c : cases) {
    // Each damaged chunk is followed by a full 'N' chunk, so the checks show that damage stops
    // only its own chunk.
    Bytes in = Chunk(c.tokens);
    const Bytes next = FullChunkOf('N');
    in.insert(in.end(), next.begin(), next.end());
    Bytes guarded(2 * 4096 + 64, 0xEE);
    // The capacity given is 8192 while the buffer is 64 bytes longer, so guarded[8192] must still
    // hold 0xEE.
    const std::size_t end = ntfs_detail::DecompressUnit(in.data(), in.size(), guarded.data(), 2 * 4096);
    EXPECT_EQ(end, 2 * 4096u) << c.what;
    EXPECT_EQ(guarded[0], 'a') << c.what;
    // When the first chunk filled all 4096 bytes, there is no zero byte inside it to check.
    if (c.produced < 4096) {
      EXPECT_EQ(guarded[c.produced], 0) << c.what;
    }
    EXPECT_EQ(guarded[c.produced - 1], 'a') << c.what;
    EXPECT_EQ(guarded[4096], 'N') << c.what;  // the next chunk is still in place
    EXPECT_EQ(guarded[2 * 4096], 0xEE) << c.what;  // nothing past the capacity
  }

  // A unit that decodes past its capacity is cut there.
  Bytes three;
  for (std::uint8_t b : {'A', 'B', 'C'}) {
    const Bytes chunk = FullChunkOf(b);
    three.insert(three.end(), chunk.begin(), chunk.end());
  }
  Bytes small(4096 + 100 + 16, 0xEE);
  // A capacity of 4196 takes all of chunk 'A' and the first 100 bytes of 'B'. Chunk 'C' is never
  // written, and byte 4196 keeps its 0xEE.
  EXPECT_EQ(ntfs_detail::DecompressUnit(three.data(), three.size(), small.data(), 4096 + 100), 4096u + 100);
  EXPECT_EQ(small[4096 + 99], 'B');
  EXPECT_EQ(small[4096 + 100], 0xEE);
}

// ---------------------------------------------------------- tree building

TEST(NtfsTree, LinksByParentWithOrphansCyclesAndReusedFolders) {
  TestVolume v(128);
  // Files default to record flags 1 and folders to 3. A flag word without bit 0, as for the "gone"
  // folder (2) and its x.txt (0), makes the record deleted, which the listing shows with a star.
  auto file = [&](std::size_t n, std::uint64_t parent, const std::string& name, std::uint16_t flags = 1,
                  std::uint16_t parentSequence = 0) {
    // The parent sequence ties a file to one use of its folder's slot. stale.txt gives 1 while
    // newdir carries 3, so stale.txt ends up under ORPHAN_ENTRY; fresh.txt gives 3 and stays under
    // newdir.
    v.PutRecord(n, {StandardInformation(kTime, kTime, kTime), FileName(parent, U16(name), 1, 0x20, parentSequence),
                    ResidentAttribute(0x80, Bytes(10, 'x'))},
                flags);
  };
  auto dir = [&](std::size_t n, std::uint64_t parent, const std::string& name, std::uint16_t flags = 3,
                 std::uint16_t sequence = 1) {
    v.PutRecord(n, {StandardInformation(kTime, kTime, kTime), FileName(parent, U16(name), 1, 0x10000000)}, flags,
                sequence);
  };
  // Parent record 5 is the root, so entries naming it appear directly under "/".
  dir(30, 5, "d");
  file(31, 30, "inside.txt");
  // A hard link: listed once, under the first name of the best name space.
  v.PutRecord(32, {StandardInformation(kTime, kTime, kTime), FileName(5, u"link1", 0), FileName(30, u"link2", 0),
                   ResidentAttribute(0x80, Bytes(3, 'h'))});
  dir(33, 33, "selfie");                    // its own parent
  dir(34, 35, "c1");                        // a cycle c1 <-> c2
  dir(35, 34, "c2");
  file(36, 5, "plain.txt");
  file(37, 36, "child-of-file.txt");        // parent is not a folder
  file(38, 1000000, "far.txt");             // parent beyond the MFT
  dir(39, 5, "gone", 2);                    // deleted folder
  file(40, 39, "x.txt", 0);                 // deleted, under it
  dir(41, 5, "newdir", 3, 3);               // a folder that took a deleted folder's slot
  file(42, 41, "stale.txt", 0, 1);          // the old folder's child
  file(43, 41, "fresh.txt", 1, 3);
  file(44, 5, std::string(255, 'N'));       // a name of 255 characters is valid
  // Alternate data stream "$Bad" claiming a whole disk: the unnamed data gives the size.
  NonResidentSpec bad;
  // 262144 sparse clusters of 4096 bytes make 2^30 bytes, the dataSize claimed for the stream.
  bad.runs = {{0, 262144, true}};
  bad.dataSize = 1ULL << 30;
  bad.name = u"$Bad";
  v.PutRecord(45, {StandardInformation(kTime, kTime, kTime), FileName(5, u"ads.bin"),
                   ResidentAttribute(0x80, Bytes(10, 'd')), NonResidentAttribute(bad)});
  // An extension record: no entry of its own.
  v.PutRecord(46, {FileName(5, u"extension-name")}, 1, 1, 45);

  MemoryReader disk(v.bytes);
  auto parser = Parse(disk);
  const auto listing = Listing(*parser);
  // In the expected paths, link1 is the hard link's only listing and deleted entries carry a star.
  // Records whose parent chain is unusable appear under ORPHAN_ENTRY, where c2 still hangs below
  // c1.
  for (const char* path :
       {"/$MFT", "/d", "/d/inside.txt", "/link1", "/plain.txt", "/gone*", "/gone/x.txt*", "/newdir",
        "/newdir/fresh.txt", "/ads.bin", "/ORPHAN_ENTRY", "/ORPHAN_ENTRY/selfie", "/ORPHAN_ENTRY/c1",
        "/ORPHAN_ENTRY/c1/c2", "/ORPHAN_ENTRY/child-of-file.txt", "/ORPHAN_ENTRY/far.txt",
        "/ORPHAN_ENTRY/stale.txt*"})
    EXPECT_TRUE(Lists(listing, path)) << path;
  EXPECT_TRUE(Lists(listing, "/" + std::string(255, 'N')));
  // Neither the second link name, the extension record's name nor a self entry for the root may
  // show up.
  for (const char* path : {"/d/link2", "/link2", "/extension-name", "/."}) EXPECT_FALSE(Lists(listing, path)) << path;
  // Every named record is reachable exactly once.
  EXPECT_EQ(std::set<std::string>(listing.begin(), listing.end()).size(), listing.size());
  // ORPHAN_ENTRY is the root's last child.
  EXPECT_EQ(parser->Children(parser->RootEntry()).back(), parser->orphanIndex);  // the root's last child

  const auto ads = FindEntryByPath(*parser, "/ads.bin");
  // The size comes from the 10-byte unnamed data, not from the 1 GiB $Bad stream.
  EXPECT_EQ(parser->Facts(ads).size, 10u);
  EXPECT_EQ(parser->SizeTextOf(ads), "10 Bytes");
  EXPECT_EQ(Extract(*parser, "/ads.bin"), Bytes(10, 'd'));

  // First tree level: the root's children, deleted ones red, ORPHAN_ENTRY last.
  std::map<std::string, NtfsTreeItem> level;
  // Items are keyed by text so checks can pick them by name; their order is checked separately
  // through back().
  for (const auto& item : parser->firstLevelItems) level[item.text] = item;
  EXPECT_TRUE(level.at("gone").red);
  EXPECT_TRUE(level.at("gone").folder);
  EXPECT_FALSE(level.at("plain.txt").red);
  EXPECT_FALSE(level.at("plain.txt").folder);
  EXPECT_EQ(parser->firstLevelItems.back().text, "ORPHAN_ENTRY");
  EXPECT_EQ(parser->firstLevelItems.back().entry, parser->orphanIndex);
  ASSERT_TRUE(parser->treeRootItem);
  EXPECT_EQ(parser->treeRootItem->text, "ROOT");
}

TEST(NtfsTree, OrphansAreListedNewestFirst) {
  TestVolume v(128);
  // Parents 1040, 1070 and 1090 lie past the 128-record MFT, so all three records become orphans.
  for (std::size_t n : {40, 70, 90})
    v.PutRecord(n, {StandardInformation(kTime, kTime, kTime), FileName(1000 + n, U16("o" + std::to_string(n)))});
  MemoryReader disk(v.bytes);
  auto parser = Parse(disk);
  std::vector<std::string> names;
  for (auto id : parser->Children(parser->orphanIndex)) names.push_back(parser->Facts(id).name);
  // Orphans are listed from the highest record number down.
  EXPECT_EQ(names, (std::vector<std::string>{"o90", "o70", "o40"}));
}

TEST(NtfsTree, DeepModeHangsFilesUnderTheFolderFoundBeforeThem) {
  // 4096 zero bytes, as no disk data is read here; entries are filled in directly before
  // BuildTree.
  MemoryReader disk(Bytes(4096, 0));
  ParseOptions options;
  options.mode = RecoveryMode::Deep;
  ntfs parser(disk, options);
  for (const auto& [name, dir] : std::vector<std::pair<const char*, bool>>{
           {"A", false}, {"D", true}, {"B", false}, {"C", false}, {"E", true}, {"F", false}}) {
    NtfsFileEntry e;
    e.signature = {'F', 'I', 'L', 'E'};
    e.name = name;
    e.hasName = true;
    // Kind 'D' marks a folder; files take 0.
    e.kind = dir ? 'D' : 0;
    e.recordFlags = 1;
    // selfIndex equals the entry's position in entries, which the folder indices 1 and 4 below
    // rely on.
    e.selfIndex = parser.entries.size();
    parser.entries.push_back(e);
  }
  parser.BuildTree();
  auto names = [&](std::int64_t folder) {
    std::string out;
    for (auto id : parser.Children(folder)) out += parser.entries[id].name;
    return out;
  };
  // ORPHAN_ENTRY takes folders D and E and file A, which comes before any folder, listed in
  // reverse order of position. B and C hang under D (index 1) and F under E (index 4), again last
  // first.
  EXPECT_EQ(names(parser.orphanIndex), "EDA");
  EXPECT_EQ(names(1), "CB");
  EXPECT_EQ(names(4), "F");
  // Only ORPHAN_ENTRY reaches the first level here.
  ASSERT_EQ(parser.firstLevelItems.size(), 1u);
  EXPECT_EQ(parser.firstLevelItems[0].text, "ORPHAN_ENTRY");
}

// ----------------------------------------------------------- MFT location

TEST(NtfsVolume, DamagedBootSectorFindsTheMftRecordByItsExactName) {
  TestVolume v(64);
  v.PutRecord(40, {StandardInformation(kTime, kTime, kTime), FileName(5, u"kept.txt"),
                   ResidentAttribute(0x80, Bytes(5, 'k'))});
  // A look-alike before the MFT on disk whose runs lead nowhere useful.
  NonResidentSpec decoy;
  // The decoy is named $MFTMirr, not $MFT, so it must be passed over although it lies first on
  // disk.
  decoy.runs = {{400, 4}};
  decoy.dataSize = 4 * 4096;
  const Bytes fake = TestVolume::RecordImage(
      {StandardInformation(kTime, kTime, kTime), FileName(5, u"$MFTMirr", 3), NonResidentAttribute(decoy)}, 1, 1, 0);
  // The decoy goes into cluster 2, and the first 512 bytes are then zeroed, so the boot sector
  // gives no MFT location and the parser has to scan for it.
  std::copy(fake.begin(), fake.end(), v.bytes.begin() + 2 * 4096);
  std::fill(v.bytes.begin(), v.bytes.begin() + 512, 0);
  MemoryReader disk(v.bytes);
  auto parser = Parse(disk);
  // The cluster size and volume size are still found without the boot sector.
  EXPECT_EQ(parser->clusterSize, 4096u);
  EXPECT_EQ(parser->volumeSize, v.bytes.size());
  ASSERT_TRUE(parser->mftReady);
  EXPECT_TRUE(Lists(Listing(*parser), "/kept.txt"));
  EXPECT_EQ(Extract(*parser, "/kept.txt"), Bytes(5, 'k'));
}

TEST(NtfsVolume, WithoutAnyMftEveryRecordFoundIsAnOrphan) {
  TestVolume v(64);
  v.PutRecord(40, {StandardInformation(kTime, kTime, kTime), FileName(5, u"lost.txt")});
  std::fill(v.bytes.begin(), v.bytes.begin() + 512, 0);
  // Zeroing record 0 removes the $MFT record too, so no MFT is found and lost.txt can only be
  // placed under ORPHAN_ENTRY.
  std::fill(v.bytes.begin() + v.RecordOffset(0), v.bytes.begin() + v.RecordOffset(1), 0);
  MemoryReader disk(v.bytes);
  auto parser = Parse(disk);
  EXPECT_FALSE(parser->mftReady);
  EXPECT_TRUE(Lists(Listing(*parser), "/ORPHAN_ENTRY/lost.txt"));

  // A 1 MiB zero image holds no records at all, so parsing fails with this message.
  MemoryReader empty(Bytes(1 << 20, 0));
  auto nothing = Parse(empty, false);
  EXPECT_EQ(nothing->lastError, "no MFT was found on this volume");
}

TEST(NtfsVolume, RecordNumbersSurviveHolesAndRunsOutsideTheVolume) {
  // The MFT: 2 clusters, a sparse cluster, then 2 clusters, then a run far outside the volume.
  TestVolume v(64);
  NonResidentSpec mft;
  // With 1024-byte records, four fit in a cluster. Clusters 8-9 hold records 0-7, the sparse
  // cluster records 8-11, clusters 11-12 records 12-19, and the run at 2^40 records 20-35, far
  // beyond the volume.
  mft.runs = {{8, 2}, {0, 1, true}, {11, 2}, {1LL << 40, 4}};
  mft.dataSize = 9 * 4096;
  v.PutRecord(0, {StandardInformation(kTime, kTime, kTime), FileName(5, u"$MFT", 3), NonResidentAttribute(mft)});
  // Record 12 is the first slot of cluster 11 (after 8 slots and 4 placeholders).
  v.PutRecord(12, {StandardInformation(kTime, kTime, kTime), FileName(5, u"twelve.txt")});
  v.PutRecord(13, {StandardInformation(kTime, kTime, kTime), FileName(12, u"child.txt")});
  // PutRecord(12) wrote at 8*4096 + 12*1024 = cluster 11's start: where the runs put record 12 too.
  MemoryReader disk(v.bytes);
  auto parser = Parse(disk);
  // Slots after the last record (the run beyond the volume) need no entries; the ORPHAN_ENTRY follows.
  ASSERT_EQ(parser->entries.size(), 15u);
  // Records 0 to 13 give 14 entries, and ORPHAN_ENTRY makes the fifteenth. Record 8 lies in the
  // sparse cluster, so it is unreadable while record 7 is not.
  EXPECT_FALSE(parser->entries[8].readable);
  EXPECT_TRUE(parser->entries[7].readable);
  EXPECT_EQ(parser->entries[12].name, "twelve.txt");
  EXPECT_EQ(parser->entries[12].selfIndex, 12u);
  // 11 * 4096 = 45056, the same as 8 * 4096 + 12 * 1024.
  EXPECT_EQ(parser->entries[12].recordOffset, 11 * 4096u);
  const auto listing = Listing(*parser);
  EXPECT_TRUE(Lists(listing, "/twelve.txt"));
}

// ------------------------------------------------------------- extraction

TEST(NtfsExtract, SizesHolesAndInitializedBytes) {
  // A 4 MiB image: 1024 clusters of 4096 bytes.
  TestVolume v(64, 4u << 20);
  const Bytes a = Pattern(2 * 4096, 1);
  v.PutCluster(100, Bytes(a.begin(), a.begin() + 4096));
  v.PutCluster(101, Bytes(a.begin() + 4096, a.end()));
  // The boot sector counts one sector less than the image: the volume's last whole cluster.
  const std::uint64_t lastCluster = v.bytes.size() / 4096 - 2;
  v.PutCluster(lastCluster, Bytes(4096, 'L'));
  auto put = [&](std::size_t n, const char* name, NonResidentSpec spec) {
    // The second and third times, 2 and 1 seconds past kTime in 100-ns units, are checked at the
    // end as the written file's modification and access times.
    v.PutRecord(n, {StandardInformation(kTime, kTime + 20000000, kTime + 10000000), FileName(5, U16(name)),
                    NonResidentAttribute(spec)});
  };
  NonResidentSpec initialized;  // bytes past the initialized size read as zeros
  initialized.runs = {{100, 2}};
  initialized.dataSize = 2 * 4096 - 100;
  // Data size 8092 with 4146 bytes initialized, so bytes 4146 to 8091 must read as zeros even
  // though cluster 101 holds data.
  initialized.initializedSize = 4096 + 50;
  put(20, "initialized.bin", initialized);
  NonResidentSpec outside;  // the second run leaves the volume half way
  // The run at 1022 covers clusters 1022 and 1023, and only 1022 is inside the volume. The file is
  // therefore the first cluster of a, then 4096 'L', then 4096 zeros.
  outside.runs = {{100, 1}, {static_cast<std::int64_t>(lastCluster), 2}};
  outside.dataSize = 3 * 4096;
  put(21, "outside.bin", outside);
  NonResidentSpec zero;  // cluster 0 is the boot sector, not a hole
  zero.runs = {{0, 1}};
  zero.dataSize = 512;
  put(22, "boot.bin", zero);
  NonResidentSpec hole;  // a hole between two runs, and a hole at the end
  // Seven clusters in all; dataSize is one byte short of 28672.
  hole.runs = {{100, 1}, {0, 3, true}, {101, 1}, {0, 2, true}};
  hole.dataSize = 7 * 4096 - 1;
  put(23, "sparse.bin", hole);
  NonResidentSpec huge;  // a size far beyond anything the runs map
  huge.runs = {{100, 1}};
  // 2^52 bytes are claimed, with only one cluster mapped.
  huge.highestVcn = (1ULL << 40);
  huge.dataSize = 1ULL << 52;
  put(24, "huge.bin", huge);

  MemoryReader disk(v.bytes);
  auto parser = Parse(disk);
  Bytes expected(a.begin(), a.begin() + 4096 + 50);
  expected.resize(2 * 4096 - 100, 0);
  EXPECT_EQ(Extract(*parser, "/initialized.bin"), expected);

  expected.assign(a.begin(), a.begin() + 4096);
  expected.insert(expected.end(), 4096, 'L');
  expected.resize(3 * 4096, 0);
  EXPECT_EQ(Extract(*parser, "/outside.bin"), expected);

  const Bytes boot = Extract(*parser, "/boot.bin");
  ASSERT_EQ(boot.size(), 512u);
  // Bytes 3 to 6 of an NTFS boot sector hold "NTFS", so the extracted data is the boot sector
  // itself.
  EXPECT_EQ(std::string(boot.begin() + 3, boot.begin() + 7), "NTFS");

  // The first cluster of a, zeros up to 16384, the second cluster of a from 16384, then zeros up
  // to 28671 bytes.
  expected.assign(a.begin(), a.begin() + 4096);
  expected.resize(4 * 4096, 0);
  expected.insert(expected.end(), a.begin() + 4096, a.end());
  expected.resize(7 * 4096 - 1, 0);
  EXPECT_EQ(Extract(*parser, "/sparse.bin"), expected);

  // Too large for the host to hold: a clear failure, quickly, not a hang.
  TempFolder temp;
  const auto id = FindEntryByPath(*parser, "/huge.bin");
  // ExtractTo must refuse and set lastError rather than try to write 4 PiB.
  EXPECT_FALSE(parser->ExtractTo(id, temp.file("huge")));
  EXPECT_FALSE(parser->lastError.empty());

  // Times of the record on the written file.
  const auto sparse = FindEntryByPath(*parser, "/sparse.bin");
  ASSERT_TRUE(parser->ExtractTo(sparse, temp.file("timed")));
  struct stat st {};
  ASSERT_EQ(::stat(temp.file("timed").c_str(), &st), 0);
  // FromFileTime turns the record times into seconds, and only whole seconds are compared.
  EXPECT_EQ(st.st_mtim.tv_sec, FromFileTime(kTime + 20000000)->seconds);
  EXPECT_EQ(st.st_atim.tv_sec, FromFileTime(kTime + 10000000)->seconds);
}

TEST(NtfsExtract, AttributeListsSpreadDataOverExtensionRecords) {
  TestVolume v(64, 4u << 20);
  const Bytes data = Pattern(4 * 4096, 9);
  // Clusters 200 and 201 take data parts 0 and 1, and clusters 300 and 301 (298 + k) take parts 2
  // and 3, matching the two extents' runs.
  for (int k = 0; k < 4; ++k) v.PutCluster((k < 2 ? 200 : 298) + k, Bytes(data.begin() + k * 4096, data.begin() + (k + 1) * 4096));
  // 12298 bytes: three full clusters plus 10 bytes of the fourth.
  const std::uint64_t size = 3 * 4096 + 10;
  // The first extension maps VCNs 0-1 to clusters 200-201 and carries the data size. The second
  // maps VCNs 2-3 from cluster 300 and names secondBase as its base record, which the parser
  // checks.
  auto extents = [&](std::size_t base, std::size_t first, std::size_t second, std::uint64_t secondBase) {
    NonResidentSpec a;
    a.runs = {{200, 2}};
    a.dataSize = size;
    NonResidentSpec b;
    b.runs = {{300, 2}};
    b.lowestVcn = 2;
    v.PutRecord(first, {NonResidentAttribute(a)}, 1, 1, base);
    v.PutRecord(second, {NonResidentAttribute(b)}, 1, 1, secondBase);
  };
  const auto list = [](std::size_t base, std::size_t first, std::size_t second) {
    // Each entry gives an attribute type, a lowest VCN and the record holding the attribute. The
    // data entries at VCN 0 and 2 point at the two extensions.
    return test::AttributeListValue({{0x10, 0, base}, {0x30, 0, base}, {0x80, 0, first}, {0x80, 2, second}});
  };
  // A resident list.
  v.PutRecord(20, {StandardInformation(kTime, kTime, kTime), ResidentAttribute(0x20, list(20, 21, 22)),
                   FileName(5, u"resident-list.bin")});
  extents(20, 21, 22, 20);
  // A non-resident list in cluster 400; the name sits in an extension record, as ntfs-3g puts it.
  Bytes listBytes = list(23, 24, 25);
  const Bytes nameEntry = test::AttributeListValue({{0x30, 0, 26}});
  listBytes.insert(listBytes.end(), nameEntry.begin(), nameEntry.end());
  // The list itself lives in cluster 400, with an extra entry placing the file name in record 26.
  v.PutCluster(400, listBytes);
  NonResidentSpec nonResidentList;
  // 0x20 is the attribute list type, made non-resident here.
  nonResidentList.type = 0x20;
  nonResidentList.runs = {{400, 1}};
  nonResidentList.dataSize = listBytes.size();
  v.PutRecord(23, {StandardInformation(kTime, kTime, kTime), NonResidentAttribute(nonResidentList)});
  extents(23, 24, 25, 23);
  v.PutRecord(26, {FileName(5, u"nonresident-list.bin")}, 1, 1, 23);
  // The second extension's slot now belongs to another file: its clusters read as zeros.
  v.PutRecord(27, {StandardInformation(kTime, kTime, kTime), ResidentAttribute(0x20, list(27, 28, 29)),
                   FileName(5, u"reused-extension.bin")});
  // The second extension names 99 as its base, not 27, so the parser drops it and VCNs 2 and 3
  // read as zeros.
  extents(27, 28, 29, 99);

  MemoryReader disk(v.bytes);
  auto parser = Parse(disk);
  Bytes expected(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
  for (const char* path : {"/resident-list.bin", "/nonresident-list.bin"}) {
    EXPECT_EQ(Extract(*parser, path), expected) << path;
    // Both lists must also give the full data size in the size text.
    EXPECT_EQ(parser->SizeTextOf(FindEntryByPath(*parser, path)), SizeText(size)) << path;
  }
  // From byte 8192 on, the reused extension's part is zeros.
  std::fill(expected.begin() + 2 * 4096, expected.end(), 0);
  EXPECT_EQ(Extract(*parser, "/reused-extension.bin"), expected);
}

TEST(NtfsExtract, CompressedUnitsStoredUnitsAndHoles) {
  TestVolume v(64, 4u << 20);
  // Unit 0: two chunks compressed into cluster 500, then 15 sparse clusters.
  Bytes unit0 = FullChunkOf('A');
  const Bytes b = FullChunkOf('B');
  unit0.insert(unit0.end(), b.begin(), b.end());
  v.PutCluster(500, unit0);
  // Unit 1: all sparse. Unit 2: 16 stored clusters. Unit 3: 3 clusters, then 13 sparse.
  const Bytes stored = Pattern(16 * 4096, 3);
  for (int k = 0; k < 16; ++k) v.PutCluster(520 + k, Bytes(stored.begin() + k * 4096, stored.begin() + (k + 1) * 4096));
  Bytes unit3 = FullChunkOf('C');
  // Zero padding after the 'C' chunk serves as the ending header for unit 3.
  unit3.resize(3 * 4096, 0);
  for (int k = 0; k < 3; ++k) v.PutCluster(600 + k, Bytes(unit3.begin() + k * 4096, unit3.begin() + (k + 1) * 4096));
  NonResidentSpec spec;
  // With compressionUnit 4, a unit is 16 clusters (65536 bytes). Unit 0 is 1 real cluster plus 15
  // sparse, so it is decompressed. Unit 1 is all sparse. Unit 2 has all 16 clusters real, so it is
  // copied as stored. Unit 3 has 3 real clusters and is decompressed.
  spec.runs = {{500, 1}, {0, 15, true}, {0, 16, true}, {520, 16}, {600, 3}, {0, 13, true}};
  // 201608 bytes: three full units plus 5000 bytes of the fourth, so only part of unit 3's output
  // is kept.
  spec.dataSize = 3 * 65536 + 5000;
  spec.flags = 0x8001;  // compressed and sparse: still decompressed
  spec.compressionUnit = 4;
  v.PutRecord(20, {StandardInformation(kTime, kTime, kTime), FileName(5, u"packed.bin"), NonResidentAttribute(spec)});
  MemoryReader disk(v.bytes);
  auto parser = Parse(disk);
  Bytes expected(4096, 'A');
  expected.insert(expected.end(), 4096, 'B');
  // Units 0 and 1 decode to 'A', 'B' and zeros up to 131072.
  expected.resize(2 * 65536, 0);
  expected.insert(expected.end(), stored.begin(), stored.end());
  expected.insert(expected.end(), 4096, 'C');
  expected.resize(spec.dataSize, 0);
  EXPECT_EQ(Extract(*parser, "/packed.bin"), expected);
}

TEST(NtfsExtract, NamesFromTheImageStayInsideTheOutputFolder) {
  TestVolume v(64);
  v.PutRecord(20, {StandardInformation(kTime, kTime, kTime), FileName(5, u"../../escape.txt"),
                   ResidentAttribute(0x80, Bytes(4, 'e'))});
  v.PutRecord(21, {StandardInformation(kTime, kTime, kTime), FileName(5, u".."),
                   ResidentAttribute(0x80, Bytes(4, 'd'))});
  MemoryReader disk(v.bytes);
  auto parser = Parse(disk);
  TempFolder temp;
  const std::string out = temp.file("out");
  std::filesystem::create_directories(out);
  parser->outputFolder = out + "/";
  // ExtractFile takes a record number as text. Surrounding spaces are accepted, while trailing
  // letters or a number past the MFT make it fail.
  EXPECT_TRUE(parser->ExtractFile("20"));
  EXPECT_TRUE(parser->ExtractFile(" 21 "));
  EXPECT_FALSE(parser->ExtractFile("5x"));
  EXPECT_FALSE(parser->ExtractFile("999999"));
  // Both names from the image end up, inside out, as the names SafeHostName gives.
  EXPECT_TRUE(std::filesystem::exists(out + "/" + SafeHostName("../../escape.txt")));
  EXPECT_TRUE(std::filesystem::exists(out + "/" + SafeHostName("..")));
  std::size_t inTemp = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(temp.path())) inTemp += e.is_regular_file();
  // Exactly two regular files exist anywhere in the temporary folder, so nothing was written
  // elsewhere in it.
  EXPECT_EQ(inTemp, 2u);
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "/../escape.txt"));

  parser->outputFolder = "";
  // Without an output folder, extraction fails.
  EXPECT_FALSE(parser->ExtractFile("20"));
}

// Random damage to a volume's MFT must give a result or a message, never a
// crash, hang or runaway allocation.
TEST(NtfsVolume, SurvivesRandomDamage) {
  TestVolume v(64, 4u << 20);
  const Bytes data = Pattern(8 * 4096, 5);
  for (int k = 0; k < 8; ++k) v.PutCluster(300 + k, Bytes(data.begin() + k * 4096, data.begin() + (k + 1) * 4096));
  NonResidentSpec plain;
  // Two runs with a two-cluster hole between them; dataSize leaves the last 7 bytes of the final
  // cluster unused.
  plain.runs = {{300, 4}, {0, 2, true}, {304, 2}};
  plain.dataSize = 8 * 4096 - 7;
  NonResidentSpec packed = plain;
  // Flag 1 with compressionUnit 2 makes the same clusters read as compressed units of 4 clusters.
  packed.flags = 1;
  packed.compressionUnit = 2;
  v.PutRecord(20, {StandardInformation(kTime, kTime, kTime), FileName(5, u"plain.bin"), NonResidentAttribute(plain)});
  v.PutRecord(21, {StandardInformation(kTime, kTime, kTime), FileName(5, u"packed.bin"), NonResidentAttribute(packed)});
  // The attribute list puts data at VCN 0 in both record 23 and the base record itself.
  v.PutRecord(22, {StandardInformation(kTime, kTime, kTime),
                   ResidentAttribute(0x20, test::AttributeListValue({{0x80, 0, 23}, {0x80, 0, 22}})),
                   FileName(5, u"listed.bin")});
  v.PutRecord(23, {NonResidentAttribute(plain)}, 1, 1, 22);
  // A folder that names itself as its parent.
  v.PutRecord(24, {StandardInformation(kTime, kTime, kTime), FileName(24, u"d", 1, 0x10000000)}, 3);
  // Damage falls only in records 0 through 25, which covers every record written.
  const std::uint64_t mftStart = v.RecordOffset(0), mftEnd = v.RecordOffset(26);
  // A fixed seed makes any failing round repeat.
  std::mt19937 random(1234);
  TempFolder temp;
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = v.bytes;
    // Each round makes 1 to 24 random byte edits.
    const int edits = 1 + static_cast<int>(random() % 24);
    for (int e = 0; e < edits; ++e) {
      const std::uint64_t at = mftStart + random() % (mftEnd - mftStart);
      damaged[at] = static_cast<std::uint8_t>(random());
    }
    // Every tenth round also wipes the boot sector, so the MFT has to be found by scanning.
    if (round % 10 == 0) std::fill(damaged.begin(), damaged.begin() + 512, 0);
    MemoryReader disk(damaged);
    ntfs parser(disk, ParseOptions{});
    NullProgress progress;
    // The result is ignored: only a crash, hang or runaway allocation fails this test.
    parser.ParseVolume(progress);
    WalkEntries(parser, parser.RootEntry(), "/", [&](const WalkStep& step) {
      // The text helpers run on every entry reached, whatever damage it carries.
      parser.TimesText(step.entry);
      parser.SizeTextOf(step.entry);
      if (step.facts.isFile) {
        // A fresh file each time: replacing one by truncation makes ext4 flush it on close.
        std::filesystem::remove(temp.file("x"));
        parser.ExtractTo(step.entry, temp.file("x"));
      }
      return true;
    });
  }
}

}  // namespace
}  // namespace velmara
