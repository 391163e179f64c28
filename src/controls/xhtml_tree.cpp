// Items, records, counts and check states of the check-box tree.
#include "controls/xhtml_tree.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace velmara {

namespace {
// Marks a parent that does not exist: ParentSlotOf returns it for a stale handle. InsertNode keeps
// the number of live slots low enough that no real slot index can equal it.
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();
}

// Reads a state image index as bits. The low two bits give the mark (0 no box, 1 unchecked, 2
// checked, 3 mixed), 4 means disabled and 8 means hot, and hot is dropped on a disabled box.
// Example: 10 is 2 + 8, a checked hot box; 7 is 3 + 4, a disabled mixed box; 4 has low bits 0 and
// so has no box.
StateImageLook DescribeStateImage(int index) {
  StateImageLook look;
  if (index < 0 || index > 15 || (index & 3) == 0) return look;
  look.hasBox = true;
  look.mark = (index & 3) == 1   ? StateImageLook::Mark::Unchecked
              : (index & 3) == 2 ? StateImageLook::Mark::Checked
                                 : StateImageLook::Mark::Mixed;
  look.disabled = (index & 4) != 0;
  look.hot = (index & 8) != 0 && !look.disabled;
  return look;
}

// Slot 0 is the hidden root whose children are the top-level items. Its generation is 0, so
// HandleOf and Find never hand it out.
CXHtmlTree::CXHtmlTree() {
  nodes_.emplace_back();
  nodes_[kRootSlot].generation = 0;
}

CXHtmlTree::~CXHtmlTree() {
  // While destroying_ is set, Record answers null. With the observer cleared, calls made during
  // destruction reach no record and send no notification.
  destroying_ = true;
  observer_ = nullptr;
}

// ---------------------------------------------------------------- lookups

CXHtmlTree::Node* CXHtmlTree::Find(TreeItem item) {
  return const_cast<Node*>(std::as_const(*this).Find(item));
}

const CXHtmlTree::Node* CXHtmlTree::Find(TreeItem item) const {
  // A handle holds the slot's generation in its high 32 bits above the slot index. It resolves
  // only while the slot still carries that generation, so a handle to a deleted item fails even
  // after its slot is reused. Example: generation 5 at slot 3 is 0x0000000500000003.
  const std::uint32_t slot = SlotOf(item);
  const auto generation = static_cast<std::uint32_t>(item.Value() >> 32);
  if (slot == kRootSlot || slot >= nodes_.size() || generation == 0) return nullptr;
  const Node& node = nodes_[slot];
  return node.generation == generation ? &node : nullptr;
}

XHTMLTREEDATA* CXHtmlTree::Record(TreeItem item) {
  // Unlike Find, Record refuses every item while destroying_ is set, so record fields are not
  // touched during DeleteAllItems or destruction.
  Node* node = destroying_ ? nullptr : Find(item);
  return node ? &node->record : nullptr;
}

const XHTMLTREEDATA* CXHtmlTree::Record(TreeItem item) const {
  const Node* node = destroying_ ? nullptr : Find(item);
  return node ? &node->record : nullptr;
}

const XHTMLTREEDATA* CXHtmlTree::GetItemRecord(TreeItem item) const { return Record(item); }

TreeItem CXHtmlTree::HandleOf(std::uint32_t slot) const {
  if (slot == kRootSlot || slot >= nodes_.size() || nodes_[slot].generation == 0) return {};
  return TreeItem::FromValue((static_cast<std::uint64_t>(nodes_[slot].generation) << 32) | slot);
}

std::uint32_t CXHtmlTree::ParentSlotOf(TreeItem parent) const {
  // An empty handle means the top level, which is the root slot. A stale handle gives kNoSlot, and
  // callers treat that as failure.
  if (!parent) return kRootSlot;
  return Find(parent) ? SlotOf(parent) : kNoSlot;
}

bool CXHtmlTree::HasCheckableDescendants(const XHTMLTREEDATA& record) const {
  // True when at least one descendant is not a separator, meaning something below this item can
  // carry a check.
  return record.descendantCount - record.separatorDescendantCount > 0;
}

void CXHtmlTree::Changed(std::uint32_t slot) const {
  if (observer_) observer_->ItemChanged(HandleOf(slot));
}

bool CXHtmlTree::IsDescendant(std::uint32_t slot, std::uint32_t ancestor) const {
  // The walk starts at the slot's own parent, so a slot is never its own descendant. The root is
  // never reported as an ancestor.
  for (std::uint32_t s = nodes_[slot].parent; s != kRootSlot; s = nodes_[s].parent) {
    if (s == ancestor) return true;
  }
  return false;
}

// ---------------------------------------------------------------- set-up

void CXHtmlTree::PrepareControl() {
  // All items are removed before the switches return to their defaults. Smart checking ends up
  // off, so no counts are kept until SetSmartCheckBoxes(true).
  DeleteAllItems();
  checkBoxes_ = true;
  toolTips_ = true;
  toolTipsSuspended_ = false;
  smartCheck_ = false;
  selectOnCheck_ = true;
  textPadding_ = 0;
  checkBoxSize_ = 16;
  if (observer_) observer_->ColoursChanged();
}

void CXHtmlTree::SetCheckBoxes(bool on) {
  if (checkBoxes_ == on) return;
  checkBoxes_ = on;
  // Every state image depends on checkBoxes_, so all images are recomputed.
  RefreshAllStateImages();
}

void CXHtmlTree::SetSmartCheckBoxes(bool on) {
  if (smartCheck_ == on) return;
  smartCheck_ = on;
  // Counts are kept only while smart checking is on; turning it on over
  // existing items starts from exact counts.
  if (on) Recount();
  RefreshAllStateImages();
}

void CXHtmlTree::SetSystemColours(const TreeSystemColours& colours) {
  system_ = colours;
  if (observer_) observer_->ColoursChanged();
}

Colour CXHtmlTree::SetBkColour(Colour colour) {
  const Colour previous = customBackground_;
  customBackground_ = colour;
  if (observer_) observer_->ColoursChanged();
  return previous;
}

Colour CXHtmlTree::SetTextColour(Colour colour) {
  const Colour previous = customText_;
  customText_ = colour;
  if (observer_) observer_->ColoursChanged();
  return previous;
}

Colour CXHtmlTree::GetBkColour() const {
  // kNoColour means no custom colour, and the system window colour is used instead.
  return customBackground_ != kNoColour ? customBackground_ : system_.window;
}

Colour CXHtmlTree::GetTextColour() const {
  return customText_ != kNoColour ? customText_ : system_.windowText;
}

// ---------------------------------------------------------------- state images

int CXHtmlTree::ComputeStateImage(const Node& node) const {
  // Returns 0 (no box) when check boxes are off and for separators. With smart checking, a folder
  // shows 1 when nothing below is checked, 2 when every checkable descendant is, and 3 otherwise;
  // a disabled item adds 4. Example: 2 of 3 checked, item disabled, gives 3 + 4 = 7.
  const XHTMLTREEDATA& r = node.record;
  if (!checkBoxes_ || r.separator) return 0;
  int image;
  if (smartCheck_ && HasCheckableDescendants(r)) {
    const int full = r.descendantCount - r.separatorDescendantCount;
    image = r.checkedDescendantCount == 0 ? 1 : r.checkedDescendantCount == full ? 2 : 3;
  } else {
    image = r.checked ? 2 : 1;
  }
  return r.enabled ? image : image + 4;
}

void CXHtmlTree::RefreshStateImage(std::uint32_t slot) {
  Node& node = nodes_[slot];
  const auto image = static_cast<std::uint8_t>(ComputeStateImage(node));
  // The observer hears only about real changes.
  if (image == node.stateImage) return;
  node.stateImage = image;
  Changed(slot);
}

void CXHtmlTree::RefreshAllStateImages() {
  // Images are written directly, without a notification per item, and one ItemsChanged follows for
  // the whole tree. Slots with generation 0 hold no item and are skipped.
  for (std::uint32_t slot = 1; slot < nodes_.size(); ++slot) {
    if (nodes_[slot].generation != 0) nodes_[slot].stateImage = static_cast<std::uint8_t>(ComputeStateImage(nodes_[slot]));
  }
  if (observer_) observer_->ItemsChanged();
}

int CXHtmlTree::GetStateImage(TreeItem item) const {
  const Node* node = Find(item);
  return node ? node->stateImage : 0;
}

// ---------------------------------------------------------------- insert / delete

std::uint32_t CXHtmlTree::AllocateSlot() {
  std::uint32_t slot;
  // Freed slots are reused before the vector grows. Each use gets a fresh generation, which is
  // what makes old handles to the slot stop resolving.
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  // Generation 0 marks the root and never resolves, so it is skipped if the counter wraps.
  if (nextGeneration_ == 0) nextGeneration_ = 1;
  nodes_[slot].generation = nextGeneration_++;
  return slot;
}

TreeItem CXHtmlTree::InsertItem(std::string_view text, int image, int selectedImage, TreeItem parent) {
  return InsertNode(text, image, selectedImage, parent, false);
}

TreeItem CXHtmlTree::InsertSeparator(TreeItem parent) { return InsertNode({}, kNoImage, kNoImage, parent, true); }

TreeItem CXHtmlTree::InsertNode(std::string_view text, int image, int selectedImage, TreeItem parent, bool separator) {
  if (destroying_) return {};
  const std::uint32_t parentSlot = ParentSlotOf(parent);
  if (parentSlot == kNoSlot) return {};
  // Live slots, the root included, must stay below kNoSlot - 1, so no new slot index can reach
  // kNoSlot.
  if (nodes_.size() - freeSlots_.size() >= kNoSlot - 1) return {};

  // The new item is appended as the last child, so its row is the current child count. The
  // observer gets the parent and row before the item exists.
  const auto row = static_cast<int>(nodes_[parentSlot].children.size());
  if (observer_) observer_->BeginInsertItem(parent, row);
  const std::uint32_t slot = AllocateSlot();
  // The reference is taken only after AllocateSlot, because its emplace_back may move the vector.
  Node& node = nodes_[slot];
  node.text.assign(text);
  // With images switched off, the item keeps kNoImage whatever indices are passed.
  node.image = showImages_ ? image : kNoImage;
  node.selectedImage = showImages_ ? selectedImage : kNoImage;
  node.parent = parentSlot;
  node.row = static_cast<std::uint32_t>(row);
  node.record = XHTMLTREEDATA{};
  node.record.separator = separator;
  node.stateImage = static_cast<std::uint8_t>(ComputeStateImage(node));
  nodes_[parentSlot].children.push_back(slot);
  ++itemCount_;
  const TreeItem item = HandleOf(slot);
  if (observer_) observer_->EndInsertItem(item);

  // A new item is unchecked; its ancestors only learn that they hold one more.
  if (smartCheck_) UpdateAncestors(parentSlot, 1, separator ? 1 : 0, 0);
  return item;
}

void CXHtmlTree::FreeSubtree(std::uint32_t top) {
  // The walk uses an explicit list instead of recursion. Each node's children are queued before
  // the node is reset, and every freed slot goes on the free list and lowers itemCount_.
  std::vector<std::uint32_t> pending{top};
  while (!pending.empty()) {
    const std::uint32_t slot = pending.back();
    pending.pop_back();
    Node& node = nodes_[slot];
    pending.insert(pending.end(), node.children.begin(), node.children.end());
    node = Node{};
    freeSlots_.push_back(slot);
    --itemCount_;
  }
}

bool CXHtmlTree::DeleteItem(TreeItem item) {
  Node* node = destroying_ ? nullptr : Find(item);
  if (!node) return false;
  const std::uint32_t slot = SlotOf(item);
  const std::uint32_t parentSlot = node->parent;
  const std::uint32_t row = node->row;

  // What leaves with the subtree, for the ancestors' counts.
  const XHTMLTREEDATA& r = node->record;
  // The counts are read before FreeSubtree resets the node. Example: deleting a checked folder
  // with 4 descendants, of which 1 is a separator and 3 are checked, removes 5 items, 1 separator
  // and 4 checked items.
  const int gone = 1 + r.descendantCount;
  const int separatorsGone = (r.separator ? 1 : 0) + r.separatorDescendantCount;
  const int checkedGone = (r.checked && !r.separator ? 1 : 0) + r.checkedDescendantCount;

  if (observer_) observer_->BeginRemoveItem(HandleOf(parentSlot), static_cast<int>(row));
  auto& siblings = nodes_[parentSlot].children;
  siblings.erase(siblings.begin() + row);
  // Each later sibling moves up one place, so every node's row stays equal to its index among its
  // parent's children.
  for (std::size_t i = row; i < siblings.size(); ++i) nodes_[siblings[i]].row = static_cast<std::uint32_t>(i);
  FreeSubtree(slot);
  // The caret and the drop highlight are cleared if they pointed into the freed subtree.
  if (!Find(caret_)) caret_ = {};
  if (!Find(dropHighlight_)) dropHighlight_ = {};
  if (observer_) observer_->EndRemoveItem();

  if (smartCheck_ && parentSlot != kRootSlot) UpdateAncestors(parentSlot, -gone, -separatorsGone, -checkedGone);
  return true;
}

bool CXHtmlTree::DeleteAllItems() {
  if (observer_) observer_->BeginReset();
  // nextGeneration_ is not reset, so handles issued before the reset never match a new item.
  destroying_ = true;  // no record answers while everything goes
  caret_ = {};
  dropHighlight_ = {};
  nodes_.clear();
  freeSlots_.clear();
  freeSlots_.shrink_to_fit();
  nodes_.emplace_back();
  itemCount_ = 0;
  destroying_ = false;
  if (observer_) observer_->EndReset();
  return true;
}

// ---------------------------------------------------------------- counts

// Walks from `slot` up to the top: each ancestor gains `descendantDelta`
// items, `separatorDelta` separators and `checkedDelta` checked items below
// it. An ancestor whose own checked state flips as a result counts as one
// more (or one less) checked item for the ancestors above it.
void CXHtmlTree::UpdateAncestors(std::uint32_t slot, int descendantDelta, int separatorDelta, int checkedDelta) {
  // Example: a parent whose 2 checkable children are both checked is itself checked. Inserting a
  // third child passes (1, 0, 0), giving full 3 and checked 2, so the parent becomes unchecked and
  // checkedDelta becomes -1 for the parent above it.
  for (; slot != kRootSlot; slot = nodes_[slot].parent) {
    XHTMLTREEDATA& r = nodes_[slot].record;
    // The clamps keep descendants at 0 or more, separators between 0 and descendants, and checked
    // items between 0 and full.
    r.descendantCount = std::max(0, r.descendantCount + descendantDelta);
    r.separatorDescendantCount = std::clamp(r.separatorDescendantCount + separatorDelta, 0, r.descendantCount);
    const int full = r.descendantCount - r.separatorDescendantCount;
    r.checkedDescendantCount = std::clamp(r.checkedDescendantCount + checkedDelta, 0, full);
    const bool wasChecked = r.checked;
    // An item with nothing checkable below it keeps its own check mark.
    if (full > 0 && !r.separator) r.checked = r.checkedDescendantCount == full;
    if (r.checked != wasChecked) checkedDelta += r.checked ? 1 : -1;
    RefreshStateImage(slot);
  }
}

// Sets every enabled, non-separator item below `top` to `on` and recomputes
// the counts of the whole subtree from its leaves up, so that disabled items
// that keep their state are counted as they are.
void CXHtmlTree::CheckSubtree(std::uint32_t top, bool on) {
  struct Frame {
    std::uint32_t slot;
    std::size_t next;
  };
  // A post-order walk with an explicit stack. On a frame's first visit the item's own mark is set,
  // except for the top, whose mark the caller has already set. Children are pushed one at a time,
  // and the counts are summed once all children are done.
  std::vector<Frame> stack{{top, 0}};
  while (!stack.empty()) {
    // The frame reference is used only before push_back, because pushing may move the stack.
    Frame& frame = stack.back();
    Node& node = nodes_[frame.slot];
    if (frame.next == 0 && frame.slot != top) {
      if (node.record.enabled && !node.record.separator) node.record.checked = on;
    }
    if (frame.next < node.children.size()) {
      const std::uint32_t child = node.children[frame.next++];
      stack.push_back({child, 0});
      continue;
    }
    XHTMLTREEDATA& r = node.record;
    int checkedBelow = 0;
    for (std::uint32_t child : node.children) {
      const XHTMLTREEDATA& c = nodes_[child].record;
      checkedBelow += (c.checked ? 1 : 0) + c.checkedDescendantCount;
    }
    // Only the checked counts are recomputed here. descendantCount and separatorDescendantCount
    // are taken as already exact.
    r.checkedDescendantCount = checkedBelow;
    if (HasCheckableDescendants(r) && !r.separator) {
      // A folder ends up checked only when every checkable descendant is checked. A disabled,
      // unchecked child therefore keeps its folder unchecked even right after the folder was
      // checked.
      r.checked = checkedBelow == r.descendantCount - r.separatorDescendantCount;
    }
    // Images are written without notification; the caller notifies.
    node.stateImage = static_cast<std::uint8_t>(ComputeStateImage(node));
    stack.pop_back();
  }
}

// Exact counts for the whole tree, from the leaves up.
void CXHtmlTree::Recount() {
  struct Frame {
    std::uint32_t slot;
    std::size_t next;
  };
  // The same post-order walk as CheckSubtree, starting from the root and rebuilding all three
  // counts. The root keeps no check mark of its own.
  std::vector<Frame> stack{{kRootSlot, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    Node& node = nodes_[frame.slot];
    if (frame.next < node.children.size()) {
      const std::uint32_t child = node.children[frame.next++];
      stack.push_back({child, 0});
      continue;
    }
    XHTMLTREEDATA& r = node.record;
    r.descendantCount = r.separatorDescendantCount = r.checkedDescendantCount = 0;
    for (std::uint32_t child : node.children) {
      const XHTMLTREEDATA& c = nodes_[child].record;
      r.descendantCount += 1 + c.descendantCount;
      r.separatorDescendantCount += (c.separator ? 1 : 0) + c.separatorDescendantCount;
      r.checkedDescendantCount += (c.checked ? 1 : 0) + c.checkedDescendantCount;
    }
    if (frame.slot != kRootSlot && HasCheckableDescendants(r) && !r.separator) {
      r.checked = r.checkedDescendantCount == r.descendantCount - r.separatorDescendantCount;
    }
    stack.pop_back();
  }
}

// ---------------------------------------------------------------- checks

bool CXHtmlTree::GetCheck(TreeItem item) const {
  // With smart checking, a folder reads as checked only when every checkable descendant is
  // checked. Every other item reads its own mark.
  if (!checkBoxes_) return false;
  const XHTMLTREEDATA* r = Record(item);
  if (!r || r->separator) return false;
  if (!smartCheck_ || !HasCheckableDescendants(*r)) return r->checked;
  if (r->checkedDescendantCount == 0) return false;
  return r->checkedDescendantCount == r->descendantCount - r->separatorDescendantCount;
}

bool CXHtmlTree::SetCheck(TreeItem item, bool on) {
  if (!checkBoxes_) return false;
  XHTMLTREEDATA* r = Record(item);
  if (!r || !r->enabled || r->separator) return false;
  const std::uint32_t slot = SlotOf(item);
  const bool old = r->checked;
  // before and after count the checked items in the subtree, the item included, and the ancestors
  // receive the difference. Example: an unchecked folder with 1 of 3 children checked gives before
  // 1; checking it sets all 3 children and the folder, so after is 4 and the delta is +3.
  const int before = (old ? 1 : 0) + r->checkedDescendantCount;
  r->checked = on;
  // A folder is always set through: a tri-state folder's own mark is off, yet
  // unchecking it must clear what is checked below it.
  if (smartCheck_ && (old != on || !nodes_[slot].children.empty())) {
    const bool hasSubtree = !nodes_[slot].children.empty();
    CheckSubtree(slot, on);
    const XHTMLTREEDATA& now = nodes_[slot].record;
    const int after = (now.checked ? 1 : 0) + now.checkedDescendantCount;
    UpdateAncestors(nodes_[slot].parent, 0, 0, after - before);
    if (observer_) {
      // A change to a subtree repaints everything; a leaf repaints only its own row.
      if (hasSubtree) {
        observer_->ItemsChanged();
      } else {
        Changed(slot);
      }
    }
  } else {
    // Without smart checking, or for a leaf whose state did not change, only the item's own image
    // is recomputed.
    nodes_[slot].stateImage = static_cast<std::uint8_t>(ComputeStateImage(nodes_[slot]));
    Changed(slot);
  }
  // The notification goes out after the counts and images are up to date, and it carries the
  // requested state.
  if (notify.checkBoxClicked) notify.checkBoxClicked(item, on);
  return true;
}

// The state a click or Space gives an item: on, unless it is checked already
// or nothing below it can be checked any more (only disabled items are left
// unchecked) - then off, so that such a folder can still be cleared.
bool CXHtmlTree::ToggledCheck(TreeItem item) const {
  // Searches the item and its subtree for an enabled, unchecked, non-separator item with nothing
  // checkable below it. Finding one means a check can still change something.
  if (GetCheck(item)) return false;
  if (!smartCheck_) return true;
  std::vector<std::uint32_t> pending{SlotOf(item)};
  while (!pending.empty()) {
    const Node& node = nodes_[pending.back()];
    pending.pop_back();
    const XHTMLTREEDATA& r = node.record;
    if (!r.separator && r.enabled && !r.checked && !HasCheckableDescendants(r)) return true;
    pending.insert(pending.end(), node.children.begin(), node.children.end());
  }
  return false;
}

std::size_t CXHtmlTree::CountCheckedItems() const {
  // The count goes through GetCheck. With smart checking a folder counts only when it is fully
  // checked, and nothing counts while check boxes are off.
  std::size_t count = 0;
  for (std::uint32_t slot = 1; slot < nodes_.size(); ++slot) {
    if (nodes_[slot].generation != 0 && GetCheck(HandleOf(slot))) ++count;
  }
  return count;
}

// ---------------------------------------------------------------- navigation

TreeItem CXHtmlTree::GetRootItem() const { return GetChildItem({}); }

TreeItem CXHtmlTree::GetParentItem(TreeItem item) const {
  const Node* node = Find(item);
  return node ? HandleOf(node->parent) : TreeItem{};
}

TreeItem CXHtmlTree::GetChildItem(TreeItem item) const { return GetChildAt(item, 0); }

TreeItem CXHtmlTree::GetNextSiblingItem(TreeItem item) const {
  const Node* node = Find(item);
  if (!node) return {};
  const auto& siblings = nodes_[node->parent].children;
  // Siblings are found in the parent's children list at the stored row.
  return node->row + 1 < siblings.size() ? HandleOf(siblings[node->row + 1]) : TreeItem{};
}

TreeItem CXHtmlTree::GetPrevSiblingItem(TreeItem item) const {
  const Node* node = Find(item);
  if (!node || node->row == 0) return {};
  return HandleOf(nodes_[node->parent].children[node->row - 1]);
}

TreeItem CXHtmlTree::GetNextVisibleItem(TreeItem item) const {
  const Node* node = Find(item);
  if (!node) return {};
  // The first child comes next if the item is shown expanded. Otherwise the loop climbs to the
  // nearest level that has a next sibling, and the result is empty after the last visible item.
  if (node->shownExpanded && !node->children.empty()) return HandleOf(node->children.front());
  for (std::uint32_t slot = SlotOf(item); slot != kRootSlot; slot = nodes_[slot].parent) {
    const Node& n = nodes_[slot];
    const auto& siblings = nodes_[n.parent].children;
    if (n.row + 1 < siblings.size()) return HandleOf(siblings[n.row + 1]);
  }
  return {};
}

TreeItem CXHtmlTree::GetPrevVisibleItem(TreeItem item) const {
  const Node* node = Find(item);
  if (!node) return {};
  // At row 0 the result is the parent, which is empty for a top-level item because HandleOf
  // refuses the root. Otherwise it follows last children of the previous sibling while they are
  // shown expanded.
  if (node->row == 0) return HandleOf(node->parent);
  std::uint32_t slot = nodes_[node->parent].children[node->row - 1];
  while (nodes_[slot].shownExpanded && !nodes_[slot].children.empty()) slot = nodes_[slot].children.back();
  return HandleOf(slot);
}

TreeItem CXHtmlTree::GetLastVisibleItem() const {
  std::uint32_t slot = kRootSlot;
  // The root always descends; every other item descends only while it is shown expanded.
  while (!nodes_[slot].children.empty() && (slot == kRootSlot || nodes_[slot].shownExpanded)) {
    slot = nodes_[slot].children.back();
  }
  return HandleOf(slot);
}

bool CXHtmlTree::ItemHasChildren(TreeItem item) const {
  const Node* node = Find(item);
  return node && !node->children.empty();
}

int CXHtmlTree::GetChildCount(TreeItem parent) const {
  const std::uint32_t slot = ParentSlotOf(parent);
  // A stale parent handle gives 0 children.
  return slot == kNoSlot ? 0 : static_cast<int>(nodes_[slot].children.size());
}

TreeItem CXHtmlTree::GetChildAt(TreeItem parent, int row) const {
  const std::uint32_t slot = ParentSlotOf(parent);
  if (slot == kNoSlot || row < 0 || static_cast<std::size_t>(row) >= nodes_[slot].children.size()) return {};
  return HandleOf(nodes_[slot].children[static_cast<std::size_t>(row)]);
}

int CXHtmlTree::GetRowOf(TreeItem item) const {
  const Node* node = Find(item);
  return node ? static_cast<int>(node->row) : -1;
}

// ---------------------------------------------------------------- item fields

std::string CXHtmlTree::GetItemText(TreeItem item) const {
  const Node* node = Find(item);
  return node ? node->text : std::string();
}

bool CXHtmlTree::SetItemText(TreeItem item, std::string_view text) {
  Node* node = Find(item);
  if (!node) return false;
  node->text.assign(text);
  Changed(SlotOf(item));
  return true;
}

bool CXHtmlTree::GetItemImage(TreeItem item, int& image, int& selectedImage) const {
  const Node* node = Find(item);
  if (!node) return false;
  image = node->image;
  selectedImage = node->selectedImage;
  return true;
}

bool CXHtmlTree::SetItemImage(TreeItem item, int image, int selectedImage) {
  Node* node = Find(item);
  if (!node) return false;
  // Unlike InsertNode, this stores the indices even when images are switched off.
  node->image = image;
  node->selectedImage = selectedImage;
  Changed(SlotOf(item));
  return true;
}

TreeItemData CXHtmlTree::GetItemData(TreeItem item) const {
  const Node* node = Find(item);
  return node ? node->data : 0;
}

bool CXHtmlTree::SetItemData(TreeItem item, TreeItemData data) {
  Node* node = Find(item);
  if (!node) return false;
  node->data = data;
  return true;
}

bool CXHtmlTree::IsItemExpanded(TreeItem item) const {
  const Node* node = Find(item);
  return node && node->shownExpanded;
}

bool CXHtmlTree::EnableItem(TreeItem item, bool enable) {
  XHTMLTREEDATA* r = Record(item);
  if (!r) return false;
  // Returns the previous enabled state, not success. An unknown item also gives false. The state
  // image gains or loses 4.
  const bool previous = r->enabled;
  r->enabled = enable;
  RefreshStateImage(SlotOf(item));
  Changed(SlotOf(item));
  return previous;
}

bool CXHtmlTree::IsEnabled(TreeItem item) const {
  const XHTMLTREEDATA* r = Record(item);
  return r && r->enabled;
}

bool CXHtmlTree::IsSeparator(TreeItem item) const {
  const XHTMLTREEDATA* r = Record(item);
  return r && r->separator;
}

Colour CXHtmlTree::SetItemTextColour(TreeItem item, Colour colour) {
  XHTMLTREEDATA* r = Record(item);
  if (!r) return kNoColour;
  const Colour previous = r->textColour;
  r->textColour = colour;
  Changed(SlotOf(item));
  return previous;
}

Colour CXHtmlTree::GetItemTextColour(TreeItem item) const {
  const XHTMLTREEDATA* r = Record(item);
  return r ? r->textColour : kNoColour;
}

Colour CXHtmlTree::SetItemBackgroundColour(TreeItem item, Colour colour) {
  XHTMLTREEDATA* r = Record(item);
  if (!r) return kNoColour;
  const Colour previous = r->backgroundColour;
  r->backgroundColour = colour;
  Changed(SlotOf(item));
  return previous;
}

Colour CXHtmlTree::GetItemBackgroundColour(TreeItem item) const {
  const XHTMLTREEDATA* r = Record(item);
  return r ? r->backgroundColour : kNoColour;
}

namespace {
template <bool XHTMLTREEDATA::*Field>
bool SetFlag(XHTMLTREEDATA* r, bool on) {
  if (!r) return false;
  r->*Field = on;
  return true;
}
}  // namespace

bool CXHtmlTree::SetItemBold(TreeItem item, bool on) {
  const bool done = SetFlag<&XHTMLTREEDATA::bold>(Record(item), on);
  if (done) Changed(SlotOf(item));
  return done;
}

bool CXHtmlTree::SetItemItalic(TreeItem item, bool on) {
  const bool done = SetFlag<&XHTMLTREEDATA::italic>(Record(item), on);
  if (done) Changed(SlotOf(item));
  return done;
}

bool CXHtmlTree::SetItemUnderline(TreeItem item, bool on) {
  const bool done = SetFlag<&XHTMLTREEDATA::underline>(Record(item), on);
  if (done) Changed(SlotOf(item));
  return done;
}

bool CXHtmlTree::SetItemStrikeOut(TreeItem item, bool on) {
  const bool done = SetFlag<&XHTMLTREEDATA::strikeOut>(Record(item), on);
  if (done) Changed(SlotOf(item));
  return done;
}

bool CXHtmlTree::SetItemToolTipText(TreeItem item, std::string_view text) {
  XHTMLTREEDATA* r = Record(item);
  if (!r) return false;
  r->toolTipText.assign(text);
  return true;
}

bool CXHtmlTree::SetItemToolTipWidth(TreeItem item, int width) {
  XHTMLTREEDATA* r = Record(item);
  if (!r) return false;
  // Negative widths are stored as 0.
  r->toolTipWidth = std::max(0, width);
  return true;
}

void CXHtmlTree::SetItemTextRight(TreeItem item, int right) {
  // Unknown items are ignored without any result.
  if (XHTMLTREEDATA* r = Record(item)) r->textRight = right;
}

TreeItemLook CXHtmlTree::GetItemLook(TreeItem item) const {
  // Starts from the tree's own colours. The state image is filled in even while destroying_; the
  // styles need a record. A disabled item's grey text wins over custom colours and over the caret
  // and drop highlight, while a highlighted item's system colours replace custom ones.
  TreeItemLook look;
  look.background = GetBkColour();
  look.text = GetTextColour();
  const Node* node = Find(item);
  if (!node) return look;
  look.stateImage = node->stateImage;
  if (destroying_) return look;
  const XHTMLTREEDATA& r = node->record;
  look.bold = r.bold;
  look.italic = r.italic;
  look.underline = r.underline;
  look.strikeOut = r.strikeOut;
  look.separator = r.separator;
  if (r.separator) {
    look.text = GetSeparatorColour();
    return look;
  }
  if (r.backgroundColour != kNoColour) look.background = r.backgroundColour;
  if (r.textColour != kNoColour) look.text = r.textColour;
  if (!r.enabled) {
    look.text = system_.grayText;
  } else if (item == caret_ || item == dropHighlight_) {
    look.highlighted = true;
    look.background = system_.highlight;
    look.text = system_.highlightText;
  }
  return look;
}

}  // namespace velmara
