/*
 * Tests of CCheckListCtrl, a list whose rows carry check boxes (state image 1 unchecked, 2
 * checked) and whose first header item mirrors them once InitHeaderCheckBox has run. Row changes
 * recompute the header box, a click on header item 0 sets every row to the opposite of the box,
 * and clicks on a row's box or the space key toggle that row, with the click notification sent
 * before the toggle. SampleList builds a two-column list in that initialised state so each rule
 * can be read off the header image and the rows' state images.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/check_list_ctrl.h"

namespace velmara {
namespace {

struct SampleList {
  CCheckListCtrl list;
  // Each character adds one row and only '2' checks it, so "121" means unchecked, checked,
  // unchecked.
  explicit SampleList(const std::string& rows) {  // "1" unchecked, "2" checked per row
    list.InsertColumn(0, "File(s) List", 80);
    list.InsertColumn(1, "Size", 80);
    list.InitHeaderCheckBox();
    for (char c : rows) list.SetCheck(list.AppendItem("row"), c == '2');
  }
  int Header() const {
    int image = -1;
    list.GetHeaderCtrl().GetImage(0, image);
    return image;
  }
  // One digit per row, its state image, in row order, so expected states compare as short strings.
  std::string Rows() const {
    std::string out;
    for (int r = 0; r < list.GetItemCount(); ++r) out += std::to_string(list.GetStateImage(r));
    return out;
  }
};

TEST(CheckListCtrl, InitHeaderCheckBoxRunsOnce) {
  CCheckListCtrl list;
  list.InsertColumn(0, "File(s) List", 80);
  EXPECT_FALSE(list.IsInited());
  EXPECT_FALSE(list.GetHeaderCtrl().GetItem(0)->hasImage);
  EXPECT_TRUE(list.InitHeaderCheckBox());
  EXPECT_TRUE(list.IsInited());
  EXPECT_TRUE(list.GetHeaderCtrl().GetItem(0)->hasImage);
  EXPECT_EQ(list.GetHeaderCtrl().GetItem(0)->image, kHeaderImageUnchecked);
  // Setting the image by hand and calling again shows the second call keeps the current image
  // instead of resetting it to unchecked.
  list.GetHeaderCtrl().SetImage(0, kHeaderImageChecked);
  EXPECT_TRUE(list.InitHeaderCheckBox());  // a second call changes nothing
  EXPECT_EQ(list.GetHeaderCtrl().GetItem(0)->image, kHeaderImageChecked);
}

// The header turns to 2 only when a row change leaves every row checked; deleting rows, even the
// only unchecked one, and emptying the list leave the box as it was, and a click on an empty list
// just flips it.
TEST(CheckListCtrl, HeaderBoxRules) {
  const struct {
    const char* what;
    const char* rows;
    std::function<void(SampleList&)> act;
    int header;
    const char* rowsAfter;
  } cases[] = {
      {"a new unchecked row", "", [](SampleList& s) { s.list.AppendItem("r"); }, 1, "1"},
      {"checking the last unchecked row", "221",
       [](SampleList& s) { s.list.SetCheck(2, true); }, 2, "222"},
      {"unchecking any row", "222", [](SampleList& s) { s.list.SetCheck(1, false); }, 1, "212"},
      {"header click while unchecked checks all", "121",
       [](SampleList& s) { s.list.GetHeaderCtrl().OnItemClick(0); }, 2, "222"},
      {"header click while checked unchecks all", "222",
       [](SampleList& s) { s.list.GetHeaderCtrl().OnItemClick(0); }, 1, "111"},
      {"header click on an empty list flips the box only", "",
       [](SampleList& s) { s.list.GetHeaderCtrl().OnItemClick(0); }, 2, ""},
      {"only the first header item counts", "121",
       [](SampleList& s) { s.list.GetHeaderCtrl().OnItemClick(1); }, 1, "121"},
      {"emptying the list keeps the box", "222", [](SampleList& s) { s.list.DeleteAllItems(); }, 2, ""},
      {"deleting the only unchecked row is no row change", "212",
       [](SampleList& s) { s.list.DeleteItem(1); }, 1, "22"},
      {"after emptying, the next row change decides", "222",
       [](SampleList& s) {
         s.list.DeleteAllItems();
         s.list.AppendItem("r");
       },
       1, "1"},
      {"a click on a row's box toggles it", "21",
       [](SampleList& s) { s.list.OnLButtonDown(1, kListHitOnStateIcon); }, 2, "22"},
      {"a click on a row's label does not", "21",
       [](SampleList& s) { s.list.OnLButtonDown(1, kListHitOnLabel); }, 1, "21"},
      {"space toggles the focused row", "22", [](SampleList& s) { s.list.OnSpace(0); }, 1, "12"},
  };
  // A fresh list per case, so no case sees another's state.
  for (const auto& c : cases) {
    SampleList s(c.rows);
    c.act(s);
    EXPECT_EQ(s.Header(), c.header) << c.what;
    EXPECT_EQ(s.Rows(), c.rowsAfter) << c.what;
  }
}

// Without InitHeaderCheckBox the header image stays kHeaderImageNone and a header click leaves the
// checked row alone.
TEST(CheckListCtrl, BeforeInitTheHeaderIsLeftAlone) {
  CCheckListCtrl list;
  list.InsertColumn(0, "File(s) List", 80);
  list.SetCheck(list.AppendItem("a"), true);
  list.GetHeaderCtrl().OnItemClick(0);
  EXPECT_EQ(list.GetHeaderCtrl().GetItem(0)->image, kHeaderImageNone);
  EXPECT_TRUE(list.GetCheck(0));
}

// The page links row clicks to the tree: it must see the state before the
// click, and a header click must not look like row clicks.
TEST(CheckListCtrl, ClickNotificationComesBeforeTheToggle) {
  // Each entry is row:hit:state read inside the callback; 8 and 4 are the values the expected list
  // gives for kListHitOnStateIcon and kListHitOnLabel, and row 0's state 1 shows the callback runs
  // before the toggle.
  SampleList s("12");
  std::vector<std::string> seen;
  s.list.notify.clicked = [&](int row, unsigned hit) {
    seen.push_back(std::to_string(row) + ":" + std::to_string(hit) + ":" + std::to_string(s.list.GetStateImage(row)));
  };
  int stateChanges = 0;
  s.list.notify.rowStateChanged = [&](int, int, int) { ++stateChanges; };
  s.list.OnLButtonDown(0, kListHitOnStateIcon);
  s.list.OnLButtonDown(1, kListHitOnLabel);
  EXPECT_EQ(s.Header(), 2);
  s.list.GetHeaderCtrl().OnItemClick(0);  // changes both rows, sends no click
  EXPECT_EQ(seen, (std::vector<std::string>{"0:8:1", "1:4:2"}));
  // Three state changes: one from the click on row 0's box and one for each row the header click
  // unchecks; the label click toggles nothing.
  EXPECT_EQ(stateChanges, 3);
  EXPECT_EQ(s.Rows(), "11");
  EXPECT_EQ(s.Header(), 1);
}

TEST(CheckListCtrl, RowsKeepTextsAndData) {
  SampleList s("");
  const int row = s.list.AppendItem("file.txt");
  EXPECT_TRUE(s.list.SetItemText(row, 1, "1.00 KB"));
  EXPECT_FALSE(s.list.SetItemText(row, 2, "no such column"));
  EXPECT_TRUE(s.list.SetItemData(row, 77));
  // Inserting at 0 moves the earlier row to index 1 with its texts and data; a row index past the
  // end gives an empty text and false from SetCheck, and column 2 does not exist in this
  // two-column list.
  s.list.InsertItem(0, "first");
  EXPECT_EQ(s.list.GetItemText(1, 0), "file.txt");
  EXPECT_EQ(s.list.GetItemText(1, 1), "1.00 KB");
  EXPECT_EQ(s.list.GetItemData(1), 77u);
  EXPECT_EQ(s.list.GetItemText(5, 0), "");
  EXPECT_FALSE(s.list.SetCheck(5, true));
}

}  // namespace
}  // namespace velmara
