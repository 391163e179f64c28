/*
 * Maps parser entries to items of the browser's folder tree. Each item stores its entry id plus
 * one, so data 0 marks a placeholder or an item without an entry. A folder that has children first
 * gets a placeholder child. Populate later swaps that placeholder for the real children, so a
 * folder is filled at most once. After a scan, FillFirstLevel and AddFirstLevelPlaceholders set up
 * the top of the tree. The trigger passed to Populate decides whether nameless NTFS children are
 * skipped, whether deleted items turn red, and whether new FAT or exFAT subfolders are expanded
 * once.
 */
#include "browser/browser_tree.h"

namespace velmara {

VolumeParser::EntryId BrowserTree::EntryOf(TreeItem item) const {
  if (!tree_.IsValid(item)) return VolumeParser::kNoEntry;
  const TreeItemData data = tree_.GetItemData(item);
  // Data 0 is never written for an entry, because DataOf adds one. For example, entry 5 is stored
  // as 6 and read back here as 5.
  if (data == 0) return VolumeParser::kNoEntry;
  return static_cast<EntryId>(data - 1);
}

bool BrowserTree::IsPlaceholder(TreeItem item) const {
  // A placeholder must have both data 0 and the placeholder text. A real entry with that name
  // carries nonzero data, so it is not mistaken for one.
  return tree_.IsValid(item) && tree_.GetItemData(item) == 0 && tree_.GetItemText(item) == kPlaceholderText;
}

bool BrowserTree::IsFolderItem(TreeItem item) const {
  const EntryId entry = EntryOf(item);
  return parser_ != nullptr && entry != VolumeParser::kNoEntry && parser_->Facts(entry).isFolder;
}

bool BrowserTree::HasChildren(EntryId entry) const { return !parser_->Children(entry).empty(); }

void BrowserTree::InsertPlaceholder(TreeItem parent) {
  tree_.InsertItem(kPlaceholderText, IconRegistry::kPlaceholderIcon, IconRegistry::kPlaceholderIcon, parent);
}

TreeItem BrowserTree::InsertEntry(TreeItem parent, EntryId entry, const EntryFacts& facts) {
  const int icon = facts.isFolder ? icons_.FolderIndex() : icons_.IndexForFileName(facts.name);
  const TreeItem item = tree_.InsertItem(facts.name, icon, icon, parent);
  if (item) tree_.SetItemData(item, DataOf(entry));
  return item;
}

TreeItem BrowserTree::InsertRoot(const std::string& rootName) {
  if (parser_ == nullptr) return {};
  const TreeItem root = tree_.InsertItem(rootName, icons_.FolderIndex(), icons_.FolderIndex());
  if (root) tree_.SetItemData(root, DataOf(parser_->RootEntry()));
  return root;
}

void BrowserTree::FillFirstLevel(TreeItem root) {
  const EntryId rootEntry = EntryOf(root);
  if (parser_ == nullptr || rootEntry == VolumeParser::kNoEntry) return;
  const bool red = ShowsDeletedInRed(family_);
  for (EntryId child : parser_->Children(rootEntry)) {
    const EntryFacts facts = parser_->Facts(child);
    const TreeItem item = InsertEntry(root, child, facts);
    if (item && red && facts.deleted) tree_.SetItemTextColour(item, kDeletedItemColour);
  }
}

void BrowserTree::AddFirstLevelPlaceholders() {
  const TreeItem root = tree_.GetRootItem();
  if (!root || parser_ == nullptr) return;
  for (TreeItem child = tree_.GetChildItem(root); child; child = tree_.GetNextSiblingItem(child)) {
    int image = 0, selected = 0;
    tree_.GetItemImage(child, image, selected);
    // Only items with the folder icon and no child items yet are candidates, so a folder that
    // already holds items keeps them unchanged.
    if (image != icons_.FolderIndex() || tree_.GetChildItem(child)) continue;
    const EntryId entry = EntryOf(child);
    if (entry != VolumeParser::kNoEntry && parser_->Facts(entry).isFolder && HasChildren(entry))
      InsertPlaceholder(child);
  }
}

// Example: inside a deleted FAT32 folder, an undeleted subfolder is red but an undeleted file is
// not. Inside a deleted exFAT folder it is the reverse.
bool BrowserTree::RedInFolder(const EntryFacts& child, bool folderDeleted) const {
  if (!ShowsDeletedInRed(family_)) return false;
  if (child.deleted) return true;
  // Inside a deleted folder the FAT classes also mark its folders, exFAT its files.
  if (family_ == FsFamily::Fat16 || family_ == FsFamily::Fat32) return folderDeleted && child.isFolder;
  if (family_ == FsFamily::ExFat) return folderDeleted && !child.isFolder;
  return false;
}

bool BrowserTree::Populate(TreeItem folder, PopulateTrigger trigger) {
  if (!IsFolderItem(folder)) return false;
  const EntryId folderEntry = EntryOf(folder);
  // This is read before any insertion, so each new child can copy the folder's check in the
  // families that do so.
  const bool folderChecked = CopiesFolderCheckToChildren(family_) && tree_.GetCheck(folder);
  // A folder with no child items is filled straight away. Otherwise the first child must be a
  // placeholder, which is removed before the real children go in.
  if (const TreeItem first = tree_.GetChildItem(folder)) {
    if (!IsPlaceholder(first)) return false;  // complete already
    tree_.DeleteItem(first);
  }
  const bool folderDeleted = parser_->Facts(folderEntry).deleted;
  // Red colouring happens only on a label click. Expanding and double-clicking leave item colours
  // as they are.
  const bool colour = trigger == PopulateTrigger::LabelClick;
  const bool openNewFolders = trigger == PopulateTrigger::DoubleClick &&
                              (family_ == FsFamily::Fat16 || family_ == FsFamily::Fat32 || family_ == FsFamily::ExFat);
  for (EntryId child : parser_->Children(folderEntry)) {
    const EntryFacts facts = parser_->Facts(child);
    // A nameless NTFS child is left out when expanding, and its later siblings still come.
    if (trigger == PopulateTrigger::Expanding && family_ == FsFamily::Ntfs && facts.name.empty()) continue;
    const TreeItem item = InsertEntry(folder, child, facts);
    if (!item) break;  // the tree is full
    // A child folder with children of its own gets a placeholder, so it shows an expand button
    // before it is filled.
    const bool placeholder = facts.isFolder && HasChildren(child);
    if (placeholder) InsertPlaceholder(item);
    if (folderChecked) tree_.SetCheck(item, true);  // new items start unchecked
    if (colour && RedInFolder(facts, folderDeleted)) tree_.SetItemTextColour(item, kDeletedItemColour);
    if (openNewFolders && placeholder) {
      // Expanding once lets the expanding trigger fill it in too; it is shown collapsed.
      tree_.Expand(item, kTreeExpand);
      tree_.Expand(item, kTreeCollapse);
    }
  }
  // True even when the tree filled up and the loop stopped early. False comes only from
  // non-folders and from folders that were already filled.
  return true;
}

}  // namespace velmara
