// The check list: a report-style list with a check box per row and a check
// box in the header of the first column that checks or unchecks all rows and
// shows whether all rows are checked. Toolkit-free: a view draws it and
// forwards clicks and keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmara {

class CCheckListCtrl;

// Hit-test flags of a list row, with the platform list's values.
enum ListHitFlags : unsigned {
  kListHitNowhere = 0x0001,
  kListHitOnIcon = 0x0002,
  kListHitOnLabel = 0x0004,
  kListHitOnStateIcon = 0x0008,
};

// Header image indices: none, an unchecked box, a checked box.
enum HeaderImage : int { kHeaderImageNone = 0, kHeaderImageUnchecked = 1, kHeaderImageChecked = 2 };
// Row state images.
enum RowStateImage : int { kRowNoCheckBox = 0, kRowUnchecked = 1, kRowChecked = 2 };

class CheckListObserver {
 public:
  virtual ~CheckListObserver() = default;
  virtual void BeginInsertRow(int row) = 0;
  virtual void EndInsertRow() = 0;
  virtual void BeginRemoveRow(int row) = 0;
  virtual void EndRemoveRow() = 0;
  virtual void BeginReset() = 0;
  virtual void EndReset() = 0;
  virtual void RowChanged(int row) = 0;
  virtual void HeaderChanged() = 0;
};

// The header of the list; its item 0 carries the check box.
class CCheckHeadCtrl {
 public:
  struct HeaderItem {
    std::string text;
    int width = 0;
    bool hasImage = false;
    int image = kHeaderImageNone;
  };

  int GetItemCount() const { return static_cast<int>(items_.size()); }
  const HeaderItem* GetItem(int index) const;
  bool GetImage(int index, int& image) const;
  bool SetImage(int index, int image);
  bool SetImageFlag(int index, bool on);

  // A click on a header item (the reflected item-click notification).
  void OnItemClick(int index);

 private:
  friend class CCheckListCtrl;
  CCheckListCtrl* list_ = nullptr;  // set while attached
  std::vector<HeaderItem> items_;
};

class CCheckListCtrl {
 public:
  struct Notifications {
    // The list's click notification; it comes before the click toggles a
    // row's check box, so the row still shows its old state.
    std::function<void(int row, unsigned hitFlags)> clicked;
    // A row's state image changed (the item-changed notification).
    std::function<void(int row, int oldImage, int newImage)> rowStateChanged;
  };
  Notifications notify;

  CCheckListCtrl() = default;
  CCheckListCtrl(const CCheckListCtrl&) = delete;
  CCheckListCtrl& operator=(const CCheckListCtrl&) = delete;

  void SetObserver(CheckListObserver* observer) { observer_ = observer; }

  bool InitHeaderCheckBox();
  bool IsInited() const { return inited_; }
  CCheckHeadCtrl& GetHeaderCtrl() { return header_; }
  const CCheckHeadCtrl& GetHeaderCtrl() const { return header_; }

  // Columns.
  int InsertColumn(int column, std::string_view heading, int width);
  int GetColumnCount() const { return header_.GetItemCount(); }

  // Rows. A new row gets an unchecked box.
  int InsertItem(int row, std::string_view text);
  int AppendItem(std::string_view text) { return InsertItem(GetItemCount(), text); }
  bool DeleteItem(int row);
  bool DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(rows_.size()); }
  bool SetItemText(int row, int column, std::string_view text);
  std::string GetItemText(int row, int column) const;
  bool SetItemData(int row, std::uintptr_t data);
  std::uintptr_t GetItemData(int row) const;

  bool GetCheck(int row) const { return GetStateImage(row) == kRowChecked; }
  bool SetCheck(int row, bool on = true) { return SetStateImage(row, on ? kRowChecked : kRowUnchecked); }
  int GetStateImage(int row) const;
  bool SetStateImage(int row, int image);

  // Input forwarded by the view.
  void OnLButtonDown(int row, unsigned hitFlags);
  void OnSpace(int row);  // the focused row

 private:
  friend class CCheckHeadCtrl;
  struct Row {
    std::vector<std::string> texts;
    std::uintptr_t data = 0;
    int stateImage = kRowUnchecked;
  };
  bool ValidRow(int row) const { return row >= 0 && static_cast<std::size_t>(row) < rows_.size(); }
  void OnRowStateChanged(int row, int oldImage, int newImage);
  void OnHeaderClick(int index);

  bool inited_ = false;
  CCheckHeadCtrl header_;
  std::vector<Row> rows_;
  std::size_t uncheckedRows_ = 0;  // rows whose state image is 1
  CheckListObserver* observer_ = nullptr;
};

}  // namespace velmara
