// Linking records under their parents, the ORPHAN_ENTRY folder and the
// first tree level.
#include <cstdio>

#include "fs/ntfs/ntfs.h"

namespace velmara {

namespace {
constexpr std::size_t kProgressEvery = 4096;
constexpr std::uint64_t kDeepDirectoryLimit = 100000;
}  // namespace

void ntfs::PrepareTreeRoot() { treeRootItem = NtfsTreeItem{-1, treeRootName, true, false}; }

void ntfs::BuildTree() {
  if (mftReady && !Stopped()) {
    // Records were decoded as CollectMftRecords read their slots; what is left
    // is the data size of records whose data lives in extension records.
    if (progress_) progress_->SetRange(0, static_cast<std::int64_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size() && !Stopped(); ++i) {
      if (i % kProgressEvery == 0 && progress_) {
        char text[64];
        std::snprintf(text, sizeof text, "parsing MFT entry %zu...", i);
        progress_->SetStatus(text);
        progress_->SetPosition(static_cast<std::int64_t>(i));
      }
      NtfsFileEntry& e = entries[i];
      if (e.hasAttributeList && e.IsFileRecord() && e.readable) ResolveExtensions(i);
    }
  }
  // A second BuildTree starts from clean links.
  if (orphanIndex >= 0 && static_cast<std::size_t>(orphanIndex) + 1 == entries.size() &&
      entries.back().name == kOrphanName && !entries.back().readable)
    entries.pop_back();
  for (NtfsFileEntry& e : entries) {
    e.firstChild = e.nextSibling = NtfsFileEntry::kNoLink;
    if (parseMode != 3) e.orphan = 0;
  }

  NtfsFileEntry orphan;
  orphan.signature = {'F', 'I', 'L', 'E'};
  orphan.readable = false;  // synthetic: no record behind it
  orphan.name = kOrphanName;
  orphan.hasName = true;
  orphan.kind = 'D';
  orphan.recordFlags = 1;
  orphan.selfIndex = entries.size();
  orphanIndex = static_cast<std::int64_t>(entries.size());
  entries.push_back(orphan);

  rootIndex = static_cast<std::int64_t>(entries.size());
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    if (entries[i].IsFileRecord() && entries[i].hasName && entries[i].name == ".") {
      rootIndex = static_cast<std::int64_t>(i);
      break;
    }
  }
  const bool haveRoot = rootIndex < orphanIndex;
  entries[orphanIndex].parent = haveRoot ? rootIndex : -1;

  if (parseMode == 3) {
    PlaceDeepOrphans();
  } else {
    LinkByParents();
    PlaceOrphans();
    if (haveRoot) {
      // ORPHAN_ENTRY is the root's last child.
      NtfsFileEntry& root = entries[rootIndex];
      if (root.firstChild < 0) {
        root.firstChild = orphanIndex;
      } else {
        std::int64_t at = root.firstChild;
        for (std::size_t guard = 0; entries[at].nextSibling >= 0 && guard < entries.size(); ++guard)
          at = entries[at].nextSibling;
        entries[at].nextSibling = orphanIndex;
      }
    }
  }
  FillFirstLevel();
}

void ntfs::LinkByParents() {
  const std::int64_t count = orphanIndex;
  auto listed = [&](std::int64_t i) {
    const NtfsFileEntry& e = entries[i];
    return e.IsFileRecord() && e.hasName && i != rootIndex;
  };
  // Without the MFT's own order, parent numbers are not entry indexes.
  const bool byNumber = mftReady;
  auto usableParent = [&](std::int64_t i) {
    const NtfsFileEntry& e = entries[i];
    const std::int64_t p = e.parent;
    if (!byNumber || p < 0 || p >= count || p == i) return false;
    const NtfsFileEntry& dir = entries[p];
    if (!dir.IsFileRecord() || !dir.hasName || !dir.IsDirectory()) return false;
    // A live directory with another sequence number took over the slot after
    // this entry's parent was deleted. (Deleting a record bumps its sequence,
    // so a deleted parent is still this entry's parent.)
    if (!dir.Deleted() && e.parentSequence != 0 && dir.sequence != 0 && dir.sequence != e.parentSequence)
      return false;
    return true;
  };
  for (std::int64_t i = 0; i < count; ++i)
    if (listed(i) && !usableParent(i)) entries[i].orphan = 1;

  // Parent chains that never reach the root (a cycle) are cut at the entry
  // where the cycle closes, which then goes to ORPHAN_ENTRY.
  enum : std::uint8_t { kUnknown, kVisiting, kDone };
  std::vector<std::uint8_t> state(static_cast<std::size_t>(count), kUnknown);
  std::vector<std::int64_t> path;
  for (std::int64_t i = 0; i < count; ++i) {
    if (!listed(i) || entries[i].orphan || state[i] == kDone) continue;
    path.clear();
    std::int64_t j = i;
    while (j != rootIndex && !entries[j].orphan && state[j] != kDone) {
      if (state[j] == kVisiting) {
        entries[j].orphan = 1;
        break;
      }
      state[j] = kVisiting;
      path.push_back(j);
      j = entries[j].parent;
    }
    for (std::int64_t k : path) state[k] = kDone;
  }

  std::vector<std::int64_t> tail(static_cast<std::size_t>(count), NtfsFileEntry::kNoLink);
  for (std::int64_t i = 0; i < count; ++i) {
    if (!listed(i) || entries[i].orphan) continue;
    const std::int64_t p = entries[i].parent;
    if (tail[p] < 0)
      entries[p].firstChild = i;
    else
      entries[tail[p]].nextSibling = i;
    tail[p] = i;
  }
}

void ntfs::PlaceOrphans() {
  NtfsFileEntry& folder = entries[orphanIndex];
  for (std::int64_t i = 0; i < orphanIndex; ++i) {
    NtfsFileEntry& e = entries[i];
    const bool listed = e.IsFileRecord() && e.hasName && i != rootIndex;
    if (!listed) continue;
    // Without the MFT's order every recovered record is an orphan.
    if (!mftReady) e.orphan = 1;
    if (!e.orphan) continue;
    e.nextSibling = folder.firstChild;  // newest first
    folder.firstChild = i;
  }
}

void ntfs::PlaceDeepOrphans() {
  // Deep-mode indexes are discovery order, so directories hang under
  // ORPHAN_ENTRY and each file under the directory found last before it.
  std::int64_t lastDirectory = orphanIndex;
  std::uint64_t directories = 0;
  for (std::int64_t i = 0; i < orphanIndex; ++i) {
    NtfsFileEntry& e = entries[i];
    if (i == rootIndex || !e.IsFileRecord() || !e.hasName) continue;
    e.firstChild = e.nextSibling = NtfsFileEntry::kNoLink;
    if (e.IsDirectory() && directories < kDeepDirectoryLimit) {
      ++directories;
      NtfsFileEntry& folder = entries[orphanIndex];
      e.nextSibling = folder.firstChild;
      folder.firstChild = i;
      lastDirectory = i;
    } else {
      NtfsFileEntry& dir = entries[lastDirectory];
      e.nextSibling = dir.firstChild;
      dir.firstChild = i;
    }
  }
}

void ntfs::FillFirstLevel() {
  firstLevelItems.clear();
  bool orphanShown = false;
  auto add = [&](std::int64_t i) {
    const NtfsFileEntry& e = entries[i];
    firstLevelItems.push_back(NtfsTreeItem{i, e.name, e.IsDirectory(), e.Deleted()});
    orphanShown = orphanShown || i == orphanIndex;
  };
  if (parseMode != 3 && rootIndex < orphanIndex)
    for (EntryId child : Children(rootIndex)) add(child);
  if (!orphanShown) add(orphanIndex);
}

VolumeParser::EntryId ntfs::RootEntry() const {
  if (parseMode != 3 && rootIndex >= 0 && rootIndex < orphanIndex) return rootIndex;
  return static_cast<EntryId>(entries.size());  // the tree root item alone
}

std::vector<VolumeParser::EntryId> ntfs::Children(EntryId folder) const {
  std::vector<EntryId> out;
  if (folder < 0) return out;
  if (static_cast<std::size_t>(folder) == entries.size()) {
    if (orphanIndex >= 0) out.push_back(orphanIndex);
    return out;
  }
  if (static_cast<std::size_t>(folder) > entries.size() || !entries[folder].IsDirectory()) return out;
  for (std::int64_t at = entries[folder].firstChild;
       at >= 0 && static_cast<std::size_t>(at) < entries.size() && out.size() < entries.size();
       at = entries[at].nextSibling)
    out.push_back(at);
  return out;
}

}  // namespace velmara
