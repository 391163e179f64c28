/*
 * Checks CXHtmlTree, the tree control the browser pages use: its tri-state check boxes, kept up
 * from descendant counts in each item's record, together with separators, disabled items, keys,
 * mouse clicks, expanding and tooltips. SampleTree builds a fixed eleven-item tree, and
 * ExpectConsistent recounts every record from the items themselves to compare. Most tests are
 * tables of cases, each run on a fresh tree. State images encode 1 unchecked, 2 checked and 3
 * mixed, plus 4 when disabled and plus 8 while hot.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "controls/xhtml_tree.h"

namespace velmara {
namespace {

// A prepared tree as the browser pages use it:
//   R ─┬─ A ─┬─ a1
//      │     ├─ a2
//      │     └─ a3
//      ├─ B ─┬─ b1
//      │     └─ C ─┬─ c1
//      │           └─ c2
//      └─ x
struct SampleTree {
  // Smart check boxes are on, so each folder's check state follows from its descendants.
  CXHtmlTree tree;
  // Maps each label to its handle. Labels must be unique, because Add overwrites an entry and
  // operator[] uses at().
  std::map<std::string, TreeItem> item;

  SampleTree() {
    tree.PrepareControl();
    tree.SetSmartCheckBoxes(true);
    Add("R", "");
    Add("A", "R");
    for (const char* n : {"a1", "a2", "a3"}) Add(n, "A");
    Add("B", "R");
    Add("b1", "B");
    Add("C", "B");
    Add("c1", "C");
    Add("c2", "C");
    Add("x", "R");
  }
  // An empty parent name inserts at the top level. Any other parent must already have been added,
  // or at() throws.
  TreeItem Add(const std::string& name, const std::string& parent) {
    const TreeItem it = tree.InsertItem(name, 0, 0, parent.empty() ? TreeItem{} : item.at(parent));
    item[name] = it;
    return it;
  }
  // Throws for a name that was never added. A handle that was deleted is still returned.
  TreeItem operator[](const std::string& name) const { return item.at(name); }
  // Concatenates the state-image numbers of the named items, so {"A","a1"} with A mixed and a1
  // unchecked gives "31".
  std::string Images(const std::vector<std::string>& names) const {
    std::string out;
    for (const auto& n : names) out += std::to_string(tree.GetStateImage(item.at(n)));
    return out;
  }
};

// Every count and derived check state, recomputed from scratch.
void ExpectConsistent(const CXHtmlTree& tree) {
  // For each item, an explicit stack walks its whole subtree and counts descendants, separators
  // and checked descendants. Checked folders count too, so with R fully checked R's count is 10.
  std::function<void(TreeItem)> visit = [&](TreeItem it) {
    int below = 0, separators = 0, checked = 0;
    std::vector<TreeItem> stack;
    for (TreeItem c = tree.GetChildItem(it); c; c = tree.GetNextSiblingItem(c)) stack.push_back(c);
    while (!stack.empty()) {
      const TreeItem d = stack.back();
      stack.pop_back();
      ++below;
      if (tree.IsSeparator(d)) ++separators;
      if (tree.GetCheck(d)) ++checked;
      for (TreeItem c = tree.GetChildItem(d); c; c = tree.GetNextSiblingItem(c)) stack.push_back(c);
    }
    // A null record stops this item's checks through ASSERT_NE, which returns from the lambda.
    const XHTMLTREEDATA* r = tree.GetItemRecord(it);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->descendantCount, below) << tree.GetItemText(it);
    EXPECT_EQ(r->separatorDescendantCount, separators) << tree.GetItemText(it);
    EXPECT_EQ(r->checkedDescendantCount, checked) << tree.GetItemText(it);
    EXPECT_GE(r->checkedDescendantCount, 0);
    // Only an item that is not a separator and has at least one checkable descendant has a derived
    // state. Leaves keep their own mark.
    const int checkable = below - separators;
    if (checkable > 0 && !r->separator) {
      EXPECT_EQ(tree.GetCheck(it), checked == checkable) << tree.GetItemText(it);
      // Example: A with only a3 checked has checked 1 of 3, so the image is 3, or 7 if A is
      // disabled. Masking with 7 drops the hot flag of 8.
      int image = checked == 0 ? 1 : checked == checkable ? 2 : 3;
      if (!r->enabled) image += 4;
      EXPECT_EQ(tree.GetStateImage(it) & 7, image) << tree.GetItemText(it);
    }
    for (TreeItem c = tree.GetChildItem(it); c; c = tree.GetNextSiblingItem(c)) visit(c);
  };
  // Visits every top-level item, not just the first root.
  for (TreeItem top = tree.GetRootItem(); top; top = tree.GetNextSiblingItem(top)) visit(top);
}

// The fixed order used by the image strings and name lists below.
const std::vector<std::string> kAll = {"R", "A", "a1", "a2", "a3", "B", "b1", "C", "c1", "c2", "x"};

TEST(XHtmlTreeCheck, TriStatePropagation) {
  // Each images string gives one digit per kAll name that is still valid. Example: checking B
  // gives R mixed 3, A's branch all 1, B b1 C c1 c2 all 2, and x 1, which is "31111222221".
  const struct {
    const char* what;
    std::function<void(SampleTree&)> act;
    const char* images;  // state images of kAll, in order
  } cases[] = {
      {"nothing checked", [](SampleTree&) {}, "11111111111"},
      {"checking a folder checks everything below it",
       [](SampleTree& t) { t.tree.SetCheck(t["B"], true); }, "31111222221"},
      {"checking the top checks the whole tree", [](SampleTree& t) { t.tree.SetCheck(t["R"], true); },
       "22222222222"},
      {"a folder becomes checked when its last child is",
       [](SampleTree& t) {
         for (const char* n : {"a1", "a2", "a3"}) t.tree.SetCheck(t[n], true);
       },
       "32222111111"},
      {"one file of a deep folder makes every ancestor tri-state",
       [](SampleTree& t) { t.tree.SetCheck(t["c1"], true); }, "31111313211"},
      {"unchecking one file in a fully checked tree",
       [](SampleTree& t) {
         t.tree.SetCheck(t["R"], true);
         t.tree.SetCheck(t["c2"], false);
       },
       "32222323212"},
      {"unchecking a folder in a checked tree",
       [](SampleTree& t) {
         t.tree.SetCheck(t["R"], true);
         t.tree.SetCheck(t["A"], false);
       },
       "31111222222"},
      {"checking every leaf by hand checks every folder",
       [](SampleTree& t) {
         for (const char* n : {"a1", "a2", "a3", "b1", "c1", "c2", "x"}) t.tree.SetCheck(t[n], true);
       },
       "22222222222"},
      {"an unchecked child inserted into a checked folder",
       [](SampleTree& t) {
         t.tree.SetCheck(t["R"], true);
         // c3 is not in kAll, so it has no digit. Its unchecked box is what turns C, B and R
         // mixed.
         t.Add("c3", "C");
       },
       "32222323222"},
      {"deleting the only unchecked file completes the folder",
       [](SampleTree& t) {
         t.tree.SetCheck(t["A"], true);
         t.tree.SetCheck(t["a2"], false);
         // a2 is gone, so the string is ten digits long. A then has only a1 and a3, both checked,
         // and shows 2.
         t.tree.DeleteItem(t["a2"]);
       },
       "3222111111"},
      {"deleting a checked file leaves the others' state",
       [](SampleTree& t) {
         t.tree.SetCheck(t["a1"], true);
         // With a1 removed, no checked item is left anywhere, so every remaining digit is 1.
         t.tree.DeleteItem(t["a1"]);
       },
       "1111111111"},
  };
  for (const auto& c : cases) {
    SampleTree t;
    c.act(t);
    std::string images;
    for (const auto& n : kAll) {
      // Deleted handles are skipped rather than read.
      if (t.tree.IsValid(t[n])) images += std::to_string(t.tree.GetStateImage(t[n]));
    }
    EXPECT_EQ(images, c.images) << c.what;
    // The counts are rechecked on every case, not only the images.
    ExpectConsistent(t.tree);
  }
}

// A folder's GetCheck is true only when all of its checkable descendants are checked.
TEST(XHtmlTreeCheck, FolderAnswersFromItsDescendants) {
  SampleTree t;
  for (const char* n : {"c1", "c2"}) t.tree.SetCheck(t[n], true);
  EXPECT_TRUE(t.tree.GetCheck(t["C"]));
  EXPECT_FALSE(t.tree.GetCheck(t["B"]));
  t.tree.SetCheck(t["b1"], true);
  EXPECT_TRUE(t.tree.GetCheck(t["B"]));
  EXPECT_EQ(t.tree.CountCheckedItems(), 5u);  // b1 c1 c2 C B
  t.tree.SetCheck(t["R"], true);
  // All eleven items, folders included.
  EXPECT_EQ(t.tree.CountCheckedItems(), 11u);
  t.tree.SetCheck(t["R"], false);
  EXPECT_EQ(t.tree.CountCheckedItems(), 0u);
}

// Disabled items refuse SetCheck and are skipped when a folder is checked or cleared, but their
// existing mark still counts toward the parent.
TEST(XHtmlTreeCheck, DisabledItemsKeepTheirStateAndAreCountedAsTheyAre) {
  SampleTree t;
  t.tree.SetCheck(t["a3"], true);
  EXPECT_TRUE(t.tree.EnableItem(t["a1"], false));  // returns the previous state
  EXPECT_TRUE(t.tree.EnableItem(t["a3"], false));
  // a1 is unchecked and disabled, 1 + 4. a3 is checked and disabled, 2 + 4.
  EXPECT_EQ(t.tree.GetStateImage(t["a1"]), 5);
  EXPECT_EQ(t.tree.GetStateImage(t["a3"]), 6);

  EXPECT_FALSE(t.tree.SetCheck(t["a1"], true));  // refused
  // Checking A reaches only the enabled a2.
  t.tree.SetCheck(t["A"], true);
  EXPECT_FALSE(t.tree.GetCheck(t["a1"]));
  EXPECT_TRUE(t.tree.GetCheck(t["a2"]));
  // a1 stays unchecked, so A is not fully checked.
  EXPECT_EQ(t.Images({"A", "a1", "a2", "a3"}), "3526");
  t.tree.SetCheck(t["A"], false);
  EXPECT_EQ(t.Images({"A", "a1", "a2", "a3"}), "3516");  // a3 keeps its mark
  ExpectConsistent(t.tree);

  // Clicks on the tri-state folder: a2 can still be checked, so the first
  // click checks; then only disabled items are left, so the next one clears.
  t.tree.OnClick(t["A"], kTreeHitOnStateIcon);
  // The first click can only add a2. The disabled a1 and a3 keep their marks.
  EXPECT_EQ(t.Images({"a1", "a2", "a3"}), "526");
  EXPECT_EQ(t.tree.GetStateImage(t["A"]), 11);  // tri-state, hot
  t.tree.OnClick(t["A"], kTreeHitOnStateIcon);
  EXPECT_EQ(t.Images({"a1", "a2", "a3"}), "516");

  // Neither a box click nor Space changes a disabled item.
  t.tree.OnClick(t["a1"], kTreeHitOnStateIcon);
  t.tree.SelectItem(t["a1"]);
  t.tree.OnKeyDown(TreeKey::Space);
  EXPECT_FALSE(t.tree.GetCheck(t["a1"]));
  // A disabled folder refuses to expand, and Expand reports that with false.
  t.tree.EnableItem(t["A"], false);
  EXPECT_FALSE(t.tree.Expand(t["A"], kTreeExpand));
  EXPECT_FALSE(t.tree.IsItemExpanded(t["A"]));
}

// A separator has no box and is left out of the checkable counts, although every ancestor's record
// still counts it.
TEST(XHtmlTreeCheck, SeparatorsHaveNoBoxAndDoNotCount) {
  SampleTree t;
  // Inserted under A, so both A and R count it.
  const TreeItem line = t.tree.InsertSeparator(t["A"]);
  ASSERT_TRUE(line);
  EXPECT_EQ(t.tree.GetStateImage(line), 0);
  EXPECT_EQ(t.tree.GetItemRecord(t["A"])->separatorDescendantCount, 1);
  EXPECT_EQ(t.tree.GetItemRecord(t["R"])->separatorDescendantCount, 1);
  EXPECT_FALSE(t.tree.SetCheck(line, true));

  // Checking A reaches a1 to a3 and skips the separator.
  t.tree.SetCheck(t["A"], true);
  EXPECT_TRUE(t.tree.GetCheck(t["A"]));  // three of three checkable items
  EXPECT_EQ(t.tree.GetStateImage(t["A"]), 2);
  EXPECT_FALSE(t.tree.GetCheck(line));

  // Neither a click nor Space does anything on a separator.
  t.tree.OnClick(line, kTreeHitOnStateIcon);
  // The left-button press on the separator's label is included to show it changes nothing either.
  t.tree.OnLButtonDown(line, kTreeHitOnLabel);
  t.tree.OnKeyDown(TreeKey::Space);
  EXPECT_FALSE(t.tree.GetCheck(line));
  EXPECT_TRUE(t.tree.GetItemLook(line).separator);
  ExpectConsistent(t.tree);

  // Deleting the separator takes it out of every ancestor's separator count.
  t.tree.DeleteItem(line);
  EXPECT_EQ(t.tree.GetItemRecord(t["R"])->separatorDescendantCount, 0);
  ExpectConsistent(t.tree);
}

// Random inserts, deletes, checks, separators and disabling never leave a
// count below zero or out of step with the items.
TEST(XHtmlTreeCheck, CountsStayExactUnderRandomEdits) {
  // Every 100 steps the whole tree is recounted, so a drift in any record is caught near where it
  // began.
  CXHtmlTree tree;
  tree.PrepareControl();
  tree.SetSmartCheckBoxes(true);
  // A fixed seed repeats the same edit sequence on every run.
  std::mt19937 random(7);
  std::vector<TreeItem> items;
  auto pick = [&]() { return items[random() % items.size()]; };
  for (int step = 0; step < 3000; ++step) {
    // Out of ten values, 0 to 3 insert, 4 to 6 check or uncheck, 7 enables or disables and 8 or 9
    // delete. An empty list always inserts.
    const int op = items.empty() ? 0 : static_cast<int>(random() % 10);
    if (op <= 3) {
      // About one insert in five goes to the top level. The rest go under a random existing item.
      const TreeItem parent = items.empty() || random() % 5 == 0 ? TreeItem{} : pick();
      // About one insert in twelve is a separator.
      const TreeItem it = random() % 12 == 0 ? tree.InsertSeparator(parent) : tree.InsertItem("n", 0, 0, parent);
      // An insert may return an empty item, and only non-empty ones are kept for later picks.
      if (it) items.push_back(it);
    } else if (op <= 6) {
      tree.SetCheck(pick(), random() % 2 == 0);
    } else if (op == 7) {
      tree.EnableItem(pick(), random() % 3 != 0);
    } else {
      tree.DeleteItem(pick());
      // Deleting an item also removes its subtree, so every handle that stopped being valid is
      // dropped, not just the one picked.
      std::erase_if(items, [&](TreeItem it) { return !tree.IsValid(it); });
    }
    if (step % 100 == 0) ExpectConsistent(tree);
  }
  ExpectConsistent(tree);
  // Deleting from the back until nothing is left must bring the item count to zero.
  while (!items.empty()) {
    tree.DeleteItem(items.back());
    std::erase_if(items, [&](TreeItem it) { return !tree.IsValid(it); });
  }
  EXPECT_EQ(tree.GetCount(), 0u);
}

// Counts are not kept while smart checking is off. Switching it on must rebuild them from the
// items that already exist.
TEST(XHtmlTreeCheck, TurningSmartCheckOnLaterCountsExistingItems) {
  CXHtmlTree tree;
  tree.PrepareControl();
  const TreeItem folder = tree.InsertItem("f");
  const TreeItem a = tree.InsertItem("a", 0, 0, folder);
  tree.InsertItem("b", 0, 0, folder);
  tree.SetCheck(a, true);
  EXPECT_FALSE(tree.GetCheck(folder));
  EXPECT_EQ(tree.GetItemRecord(folder)->descendantCount, 0);  // not kept without smart checking
  tree.SetSmartCheckBoxes(true);
  // One of f's two children is checked, so f is mixed, 3.
  EXPECT_EQ(tree.GetStateImage(folder), 3);
  ExpectConsistent(tree);
}

TEST(XHtmlTreeCheck, WithoutCheckBoxesNothingIsChecked) {
  // PrepareControl is never called on this tree, and here SetCheck is refused and no box image is
  // set.
  CXHtmlTree tree;
  const TreeItem a = tree.InsertItem("a");
  EXPECT_FALSE(tree.SetCheck(a, true));
  EXPECT_FALSE(tree.GetCheck(a));
  EXPECT_EQ(tree.GetStateImage(a), 0);
}

// The notice fires for every SetCheck that is accepted, even when the state does not change. A
// refused call sends nothing.
TEST(XHtmlTreeCheck, CheckBoxClickedIsSentForEveryAcceptedSetCheck) {
  SampleTree t;
  std::vector<std::pair<TreeItem, bool>> sent;
  t.tree.notify.checkBoxClicked = [&](TreeItem it, bool on) { sent.emplace_back(it, on); };
  t.tree.SetCheck(t["A"], true);
  t.tree.SetCheck(t["A"], true);  // unchanged, still sent
  t.tree.EnableItem(t["x"], false);
  t.tree.SetCheck(t["x"], true);  // refused, not sent
  ASSERT_EQ(sent.size(), 2u);
  // Only the first notice's contents are compared. Both accepted calls sent one.
  EXPECT_EQ(sent[0], std::make_pair(t["A"], true));
}

// The browser's way of opening a folder: its placeholder child goes, the real
// children come, and each takes the folder's check state.
TEST(XHtmlTreeCheck, CheckedFolderKeepsItsStateThroughPlaceholderReplacement) {
  // Runs once with the root checked and once unchecked.
  for (bool checked : {true, false}) {
    CXHtmlTree tree;
    tree.PrepareControl();
    tree.SetSmartCheckBoxes(true);
    const TreeItem root = tree.InsertItem("ROOT");
    const TreeItem folder = tree.InsertItem("folder", 0, 0, root);
    // The placeholder keeps the folder expandable before its real children exist.
    tree.InsertItem("..DUMY..", 1, 1, folder);
    const TreeItem sibling = tree.InsertItem("file", 0, 0, root);
    tree.SetCheck(root, checked);
    // On an expand request, the handler swaps the placeholder for three real children and returns
    // false, which lets the expansion go ahead.
    tree.notify.itemExpanding = [&](TreeItem it, unsigned code) {
      if (code != kTreeExpand) return false;
      const TreeItem first = tree.GetChildItem(it);
      if (tree.GetItemText(first) != "..DUMY..") return false;
      tree.DeleteItem(first);
      // The folder's state is read after its placeholder is gone, and each new child is given that
      // state.
      const bool state = tree.GetCheck(it);
      for (const char* name : {"one", "two", "three"}) tree.SetCheck(tree.InsertItem(name, 0, 0, it), state);
      return false;
    };
    EXPECT_TRUE(tree.Expand(folder, kTreeExpand));
    EXPECT_EQ(tree.GetChildCount(folder), 3);
    for (TreeItem c = tree.GetChildItem(folder); c; c = tree.GetNextSiblingItem(c)) {
      EXPECT_EQ(tree.GetCheck(c), checked) << tree.GetItemText(c);
    }
    // The root and its other child keep their state through the swap.
    EXPECT_EQ(tree.GetCheck(root), checked);
    EXPECT_EQ(tree.GetCheck(sibling), checked);
    ExpectConsistent(tree);
  }
}

// A deleted handle must never resolve again, even when a new item may reuse its storage. Inserting
// under a deleted parent fails.
TEST(XHtmlTreeItems, HandlesStayStableAndDeletedOnesNeverResolve) {
  CXHtmlTree tree;
  const TreeItem a = tree.InsertItem("a");
  const TreeItem b = tree.InsertItem("b", 0, 0, a);
  const TreeItem c = tree.InsertItem("c", 0, 0, a);
  tree.SetItemData(c, 42);
  EXPECT_TRUE(tree.DeleteItem(b));
  EXPECT_FALSE(tree.IsValid(b));
  const TreeItem d = tree.InsertItem("d", 0, 0, a);  // may reuse b's storage
  EXPECT_NE(d, b);
  EXPECT_FALSE(tree.IsValid(b));
  EXPECT_EQ(tree.GetItemText(b), "");
  EXPECT_FALSE(tree.DeleteItem(b));
  EXPECT_EQ(tree.GetItemData(c), 42u);
  // Rows are positions among siblings. With b deleted, c is row 0.
  EXPECT_EQ(tree.GetRowOf(c), 0);
  EXPECT_EQ(tree.GetRowOf(d), 1);
  EXPECT_EQ(tree.GetNextSiblingItem(c), d);
  EXPECT_EQ(tree.GetPrevSiblingItem(d), c);
  EXPECT_EQ(tree.GetParentItem(d), a);
  EXPECT_FALSE(tree.GetParentItem(a));
  // a, c and d remain.
  EXPECT_EQ(tree.GetCount(), 3u);
  EXPECT_FALSE(tree.InsertItem("orphan", 0, 0, b));  // under a deleted parent

  // DeleteAllItems invalidates every handle, and a later insert gets a handle different from any
  // old one.
  tree.DeleteAllItems();
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_FALSE(tree.IsValid(a));
  EXPECT_FALSE(tree.IsValid(c));
  EXPECT_FALSE(tree.GetRootItem());
  const TreeItem fresh = tree.InsertItem("fresh");
  EXPECT_NE(fresh, a);
  EXPECT_FALSE(tree.IsValid(a));
}

TEST(XHtmlTreeItems, ImagesAreLeftOutWhenShowImagesIsOff) {
  CXHtmlTree tree;
  // Images are switched off before inserting, so both of the item's images read back as kNoImage
  // whatever was passed in.
  tree.SetShowImages(false);
  const TreeItem a = tree.InsertItem("a", 3, 4);
  int image = 0, selected = 0;
  ASSERT_TRUE(tree.GetItemImage(a, image, selected));
  EXPECT_EQ(image, CXHtmlTree::kNoImage);
  EXPECT_EQ(selected, CXHtmlTree::kNoImage);
}

TEST(XHtmlTreeLook, ColoursAndFontStyles) {
  SampleTree t;
  // SetItemTextColour returns the previous colour: kNoColour the first time, then the 255 just
  // set.
  EXPECT_EQ(t.tree.SetItemTextColour(t["a1"], 255), kNoColour);
  EXPECT_EQ(t.tree.SetItemTextColour(t["a1"], 255), 255);
  // The value 255 lands in the red channel, with green at 0.
  EXPECT_EQ(RedOf(t.tree.GetItemLook(t["a1"]).text), 255);
  EXPECT_EQ(GreenOf(t.tree.GetItemLook(t["a1"]).text), 0);

  // Items with no colour of their own take the window colour from these system colours.
  TreeSystemColours system;
  system.window = Rgb(1, 2, 3);
  system.grayText = Rgb(9, 9, 9);
  t.tree.SetSystemColours(system);
  // a2 has no colour of its own, so it shows the system window colour.
  EXPECT_EQ(t.tree.GetItemLook(t["a2"]).background, Rgb(1, 2, 3));
  t.tree.SetBkColour(Rgb(7, 7, 7));
  t.tree.SetSystemColours(system);  // a reload keeps the custom colour
  EXPECT_EQ(t.tree.GetItemLook(t["a2"]).background, Rgb(7, 7, 7));
  t.tree.SetItemBackgroundColour(t["a2"], Rgb(0, 255, 0));
  EXPECT_EQ(t.tree.GetItemLook(t["a2"]).background, Rgb(0, 255, 0));

  // Only the styles that were set are on.
  t.tree.SetItemBold(t["a3"], true);
  t.tree.SetItemItalic(t["a3"], true);
  const TreeItemLook look = t.tree.GetItemLook(t["a3"]);
  EXPECT_TRUE(look.bold && look.italic && !look.underline && !look.strikeOut);

  t.tree.EnableItem(t["b1"], false);
  // A disabled item's text uses the system grayText.
  EXPECT_EQ(t.tree.GetItemLook(t["b1"]).text, Rgb(9, 9, 9));
  t.tree.SelectItem(t["x"]);
  EXPECT_TRUE(t.tree.GetItemLook(t["x"]).highlighted);
  // The selected item is highlighted with system.highlight, which this test leaves at its default.
  EXPECT_EQ(t.tree.GetItemLook(t["x"]).background, system.highlight);
}

// DescribeStateImage is pinned for sample indices. Entries 0, 4 and 12 have no box, and mark,
// disabled and hot are compared only when there is a box.
TEST(XHtmlTreeLook, StateImageEntries) {
  const struct {
    int index;
    bool box;
    StateImageLook::Mark mark;
    bool disabled, hot;
  } cases[] = {
      {0, false, StateImageLook::Mark::Unchecked, false, false},
      {1, true, StateImageLook::Mark::Unchecked, false, false},
      {2, true, StateImageLook::Mark::Checked, false, false},
      {3, true, StateImageLook::Mark::Mixed, false, false},
      {4, false, StateImageLook::Mark::Unchecked, false, false},
      {7, true, StateImageLook::Mark::Mixed, true, false},
      {10, true, StateImageLook::Mark::Checked, false, true},
      {12, false, StateImageLook::Mark::Unchecked, false, false},
      {13, true, StateImageLook::Mark::Unchecked, true, false},
  };
  for (const auto& c : cases) {
    // The other fields are not compared for entries without a box.
    const StateImageLook look = DescribeStateImage(c.index);
    EXPECT_EQ(look.hasBox, c.box) << c.index;
    if (c.box) {
      EXPECT_EQ(look.mark, c.mark) << c.index;
      EXPECT_EQ(look.disabled, c.disabled) << c.index;
      EXPECT_EQ(look.hot, c.hot) << c.index;
    }
  }
}

// ---------------------------------------------------------------- keyboard

TEST(XHtmlTreeKeys, SpaceAndArrows) {
  // After the keys, the caret's label must match, and the checked and expanded items are listed by
  // name in kAll order, space-separated.
  const struct {
    const char* what;
    std::function<void(SampleTree&)> setUp;
    std::vector<TreeKey> keys;
    const char* caret;
    const char* checked;   // items whose GetCheck is true afterwards, by name
    const char* expanded;  // items shown expanded afterwards
  } cases[] = {
      {"space checks the caret", [](SampleTree& t) { t.tree.SelectItem(t["a1"]); }, {TreeKey::Space}, "a1", "a1", ""},
      {"space twice unchecks again", [](SampleTree& t) { t.tree.SelectItem(t["a1"]); },
       {TreeKey::Space, TreeKey::Space}, "a1", "", ""},
      {"space on a folder checks its subtree", [](SampleTree& t) { t.tree.SelectItem(t["C"]); }, {TreeKey::Space},
       "C", "C c1 c2", ""},
      {"read-only: space changes nothing",
       [](SampleTree& t) {
         t.tree.SetReadOnly(true);
         t.tree.SelectItem(t["a1"]);
       },
       {TreeKey::Space}, "a1", "", ""},
      {"right expands a closed folder", [](SampleTree& t) { t.tree.SelectItem(t["R"]); }, {TreeKey::Right}, "R", "",
       "R"},
      {"right on an open folder moves to its first child", [](SampleTree& t) { t.tree.SelectItem(t["R"]); },
       {TreeKey::Right, TreeKey::Right}, "A", "", "R"},
      {"left collapses an open folder", [](SampleTree& t) { t.tree.SelectItem(t["R"]); },
       {TreeKey::Right, TreeKey::Left}, "R", "", ""},
      {"left on a leaf moves to its parent",
       [](SampleTree& t) {
         t.tree.Expand(t["R"], kTreeExpand);
         t.tree.SelectItem(t["x"]);
       },
       {TreeKey::Left}, "R", "", "R"},
      {"right on a disabled folder does nothing",
       [](SampleTree& t) {
         t.tree.Expand(t["R"], kTreeExpand);
         t.tree.SelectItem(t["B"]);
         t.tree.EnableItem(t["B"], false);
       },
       {TreeKey::Right}, "B", "", "R"},
      {"down walks the visible items",
       [](SampleTree& t) {
         // With R and A open, the visible order is R A a1 a2 a3 B x. Five Downs from R pass A, a1,
         // a2 and a3 and stop on B.
         t.tree.Expand(t["R"], kTreeExpand);
         t.tree.Expand(t["A"], kTreeExpand);
         t.tree.SelectItem(t["R"]);
       },
       {TreeKey::Down, TreeKey::Down, TreeKey::Down, TreeKey::Down, TreeKey::Down}, "B", "", "R A"},
      {"down skips disabled items",
       [](SampleTree& t) {
         t.tree.Expand(t["R"], kTreeExpand);
         t.tree.EnableItem(t["A"], false);
         t.tree.EnableItem(t["B"], false);
         t.tree.SelectItem(t["R"]);
       },
       {TreeKey::Down}, "x", "", "R"},
      {"up skips disabled items and climbs out of open folders",
       [](SampleTree& t) {
         // From x, the first Up skips the disabled c2 and lands on c1. The second skips the
         // disabled C and lands on b1.
         t.tree.ExpandSubtree(t["R"]);
         t.tree.EnableItem(t["C"], false);
         t.tree.EnableItem(t["c2"], false);
         t.tree.SelectItem(t["x"]);
       },
       {TreeKey::Up, TreeKey::Up}, "b1", "", "R A B C"},
      {"down at the end stays", [](SampleTree& t) { t.tree.SelectItem(t["R"]); }, {TreeKey::Down}, "R", "", ""},
      {"keypad star opens the whole subtree", [](SampleTree& t) { t.tree.SelectItem(t["R"]); },
       {TreeKey::NumpadMultiply}, "R", "", "R A B C"},
      {"keypad plus and minus", [](SampleTree& t) { t.tree.SelectItem(t["R"]); },
       {TreeKey::NumpadAdd, TreeKey::Down, TreeKey::NumpadAdd, TreeKey::Up, TreeKey::NumpadSubtract}, "R", "", "A"},
  };
  for (const auto& c : cases) {
    SampleTree t;
    c.setUp(t);
    // Every key in every case must be reported as handled. In the keypad case, Add opens R, Down
    // moves to A, Add opens A, Up returns to R and Subtract closes R, while A stays expanded
    // underneath.
    for (TreeKey key : c.keys) EXPECT_TRUE(t.tree.OnKeyDown(key)) << c.what;
    EXPECT_EQ(t.tree.GetItemText(t.tree.GetSelectedItem()), c.caret) << c.what;
    std::string checked, expanded;
    // A folder name appears in checked only when its whole subtree is checked.
    for (const auto& n : kAll) {
      if (t.tree.GetCheck(t[n])) checked += (checked.empty() ? "" : " ") + n;
      if (t.tree.IsItemExpanded(t[n])) expanded += (expanded.empty() ? "" : " ") + n;
    }
    EXPECT_EQ(checked, c.checked) << c.what;
    EXPECT_EQ(expanded, c.expanded) << c.what;
    ExpectConsistent(t.tree);
  }
}

TEST(XHtmlTreeKeys, OtherKeysGoToThePage) {
  SampleTree t;
  int keyDowns = 0;
  t.tree.notify.keyDown = [&](TreeKey) { ++keyDowns; };
  // Other is not handled. Across the two keys, the keyDown notice fires once.
  EXPECT_FALSE(t.tree.OnKeyDown(TreeKey::Other));
  EXPECT_TRUE(t.tree.OnKeyDown(TreeKey::Space));
  EXPECT_EQ(keyDowns, 1);
}

// ---------------------------------------------------------------- mouse

TEST(XHtmlTreeMouse, CheckBoxClickTogglesSelectsAndShowsHot) {
  SampleTree t;
  t.tree.Expand(t["R"], kTreeExpand);
  t.tree.OnLButtonDown(t["A"], kTreeHitOnStateIcon);
  // The click on A's box checks A's whole subtree, selects A and marks it hot, and R becomes
  // mixed.
  t.tree.OnClick(t["A"], kTreeHitOnStateIcon);
  EXPECT_TRUE(t.tree.GetCheck(t["A"]));
  EXPECT_TRUE(t.tree.GetCheck(t["a2"]));
  EXPECT_EQ(t.tree.GetSelectedItem(), t["A"]);
  // Checked, 2, plus hot, 8.
  EXPECT_EQ(t.tree.GetStateImage(t["A"]), 10);  // checked, hot
  EXPECT_EQ(t.tree.GetStateImage(t["R"]), 3);

  t.tree.OnClick(t["A"], kTreeHitOnStateIcon);  // a fully checked folder unchecks
  EXPECT_FALSE(t.tree.GetCheck(t["a2"]));
  // Unchecked, 1, plus hot, 8.
  EXPECT_EQ(t.tree.GetStateImage(t["A"]), 9);
  t.tree.SetCheck(t["a1"], true);  // recomputed: hot ends
  EXPECT_EQ(t.tree.GetStateImage(t["A"]), 3);

  t.tree.OnClick(t["x"], kTreeHitOnLabel);  // not on the box
  EXPECT_FALSE(t.tree.GetCheck(t["x"]));
  // With select-on-check off, a box click still checks x but the caret stays on A.
  t.tree.SetSelectOnCheck(false);
  t.tree.OnClick(t["x"], kTreeHitOnStateIcon);
  EXPECT_TRUE(t.tree.GetCheck(t["x"]));
  EXPECT_EQ(t.tree.GetSelectedItem(), t["A"]);
  // Read-only blocks the box click, so x keeps its mark.
  t.tree.SetReadOnly(true);
  t.tree.OnClick(t["x"], kTreeHitOnStateIcon);
  EXPECT_TRUE(t.tree.GetCheck(t["x"]));
}

// A left press selects the item on any hit, but only a label hit is reported as a label click. A
// right press selects too and is reported separately.
TEST(XHtmlTreeMouse, LabelClickIsReportedWithItsHitCode) {
  SampleTree t;
  std::vector<std::pair<unsigned, TreeItem>> labelClicks, rightClicks;
  std::vector<TreeItem> selections;
  t.tree.notify.labelClicked = [&](unsigned hit, TreeItem it) { labelClicks.emplace_back(hit, it); };
  t.tree.notify.rightClicked = [&](unsigned hit, TreeItem it) { rightClicks.emplace_back(hit, it); };
  t.tree.notify.selectionChanged = [&](TreeItem, TreeItem now) { selections.push_back(now); };

  t.tree.OnLButtonDown(t["A"], kTreeHitOnLabel);
  t.tree.OnLButtonDown(t["B"], kTreeHitOnIcon);
  t.tree.OnLButtonDown(t["B"], kTreeHitOnStateIcon);
  t.tree.OnRButtonDown(t["x"], kTreeHitOnLabel);
  ASSERT_EQ(labelClicks.size(), 1u);
  EXPECT_EQ(labelClicks[0], std::make_pair(unsigned{kTreeHitOnLabel}, t["A"]));
  EXPECT_EQ(kTreeLabelClickMessage, 0x475u);
  ASSERT_EQ(rightClicks.size(), 1u);
  EXPECT_EQ(rightClicks[0].second, t["x"]);
  // Each press moved the selection once.
  EXPECT_EQ(selections, (std::vector<TreeItem>{t["A"], t["B"], t["x"]}));
  EXPECT_EQ(t.tree.GetSelectedItem(), t["x"]);
  // The drop highlight follows the right-clicked item.
  EXPECT_EQ(t.tree.GetDropHilightItem(), t["x"]);

  // A disabled item is never selected; the old caret stays.
  t.tree.EnableItem(t["b1"], false);
  // The press on a disabled item and SelectItem both leave the caret on x, and SelectItem returns
  // false.
  t.tree.OnLButtonDown(t["b1"], kTreeHitOnLabel);
  EXPECT_EQ(t.tree.GetSelectedItem(), t["x"]);
  EXPECT_FALSE(t.tree.SelectItem(t["b1"]));
  EXPECT_EQ(t.tree.GetSelectedItem(), t["x"]);
}

// The expand button and a double-click on the label or icon toggle a folder. Disabled items and
// hits beside the item do nothing.
TEST(XHtmlTreeMouse, ButtonAndDoubleClickExpand) {
  SampleTree t;
  std::vector<std::pair<TreeItem, bool>> expandedNotes;
  int doubleClicks = 0;
  t.tree.notify.itemExpanded = [&](TreeItem it, bool on) { expandedNotes.emplace_back(it, on); };
  t.tree.notify.doubleClicked = [&](TreeItem, unsigned) { ++doubleClicks; };

  t.tree.OnLButtonDown(t["R"], kTreeHitOnButton);
  EXPECT_TRUE(t.tree.IsItemExpanded(t["R"]));
  EXPECT_TRUE(t.tree.GetItemRecord(t["R"])->expanded);

  // The double-click on A's label opens it, and hasBeenExpanded then stays true after A is closed
  // again.
  t.tree.OnLButtonDblClk(t["A"], kTreeHitOnLabel);
  EXPECT_TRUE(t.tree.IsItemExpanded(t["A"]));
  const XHTMLTREEDATA* a = t.tree.GetItemRecord(t["A"]);
  EXPECT_TRUE(a->expanded && a->hasBeenExpanded);
  t.tree.OnLButtonDblClk(t["A"], kTreeHitOnIcon);
  EXPECT_FALSE(t.tree.IsItemExpanded(t["A"]));
  EXPECT_FALSE(a->expanded);
  EXPECT_TRUE(a->hasBeenExpanded);
  // Three notices: R opened by the button, A opened, and A closed.
  EXPECT_EQ(expandedNotes.size(), 3u);
  EXPECT_EQ(expandedNotes[1], std::make_pair(t["A"], true));
  EXPECT_EQ(doubleClicks, 2);

  // Neither this double-click nor the one on disabled B is counted, so the count stays at 2.
  t.tree.OnLButtonDblClk(t["A"], kTreeHitOnRight);  // beside the item: nothing
  EXPECT_FALSE(t.tree.IsItemExpanded(t["A"]));
  t.tree.EnableItem(t["B"], false);
  t.tree.OnLButtonDblClk(t["B"], kTreeHitOnLabel);
  t.tree.OnLButtonDown(t["B"], kTreeHitOnButton);
  EXPECT_FALSE(t.tree.IsItemExpanded(t["B"]));
  EXPECT_EQ(doubleClicks, 2);
}

// ---------------------------------------------------------------- expanding

TEST(XHtmlTreeExpand, BookkeepingAndThePagesExpandingNotice) {
  // The expanding notice is sent before a change. Returning true refuses the change.
  SampleTree t;
  std::vector<std::pair<TreeItem, unsigned>> asked;
  t.tree.notify.itemExpanding = [&](TreeItem it, unsigned code) {
    asked.emplace_back(it, code);
    return false;
  };
  // A leaf, or an empty handle, cannot expand.
  EXPECT_FALSE(t.tree.Expand(t["x"], kTreeExpand));  // no children
  EXPECT_FALSE(t.tree.Expand({}, kTreeExpand));

  // Only the first programmatic expand of A asks the page. Later collapse and toggle calls do not.
  EXPECT_TRUE(t.tree.Expand(t["A"], kTreeExpand));  // first time: the page is asked
  EXPECT_TRUE(t.tree.Expand(t["A"], kTreeCollapse));
  EXPECT_TRUE(t.tree.Expand(t["A"], kTreeToggle));  // after that a call does not ask
  EXPECT_TRUE(t.tree.IsItemExpanded(t["A"]));
  EXPECT_EQ(asked.size(), 1u);
  // A click on the button asks every time. A is open, so this request is a collapse.
  t.tree.OnLButtonDown(t["A"], kTreeHitOnButton);  // the user always asks
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].second, unsigned{kTreeCollapse});

  // The page may refuse.
  t.tree.notify.itemExpanding = [](TreeItem, unsigned) { return true; };
  t.tree.OnLButtonDown(t["B"], kTreeHitOnButton);
  EXPECT_FALSE(t.tree.IsItemExpanded(t["B"]));
  EXPECT_FALSE(t.tree.GetItemRecord(t["B"])->expanded);
}

TEST(XHtmlTreeExpand, SubtreesAndCollapseReset) {
  SampleTree t;
  int notes = 0;
  t.tree.notify.itemExpanded = [&](TreeItem, bool) { ++notes; };
  // R, A, B and C each send one expanded notice.
  t.tree.ExpandSubtree(t["R"]);
  for (const char* n : {"R", "A", "B", "C"}) EXPECT_TRUE(t.tree.GetItemRecord(t[n])->expanded) << n;
  EXPECT_EQ(notes, 4);
  t.tree.SelectItem(t["c1"]);
  t.tree.CollapseSubtree(t["B"]);
  EXPECT_FALSE(t.tree.IsItemExpanded(t["B"]));
  EXPECT_FALSE(t.tree.IsItemExpanded(t["C"]));
  EXPECT_TRUE(t.tree.IsItemExpanded(t["A"]));
  EXPECT_EQ(t.tree.GetSelectedItem(), t["B"]);  // the caret leaves the hidden branch

  t.tree.SetCheck(t["c1"], true);
  // Collapse with reset removes C's children, even the checked c1, and the counts must still match
  // afterwards.
  EXPECT_TRUE(t.tree.Expand(t["C"], kTreeCollapse | kTreeCollapseReset));
  EXPECT_FALSE(t.tree.ItemHasChildren(t["C"]));
  EXPECT_FALSE(t.tree.IsValid(t["c1"]));
  ExpectConsistent(t.tree);
}

TEST(XHtmlTreeExpand, EnsureVisibleOpensTheAncestors) {
  // c2 sits inside C, inside B, inside R, so all three open. A is not on the way and stays closed.
  SampleTree t;
  EXPECT_TRUE(t.tree.EnsureVisible(t["c2"]));
  for (const char* n : {"R", "B", "C"}) {
    EXPECT_TRUE(t.tree.IsItemExpanded(t[n])) << n;
    EXPECT_TRUE(t.tree.GetItemRecord(t[n])->expanded) << n;
  }
  EXPECT_FALSE(t.tree.IsItemExpanded(t["A"]));
}

// ---------------------------------------------------------------- tool tips

TEST(XHtmlTreeToolTips, TextAndWidthRules) {
  // The label is 100 characters long, so the tip text is cut.
  const std::string longLabel(100, 'L');
  std::string longUtf8;
  for (int i = 0; i < 90; ++i) longUtf8 += "\xC3\xA9";  // é
  // Each case sets up a fresh one-item tree, sets where the label's text ends, and asks for a tip
  // with the hit's other values fixed at 400, 400 and 1000.
  const struct {
    const char* what;
    std::function<void(CXHtmlTree&, TreeItem)> setUp;
    unsigned hit;
    int textRight;
    bool shown;
    std::string text;
    int width;
  } cases[] = {
      {"own tip text", [](CXHtmlTree& t, TreeItem i) { t.SetItemToolTipText(i, "tip"); }, kTreeHitOnLabel, 0, true,
       "tip", 300},
      {"a label that fits shows nothing", [](CXHtmlTree&, TreeItem) {}, kTreeHitOnLabel, 100, false, "", 0},
      {"a cut-off label shows itself, cut to 78 characters", [](CXHtmlTree&, TreeItem) {}, kTreeHitOnLabel, 398,
       true, std::string(78, 'L'), 300},
      {"also over the icon and the box", [](CXHtmlTree&, TreeItem) {}, kTreeHitOnStateIcon, 398, true,
       std::string(78, 'L'), 300},
      {"not over the button", [](CXHtmlTree&, TreeItem) {}, kTreeHitOnButton, 398, false, "", 0},
      {"characters, not bytes", [&](CXHtmlTree& t, TreeItem i) { t.SetItemToolTipText(i, longUtf8); },
       kTreeHitOnIcon, 0, true, longUtf8.substr(0, 156), 300},
      {"own width", [](CXHtmlTree& t, TreeItem i) { t.SetItemToolTipWidth(i, 120); }, kTreeHitOnLabel, 500, true,
       std::string(78, 'L'), 120},
      {"suspended", [](CXHtmlTree& t, TreeItem) { t.SuspendToolTips(true); }, kTreeHitOnLabel, 500, false, "", 0},
      {"the page suppresses it",
       [](CXHtmlTree& t, TreeItem) { t.notify.displayToolTip = [](TreeItem) { return true; }; }, kTreeHitOnLabel,
       500, false, "", 0},
  };
  // With its own text the tip shows regardless of textRight. Otherwise the label shows only when
  // its text ends at 398, not at 100. The UTF-8 case keeps 78 two-byte characters, which is 156
  // bytes.
  for (const auto& c : cases) {
    CXHtmlTree tree;
    tree.PrepareControl();
    const TreeItem item = tree.InsertItem(longLabel);
    c.setUp(tree, item);
    tree.SetItemTextRight(item, c.textRight);
    // A missing tip is an empty optional, so has_value decides whether it is shown.
    const auto tip = tree.GetToolTip({item, c.hit, 400, 400, 1000});
    ASSERT_EQ(tip.has_value(), c.shown) << c.what;
    if (!tip) continue;
    EXPECT_EQ(tip->text, c.text) << c.what;
    EXPECT_EQ(tip->width, c.width) << c.what;
  }

  // The last value here is 600 rather than 1000.
  CXHtmlTree narrow;
  narrow.PrepareControl();
  const TreeItem item = narrow.InsertItem("x");
  narrow.SetItemToolTipText(item, "tip");
  EXPECT_EQ(narrow.GetToolTip({item, kTreeHitOnLabel, 150, 150, 600})->width, 300);  // half the page
  // A separator never gets a tip.
  EXPECT_FALSE(narrow.GetToolTip({narrow.InsertSeparator(), kTreeHitOnLabel, 150, 150, 600}));
}

}  // namespace
}  // namespace velmara
