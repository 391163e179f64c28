/*
 * Tests the name search in two layers. CompileSearchPattern and NameMatches decide whether a
 * pattern is accepted and which names it matches. SearchVolume walks a fake parser's tree, reports
 * matching paths to a SearchObserver and returns an outcome. Paths are the root label joined to
 * each name with backslashes. The walk tests also pin how stop requests behave: one left over from
 * the scan is cleared, and one raised during the walk ends only the current folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/name_search.h"
#include "browser_fakes.h"

namespace velmara {
namespace {

TEST(SearchPatternTest, PatternTable) {
  struct Case {
    std::string pattern, name;
    bool compiles, matches;
  };
  // In these cases a pattern matches anywhere in the name, letters must match in case, and "^" and
  // "$" anchor to the name's ends. A "*" with nothing to repeat, unbalanced groups, an inverted
  // count range, a back-reference and a pattern one character over kMaxPatternLength all fail to
  // compile.
  const std::vector<Case> cases = {
      {"txt", "notes.txt", true, true},       {"txt", "txt.old", true, true},
      {"jpg|png", "a.png", true, true},       {"jpg|png", "b.jpg", true, true},
      {"jpg|png", "c.gif", true, false},      {"\\.docx$", "plan.docx", true, true},
      {"\\.docx$", "plan.docx.bak", true, false}, {"report", "Report.txt", true, false},
      {"report", "my report", true, true},    {"^a", "abc", true, true},
      {"^a", "cab", true, false},             {"*", "x", false, false},
      {"(abc", "abc", false, false},          {"[abc", "abc", false, false},
      {"a{2,1}", "aa", false, false},         {"(a)\\1", "aa", false, false},  // back-references refused
      {std::string(kMaxPatternLength + 1, 'a'), "a", false, false},
  };
  for (const Case& c : cases) {
    const auto compiled = CompileSearchPattern(c.pattern);
    EXPECT_EQ(compiled.has_value(), c.compiles) << c.pattern;
    if (compiled) {
      EXPECT_EQ(NameMatches(*compiled, c.name), c.matches) << c.pattern << " on " << c.name;
    }
  }
  // Nested repetition on a long name ends (the polynomial engine) and long names are cut.
  const auto nested = CompileSearchPattern("(a+)+b");
  ASSERT_TRUE(nested);
  EXPECT_FALSE(NameMatches(*nested, std::string(5000, 'a')));
  // The 5000 a's followed by z do not match "z$", because only a leading part of a long name is
  // examined and the final z is out of reach.
  const auto tail = CompileSearchPattern("z$");
  ASSERT_TRUE(tail);
  EXPECT_FALSE(NameMatches(*tail, std::string(5000, 'a') + "z"));
}

// Records each hit's path and checks that the count passed with it equals the number of hits so
// far, starting at 1.
class Hits final : public SearchObserver {
 public:
  void Hit(const SearchHit& hit, std::uint64_t count) override {
    paths.push_back(hit.path);
    EXPECT_EQ(count, paths.size());
  }
  std::vector<std::string> paths;
};

TEST(SearchWalkTest, FilesBelowEveryFirstLevelFolderInTreeOrder) {
  test::FakeParser parser;
  const auto docs = parser.Folder(0, "docs");
  const auto deep = parser.Folder(docs, "deep txt");  // folders below the first level never listed
  parser.File(deep, "notes.txt");
  parser.File(docs, "txt.old");
  parser.File(docs, "image.png");
  parser.Folder(0, "empty txt");  // listed: an empty first-level folder
  parser.File(0, "top.txt");
  // A folder with an empty name adds no path segment, so its file is reported as
  // ROOT\docs\inner.txt.
  const auto unnamed = parser.Folder(docs, "");
  parser.File(unnamed, "inner.txt");

  Hits hits;
  // Hits come in tree order: the whole docs subtree, then the empty first-level folder whose own
  // name matches, then top.txt. image.png does not match, and "deep txt" is not reported although
  // its name matches.
  EXPECT_EQ(SearchVolume(parser, FsFamily::Ntfs, "ROOT", "txt", hits), SearchOutcome::Finished);
  EXPECT_EQ(hits.paths, (std::vector<std::string>{"ROOT\\docs\\deep txt\\notes.txt", "ROOT\\docs\\txt.old",
                                                  "ROOT\\docs\\inner.txt", "ROOT\\empty txt", "ROOT\\top.txt"}));

  Hits none;
  // An empty pattern finishes with no hits.
  EXPECT_EQ(SearchVolume(parser, FsFamily::Ntfs, "ROOT", "", none), SearchOutcome::Finished);
  EXPECT_TRUE(none.paths.empty());
  Hits refused;
  // "*" does not compile, so the search is refused before anything is reported.
  EXPECT_EQ(SearchVolume(parser, FsFamily::Ntfs, "ROOT", "*", refused), SearchOutcome::Refused);
  EXPECT_TRUE(refused.paths.empty());
}

TEST(SearchWalkTest, StopFromTheScanIsClearedAndStopEndsOnlyTheCurrentFolder) {
  test::FakeParser parser;
  const auto a = parser.Folder(0, "a");
  parser.File(a, "1.txt");
  parser.File(a, "2.txt");
  const auto b = parser.Folder(0, "b");
  parser.File(b, "3.txt");

  // A stop left set before the search is cleared at its start, so the walk still runs.
  parser.stopRequested.store(true);  // pressed during the scan
  class StopAfterFirst final : public SearchObserver {
   public:
    explicit StopAfterFirst(VolumeParser& p) : parser(p) {}
    void Hit(const SearchHit& hit, std::uint64_t) override {
      paths.push_back(hit.path);
      // The stop raised after the first hit ends folder a, so 2.txt is skipped. Folder b is still
      // searched, and the flag is clear again when the search returns.
      if (paths.size() == 1) parser.stopRequested.store(true);
    }
    VolumeParser& parser;
    std::vector<std::string> paths;
  } observer(parser);
  EXPECT_EQ(SearchVolume(parser, FsFamily::Fat32, "R", "txt", observer), SearchOutcome::Finished);
  EXPECT_EQ(observer.paths, (std::vector<std::string>{"R\\a\\1.txt", "R\\b\\3.txt"}));
  EXPECT_FALSE(parser.stopRequested.load());
}

}  // namespace
}  // namespace velmara
