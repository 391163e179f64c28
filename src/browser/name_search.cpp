/*
 * Searches a parser's entry tree for file names that match an ECMAScript pattern. SearchVolume
 * compiles the pattern, then walks each non-empty first-level folder with one Walk object and
 * tests the name of every other first-level entry directly. The observer hears each folder's file
 * count before and after its walk, the running hit count before each child, and each hit numbered
 * from 1. Because the Walk is shared, its hit counter and visited set carry across folders. The
 * parser's stopRequested flag is read inside the walk and cleared between first-level folders.
 */
#include "browser/name_search.h"

#include <unordered_set>
#include <vector>

#include "browser/save_walk.h"

namespace velmara {

namespace {

constexpr int kMaxDepth = 4096;  // entry links come from the image

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

class Walk {
 public:
  Walk(VolumeParser& parser, FsFamily family, const std::regex& pattern, SearchObserver& observer, char separator)
      : parser_(parser), family_(family), pattern_(pattern), observer_(observer), separator_(separator) {}

  void Folder(VolumeParser::EntryId folder, const std::string& path, int depth) {
    // The depth bound and the visited set keep image links that loop or share folders from walking
    // forever.
    if (depth > kMaxDepth || !visited_.insert(folder).second) return;
    for (const VolumeParser::EntryId child : parser_.Children(folder)) {
      observer_.Position(hits_);
      // Trailing white space is cut from the path before a name is appended, so "Docs " and
      // "a.txt" give "Docs\a.txt".
      const std::string trimmed = TrimEnd(path);
      // A stop returns from this level only; each caller's loop checks again at its next child, so
      // the whole walk unwinds.
      if (parser_.stopRequested.load()) return;
      const EntryFacts facts = parser_.Facts(child);
      if (!facts.isFolder) {
        if (IsSearchedFile(facts) && NameMatches(pattern_, facts.name)) Add(child, trimmed + separator_ + facts.name);
        continue;
      }
      // An NTFS child folder named "." is not entered, matching the save rules.
      if (family_ == FsFamily::Ntfs && facts.name == ".") continue;
      // A nameless folder adds nothing to the path, so its files appear under the parent's path.
      Folder(child, facts.name.empty() ? path : trimmed + separator_ + facts.name, depth + 1);
    }
  }

  void Add(VolumeParser::EntryId entry, const std::string& path) { observer_.Hit({entry, path}, ++hits_); }

 private:
  // ext2/3/4 and HFS+ list regular files only; the others every non-folder.
  bool IsSearchedFile(const EntryFacts& facts) const {
    if (facts.name.empty()) return false;
    return family_ == FsFamily::Ext || family_ == FsFamily::Hfs ? facts.isFile : true;
  }

  VolumeParser& parser_;
  FsFamily family_;
  const std::regex& pattern_;
  SearchObserver& observer_;
  char separator_;
  std::uint64_t hits_ = 0;
  std::unordered_set<VolumeParser::EntryId> visited_;
};

}  // namespace

std::optional<std::regex> CompileSearchPattern(const std::string& pattern) {
  // Patterns over 1024 bytes are refused before the engine sees them.
  if (pattern.size() > kMaxPatternLength) return std::nullopt;
  try {
    // The polynomial engine refuses back-references, the one source of exponential matching.
    return std::regex(pattern, std::regex::ECMAScript | std::regex_constants::__polynomial);
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
}

bool NameMatches(const std::regex& pattern, const std::string& name) {
  try {
    // Names over 1024 bytes are matched on their first 1024 only, so a match further on is missed.
    if (name.size() <= kMaxMatchedNameLength) return std::regex_search(name, pattern);
    return std::regex_search(name.substr(0, kMaxMatchedNameLength), pattern);
  } catch (const std::regex_error&) {
    return false;
  }
}

SearchOutcome SearchVolume(VolumeParser& parser, FsFamily family, const std::string& rootText,
                           const std::string& pattern, SearchObserver& observer, char separator) {
  // A Stop pressed during the scan must not cut the first folder's walk short.
  parser.stopRequested.store(false);
  // An empty pattern finishes with no hits and no observer calls.
  if (pattern.empty()) return SearchOutcome::Finished;
  // Compiled before anything else changes, so a refusal leaves the page as it was.
  const std::optional<std::regex> compiled = CompileSearchPattern(pattern);
  if (!compiled) return SearchOutcome::Refused;

  // For example, root text "C:" and '\' put "C:\" in front of every first-level name.
  const std::string prefix = rootText + separator;
  const SaveRules rules = SaveRulesFor(family);
  Walk walk(parser, family, *compiled, observer, separator);
  for (const VolumeParser::EntryId top : parser.Children(parser.RootEntry())) {
    const EntryFacts facts = parser.Facts(top);
    // An empty first-level folder is not walked; like a non-folder, its own name is tested and can
    // be a hit.
    if (facts.isFolder && !parser.Children(top).empty()) {
      // The count uses the family's save rules, so it is the number of files a save would reach,
      // not the number of hits.
      const std::uint64_t count = CountFilesBelow(parser, top, rules);
      observer.FolderStarts(count);
      walk.Folder(top, prefix + facts.name, 1);
      observer.FolderEnds(count);
      // Clearing the flag here means a stop ends only this folder, and the next first-level folder
      // is still searched.
      parser.stopRequested.store(false);
    } else if (!facts.name.empty() && NameMatches(*compiled, facts.name)) {
      walk.Add(top, prefix + facts.name);
    }
  }
  return SearchOutcome::Finished;
}

}  // namespace velmara
