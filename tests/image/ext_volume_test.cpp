// ext2/ext3/ext4 fixtures made by mke2fs/debugfs/e2fsck, read by velmara and
// compared with The Sleuth Kit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>

#include "disk/raw_image_reader.h"
#include "fs/entry_walk.h"
#include "fs/ext/ext2_class.h"
#include "test_support.h"
#include "tsk_reference.h"

namespace velmara::test {
namespace {

// Reads ext2, ext3 and ext4 fixture images through the velmara CLI and through ext2Class directly,
// and checks listings, sizes and bytes against The Sleuth Kit's fls, tsk_recover and icat output.
// Listed and CliListing turn the CLI's tab-separated ls output into a path map, while Parse builds
// a parser over a RawImageReader for tests that need entry ids, facts and extraction.
// Parameterised tests run over four images, with ext4_metabg exempt from the checks whose data
// that image lacks. The remaining tests build damaged or embedded images in temporary folders.
struct Listed {
  std::string kind;
  std::uint64_t size = 0;
};

// velmara-cli ls: path -> kind and size.
std::map<std::string, Listed> CliListing(const std::string& image, std::uint64_t startSector = 0) {
  // A non-zero exit is recorded as a test failure, but parsing still goes ahead on whatever output
  // there is.
  const CommandResult r = RunCli({"ls", image, "--start-sector", std::to_string(startSector), "--type", "EXTX"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::map<std::string, Listed> listing;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream cut(line);
    std::string path, kind, size;
    // Each line is path, kind and size separated by tabs; later fields are ignored. std::stoull
    // throws on an empty or non-numeric size, and a repeated path keeps its last line.
    std::getline(cut, path, '\t');
    std::getline(cut, kind, '\t');
    std::getline(cut, size, '\t');
    listing[path] = Listed{kind, std::stoull(size)};
  }
  return listing;
}

struct ParsedVolume {
  // The reader is declared before the parser that is built on it, so the parser is destroyed
  // first.
  RawImageReader reader;
  std::unique_ptr<ext2Class> parser;
  bool ok = false;
};

std::unique_ptr<ParsedVolume> Parse(const std::string& image, std::uint64_t startSector = 0) {
  auto v = std::make_unique<ParsedVolume>();
  // If the image cannot be opened, parser stays null and ok stays false.
  if (!v->reader.open(image)) return v;
  ParseOptions options;
  options.volumeStartSector = startSector;
  v->parser = std::make_unique<ext2Class>(v->reader, options);
  NullProgress progress;
  // ok reflects ParseVolume's result, and lastError holds the reason on failure.
  v->ok = v->parser->ParseVolume(progress);
  return v;
}

class ExtFixture : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The parameter is the fixture's base name; ".img" is appended.
    image_ = UnpackedFixture(std::string(GetParam()) + ".img");
    ASSERT_FALSE(image_.empty()) << "missing fixture " << GetParam();
  }
  std::string image_;
};

TEST_P(ExtFixture, ListsWhatFlsListsWithTheSameSizes) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "The Sleuth Kit is not installed";
  const auto ours = CliListing(image_);
  const auto reference = FlsListing(image_);
  ASSERT_GT(reference.size(), 10u);
  for (const ReferenceEntry& e : reference) {
    auto it = ours.find(e.path);
    ASSERT_NE(it, ours.end()) << e.path << " is missing";
    // fls type 'd' must list as "dir", and anything else as "file".
    EXPECT_EQ(it->second.kind, e.type == 'd' ? "dir" : "file") << e.path;
    EXPECT_EQ(it->second.size, e.size) << e.path;
  }
  // Nothing beyond fls's live entries, except the root's own "." record.
  EXPECT_EQ(ours.size(), reference.size() + 1);
  // The "." record must exist and be a folder, which pins down the one extra entry.
  ASSERT_TRUE(ours.count("/."));
  EXPECT_EQ(ours.at("/.").kind, "dir");
}

TEST_P(ExtFixture, DeletedEntriesAreNotListed) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "The Sleuth Kit is not installed";
  const auto ours = CliListing(image_);
  std::set<std::string> live;
  for (const auto& e : FlsListing(image_)) live.insert(e.path);
  int deleted = 0;
  // The third argument asks fls for deleted entries too; a deleted path that also has a live entry
  // is a reused name and is not counted.
  for (const auto& e : FlsListing(image_, 0, true)) {
    if (!e.deleted || live.count(e.path)) continue;
    ++deleted;
    EXPECT_EQ(ours.count(e.path), 0u) << e.path;
  }
  // The meta_bg image is only checked for absence, since it need not hold any deleted entry.
  if (std::string(GetParam()) != "ext4_metabg") {
    EXPECT_GT(deleted, 0);
  }
}

TEST_P(ExtFixture, EveryFileMatchesTheSleuthKitByteForByte) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "The Sleuth Kit is not installed";
  auto volume = Parse(image_);
  ASSERT_TRUE(volume->ok) << volume->parser->lastError;
  TempFolder reference, out;
  ASSERT_TRUE(RecoverAllocatedFiles(image_, reference.path()));
  int compared = 0;
  for (const ReferenceEntry& e : FlsListing(image_)) {
    // Only fls regular files ('r') are extracted.
    if (e.type != 'r') continue;
    const auto id = FindEntryByPath(*volume->parser, e.path);
    ASSERT_NE(id, VolumeParser::kNoEntry) << e.path;
    // Outputs are numbered by the running count, so equal names in different folders cannot
    // overwrite each other.
    const std::string target = out.file("f" + std::to_string(compared));
    ASSERT_TRUE(volume->parser->ExtractTo(id, target)) << e.path << ": " << volume->parser->lastError;
    const auto ours = ReadWholeFile(target);
    ASSERT_EQ(ours.size(), e.size) << e.path;
    // The reference file lives at the tsk_recover folder plus the fls path.
    ASSERT_TRUE(ours == ReadWholeFile(reference.path() + e.path)) << e.path;
    ++compared;
  }
  EXPECT_GT(compared, 8);
  // One file through icat as well, the fragmented one where there is one.
  const std::string probe = std::string(GetParam()) == "ext4_metabg" ? "/docs/medium.txt" : "/frag/fragmented.txt";
  for (const ReferenceEntry& e : FlsListing(image_)) {
    if (e.path != probe) continue;
    const auto id = FindEntryByPath(*volume->parser, e.path);
    ASSERT_TRUE(volume->parser->ExtractTo(id, out.file("probe")));
    // icat reads by inode number, independently of tsk_recover's tree.
    EXPECT_TRUE(ReadWholeFile(out.file("probe")) == IcatContent(image_, e.inode)) << e.path;
  }
}

TEST_P(ExtFixture, SymlinksAndFifosAreListedButNeitherWalkedNorExtracted) {
  auto volume = Parse(image_);
  ASSERT_TRUE(volume->ok);
  // These three entries must be neither file nor folder, have no children and refuse extraction.
  for (const char* path : {"/short-link", "/long-link", "/a-fifo"}) {
    const auto id = FindEntryByPath(*volume->parser, path);
    ASSERT_NE(id, VolumeParser::kNoEntry) << path;
    const EntryFacts facts = volume->parser->Facts(id);
    EXPECT_FALSE(facts.isFolder) << path;
    EXPECT_FALSE(facts.isFile) << path;
    EXPECT_TRUE(volume->parser->Children(id).empty()) << path;
    TempFolder out;
    EXPECT_FALSE(volume->parser->ExtractTo(id, out.file("x"))) << path;
  }
  const CommandResult cat = RunCli({"cat", image_, "--start-sector", "0", "--type", "extx", "/long-link"});
  // Through the CLI the same refusal gives exit status 1 and a "not a regular file" message.
  EXPECT_EQ(cat.exitStatus, 1);
  EXPECT_NE(cat.err.find("not a regular file"), std::string::npos) << cat.err;
}

TEST_P(ExtFixture, ExtractedFilesCarryTheInodeTimes) {
  // debugfs gave hello.txt nanosecond times; the meta_bg image keeps the
  // whole seconds that mke2fs -d copied from the source.
  const bool nanos = std::string(GetParam()) != "ext4_metabg";
  // Nanoseconds are expected only where debugfs set them, and are zero on ext4_metabg.
  const UtcTime accessed{0x60406abf, nanos ? 987654321u : 0u};
  const UtcTime modified{nanos ? 0x5dcab0b7 : 0x5dcab027, nanos ? 123456789u : 0u};
  TempFolder out;
  const CommandResult r =
      RunCli({"save", image_, "--start-sector", "0", "--type", "extx", "--path", "/hello.txt", "--out", out.path()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(out.file("hello.txt").c_str(), &st), 0);
  // tv_nsec is cast to match the unsigned nanoseconds field.
  EXPECT_EQ(st.st_mtim.tv_sec, modified.seconds);
  EXPECT_EQ(static_cast<std::uint32_t>(st.st_mtim.tv_nsec), modified.nanoseconds);
  EXPECT_EQ(st.st_atim.tv_sec, accessed.seconds);
  EXPECT_EQ(static_cast<std::uint32_t>(st.st_atim.tv_nsec), accessed.nanoseconds);

  auto volume = Parse(image_);
  const auto id = FindEntryByPath(*volume->parser, "/hello.txt");
  const EntryFacts facts = volume->parser->Facts(id);
  // All three time stamps must be present before they are dereferenced.
  ASSERT_TRUE(facts.modified && facts.accessed && facts.created);
  EXPECT_EQ(*facts.modified, modified);
  const FileTimeTexts texts = volume->parser->TimesText(id);
  EXPECT_EQ(texts.accessed, TimeText(accessed));
  EXPECT_EQ(texts.modified, TimeText(modified));
  EXPECT_EQ(texts.created, TimeText(*facts.created));  // the inode's change time
  EXPECT_EQ(texts.attributes, "-OR-GR-UW-UR");          // mode 0644
  // The size text for the 460-byte file is "460 Bytes".
  EXPECT_EQ(volume->parser->SizeTextOf(id), "460 Bytes");
}

INSTANTIATE_TEST_SUITE_P(Images, ExtFixture, ::testing::Values("ext2", "ext3", "ext4", "ext4_metabg"));

TEST(ExtVolume, RootLevelHoldsTheRootsOwnDotRecordAndChildrenInDescendingInodeOrder) {
  const std::string image = UnpackedFixture("ext4.img");
  auto volume = Parse(image);
  ASSERT_TRUE(volume->ok);
  ext2Class& p = *volume->parser;
  // The root entry's reported name is "ROOT".
  EXPECT_EQ(p.Facts(p.RootEntry()).name, "ROOT");
  const auto top = p.Children(p.RootEntry());
  ASSERT_FALSE(top.empty());
  // "." is inode 2 (key 1), the smallest key, so it comes last.
  EXPECT_EQ(top.back(), 1);
  EXPECT_EQ(p.Facts(1).name, ".");
  EXPECT_TRUE(p.Facts(1).isFolder);
  EXPECT_TRUE(p.Children(1).empty());
  // Keys must fall strictly from the first child to the last.
  for (std::size_t i = 1; i < top.size(); ++i) EXPECT_GT(top[i - 1], top[i]);
}

TEST(ExtVolume, AVolumeInsideADiskIsReadAtItsStartSector) {
  const std::string bare = UnpackedFixture("ext2.img");
  TempFolder folder;
  const std::string disk = folder.file("disk.img");
  // 2048 zero sectors of 512 bytes (1 MiB) go in front of the volume and 4096 zero bytes after it,
  // so the volume starts at sector 2048.
  std::vector<unsigned char> bytes(2048 * 512, 0);
  const auto volume = ReadWholeFile(bare);
  bytes.insert(bytes.end(), volume.begin(), volume.end());
  bytes.resize(bytes.size() + 4096, 0);
  WriteWholeFile(disk, bytes);
  const auto inside = CliListing(disk, 2048);
  const auto alone = CliListing(bare);
  ASSERT_GT(alone.size(), 10u);
  ASSERT_EQ(inside.size(), alone.size());
  for (const auto& [path, listed] : alone) {
    ASSERT_TRUE(inside.count(path)) << path;
    EXPECT_EQ(inside.at(path).size, listed.size) << path;
  }
  const CommandResult cat = RunCli({"cat", disk, "--start-sector", "2048", "--type", "extx", "/docs/medium.txt"});
  ASSERT_EQ(cat.exitStatus, 0);
  // rfind with position 0 checks that the output starts with the first line of the file.
  EXPECT_EQ(cat.out.rfind("line 00000001 of medium\n", 0), 0u);
  EXPECT_EQ(cat.out.size(), alone.at("/docs/medium.txt").size);
}

TEST(ExtVolume, ADamagedPrimarySuperblockFallsBackToTheFirstBackup) {
  const std::string good = UnpackedFixture("ext2.img");
  TempFolder folder;
  const std::string damaged = folder.file("damaged.img");
  auto bytes = ReadWholeFile(good);
  // Zeroing bytes 1024 to 2047 wipes the primary superblock and nothing else.
  std::fill(bytes.begin() + 1024, bytes.begin() + 2048, 0);
  WriteWholeFile(damaged, bytes);
  auto volume = Parse(damaged);
  ASSERT_TRUE(volume->ok) << volume->parser->lastError;
  // 1025 × 1024 = 1049600 bytes.
  EXPECT_EQ(volume->parser->superblockOffset(), 1025u * 1024u);  // group 1 of 1 KiB blocks
  // Parsing from the backup must give the same number of listed entries as the intact image.
  EXPECT_EQ(CliListing(damaged).size(), CliListing(good).size());
}

TEST(ExtVolume, AVolumeWithoutSuperblockFailsWithAMessage) {
  TempFolder folder;
  const std::string zeros = folder.file("zeros.img");
  // 256 KiB of zeros holds no superblock at any location tried.
  WriteWholeFile(zeros, std::vector<unsigned char>(256 * 1024, 0));
  const CommandResult r = RunCli({"ls", zeros, "--start-sector", "0", "--type", "extx"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("superblock"), std::string::npos) << r.err;
}

TEST(ExtVolume, SavingTheWholeVolumeWritesEveryRegularFile) {
  const std::string image = UnpackedFixture("ext4.img");
  TempFolder out;
  const CommandResult r = RunCli({"save", image, "--start-sector", "0", "--type", "extx", "--out", out.path()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Non-ASCII folder and file names are written under their decoded names.
  EXPECT_EQ(ReadWholeFile(out.file("ünïcödé ordner/naïve café.txt")).size(), 8u);
  // The sparse file is written at its full 300 KiB length, with holes filled.
  EXPECT_EQ(ReadWholeFile(out.file("sparse.bin")).size(), 300u * 1024u);
  EXPECT_TRUE(ReadWholeFile(out.file("docs/zero-length")).empty());
  struct stat st {};
  // lstat failing shows that neither the link nor the FIFO was created.
  EXPECT_NE(::lstat(out.file("short-link").c_str(), &st), 0);  // links are not written
  EXPECT_NE(::lstat(out.file("a-fifo").c_str(), &st), 0);
}

}  // namespace
}  // namespace velmara::test
