/*
 * Walks a volume folder's subtree without recursion, both to count files and to save them to the
 * host. CountFilesBelow and SaveFolderTree each keep a set of entered folders and a depth limit,
 * so looping or shared folder links in the image are entered once at most. SaveFolderTree keeps a
 * stack of Frames, each holding one folder's child list, the next child to visit and the host
 * folder its contents go to. The NTFS exceptions come in through the SaveRules that SaveRulesFor
 * builds.
 */
#include "browser/save_walk.h"

#include <unordered_set>
#include <vector>

#include "common/safe_name.h"
#include "platform/host_files.h"

namespace velmara {

namespace {

// Entry links come from the image: a folder may claim itself or an ancestor,
// or turn up under several parents. Each folder is entered once, and the
// depth is bounded.
constexpr std::size_t kMaxDepth = 4096;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One open folder; its children are fetched once, when the frame is pushed.
struct Frame {
  std::vector<VolumeParser::EntryId> children;
  std::size_t next = 0;
  std::string hostPath;
};

}  // namespace

SaveRules SaveRulesFor(FsFamily family) {
  SaveRules rules;
  if (family == FsFamily::Ntfs) {
    // Only NTFS changes the defaults; every other family has both rules off.
    rules.skipDotFolder = true;
    rules.countOnlyName = "$BadClus";
  }
  return rules;
}

std::string TrimmedName(const std::string& name) {
  // "  report.txt\n" becomes "report.txt"; a name made only of white space becomes empty.
  std::size_t begin = 0, end = name.size();
  while (begin < end && IsSpace(name[begin])) ++begin;
  while (end > begin && IsSpace(name[end - 1])) --end;
  return name.substr(begin, end - begin);
}

std::uint64_t CountFilesBelow(const VolumeParser& parser, VolumeParser::EntryId folder, const SaveRules& rules) {
  std::uint64_t count = 0;
  std::unordered_set<VolumeParser::EntryId> entered{folder};
  // The direct children are at depth 1, and each deeper list is pushed with its depth plus one.
  std::vector<std::vector<VolumeParser::EntryId>> pending{parser.Children(folder)};
  std::vector<std::size_t> depths{1};
  while (!pending.empty()) {
    const std::vector<VolumeParser::EntryId> children = std::move(pending.back());
    const std::size_t depth = depths.back();
    pending.pop_back();
    depths.pop_back();
    for (VolumeParser::EntryId child : children) {
      const EntryFacts facts = parser.Facts(child);
      if (facts.isFolder) {
        if (rules.skipDotFolder && facts.name == ".") continue;
        // Folders at depth 4096 or deeper are not entered, so their files are not counted.
        if (depth >= kMaxDepth || !entered.insert(child).second) continue;
        pending.push_back(parser.Children(child));
        depths.push_back(depth + 1);
      } else if (facts.isFile) {
        ++count;
      }
    }
  }
  return count;
}

SaveReport SaveFolderTree(VolumeParser& parser, VolumeParser::EntryId folder, const std::string& targetFolder,
                          const SaveRules& rules, SaveObserver& observer, const std::atomic<bool>* stop) {
  SaveReport report;
  std::unordered_set<VolumeParser::EntryId> entered{folder};
  std::vector<Frame> stack;
  // The root frame writes into targetFolder itself, and the root is already in the entered set, so
  // a link back to it is skipped.
  stack.push_back({parser.Children(folder), 0, targetFolder});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.children.size()) {
      stack.pop_back();
      continue;
    }
    // The stop flag is checked before each child, after finished frames are popped, so
    // report.files holds the files reached so far.
    if (stop && stop->load()) {
      report.stopped = true;
      break;
    }
    const VolumeParser::EntryId child = top.children[top.next++];
    // Reports the files reached before this child, ahead of reading its facts.
    observer.Position(report.files);
    const EntryFacts facts = parser.Facts(child);
    if (facts.isFolder) {
      if (rules.skipDotFolder && facts.name == ".") continue;
      // Here stack.size() is the depth; with 4096 frames open, deeper folders are skipped
      // silently.
      if (stack.size() >= kMaxDepth || !entered.insert(child).second) continue;
      const std::string name = TrimmedName(facts.name);
      std::string path = top.hostPath;
      // A folder without a name adds no level: its contents land here.
      if (!name.empty()) {
        path = UniqueChildPath(top.hostPath, name);
        // A folder that cannot be created is still entered, so its files are still attempted and
        // reported.
        if (!CreateFolders(path)) {
          ++report.folderFailures;
          observer.Failed(path, "the folder cannot be created");
        }
      }
      std::vector<VolumeParser::EntryId> children = parser.Children(child);
      stack.push_back({std::move(children), 0, std::move(path)});  // `top` is not used after this
      continue;
    }
    if (!facts.isFile) continue;  // links, devices, labels: nothing to write
    ++report.files;
    // The name is trimmed before it is placed, but the count-only test below compares the
    // untrimmed name.
    const std::string target = UniqueChildPath(top.hostPath, TrimmedName(facts.name));
    observer.SavingFile(target, child, facts);
    // A count-only file is announced through SavingFile and counted in files, but is neither
    // written nor failed.
    if (!rules.countOnlyName.empty() && facts.name == rules.countOnlyName) {
      observer.FileDone();
      continue;
    }
    if (parser.ExtractTo(child, target)) {
      ++report.written;
    } else {
      ++report.failed;
      // The parser's own message is passed on whenever it has one.
      observer.Failed(target, parser.lastError.empty() ? "the file cannot be written" : parser.lastError);
    }
    observer.FileDone();
  }
  // A final Position gives the observer the total, also after a stop.
  observer.Position(report.files);
  return report;
}

}  // namespace velmara
