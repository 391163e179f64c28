// The browser's folder tree over a parser: the root item and the first
// level after a scan, "..DUMY.." placeholders for folders whose children are
// not inserted yet, and the insertion of a folder's children when one of the
// three triggers (expanding, label click, double-click) asks for it. Items
// carry their entry id; the parser keeps the entries.
#pragma once
#include <string>

#include "browser/fs_family.h"
#include "browser/icon_registry.h"
#include "controls/xhtml_tree.h"
#include "fs/volume_parser.h"

namespace velmara {

inline constexpr const char* kPlaceholderText = "..DUMY..";

enum class PopulateTrigger { Expanding, LabelClick, DoubleClick };

class BrowserTree {
 public:
  using EntryId = VolumeParser::EntryId;

  BrowserTree(CXHtmlTree& tree, IconRegistry& icons) : tree_(tree), icons_(icons) {}

  void SetParser(VolumeParser* parser, FsFamily family) {
    parser_ = parser;
    family_ = family;
  }
  VolumeParser* parser() const { return parser_; }
  FsFamily family() const { return family_; }

  // The entry an item stands for; kNoEntry for a placeholder or an unknown item.
  EntryId EntryOf(TreeItem item) const;
  static TreeItemData DataOf(EntryId entry) { return static_cast<TreeItemData>(entry + 1); }
  bool IsPlaceholder(TreeItem item) const;
  // The item's entry is a folder of the volume.
  bool IsFolderItem(TreeItem item) const;

  // The root item (text `rootName`, the parser's root entry) at the top.
  TreeItem InsertRoot(const std::string& rootName);
  // The root entry's children under the root item; deleted ones red where the family shows them.
  void FillFirstLevel(TreeItem root);
  // A placeholder under every first-level folder that has children.
  void AddFirstLevelPlaceholders();

  // Inserts the children of `folder` unless they are in the tree already.
  // True when it inserted them now.
  bool Populate(TreeItem folder, PopulateTrigger trigger);

 private:
  TreeItem InsertEntry(TreeItem parent, EntryId entry, const EntryFacts& facts);
  bool HasChildren(EntryId entry) const;
  void InsertPlaceholder(TreeItem parent);
  bool RedInFolder(const EntryFacts& child, bool folderDeleted) const;

  CXHtmlTree& tree_;
  IconRegistry& icons_;
  VolumeParser* parser_ = nullptr;
  FsFamily family_ = FsFamily::None;
};

}  // namespace velmara
