// velmara-cli ls/cat/save on NTFS volumes made by mkntfs and ntfs-3g,
// checked against The Sleuth Kit's fls and icat run on the same image.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "test_support.h"

namespace velmara::test {
namespace {

namespace fs = std::filesystem;

// Checks that velmara-cli's NTFS listing, file contents and saved tree agree with the image
// fixtures and, where installed, with fls and icat. Small helpers run shell commands through popen
// or std::system and split their tab-separated output. OurListing keys our `ls` rows by path, and
// FlsListing parses each fls row into an FlsEntry. OurPathFor maps fls paths onto ours so the two
// listings can be matched. Tests that need an external tool skip themselves when `command -v`
// cannot find it.
bool HaveSleuthKit() { return std::system("command -v fls >/dev/null 2>&1 && command -v icat >/dev/null 2>&1") == 0; }

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and a path with spaces or quotes reaches the shell as one
// word.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Returns everything the command printed to stdout; the exit status is dropped, so a failing
// command shows up only as empty or short output, and a popen failure gives an empty string.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// A trailing separator adds no empty last part ("a\n" gives one part), but two separators in a row
// give an empty part between them; empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// One row of our `ls` output: the kind column ("dir" or "file"), the size column, and whether the
// state column reads "deleted".
struct Listed {
  std::string kind;
  std::uint64_t size = 0;
  bool deleted = false;
};

const std::vector<std::string> kVolume{"--start-sector", "0", "--type", "NTFS"};

// Puts the command words first, then the options that read the image as an NTFS volume from sector
// 0, then the tail.
std::vector<std::string> Args(std::initializer_list<std::string> head, const std::vector<std::string>& tail = {}) {
  std::vector<std::string> args(head);
  args.insert(args.end(), kVolume.begin(), kVolume.end());
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

// Our listing: path -> facts (a live entry wins over a deleted one of the same path).
std::map<std::string, Listed> OurListing(const std::string& image) {
  const CommandResult r = RunCli(Args({"ls", image}));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::map<std::string, Listed> out;
  for (const std::string& line : Split(r.out, '\n')) {
    const auto f = Split(line, '\t');
    if (f.size() < 4) continue;
    // Columns are path, kind, size, state; rows with fewer than four tab fields were skipped just
    // above.
    Listed l{f[1], std::stoull(f[2]), f[3] == "deleted"};
    auto [it, inserted] = out.emplace(f[0], l);
    // emplace keeps the first row for a path; it is replaced only when it is deleted and the new
    // row is live, so a path both deleted and live always ends as live.
    if (!inserted && it->second.deleted && !l.deleted) it->second = l;
  }
  return out;
}

struct FlsEntry {
  std::string path;  // without a named stream suffix
  std::string inode;
  bool directory = false;
  bool allocated = true;
  bool namedStream = false;
  std::uint64_t size = 0;
};

// fls -r recurses, -p prints full paths and -l adds the columns whose seventh field is the size;
// rows with fewer than seven fields are skipped.
std::vector<FlsEntry> FlsListing(const std::string& image) {
  std::vector<FlsEntry> out;
  for (const std::string& line : Split(Shell("fls -r -p -l " + Quote(image)), '\n')) {
    const auto f = Split(line, '\t');
    if (f.size() < 7) continue;
    FlsEntry e;
    const std::string& head = f[0];  // "r/r 64-128-2:" or "-/r * 65-128-2:"
    // The third character is the type after the slash, so "r/d" or "d/d" marks a directory.
    e.directory = head.compare(2, 1, "d") == 0;
    e.allocated = head.find('*') == std::string::npos;
    // The inode is the last space-separated token without its colon, e.g. "65-128-2:" becomes
    // "65-128-2".
    e.inode = head.substr(head.rfind(' ') + 1);
    e.inode.pop_back();  // ':'
    e.path = f[1];
    const std::size_t slash = e.path.rfind('/');
    // The colon is searched only after the last slash, so "dir/ads.txt:extra" becomes
    // "dir/ads.txt" with namedStream set.
    const std::size_t colon = e.path.find(':', slash == std::string::npos ? 0 : slash);
    if (colon != std::string::npos) {
      e.namedStream = true;
      e.path.resize(colon);
    }
    e.size = std::stoull(f[6]);
    out.push_back(e);
  }
  return out;
}

// fls shows records without a parent under a virtual $OrphanFiles folder
// (and names the nameless ones OrphanFile-N); ours keep their names under ORPHAN_ENTRY.
std::string OurPathFor(const std::string& flsPath) {
  const std::string prefix = "$OrphanFiles/";
  // For example "$OrphanFiles/orphan.txt" becomes "/ORPHAN_ENTRY/orphan.txt", and "del/gone.txt"
  // becomes "/del/gone.txt".
  if (flsPath.rfind(prefix, 0) == 0) return "/ORPHAN_ENTRY/" + flsPath.substr(prefix.size());
  return "/" + flsPath;
}

// The virtual folder itself and fls's generated OrphanFile-N names have no counterpart in our
// listing, so callers skip them.
bool NamelessOrphan(const FlsEntry& e) {
  return e.path == "$OrphanFiles" || e.path.rfind("$OrphanFiles/OrphanFile-", 0) == 0;
}

class NtfsImage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    image_ = UnpackedFixture(GetParam());
    ASSERT_FALSE(image_.empty()) << "missing fixture " << GetParam();
  }
  std::string image_;
};

// A named-stream entry collapses onto its file's path, so its size is not compared, and directory
// sizes are never compared.
TEST_P(NtfsImage, ListsEveryEntryFlsListsWithTheSameSizes) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "sleuthkit is not installed";
  const auto ours = OurListing(image_);
  int checked = 0;
  for (const FlsEntry& e : FlsListing(image_)) {
    if (NamelessOrphan(e)) continue;
    const std::string path = OurPathFor(e.path);
    const auto it = ours.find(path);
    ASSERT_NE(it, ours.end()) << path << " (fls inode " << e.inode << ") is missing";
    EXPECT_EQ(it->second.kind, e.directory ? "dir" : "file") << path;
    EXPECT_EQ(it->second.deleted, !e.allocated) << path;
    if (!e.directory && !e.namedStream) {
      EXPECT_EQ(it->second.size, e.size) << path;
    }
    ++checked;
  }
  // Requiring more than 20 matches keeps the test from passing when fls prints nothing or its rows
  // fail to parse.
  EXPECT_GT(checked, 20);
}

TEST_P(NtfsImage, CatMatchesIcatByteForByte) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "sleuthkit is not installed";
  TempFolder temp;
  int compared = 0;
  for (const FlsEntry& e : FlsListing(image_)) {
    if (e.directory || e.namedStream || NamelessOrphan(e)) continue;
    // icat takes the record number alone: "64-128-2" gives "64", which reads the default data
    // stream.
    const std::string inode = e.inode.substr(0, e.inode.find('-'));
    // The same file is overwritten by each redirect, so each comparison reads only this entry's
    // icat output.
    const std::string expectedFile = temp.file("icat");
    Shell("icat " + Quote(image_) + " " + inode + " > " + Quote(expectedFile));
    const CommandResult r = RunCli(Args({"cat", image_}, {OurPathFor(e.path)}));
    ASSERT_EQ(r.exitStatus, 0) << e.path << ": " << r.err;
    const auto bytes = ReadWholeFile(expectedFile);
    const std::string expected(bytes.begin(), bytes.end());
    ASSERT_EQ(r.out.size(), expected.size()) << e.path;
    EXPECT_TRUE(r.out == expected) << e.path << " differs from icat";
    ++compared;
  }
  EXPECT_GT(compared, 15);
}

TEST_P(NtfsImage, DamagedBootSectorGivesTheSameTree) {
  TempFolder temp;
  const std::string damaged = temp.file("damaged.img");
  fs::copy_file(image_, damaged);
  {
    // "r+b" opens without truncating, so only the first 512 bytes are replaced by zeros and the
    // rest of the copy is unchanged.
    std::FILE* f = std::fopen(damaged.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const std::vector<char> zeros(512, 0);
    std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
  }
  const CommandResult intact = RunCli(Args({"ls", image_, "--json"}));
  const CommandResult scanned = RunCli(Args({"ls", damaged, "--json"}));
  ASSERT_EQ(scanned.exitStatus, 0) << scanned.err;
  // The volume found without a boot sector must give the same JSON listing, byte for byte, as the
  // intact image.
  EXPECT_EQ(scanned.out, intact.out);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsImage, ::testing::Values("ntfs_main.img", "ntfs_c512.img"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// The same volume wrapped by qemu-img in every container gives the same tree and bytes.
TEST(NtfsMainImage, EveryContainerGivesTheSameListingAndContent) {
  if (std::system("command -v qemu-img >/dev/null 2>&1") != 0) GTEST_SKIP() << "qemu-img is not installed";
  const std::string raw = UnpackedFixture("ntfs_main.img");
  ASSERT_FALSE(raw.empty());
  const CommandResult expected = RunCli(Args({"ls", raw, "--json"}));
  ASSERT_EQ(expected.exitStatus, 0) << expected.err;
  const std::vector<std::string> files{"/attrlist.bin", "/comp/fragmented.txt", "/sparse.bin"};
  std::vector<std::string> contents;
  // Contents read from the raw image are the reference each container is compared against.
  for (const auto& f : files) contents.push_back(RunCli(Args({"cat", raw}, {f})).out);
  TempFolder folder;
  for (const auto& [format, suffix] : std::vector<std::pair<std::string, std::string>>{
           {"vhdx", "vhdx"}, {"vpc", "vhd"}, {"vdi", "vdi"}, {"vmdk", "vmdk"}}) {
    const std::string wrapped = folder.file("ntfs." + suffix);
    const std::string command = "qemu-img convert -f raw -O " + format + " " + Quote(raw) + " " + Quote(wrapped);
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    EXPECT_EQ(RunCli(Args({"ls", wrapped, "--json"})).out, expected.out) << suffix;
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(RunCli(Args({"cat", wrapped}, {files[i]})).out == contents[i]) << suffix << " " << files[i];
    std::filesystem::remove(wrapped);
  }
}

TEST(NtfsMainImage, DeletedEntriesAndOrphansKeepTheirContent) {
  const std::string image = UnpackedFixture("ntfs_main.img");
  ASSERT_FALSE(image.empty());
  const auto ours = OurListing(image);
  for (const char* path : {"/del/gone.txt", "/olddir", "/olddir/a.txt", "/ORPHAN_ENTRY/orphan.txt"}) {
    // count guards the at() below, which would throw for a missing path.
    ASSERT_TRUE(ours.count(path)) << path;
    EXPECT_TRUE(ours.at(path).deleted) << path;
  }
  // The ORPHAN_ENTRY folder itself is live even though everything checked under it is deleted.
  EXPECT_FALSE(ours.at("/ORPHAN_ENTRY").deleted);
  // The orphan's folder record now belongs to reused.txt, a file.
  EXPECT_EQ(ours.at("/reused.txt").kind, "file");
  const struct {
    const char* path;
    const char* content;
  } cases[] = {{"/del/gone.txt", "deleted but resident\n"},
               {"/olddir/b.txt", "second\n"},
               {"/ORPHAN_ENTRY/orphan.txt", "I lost my folder.\n"},
               {"/ads.txt", "main data\n"}};
  for (const auto& c : cases) {
    const CommandResult r = RunCli(Args({"cat", image}, {c.path}));
    EXPECT_EQ(r.exitStatus, 0) << c.path << ": " << r.err;
    EXPECT_EQ(r.out, c.content) << c.path;
  }
}

TEST(NtfsMainImage, SaveWritesTheTreeWithTimeStamps) {
  const std::string image = UnpackedFixture("ntfs_main.img");
  ASSERT_FALSE(image.empty());
  TempFolder out;
  const CommandResult r = RunCli(Args({"save", image}, {"--out", out.path()}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // 251 letters plus ".txt" make a 255-character name.
  const std::string long255 = std::string(251, 'L') + ".txt";
  // Names are trimmed at both ends as the browser saves them.
  for (const std::string& path :
       {std::string("names/Ünïcødé – 日本語.txt"), "names/" + long255, std::string("names/spaced name  .txt"),
        std::string("deep/level1/level2/level3/level4/file.txt"), std::string("ORPHAN_ENTRY/orphan.txt"),
        std::string("comp/holes.txt"), std::string("attrlist.bin")})
    EXPECT_TRUE(fs::exists(out.path() + "/" + path)) << path;
  // 3u << 20 is 3145728 bytes: the sparse file is saved at its full logical size, holes included.
  EXPECT_EQ(fs::file_size(out.path() + "/sparse.bin"), 3u << 20);

  struct stat st {};
  ASSERT_EQ(::stat((out.path() + "/stamped.txt").c_str(), &st), 0);
  // touch -d '2002-03-04 05:06:07.25 UTC' and '2001-02-03 04:05:06.5 UTC'
  EXPECT_EQ(st.st_mtim.tv_sec, 1015218367);
  // A quarter second is 250000000 ns; the half second below is 500000000 ns.
  EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
  EXPECT_EQ(st.st_atim.tv_sec, 981173106);
  EXPECT_EQ(st.st_atim.tv_nsec, 500000000);

  const CommandResult json = RunCli(Args({"ls", image, "--json"}));
  // Picks the first JSON line for /stamped.txt, or an empty string, so the checks below fail and
  // print the empty line when the entry is missing.
  const std::string line = [&] {
    for (const std::string& l : Split(json.out, '\n'))
      if (l.find("\"path\":\"/stamped.txt\"") != std::string::npos) return l;
    return std::string();
  }();
  EXPECT_NE(line.find("\"modified\":\"2002-03-04T05:06:07.250000000Z\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"accessed\":\"2001-02-03T04:05:06.500000000Z\""), std::string::npos) << line;
  // The text form shows the modification time to the minute, in 12-hour style with two spaces
  // before the time.
  EXPECT_NE(line.find("\"modifiedText\":\"03/04/2002  05:06 AM\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"sizeText\":\"8 Bytes\""), std::string::npos) << line;
}

}  // namespace
}  // namespace velmara::test
