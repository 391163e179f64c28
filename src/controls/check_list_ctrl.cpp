// Rows, header box and the rules that keep them in step.
#include "controls/check_list_ctrl.h"

#include <algorithm>

namespace velmara {

// ---------------------------------------------------------------- header

const CCheckHeadCtrl::HeaderItem* CCheckHeadCtrl::GetItem(int index) const {
  // Returns null for any index outside the header items. The callers use this as their bounds
  // check.
  if (index < 0 || index >= GetItemCount()) return nullptr;
  return &items_[static_cast<std::size_t>(index)];
}

bool CCheckHeadCtrl::GetImage(int index, int& image) const {
  const HeaderItem* item = GetItem(index);
  if (!item) return false;
  image = item->image;
  return true;
}

// Image changes reach the view only through the list's observer. Nothing is notified while the
// header is not attached to a list.
bool CCheckHeadCtrl::SetImage(int index, int image) {
  if (!GetItem(index)) return false;
  items_[static_cast<std::size_t>(index)].image = image;
  if (list_ && list_->observer_) list_->observer_->HeaderChanged();
  return true;
}

bool CCheckHeadCtrl::SetImageFlag(int index, bool on) {
  if (!GetItem(index)) return false;
  items_[static_cast<std::size_t>(index)].hasImage = on;
  if (list_ && list_->observer_) list_->observer_->HeaderChanged();
  return true;
}

void CCheckHeadCtrl::OnItemClick(int index) {
  if (list_) list_->OnHeaderClick(index);
}

// ---------------------------------------------------------------- list

bool CCheckListCtrl::InitHeaderCheckBox() {
  // Only the first call has an effect. It attaches the header and puts an unchecked box on item 0,
  // but only if a column already exists at that moment.
  if (inited_) return true;
  header_.list_ = this;
  if (header_.GetItemCount() > 0) {
    header_.SetImageFlag(0, true);
    header_.SetImage(0, kHeaderImageUnchecked);
  }
  inited_ = true;
  return true;
}

int CCheckListCtrl::InsertColumn(int column, std::string_view heading, int width) {
  // Clamping turns any out-of-range position into the nearest end. The return value is the
  // position actually used.
  column = std::clamp(column, 0, header_.GetItemCount());
  if (observer_) observer_->BeginReset();
  CCheckHeadCtrl::HeaderItem item;
  item.text.assign(heading);
  item.width = width;
  header_.items_.insert(header_.items_.begin() + column, std::move(item));
  // A row may hold fewer texts than there are columns. The empty text goes at the column or at the
  // row's end, whichever comes first.
  for (Row& row : rows_) row.texts.insert(row.texts.begin() + std::min<std::size_t>(column, row.texts.size()), std::string());
  if (observer_) observer_->EndReset();
  return column;
}

// Header click: item 0 flips between the two boxes and every row follows.
void CCheckListCtrl::OnHeaderClick(int index) {
  // The click is ignored before InitHeaderCheckBox and for any header item other than 0.
  if (!inited_ || index != 0) return;
  int image = kHeaderImageNone;
  if (!header_.GetImage(0, image)) return;
  // Only an unchecked box becomes checked. A checked box, or no box, becomes unchecked.
  const int newImage = image == kHeaderImageUnchecked ? kHeaderImageChecked : kHeaderImageUnchecked;
  header_.SetImage(0, newImage);
  const int rowImage = newImage == kHeaderImageChecked ? kRowChecked : kRowUnchecked;
  // Each SetStateImage runs OnRowStateChanged, so the header follows the count row by row and ends
  // up matching the rows. Rows that had no box receive one. Rows already in the new state send no
  // notification.
  for (int row = 0; row < GetItemCount(); ++row) SetStateImage(row, rowImage);
}

// Row change: the header box shows checked exactly when no row is unchecked.
// The count of unchecked rows stands in for a scan from the first row, so a
// header click over n rows costs n steps, not n squared.
void CCheckListCtrl::OnRowStateChanged(int row, int oldImage, int newImage) {
  // Example: with three unchecked rows the count is 3. Checking two rows leaves 1, so the header
  // stays unchecked; checking the third reaches 0 and the header becomes checked.
  if (oldImage == kRowUnchecked) --uncheckedRows_;
  if (newImage == kRowUnchecked) ++uncheckedRows_;
  // The observer is told first, then the header is corrected, then the owner's callback runs, so
  // the callback sees the header already updated.
  if (observer_) observer_->RowChanged(row);
  if (inited_) {
    const int wanted = uncheckedRows_ > 0 ? kHeaderImageUnchecked : kHeaderImageChecked;
    int shown = kHeaderImageNone;
    if (header_.GetImage(0, shown) && shown != wanted) header_.SetImage(0, wanted);
  }
  if (notify.rowStateChanged) notify.rowStateChanged(row, oldImage, newImage);
}

int CCheckListCtrl::InsertItem(int row, std::string_view text) {
  row = std::clamp(row, 0, GetItemCount());
  if (observer_) observer_->BeginInsertRow(row);
  Row item;
  // The row gets at least one text, so texts[0] exists even when there are no columns.
  item.texts.resize(static_cast<std::size_t>(std::max(1, GetColumnCount())));
  item.texts[0].assign(text);
  // The row starts with no box so that the SetStateImage below is a real change. That change
  // raises uncheckedRows_ and sends the notifications; starting unchecked would make it a no-op
  // and leave the count one short.
  item.stateImage = kRowNoCheckBox;
  rows_.insert(rows_.begin() + row, std::move(item));
  if (observer_) observer_->EndInsertRow();
  // The list gives every new row its unchecked box, which is a row change.
  SetStateImage(row, kRowUnchecked);
  return row;
}

bool CCheckListCtrl::DeleteItem(int row) {
  if (!ValidRow(row)) return false;
  if (observer_) observer_->BeginRemoveRow(row);
  // The count goes down only when the removed row was unchecked.
  if (rows_[static_cast<std::size_t>(row)].stateImage == kRowUnchecked) --uncheckedRows_;
  rows_.erase(rows_.begin() + row);
  if (observer_) observer_->EndRemoveRow();
  return true;
}

// Emptying the list is no row change: the header box stays as it is.
bool CCheckListCtrl::DeleteAllItems() {
  if (observer_) observer_->BeginReset();
  rows_.clear();
  uncheckedRows_ = 0;
  if (observer_) observer_->EndReset();
  return true;
}

bool CCheckListCtrl::SetItemText(int row, int column, std::string_view text) {
  if (!ValidRow(row) || column < 0) return false;
  auto& texts = rows_[static_cast<std::size_t>(row)].texts;
  if (static_cast<std::size_t>(column) >= texts.size()) {
    // A row's texts may grow up to the column count, or to one text when there are no columns. Any
    // column beyond that makes the call fail.
    if (column >= std::max(1, GetColumnCount())) return false;
    texts.resize(static_cast<std::size_t>(column) + 1);
  }
  texts[static_cast<std::size_t>(column)].assign(text);
  if (observer_) observer_->RowChanged(row);
  return true;
}

std::string CCheckListCtrl::GetItemText(int row, int column) const {
  if (!ValidRow(row) || column < 0) return {};
  const auto& texts = rows_[static_cast<std::size_t>(row)].texts;
  return static_cast<std::size_t>(column) < texts.size() ? texts[static_cast<std::size_t>(column)] : std::string();
}

bool CCheckListCtrl::SetItemData(int row, std::uintptr_t data) {
  if (!ValidRow(row)) return false;
  rows_[static_cast<std::size_t>(row)].data = data;
  return true;
}

std::uintptr_t CCheckListCtrl::GetItemData(int row) const {
  return ValidRow(row) ? rows_[static_cast<std::size_t>(row)].data : 0;
}

int CCheckListCtrl::GetStateImage(int row) const {
  return ValidRow(row) ? rows_[static_cast<std::size_t>(row)].stateImage : kRowNoCheckBox;
}

bool CCheckListCtrl::SetStateImage(int row, int image) {
  // Accepts only 0 (no box) to 2 (checked). Setting a row to its current image returns true
  // without any notification.
  if (!ValidRow(row) || image < kRowNoCheckBox || image > kRowChecked) return false;
  int& current = rows_[static_cast<std::size_t>(row)].stateImage;
  if (current == image) return true;  // no change, no notification
  const int old = current;
  current = image;
  OnRowStateChanged(row, old, image);
  return true;
}

void CCheckListCtrl::OnLButtonDown(int row, unsigned hitFlags) {
  if (notify.clicked) notify.clicked(row, hitFlags);
  // The clicked notification goes out for every click. Only a hit on the state icon of a valid row
  // that has a box toggles that box.
  if (!(hitFlags & kListHitOnStateIcon) || !ValidRow(row)) return;
  const int image = GetStateImage(row);
  if (image == kRowUnchecked || image == kRowChecked) SetStateImage(row, image == kRowChecked ? kRowUnchecked : kRowChecked);
}

void CCheckListCtrl::OnSpace(int row) {
  // An invalid row reads as kRowNoCheckBox, so nothing happens for it.
  const int image = GetStateImage(row);
  if (image == kRowUnchecked || image == kRowChecked) SetStateImage(row, image == kRowChecked ? kRowUnchecked : kRowChecked);
}

}  // namespace velmara
