// Expanding, selecting, mouse, keyboard and tool tips of the check-box tree.
#include <algorithm>

#include "controls/xhtml_tree.h"

namespace velmara {

namespace {

// Cuts UTF-8 text after `limit` characters (code points).
std::string CutToCharacters(std::string text, std::size_t limit) {
  // Counts only lead bytes, because a byte of the form 10xxxxxx continues the previous code point,
  // so the cut never splits a multi-byte sequence. Example: with limit 2 and the bytes a, C3, A9,
  // b ("aéb"), a counts 1, C3 counts 2, A9 is skipped, and b at index 3 finds the count already at
  // 2, so the result is "aé".
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    // The cut falls on the first lead byte past the limit, so text of `limit` characters or fewer
    // comes back unchanged.
    if (characters == limit) {
      text.resize(i);
      break;
    }
    ++characters;
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------- expanding

// The platform's part of expanding: the item's expanded state as shown. A
// change made by the user always asks the page first (which may fill in the
// children then); a change made by a call asks only the first time.
bool CXHtmlTree::ShowExpanded(TreeItem item, bool expand, bool byUser, bool reset) {
  Node* node = Find(item);
  // An item without children cannot show expanded, and asking for the state already shown does
  // nothing unless a reset is asked for.
  if (!node || node->children.empty()) return false;
  if (node->shownExpanded == expand && !reset) return false;
  // The page is asked only when the shown state really changes. A true reply refuses the change.
  if (node->shownExpanded != expand && (byUser || !node->expandedOnce) && notify.itemExpanding) {
    if (notify.itemExpanding(item, expand ? kTreeExpand : kTreeCollapse)) return false;
    // The item is looked up again because the callback may have deleted it or changed its
    // children. An expand that still has no children is dropped.
    node = Find(item);
    if (!node || (expand && node->children.empty())) return false;
  }
  const bool changed = node->shownExpanded != expand;
  node->shownExpanded = expand;
  // Any shown expand sets expandedOnce, so later expands made by calls skip the page.
  if (expand) node->expandedOnce = true;
  if (changed && observer_) observer_->ExpandedChanged(item, expand);
  if (!expand) {
    // A caret hidden inside the collapsed branch moves up to it.
    const TreeItem caret = Live(caret_);
    // If the collapsed item is disabled, SelectItem refuses it and the caret stays where it was.
    if (caret && IsDescendant(SlotOf(caret), SlotOf(item))) SelectItem(item);
  }
  if (reset && Find(item)) {
    // Collapse-and-reset drops the children, so that the next expand asks the page again.
    while (TreeItem child = GetChildItem(item)) DeleteItem(child);
    if (Node* n = Find(item)) n->expandedOnce = false;
  }
  // Returns only whether the shown state changed. A reset on an item that is already collapsed
  // returns false but still drops the children.
  return changed;
}

void CXHtmlTree::SyncRecordExpanded(TreeItem item) {
  // Copies the shown state into the record. itemExpanded goes out only on a real change, and
  // hasBeenExpanded latches once set.
  XHTMLTREEDATA* r = Record(item);
  const Node* node = Find(item);
  if (!r || !node || r->expanded == node->shownExpanded) return;
  r->expanded = node->shownExpanded;
  if (r->expanded) r->hasBeenExpanded = true;
  if (notify.itemExpanded) notify.itemExpanded(item, r->expanded);
}

void CXHtmlTree::ToggleByUser(TreeItem item) {
  // A toggle by the user on a disabled item is ignored. Because the record then copies whatever
  // ShowExpanded ended with, a refusal by the page leaves the record unchanged.
  if (!IsEnabled(item)) return;
  const Node* node = Find(item);
  if (!node) return;
  ShowExpanded(item, !node->shownExpanded, true);
  SyncRecordExpanded(item);
}

bool CXHtmlTree::Expand(TreeItem item, unsigned code) {
  // The record is updated and itemExpanded is sent before the shown state changes. ShowExpanded is
  // called as a non-user change, so the page is asked only the first time.
  XHTMLTREEDATA* r = Record(item);
  if (!r || !ItemHasChildren(item) || !r->enabled) return false;
  // The low two bits of the code pick the action. The reset bit forces a collapse whatever those
  // bits say.
  const bool reset = (code & kTreeCollapseReset) != 0;
  const unsigned action = code & 0x3;
  const bool old = r->expanded;
  if (reset || action == kTreeCollapse) {
    r->expanded = false;
  } else if (action == kTreeExpand) {
    r->expanded = true;
  } else if (action == kTreeToggle) {
    r->expanded = !old;
  } else {
    // Any other action leaves the record untouched and returns false.
    return false;
  }
  const bool expand = r->expanded;
  if (expand) r->hasBeenExpanded = true;
  if (expand != old && notify.itemExpanded) notify.itemExpanded(item, expand);
  ShowExpanded(item, expand, false, reset);
  return true;
}

void CXHtmlTree::ExpandSubtree(TreeItem item) {
  // The walk is depth-first with an explicit stack. Children are pushed in reverse so they are
  // popped in row order. They are counted after Expand, because the page may insert them during
  // itemExpanding.
  std::vector<TreeItem> pending{item};
  while (!pending.empty()) {
    const TreeItem current = pending.back();
    pending.pop_back();
    if (!ItemHasChildren(current)) continue;
    Expand(current, kTreeExpand);  // may fill in the children first
    const int count = GetChildCount(current);
    for (int row = count - 1; row >= 0; --row) {
      const TreeItem child = GetChildAt(current, row);
      if (ItemHasChildren(child)) pending.push_back(child);
    }
  }
}

void CXHtmlTree::CollapseSubtree(TreeItem item) {
  // The walk also descends into children that are already collapsed, so every level below is
  // closed.
  std::vector<TreeItem> pending{item};
  while (!pending.empty()) {
    const TreeItem current = pending.back();
    pending.pop_back();
    if (!ItemHasChildren(current)) continue;
    Expand(current, kTreeCollapse);
    const int count = GetChildCount(current);
    for (int row = count - 1; row >= 0; --row) {
      const TreeItem child = GetChildAt(current, row);
      if (ItemHasChildren(child)) pending.push_back(child);
    }
  }
}

bool CXHtmlTree::EnsureVisible(TreeItem item) {
  if (!Find(item)) return false;
  // Ancestors are gathered from the leaf upward, then expanded from the top down, and each one's
  // record is synced. The item is checked again afterwards because the page's callbacks may have
  // deleted it.
  std::vector<TreeItem> ancestors;
  for (TreeItem a = GetParentItem(item); a; a = GetParentItem(a)) ancestors.push_back(a);
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    ShowExpanded(*it, true, false);
    SyncRecordExpanded(*it);
  }
  if (observer_ && Find(item)) observer_->EnsureVisible(item);
  return true;
}

// ---------------------------------------------------------------- selecting

void CXHtmlTree::SetCaret(TreeItem item) {
  // `old` goes through Live, so a caret that points at a deleted item counts as none. Both the old
  // and the new item are repainted before the view hears of the move.
  const TreeItem old = Live(caret_);
  caret_ = item;
  if (old == item) return;
  if (old) Changed(SlotOf(old));
  if (item) Changed(SlotOf(item));
  if (observer_) observer_->CaretChanged(item);
}

void CXHtmlTree::SetDropHighlight(TreeItem item) {
  // Works like SetCaret, but it only repaints and tells the observer nothing.
  const TreeItem old = Live(dropHighlight_);
  dropHighlight_ = item;
  if (old == item) return;
  if (old) Changed(SlotOf(old));
  if (item) Changed(SlotOf(item));
}

bool CXHtmlTree::SelectItem(TreeItem item) {
  const TreeItem old = Live(caret_);
  // Clearing the selection reports true even when nothing was selected.
  if (!item) {
    if (!old) return true;
    SetCaret({});
    if (notify.selectionChanged) notify.selectionChanged(old, {});
    return true;
  }
  if (!Find(item)) return false;
  if (!IsEnabled(item)) {
    // Storing the live caret again also clears a caret that points at a deleted item.
    SetCaret(old);  // a disabled item is never selected; the old caret stays
    return false;
  }
  // Selecting the same item again sends no selectionChanged.
  if (item == old) return true;
  SetCaret(item);
  if (notify.selectionChanged) notify.selectionChanged(old, item);
  return true;
}

// Left or right button down on an item: the caret moves there and stays
// highlighted.
void CXHtmlTree::ClickSelect(TreeItem item) {
  SelectItem(item);
  // The highlight follows the live caret after SelectItem, so a click on a disabled item
  // highlights the previous caret, not the clicked item.
  SetDropHighlight(Live(caret_));
}

void CXHtmlTree::MoveCaretVertically(bool down) {
  const TreeItem caret = Live(caret_);
  TreeItem next;
  if (!caret) {
    // With no caret, Down starts at the first visible item and Up at the last. Disabled items are
    // skipped in the direction of travel, and if no enabled one remains the caret stays.
    next = down ? GetFirstVisibleItem() : GetLastVisibleItem();
  } else {
    next = down ? GetNextVisibleItem(caret) : GetPrevVisibleItem(caret);
  }
  while (next && !IsEnabled(next)) next = down ? GetNextVisibleItem(next) : GetPrevVisibleItem(next);
  if (next) {
    SelectItem(next);
    if (observer_) observer_->EnsureVisible(next);
  }
}

// ---------------------------------------------------------------- mouse

void CXHtmlTree::OnLButtonDown(TreeItem item, unsigned hitFlags) {
  if (!Find(item)) return;
  // A hit on the button toggles before selecting. The toggle may ask the page, which may delete
  // the item, so the item is checked again. labelClicked goes out only when the hit flags are
  // exactly the label flag.
  if (hitFlags & kTreeHitOnButton) ToggleByUser(item);
  if (!Find(item)) return;
  ClickSelect(item);
  if (hitFlags == kTreeHitOnLabel && notify.labelClicked) notify.labelClicked(hitFlags, item);
}

void CXHtmlTree::OnClick(TreeItem item, unsigned hitFlags) {
  const XHTMLTREEDATA* r = Record(item);
  if (!r || r->separator) return;
  // A check toggles only on the state icon of an enabled, non-separator item, with check boxes on
  // and the tree not read-only.
  if (!(hitFlags & kTreeHitOnStateIcon) || !checkBoxes_ || !r->enabled || readOnly_) return;
  SetCheck(item, ToggledCheck(item));
  if (selectOnCheck_) SelectItem(item);
  if (Node* node = Find(item); node && node->stateImage != 0) {
    // Bit 8 marks the box as hot while the pointer is still over it. A state image of 0 means no
    // box, so such an item gets none.
    node->stateImage = static_cast<std::uint8_t>(ComputeStateImage(*node) | 8);  // hot until recomputed
    Changed(SlotOf(item));
  }
}

void CXHtmlTree::OnLButtonDblClk(TreeItem item, unsigned hitFlags) {
  constexpr unsigned kOnItem = kTreeHitOnIcon | kTreeHitOnLabel | kTreeHitOnButton | kTreeHitOnStateIcon;
  XHTMLTREEDATA* r = Record(item);
  // The record toggles and itemExpanded goes out before doubleClicked. The shown toggle then asks
  // the page again. Example: on a collapsed item the record becomes true; if the page refuses the
  // shown expand, SyncRecordExpanded sends itemExpanded(false).
  if (!r || !(hitFlags & kOnItem) || !r->enabled) return;
  if (ItemHasChildren(item)) {
    r->expanded = !r->expanded;
    if (r->expanded) r->hasBeenExpanded = true;
    if (notify.itemExpanded) notify.itemExpanded(item, r->expanded);
  }
  if (notify.doubleClicked) notify.doubleClicked(item, hitFlags);
  // Then the platform toggles the item (the page may have filled it in).
  if (const Node* node = Find(item); node && !node->children.empty()) {
    ShowExpanded(item, !node->shownExpanded, true);
    SyncRecordExpanded(item);
  }
}

void CXHtmlTree::OnRButtonDown(TreeItem item, unsigned hitFlags) {
  // A right click selects the item the same way a left click does before notifying.
  if (!Find(item)) return;
  ClickSelect(item);
  if (notify.rightClicked) notify.rightClicked(hitFlags, item);
}

// ---------------------------------------------------------------- keyboard

bool CXHtmlTree::OnKeyDown(TreeKey key) {
  // Every named key returns true even when it changes nothing, so it never reaches keyDown. Only
  // Other is passed on, and it returns false.
  const TreeItem caret = Live(caret_);
  switch (key) {
    case TreeKey::Space:
      if (checkBoxes_ && !readOnly_ && caret && !IsSeparator(caret)) SetCheck(caret, ToggledCheck(caret));
      return true;
    case TreeKey::Right:
      // When the caret is collapsed, Right expands it; when it is expanded, Right moves to the
      // first child, which SelectItem refuses if that child is disabled.
      if (!caret || !IsEnabled(caret) || !ItemHasChildren(caret)) return true;
      if (!IsItemExpanded(caret)) {
        Expand(caret, kTreeExpand);
      } else {
        SelectItem(GetChildItem(caret));  // already open: down to the first child
      }
      return true;
    case TreeKey::Left:
      if (!caret) return true;
      // Left collapses an enabled, expanded item. Otherwise it moves the caret to the parent.
      if (IsEnabled(caret) && ItemHasChildren(caret) && IsItemExpanded(caret)) {
        Expand(caret, kTreeCollapse);
      } else if (TreeItem parent = GetParentItem(caret)) {
        SelectItem(parent);  // closed or a leaf: up to the parent
      }
      return true;
    case TreeKey::Down:
    case TreeKey::Up:
      MoveCaretVertically(key == TreeKey::Down);
      return true;
    case TreeKey::Home:
    case TreeKey::End: {
      const TreeItem target = key == TreeKey::Home ? GetFirstVisibleItem() : GetLastVisibleItem();
      if (target && SelectItem(target) && observer_) observer_->EnsureVisible(target);
      return true;
    }
    case TreeKey::NumpadMultiply:
      if (!caret) return true;
      ExpandSubtree(caret);
      EnsureVisible(caret);
      if (observer_) observer_->ScrollFullyLeft();
      return true;
    case TreeKey::NumpadAdd:
      if (caret) Expand(caret, kTreeExpand);
      return true;
    case TreeKey::NumpadSubtract:
      if (caret) Expand(caret, kTreeCollapse);
      return true;
    case TreeKey::Other:
      break;
  }
  if (notify.keyDown) notify.keyDown(key);
  return false;
}

// ---------------------------------------------------------------- tool tips

std::optional<TreeToolTip> CXHtmlTree::GetToolTip(const ToolTipRequest& request) const {
  constexpr unsigned kTipParts = kTreeHitOnIcon | kTreeHitOnLabel | kTreeHitOnStateIcon;
  // A tip is shown only over the icon, the label or the state icon.
  if (!toolTips_ || toolTipsSuspended_ || !(request.hitFlags & kTipParts)) return std::nullopt;
  const XHTMLTREEDATA* r = Record(request.item);
  if (!r || r->separator) return std::nullopt;
  std::string text = r->toolTipText;
  // Without a tip text of its own, the item's text is used only when the label's right edge passes
  // the client width minus 3. Example: with clientWidth 200, textRight 198 shows a tip and 197
  // does not.
  if (text.empty() && r->textRight > request.clientWidth - 3) text = GetItemText(request.item);
  if (text.empty()) return std::nullopt;
  // The page is asked last, and only when there is text to show.
  if (notify.displayToolTip && notify.displayToolTip(request.item)) return std::nullopt;
  TreeToolTip tip;
  tip.text = CutToCharacters(std::move(text), kToolTipMaxCharacters);
  // The item's own width wins. Otherwise a tree of at least 200 gives three quarters of its width
  // (300 gives 225); a narrower tree gives half the page (a page of 500 gives 250).
  if (r->toolTipWidth > 0) {
    tip.width = r->toolTipWidth;
  } else if (request.treeWidth >= 200) {
    tip.width = request.treeWidth * 3 / 4;
  } else {
    tip.width = request.parentWidth / 2;
  }
  return tip;
}

void CXHtmlTree::OnToolTipsLaidOut() {
  // initToolTip goes out only while tool tips are turned on.
  if (toolTips_ && notify.initToolTip) notify.initToolTip();
}

}  // namespace velmara
