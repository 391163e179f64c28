// Clicks and keys on the real tree and list widgets change the models, and
// the tree's folders above a clicked item follow.
#include <QtTest>

#include "gui/check_list_view.h"
#include "gui/controls_demo_window.h"
#include "gui/xhtml_tree_item_model.h"
#include "gui/xhtml_tree_view.h"

using namespace velmara;

class ControlsTest : public QObject {
  Q_OBJECT

 private:
  // A fresh window is built in init and destroyed in cleanup, so every test starts from the demo's
  // own tree and list contents.
  std::unique_ptr<ControlsDemoWindow> window_;
  CXHtmlTree& tree() { return window_->tree(); }
  // Looks an item up by its slash-separated label path. When the path names no item, qFatal ends
  // the whole run, not just the current test.
  TreeItem item(const char* path) {
    const TreeItem it = window_->Named(path);
    if (!it) qFatal("no item %s", path);
    return it;
  }
  // Clicks one part of an item as the user would.
  void ClickPart(TreeItem it, QRect XHtmlTreeView::ItemParts::*part, bool twice = false) {
    XHtmlTreeView* view = window_->treeView();
    // Scrolling first brings the item into the viewport, so its part rectangle is on screen and
    // the click lands on the item.
    view->scrollTo(view->itemModel()->IndexOf(it));
    // The member pointer picks which rectangle of the item's parts is clicked, such as checkBox,
    // label or row. An empty rectangle fails with the item's text as the message.
    const QRect rect = view->PartsOf(it).*part;
    QVERIFY2(!rect.isEmpty(), tree().GetItemText(it).c_str());
    if (twice) {
      QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    } else {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }
  }
  // Keeps the low three bits of the state image. In these tests 1 goes with nothing checked, 2
  // with all checked and 3 with a mix, as the steps below show.
  int Image(const char* path) { return tree().GetStateImage(item(path)) & 7; }

 private slots:
  void init() {
    window_ = std::make_unique<ControlsDemoWindow>();
    window_->show();
    // Waiting for the window to be exposed gives the views real geometry before any part rectangle
    // is asked for.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() { window_.reset(); }

  void clickingACheckBoxChecksTheItemAndItsAncestorsFollow() {
    // The demo starts with Pictures mixed and its 2020 folder unchecked.
    QCOMPARE(Image("ROOT/Pictures"), 3);
    QVERIFY(!tree().GetCheck(item("ROOT/Pictures/2020")));

    ClickPart(item("ROOT/Pictures/2020"), &XHtmlTreeView::ItemParts::checkBox);
    QVERIFY(tree().GetCheck(item("ROOT/Pictures/2020")));
    QVERIFY(tree().GetCheck(tree().GetChildItem(item("ROOT/Pictures/2020"))));  // its files too
    QCOMPARE(Image("ROOT/Pictures"), 2);  // both years checked now
    QCOMPARE(Image("ROOT"), 3);
    // A click on the box also selects the item.
    QCOMPARE(tree().GetSelectedItem(), item("ROOT/Pictures/2020"));

    // Pictures is fully checked now, so clicking its box clears it and every folder below it.
    ClickPart(item("ROOT/Pictures"), &XHtmlTreeView::ItemParts::checkBox);
    QCOMPARE(Image("ROOT/Pictures/2019"), 1);
    QCOMPARE(Image("ROOT/Pictures/2020"), 1);
    QCOMPARE(Image("ROOT/Pictures"), 1);

    // Checking ROOT checks everything below it except the disabled items,
    // which keep their state, so ROOT stays mixed.
    ClickPart(item("ROOT"), &XHtmlTreeView::ItemParts::checkBox);
    QVERIFY(tree().GetCheck(item("ROOT/Pictures/2019")));
    QVERIFY(!tree().GetCheck(tree().GetChildItem(item("ROOT/System Volume Information"))));
    QCOMPARE(Image("ROOT"), 3);
    ClickPart(item("ROOT"), &XHtmlTreeView::ItemParts::checkBox);  // nothing more to check: clears
    QCOMPARE(tree().CountCheckedItems(), std::size_t{0});
  }

  void aLabelClickFillsTheListAndARowBoxChecksTheTreeItem() {
    ClickPart(item("ROOT/$RECYCLE.BIN"), &XHtmlTreeView::ItemParts::label);
    // The window's status line reports the hit flags of the label click.
    QVERIFY(window_->statusText().contains("hit 0x4"));
    CCheckListCtrl& list = window_->list();
    // The list shows the folder's six files. Row 1 starts checked because that file is already
    // checked in the tree.
    QCOMPARE(list.GetItemCount(), 6);
    QVERIFY(list.GetCheck(1));

    CheckListView* listView = window_->listView();
    QTest::mouseClick(listView->viewport(), Qt::LeftButton, {}, listView->CheckBoxRect(0).center());
    QVERIFY(list.GetCheck(0));
    // Each row's item data holds its tree item as a value. It is converted back here to show that
    // the row box checked the tree item too.
    const TreeItem first = TreeItem::FromValue(list.GetItemData(0));
    QVERIFY(tree().GetCheck(first));
    // Two of six files checked leaves the folder mixed.
    QCOMPARE(Image("ROOT/$RECYCLE.BIN"), 3);

    // Checking the rest by their row boxes completes the folder and the header box.
    for (int row = 2; row < 6; ++row) {
      // Row 1 was checked from the start and row 0 above, so rows 2 to 5 complete all six.
      QTest::mouseClick(listView->viewport(), Qt::LeftButton, {}, listView->CheckBoxRect(row).center());
    }
    QCOMPARE(Image("ROOT/$RECYCLE.BIN"), 2);
    int header = 0;
    list.GetHeaderCtrl().GetImage(0, header);
    QCOMPARE(header, int{kHeaderImageChecked});

    // A click beside the box changes nothing.
    const QRect row0 = listView->visualRect(listView->itemModel()->index(0, 1));
    // Column 1 of row 0 lies beside the box, so the check set above must survive this click.
    QTest::mouseClick(listView->viewport(), Qt::LeftButton, {}, row0.center());
    QVERIFY(list.GetCheck(0));
  }

  void theHeaderBoxTogglesRowsButNotTheTree() {
    CCheckListCtrl& list = window_->list();  // the Documents files, three checked
    // At the start the list holds the forty files of Documents.
    QVERIFY(list.GetItemCount() == 40);
    // Recorded to show that the header box leaves the tree's checks alone.
    const std::size_t checkedInTree = tree().CountCheckedItems();
    CheckHeaderView* header = window_->listView()->checkHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->CheckBoxRect().center());
    int image = 0;
    list.GetHeaderCtrl().GetImage(0, image);
    QCOMPARE(image, int{kHeaderImageChecked});
    for (int row = 0; row < list.GetItemCount(); ++row) QVERIFY(list.GetCheck(row));
    QCOMPARE(tree().CountCheckedItems(), checkedInTree);
    // A second header click unchecks every row again.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->CheckBoxRect().center());
    list.GetHeaderCtrl().GetImage(0, image);
    QCOMPARE(image, int{kHeaderImageUnchecked});
    QVERIFY(!list.GetCheck(0));
  }

  void keysMoveTheCaretAndSpaceToggles() {
    XHtmlTreeView* view = window_->treeView();
    // The label click puts the caret on Lazy folder, so Space toggles that item.
    ClickPart(item("ROOT/Lazy folder"), &XHtmlTreeView::ItemParts::label);
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(tree().GetCheck(item("ROOT/Lazy folder")));
    QTest::keyClick(view, Qt::Key_Down);  // onto the separator
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);  // the disabled folder is skipped
    QCOMPARE(tree().GetSelectedItem(), item("ROOT/long"));
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(tree().GetSelectedItem(), item("ROOT/ORPHAN_ENTRY"));
    // Right expands the caret's item and Left collapses it again.
    QTest::keyClick(view, Qt::Key_Right);
    QVERIFY(view->isExpanded(view->itemModel()->IndexOf(item("ROOT/ORPHAN_ENTRY"))));
    QTest::keyClick(view, Qt::Key_Left);
    QVERIFY(!view->isExpanded(view->itemModel()->IndexOf(item("ROOT/ORPHAN_ENTRY"))));
  }

  void openingAFolderFillsItInWithItsCheckState() {
    XHtmlTreeView* view = window_->treeView();
    // The box is checked before the folder is first opened, so the children made on opening must
    // take that state.
    ClickPart(item("ROOT/Lazy folder"), &XHtmlTreeView::ItemParts::checkBox);
    QVERIFY(tree().GetCheck(item("ROOT/Lazy folder")));
    // A double-click on the label opens the folder, which fills in its 25 children on this first
    // expansion.
    ClickPart(item("ROOT/Lazy folder"), &XHtmlTreeView::ItemParts::label, true);
    const TreeItem lazy = item("ROOT/Lazy folder");
    QCOMPARE(tree().GetChildCount(lazy), 25);
    QCOMPARE(tree().GetItemText(tree().GetChildItem(lazy)), std::string("late_01.dat"));
    QVERIFY(view->isExpanded(view->itemModel()->IndexOf(lazy)));
    QVERIFY(tree().GetItemRecord(lazy)->hasBeenExpanded);
    QVERIFY(tree().GetCheck(tree().GetChildItem(lazy)));
    // All the children came in checked, so the folder counts as fully checked.
    QCOMPARE(Image("ROOT/Lazy folder"), 2);

    // The expand button closes it again.
    const QRect label = view->PartsOf(lazy).row;
    // Half an indentation left of the row's left edge is where the expand button sits.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(label.left() - view->indentation() / 2, label.center().y()));
    QVERIFY(!view->isExpanded(view->itemModel()->IndexOf(lazy)));
    // Closing also clears the record's expanded flag.
    QVERIFY(!tree().GetItemRecord(lazy)->expanded);
  }

  void aCutOffLabelGivesItsTextAsToolTip() {
    XHtmlTreeView* view = window_->treeView();
    const TreeItem longItem = item("ROOT/long");
    view->scrollTo(view->itemModel()->IndexOf(longItem));
    view->viewport()->repaint();  // drawing records where each label ends
    const QRect label = view->PartsOf(longItem).label;
    TreeItem hit;
    ToolTipRequest request;
    // Hits five pixels into the label, so the hit flags and item are those of a label hit.
    request.hitFlags = view->HitTest(QPoint(label.left() + 5, label.center().y()), &hit);
    request.item = hit;
    // The widths of the viewport, the tree and the window all go into the request the tip is
    // decided from.
    request.clientWidth = view->viewport()->width();
    request.treeWidth = view->width();
    request.parentWidth = window_->width();
    QCOMPARE(hit, longItem);
    const auto tip = tree().GetToolTip(request);
    QVERIFY(tip.has_value());
    // The tip carries 78 characters, a leading part of the full label text.
    QCOMPARE(tip->text.size(), std::size_t{78});
    QVERIFY(tree().GetItemText(longItem).starts_with(tip->text));

    request.item = item("ROOT/deleted.doc");  // short label: no tip
    QVERIFY(!tree().GetToolTip(request).has_value());
  }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
