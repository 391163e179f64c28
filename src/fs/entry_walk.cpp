/*
 * Walks a parser's entry tree depth first with an explicit stack of frames instead of recursion,
 * each frame holding a snapshot of a folder's children, the index of the next one and the folder's
 * path. onPath holds the ids of the folders on the current chain, kept in step with the stack
 * through pathIds, so an entry that links back to one of its own ancestors is skipped rather than
 * entered again. Path lookup walks down from the root one name at a time.
 */
#include "fs/entry_walk.h"

#include <unordered_set>
#include <vector>

namespace velmara {

namespace {
constexpr int kMaxDepth = 4096;
}

void WalkEntries(const VolumeParser& parser, VolumeParser::EntryId start, const std::string& startPath,
                 const std::function<bool(const WalkStep&)>& visit) {
  struct Frame {
    std::vector<VolumeParser::EntryId> children;
    std::size_t next = 0;
    std::string path;
  };
  std::unordered_set<VolumeParser::EntryId> onPath{start};
  std::vector<Frame> stack;
  std::vector<VolumeParser::EntryId> pathIds{start};
  // The root path "/" becomes empty so that its children read "/name", not "//name".
  stack.push_back({parser.Children(start), 0, startPath == "/" ? std::string() : startPath});
  while (!stack.empty()) {
    // `top` is not used after the push_back below, which may reallocate the stack.
    Frame& top = stack.back();
    if (top.next >= top.children.size()) {
      onPath.erase(pathIds.back());
      pathIds.pop_back();
      stack.pop_back();
      continue;
    }
    const VolumeParser::EntryId id = top.children[top.next++];
    if (onPath.count(id)) continue;  // a folder inside itself
    const EntryFacts facts = parser.Facts(id);
    const std::string path = top.path + "/" + facts.name;
    // The stack holds one frame per level, so the children of `start` get depth 1.
    const int depth = static_cast<int>(stack.size());
    const bool descend = visit(WalkStep{id, facts, path, depth});
    if (descend && facts.isFolder && depth < kMaxDepth) {
      onPath.insert(id);
      pathIds.push_back(id);
      stack.push_back({parser.Children(id), 0, path});
    }
  }
}

VolumeParser::EntryId FindEntryByPath(const VolumeParser& parser, const std::string& path) {
  VolumeParser::EntryId current = parser.RootEntry();
  std::size_t start = 0;
  while (start < path.size() && current != VolumeParser::kNoEntry) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    start = slash + 1;
    // Leading, trailing and doubled slashes give empty parts, which are skipped; an empty path
    // returns the root.
    if (part.empty()) continue;
    VolumeParser::EntryId live = VolumeParser::kNoEntry, deleted = VolumeParser::kNoEntry;
    for (VolumeParser::EntryId child : parser.Children(current)) {
      const EntryFacts facts = parser.Facts(child);
      if (facts.name != part) continue;
      if (!facts.deleted && live == VolumeParser::kNoEntry) live = child;
      if (facts.deleted && deleted == VolumeParser::kNoEntry) deleted = child;
    }
    current = live != VolumeParser::kNoEntry ? live : deleted;
  }
  return current;
}

}  // namespace velmara
