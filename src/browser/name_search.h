// File-name search over a parser's entries: the pattern rules, the walk of
// the first-level folders and the hits the file list (and the command line) shows.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

#include "browser/fs_family.h"
#include "fs/volume_parser.h"

namespace velmara {

inline constexpr const char* kSearchRefused =
    "such characters are not allowed for search.Try again with different pattern.";
inline constexpr const char* kSearchFinished = "Searching Finished";
inline constexpr const char* kSearchedFile = "searched file %lld";

// Longest pattern and longest part of a name we match (the engine recurses).
inline constexpr std::size_t kMaxPatternLength = 1024;
inline constexpr std::size_t kMaxMatchedNameLength = 1024;

// ECMAScript, case-sensitive; nothing when the engine rejects the pattern or
// it could take exponential time (back-references, overlong patterns).
std::optional<std::regex> CompileSearchPattern(const std::string& pattern);
// A match anywhere in the name; an engine failure counts as no match.
bool NameMatches(const std::regex& pattern, const std::string& name);

struct SearchHit {
  VolumeParser::EntryId entry;
  std::string path;  // root text, then names, each after a separator ('\\' in the list)
};

class SearchObserver {
 public:
  virtual ~SearchObserver() = default;
  // A first-level folder's walk starts; `fileCount` files are below it.
  virtual void FolderStarts(std::uint64_t fileCount) { (void)fileCount; }
  virtual void FolderEnds(std::uint64_t fileCount) { (void)fileCount; }
  // Before each child of a walked folder: the hits so far.
  virtual void Position(std::uint64_t hits) { (void)hits; }
  // `count` is the hit's number, from 1.
  virtual void Hit(const SearchHit& hit, std::uint64_t count) = 0;
};

enum class SearchOutcome { Finished, Refused };

// Lists every file below the root whose name matches `pattern`, first-level
// folders walked in tree order; an empty pattern finds nothing. The parser's
// stopRequested ends the current first-level folder's walk and is cleared at
// the start and after each first-level folder.
SearchOutcome SearchVolume(VolumeParser& parser, FsFamily family, const std::string& rootText,
                           const std::string& pattern, SearchObserver& observer, char separator = '\\');

}  // namespace velmara
