// Depth-first walk over a parser's tree with a guard against cycles and
// runaway depth (entry links come from a hostile image).
#pragma once
#include <functional>
#include <string>

#include "fs/volume_parser.h"

namespace velmara {

struct WalkStep {
  VolumeParser::EntryId entry;
  const EntryFacts& facts;
  const std::string& path;  // "/a/b/c", names as on disk joined by '/'
  int depth;                // 1 for the first level
};

// Visits every entry below `start` (not `start` itself), parents before
// children. Returning false from `visit` skips that entry's children.
void WalkEntries(const VolumeParser& parser, VolumeParser::EntryId start, const std::string& startPath,
                 const std::function<bool(const WalkStep&)>& visit);

// Finds an entry by a '/'-separated path from the root; a live entry wins
// over a deleted one of the same name. kNoEntry when absent.
VolumeParser::EntryId FindEntryByPath(const VolumeParser& parser, const std::string& path);

}  // namespace velmara
