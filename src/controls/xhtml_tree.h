// The check-box tree: a tree of items with tri-state ("smart") check boxes
// that follow the items below them, enabled and disabled items, separators,
// per-item colours and font styles, tool tips, keyboard and mouse rules,
// expand bookkeeping and notifications to the page that owns it.
//
// The class is toolkit-free: it also keeps what the platform's tree would
// keep (texts, images, item data, expanded state, caret). A view draws it and
// forwards input (hit codes, keys) to the On* members.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/colour.h"
#include "controls/tree_item.h"
#include "controls/xhtml_tree_data.h"

namespace velmara {

// Structural and visual changes, for the one view that draws the tree.
class XHtmlTreeObserver {
 public:
  virtual ~XHtmlTreeObserver() = default;
  virtual void BeginInsertItem(TreeItem parent, int row) = 0;
  virtual void EndInsertItem(TreeItem item) = 0;
  // The item at `row` of `parent` goes away with everything below it.
  virtual void BeginRemoveItem(TreeItem parent, int row) = 0;
  virtual void EndRemoveItem() = 0;
  virtual void BeginReset() = 0;
  virtual void EndReset() = 0;
  virtual void ItemChanged(TreeItem item) = 0;  // text, image, look or state image
  virtual void ItemsChanged() = 0;              // many items at once
  virtual void ExpandedChanged(TreeItem item, bool expanded) = 0;
  virtual void CaretChanged(TreeItem item) = 0;
  virtual void ColoursChanged() = 0;
  virtual void EnsureVisible(TreeItem item) = 0;
  virtual void ScrollFullyLeft() = 0;
};

// The system colours the tree starts from (the view reads them from its toolkit).
struct TreeSystemColours {
  Colour window = Rgb(255, 255, 255);
  Colour windowText = Rgb(0, 0, 0);
  Colour grayText = Rgb(109, 109, 109);
  Colour highlight = Rgb(0, 120, 215);
  Colour highlightText = Rgb(255, 255, 255);
};

// How one item is drawn.
struct TreeItemLook {
  Colour text = 0;
  Colour background = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool separator = false;
  bool highlighted = false;
  int stateImage = 0;  // 0 = no check box
};

struct ToolTipRequest {
  TreeItem item;
  unsigned hitFlags = 0;
  int clientWidth = 0;  // the tree's client area
  int treeWidth = 0;    // the tree window
  int parentWidth = 0;  // the page
};

struct TreeToolTip {
  std::string text;  // at most kToolTipMaxCharacters characters
  int width = 0;
};

class CXHtmlTree {
 public:
  static constexpr std::size_t kToolTipMaxCharacters = 78;
  static constexpr int kNoImage = -1;

  // The messages the tree sends to its page (and, for the right click, to the
  // main window). Any of them may be left empty.
  struct Notifications {
    // "WM_XHTMLTREE_CHECKBOX_CLICKED": after every SetCheck that was not refused.
    std::function<void(TreeItem item, bool checked)> checkBoxClicked;
    // "WM_XHTMLTREE_ITEM_EXPANDED": the record's expanded field changed.
    std::function<void(TreeItem item, bool expanded)> itemExpanded;
    // "WM_XHTMLTREE_DISPLAY_TOOLTIP": true suppresses the tip.
    std::function<bool(TreeItem item)> displayToolTip;
    // "WM_XHTMLTREE_INIT_TOOLTIP": the tips were laid out.
    std::function<void()> initToolTip;
    // User message base + 0x75: a left click exactly on an item's label.
    std::function<void(unsigned hitFlags, TreeItem item)> labelClicked;
    // User message base + 0x76 (to the main window): a right click.
    std::function<void(unsigned hitFlags, TreeItem item)> rightClicked;
    // The platform tree's own notifications.
    std::function<void(TreeItem oldItem, TreeItem newItem)> selectionChanged;
    // Before an item expands or collapses (code kTreeExpand or kTreeCollapse);
    // the page may insert the item's children here. True refuses the change.
    std::function<bool(TreeItem item, unsigned code)> itemExpanding;
    std::function<void(TreeItem item, unsigned hitFlags)> doubleClicked;
    std::function<void(TreeKey key)> keyDown;
  };
  Notifications notify;

  CXHtmlTree();
  CXHtmlTree(const CXHtmlTree&) = delete;
  CXHtmlTree& operator=(const CXHtmlTree&) = delete;
  ~CXHtmlTree();

  void SetObserver(XHtmlTreeObserver* observer) { observer_ = observer; }

  // Set-up ------------------------------------------------------------------
  void PrepareControl();
  void SetCheckBoxes(bool on);
  bool GetCheckBoxes() const { return checkBoxes_; }
  void SetSmartCheckBoxes(bool on);
  bool GetSmartCheckBoxes() const { return smartCheck_; }
  void SetSelectOnCheck(bool on) { selectOnCheck_ = on; }
  bool GetSelectOnCheck() const { return selectOnCheck_; }
  void SetShowImages(bool on) { showImages_ = on; }
  bool GetShowImages() const { return showImages_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool GetReadOnly() const { return readOnly_; }
  void SetToolTips(bool on) { toolTips_ = on; }
  void SuspendToolTips(bool suspended) { toolTipsSuspended_ = suspended; }
  int GetCheckBoxSize() const { return checkBoxSize_; }
  int GetTextPadding() const { return textPadding_; }

  // Colours: the system ones, and custom tree colours that win over them.
  void SetSystemColours(const TreeSystemColours& colours);
  Colour SetBkColour(Colour colour);    // -> previous custom colour
  Colour SetTextColour(Colour colour);  // -> previous custom colour
  Colour GetBkColour() const;           // in effect
  Colour GetTextColour() const;
  Colour GetSeparatorColour() const { return system_.grayText; }

  // Items --------------------------------------------------------------------
  // Appends a child at the end of `parent`'s children (top level for a null
  // parent). Returns the new item, or null.
  TreeItem InsertItem(std::string_view text, int image = 0, int selectedImage = 0, TreeItem parent = {});
  TreeItem InsertSeparator(TreeItem parent = {});
  bool DeleteItem(TreeItem item);
  bool DeleteAllItems();
  std::size_t GetCount() const { return itemCount_; }

  // Navigation, as the platform's tree offers it.
  TreeItem GetRootItem() const;
  TreeItem GetParentItem(TreeItem item) const;
  TreeItem GetChildItem(TreeItem item) const;  // first child; null item = top level
  TreeItem GetNextSiblingItem(TreeItem item) const;
  TreeItem GetPrevSiblingItem(TreeItem item) const;
  TreeItem GetNextVisibleItem(TreeItem item) const;
  TreeItem GetPrevVisibleItem(TreeItem item) const;
  TreeItem GetFirstVisibleItem() const { return GetRootItem(); }
  TreeItem GetLastVisibleItem() const;
  TreeItem GetSelectedItem() const { return Live(caret_); }
  TreeItem GetDropHilightItem() const { return Live(dropHighlight_); }
  bool ItemHasChildren(TreeItem item) const;
  bool IsValid(TreeItem item) const { return Find(item) != nullptr; }
  // Random access for views: children of `parent` (null = top level).
  int GetChildCount(TreeItem parent) const;
  TreeItem GetChildAt(TreeItem parent, int row) const;
  int GetRowOf(TreeItem item) const;  // -1 for an unknown item

  std::string GetItemText(TreeItem item) const;
  bool SetItemText(TreeItem item, std::string_view text);
  bool GetItemImage(TreeItem item, int& image, int& selectedImage) const;
  bool SetItemImage(TreeItem item, int image, int selectedImage);
  TreeItemData GetItemData(TreeItem item) const;
  bool SetItemData(TreeItem item, TreeItemData data);
  void* GetItemDataPtr(TreeItem item) const { return reinterpret_cast<void*>(GetItemData(item)); }
  bool SetItemDataPtr(TreeItem item, const void* data) {
    return SetItemData(item, reinterpret_cast<TreeItemData>(data));
  }
  int GetStateImage(TreeItem item) const;  // 0 none, 1..3 (+4 disabled, +8 hot)
  bool IsItemExpanded(TreeItem item) const;  // as shown
  bool EnsureVisible(TreeItem item);

  // The item's record; null while destroying or for an unknown item.
  const XHTMLTREEDATA* GetItemRecord(TreeItem item) const;

  // Checks -----------------------------------------------------------------
  bool GetCheck(TreeItem item) const;
  bool SetCheck(TreeItem item, bool on = true);
  std::size_t CountCheckedItems() const;

  // Per-item state and look ------------------------------------------------
  bool EnableItem(TreeItem item, bool enable);  // -> previous enabled state
  bool IsEnabled(TreeItem item) const;
  bool IsSeparator(TreeItem item) const;
  Colour SetItemTextColour(TreeItem item, Colour colour);        // -> previous
  Colour GetItemTextColour(TreeItem item) const;
  Colour SetItemBackgroundColour(TreeItem item, Colour colour);  // -> previous
  Colour GetItemBackgroundColour(TreeItem item) const;
  bool SetItemBold(TreeItem item, bool on);
  bool SetItemItalic(TreeItem item, bool on);
  bool SetItemUnderline(TreeItem item, bool on);
  bool SetItemStrikeOut(TreeItem item, bool on);
  bool SetItemToolTipText(TreeItem item, std::string_view text);
  bool SetItemToolTipWidth(TreeItem item, int width);
  void SetItemTextRight(TreeItem item, int right);  // from the drawing code
  TreeItemLook GetItemLook(TreeItem item) const;

  // Expanding and selecting -------------------------------------------------
  bool Expand(TreeItem item, unsigned code);
  void ExpandSubtree(TreeItem item);
  void CollapseSubtree(TreeItem item);
  bool SelectItem(TreeItem item);

  // Input forwarded by the view -------------------------------------------
  void OnLButtonDown(TreeItem item, unsigned hitFlags);
  void OnClick(TreeItem item, unsigned hitFlags);  // after the button is released
  void OnLButtonDblClk(TreeItem item, unsigned hitFlags);
  void OnRButtonDown(TreeItem item, unsigned hitFlags);
  bool OnKeyDown(TreeKey key);  // true when the key was used
  std::optional<TreeToolTip> GetToolTip(const ToolTipRequest& request) const;
  void OnToolTipsLaidOut();

 private:
  struct Node {
    std::string text;
    int image = 0;
    int selectedImage = 0;
    TreeItemData data = 0;
    std::uint32_t parent = 0;
    std::uint32_t row = 0;
    std::uint32_t generation = 0;  // 0 = free slot
    std::uint8_t stateImage = 0;
    bool shownExpanded = false;  // the platform's expanded state
    bool expandedOnce = false;
    std::vector<std::uint32_t> children;
    XHTMLTREEDATA record;
  };
  static constexpr std::uint32_t kRootSlot = 0;

  Node* Find(TreeItem item);
  const Node* Find(TreeItem item) const;
  XHTMLTREEDATA* Record(TreeItem item);
  const XHTMLTREEDATA* Record(TreeItem item) const;
  std::uint32_t SlotOf(TreeItem item) const { return static_cast<std::uint32_t>(item.Value()); }
  TreeItem HandleOf(std::uint32_t slot) const;
  TreeItem Live(TreeItem item) const { return Find(item) ? item : TreeItem{}; }
  std::uint32_t ParentSlotOf(TreeItem parent) const;  // kRootSlot for null; UINT32_MAX if unknown
  bool HasCheckableDescendants(const XHTMLTREEDATA& record) const;

  TreeItem InsertNode(std::string_view text, int image, int selectedImage, TreeItem parent, bool separator);
  std::uint32_t AllocateSlot();
  void FreeSubtree(std::uint32_t slot);
  void UpdateAncestors(std::uint32_t slot, int descendantDelta, int separatorDelta, int checkedDelta);
  void CheckSubtree(std::uint32_t slot, bool on);
  void Recount();
  int ComputeStateImage(const Node& node) const;
  void RefreshStateImage(std::uint32_t slot);
  void RefreshAllStateImages();
  bool IsDescendant(std::uint32_t slot, std::uint32_t ancestor) const;
  bool ToggledCheck(TreeItem item) const;

  bool ShowExpanded(TreeItem item, bool expand, bool byUser, bool reset = false);
  void ToggleByUser(TreeItem item);
  void SyncRecordExpanded(TreeItem item);
  void SetCaret(TreeItem item);
  void SetDropHighlight(TreeItem item);
  void ClickSelect(TreeItem item);
  void MoveCaretVertically(bool down);

  void Changed(std::uint32_t slot) const;

  std::deque<Node> nodes_;  // slot 0 is the invisible root; a deque keeps references stable
  std::vector<std::uint32_t> freeSlots_;
  std::uint32_t nextGeneration_ = 1;
  std::size_t itemCount_ = 0;
  TreeItem caret_;
  TreeItem dropHighlight_;
  XHtmlTreeObserver* observer_ = nullptr;

  bool destroying_ = false;
  bool checkBoxes_ = false;
  bool smartCheck_ = false;
  bool selectOnCheck_ = true;
  bool showImages_ = true;
  bool readOnly_ = false;
  bool toolTips_ = false;
  bool toolTipsSuspended_ = false;
  int checkBoxSize_ = 16;
  int textPadding_ = 0;
  TreeSystemColours system_;
  Colour customBackground_ = kNoColour;
  Colour customText_ = kNoColour;
};

}  // namespace velmara
