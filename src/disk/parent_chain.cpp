/*
 * Finds, checks and opens a differencing image's parent. Resolve builds an ordered list of
 * candidate paths and probes each distinct file for the identity the child recorded. The first
 * match is opened through MakeReaderByContent with the chain so far in chainFiles, so each parent
 * resolves its own parent in turn until the chain ends, loops or reaches kMaxChainLength. Each
 * outcome becomes a notice rather than a failure of the child. AddTo reports the chain and these
 * notices, and ReadParent and ParentHasData forward to the opened parent, giving zeros or false
 * when there is none.
 */
#include "disk/parent_chain.h"

#include <algorithm>
#include <cstring>

#include "common/text_compare.h"
#include "disk/open_image.h"
#include "platform/path_resolve.h"

namespace velmara {
namespace {

// Folder entries examined when a parent is looked for by its identity alone.
constexpr std::size_t kMaxFolderEntries = 4096;

// Appended to each notice that ends without a parent, telling the user how the child is still
// read.
constexpr const char* kReadAlone = "; the image is read without it (blocks kept in the parent read as zeros)";

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

// GUIDs and numbers as the formats write them: any case, with or without braces.
std::string Normalized(const std::string& id) {
  // Example: "{ABC-12 }" and "abc-12" both become "abc-12", so identities written in different
  // styles compare equal.
  std::string text;
  for (char c : ToLowerAscii(id))
    if (c != '{' && c != '}' && c != ' ') text += c;
  return text;
}

std::string JoinFolder(const std::string& folder, const std::string& name) { return folder + "/" + name; }

}  // namespace

void ParentLink::Reset() {
  parent_.reset();
  parentPath_.clear();
  notices_.clear();
}

void ParentLink::Resolve(const std::string& childPath, const readWriteInterface& child,
                         const ParentReference& reference, ParentIdentityProbe probe) {
  // Clears the previous parent and notices, so a repeated Resolve reports only its own outcome.
  Reset();
  const std::string folder = ParentFolder(childPath);

  // Inside the child's folder first (the stored relative path, then the bare
  // names), then the stored absolute paths, then the folder's other images.
  std::vector<std::string> candidates;
  // Resolution errors are not needed: a name that does not resolve is simply not a candidate.
  std::string ignored;
  for (const auto& name : reference.names)
    if (!IsAbsolute(name))
      if (auto inside = ResolveInsideFolder(folder, name, ignored)) candidates.push_back(*inside);
  std::vector<std::string> all = reference.names;
  all.insert(all.end(), reference.absolutePaths.begin(), reference.absolutePaths.end());
  // The base name of every stored path, absolute ones included, is tried in the child's folder, so
  // a parent lying beside the child is found even when the stored folder does not exist here.
  for (const auto& name : all)
    if (auto inside = ResolveInsideFolder(folder, BaseName(name), ignored)) candidates.push_back(*inside);
  // Only '/'-rooted paths are tried as stored; other absolute forms are reached only through their
  // base name above.
  for (const auto& name : all)
    if (!name.empty() && name[0] == '/') candidates.push_back(name);
  if (!reference.folderSuffix.empty())
    for (const auto& entry : FolderEntries(folder, kMaxFolderEntries))
      if (EndsWithIgnoreCase(entry, reference.folderSuffix)) candidates.push_back(JoinFolder(folder, entry));

  // Candidates are compared by file key, not by spelling. The same file reached by two paths is
  // probed once, and the child is never taken as its own parent.
  const std::optional<std::string> childKey = RegularFileKey(childPath);
  std::vector<std::string> ancestors = child.chainFiles;
  if (childKey) ancestors.push_back(*childKey);
  std::vector<std::string> seen;
  std::vector<std::string> expected;
  for (const auto& id : reference.identities)
    if (!id.empty()) expected.push_back(Normalized(id));

  std::string mismatch;
  for (const auto& candidate : candidates) {
    const std::optional<std::string> key = RegularFileKey(candidate);
    if (!key || key == childKey || std::find(seen.begin(), seen.end(), *key) != seen.end()) continue;
    seen.push_back(*key);
    ReadOnlyFile file;
    if (file.Open(candidate) != 0) continue;
    const std::optional<std::string> id = probe(file);
    if (!id) continue;  // not an image of the parent's format
    if (std::find(expected.begin(), expected.end(), Normalized(*id)) == expected.end()) {
      // Only the first mismatch is kept. It replaces "not found" in the final notice, so the user
      // learns that a file was found but carries another identity.
      if (mismatch.empty())
        mismatch = "parent " + candidate + " does not match: its " + reference.identityName + " is " + *id +
                   ", this image expects " + (reference.identities.empty() ? "?" : reference.identities.front()) +
                   kReadAlone;
      continue;
    }
    // A matching file that is already in this chain ends the search instead of trying later
    // candidates.
    if (std::find(ancestors.begin(), ancestors.end(), *key) != ancestors.end()) {
      notices_.push_back("parent " + candidate + " is already part of this chain (a loop)" + kReadAlone);
      return;
    }
    // `ancestors` includes the child: the top image has 1 entry, its parent 2, and so on. The 64th
    // image therefore refuses to open a 65th, so a chain holds at most 64 images.
    if (ancestors.size() >= kMaxChainLength) {
      notices_.push_back("the chain is longer than " + std::to_string(kMaxChainLength) + " images; parent " +
                         candidate + " was not opened" + kReadAlone);
      return;
    }
    std::string error, message;
    std::unique_ptr<readWriteInterface> reader = MakeReaderByContent(candidate, error);
    if (!reader) continue;
    // Set before open, so the parent's own Resolve sees every image below it.
    reader->chainFiles = ancestors;
    reader->messageSink = [&message](const std::string& text) { message = text; };
    const bool opened = reader->open(candidate);
    // Cleared right after open because the sink refers to the local `message`.
    reader->messageSink = nullptr;
    // An identity match that fails to open, or opens as another format, ends the search with a
    // notice; later candidates are not tried.
    if (!opened || reader->facts().format != reference.format) {
      notices_.push_back("parent " + candidate + " cannot be read" + (message.empty() ? "" : ": " + message) +
                         kReadAlone);
      return;
    }
    parent_ = std::move(reader);
    parentPath_ = candidate;
    notices_.push_back("parent used: " + candidate);
    return;
  }
  notices_.push_back(!mismatch.empty() ? mismatch : "parent not found: " + reference.described + kReadAlone);
}

void ParentLink::AddTo(ImageFacts& facts, const std::string& childPath) const {
  // Replaces any earlier chain, so calling facts() again does not repeat entries.
  facts.chain = {childPath};
  for (const auto& notice : notices_) facts.notices.push_back(notice);
  if (!parent_) return;
  const ImageFacts parentFacts = parent_->facts();
  // A parent that is not itself differencing reports an empty chain, so its path is added here.
  // Otherwise its chain already begins with its own path.
  if (parentFacts.chain.empty()) facts.chain.push_back(parentPath_);
  else facts.chain.insert(facts.chain.end(), parentFacts.chain.begin(), parentFacts.chain.end());
  for (const auto& notice : parentFacts.notices)
    facts.notices.push_back("in parent " + BaseName(parentPath_) + ": " + notice);
}

bool ParentLink::ReadParent(std::uint64_t offset, std::uint8_t* out, std::uint64_t length) const {
  std::uint64_t got = parent_ ? parent_->readAt(offset, out, length) : 0;
  // The clamp keeps `length - got` from wrapping in the memset below.
  if (got > length) got = length;
  std::memset(out + got, 0, static_cast<std::size_t>(length - got));
  // Past the parent's end (a child may be larger) is zeros; short before it is a read error.
  return got == length || !parent_ || offset + got >= parent_->virtualSize();
}

bool ParentLink::ParentHasData(std::uint64_t offset, std::uint64_t length) const {
  return parent_ && parent_->rangeAllocated(offset, length);
}

}  // namespace velmara
