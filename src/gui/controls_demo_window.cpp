/*
 * Builds a demo window with a tree view and a check-list view side by side above a status label;
 * each view works over a control the window owns. The constructor sets up both controls and
 * installs their notify callbacks, then Populate fills the tree with folders and files that have
 * made-up sizes. Label clicks refill the list through FillList. A click on a row's box sets the
 * check of the tree item stored in that row's item data. A folder whose first child is the
 * placeholder gets its files on first expansion. RunControlsDemo shows the window and, with
 * --screenshot, saves a grab of it and exits.
 */
#include "gui/controls_demo_window.h"

#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

#include "common/size_text.h"
#include "gui/check_list_view.h"
#include "gui/xhtml_tree_view.h"

namespace velmara {

namespace {

constexpr int kFolderIcon = 0;
constexpr int kFileIcon = 1;
// A lazy folder's only child carries this text until the folder is first expanded; items are
// recognised as the placeholder by comparing their text with it.
constexpr const char* kPlaceholder = "..DUMY..";

// The pattern must hold exactly one int conversion; output longer than 63 characters is cut off by
// snprintf.
std::string Numbered(const char* pattern, int n) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, n);
  return text;
}

}  // namespace

ControlsDemoWindow::ControlsDemoWindow(QWidget* parent)
    : QWidget(parent), tree_(std::make_unique<CXHtmlTree>()), list_(std::make_unique<CCheckListCtrl>()) {
  setWindowTitle("Velmara v17.0");
  treeView_ = new XHtmlTreeView(*tree_);
  // The two icons sit at indices 0 and 1, the values of kFolderIcon and kFileIcon.
  treeView_->SetImageList({style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_FileIcon)});
  listView_ = new CheckListView(*list_);
  status_ = new QLabel;

  auto* splitter = new QSplitter;
  splitter->addWidget(treeView_);
  splitter->addWidget(listView_);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addWidget(status_);

  tree_->PrepareControl();
  tree_->SetSmartCheckBoxes(true);
  tree_->SetShowImages(true);
  tree_->SetReadOnly(false);
  list_->InsertColumn(0, "File(s) List", 160);
  list_->InsertColumn(1, "Size", 80);
  list_->InsertColumn(2, "Attribute", 70);
  list_->InitHeaderCheckBox();

  tree_->notify.labelClicked = [this](unsigned hit, TreeItem item) {
    FillList(item);
    ShowStatus(QString("label click (hit 0x%1) on \"%2\"")
                   .arg(hit, 0, 16)
                   .arg(QString::fromUtf8(tree_->GetItemText(item))));
  };
  tree_->notify.checkBoxClicked = [this](TreeItem item, bool on) {
    ShowStatus(QString("\"%1\" %2").arg(QString::fromUtf8(tree_->GetItemText(item)), on ? "checked" : "unchecked"));
  };
  // Folders with a placeholder get their children when they first open.
  tree_->notify.itemExpanding = [this](TreeItem item, unsigned code) {
    const TreeItem first = tree_->GetChildItem(item);
    if (code != kTreeExpand || tree_->GetItemText(first) != kPlaceholder) return false;
    tree_->DeleteItem(first);
    const bool checked = tree_->GetCheck(item);
    // The 25 new files, late_01.dat to late_25.dat, take the folder's check state so that they
    // agree with it.
    for (int i = 1; i <= 25; ++i) tree_->SetCheck(AddFile(Numbered("late_%02d.dat", i), item), checked);
    return false;
  };
  // The list-to-tree link: a click on a row's box, read before the click
  // changes it, checks or unchecks the file in the tree.
  list_->notify.clicked = [this](int row, unsigned hit) {
    // Only a hit whose flags include the state icon, on a real row, changes the tree.
    if (!(hit & kListHitOnStateIcon) || row < 0) return;
    // The row's item data is the tree item's value stored by FillList.
    tree_->SetCheck(TreeItem::FromValue(list_->GetItemData(row)), !list_->GetCheck(row));
  };

  Populate();
  resize(980, 620);
}

ControlsDemoWindow::~ControlsDemoWindow() {
  // The views report to the models until they go; they go first.
  delete treeView_;
  delete listView_;
}

TreeItem ControlsDemoWindow::Named(const std::string& path) const {
  const auto it = named_.find(path);
  // An unknown path gives a default TreeItem.
  return it == named_.end() ? TreeItem{} : it->second;
}

QString ControlsDemoWindow::statusText() const { return status_->text(); }

TreeItem ControlsDemoWindow::AddFolder(const std::string& path, TreeItem parent) {
  // The name after the last '/'. For "ROOT" rfind returns npos, and npos + 1 wraps to 0, so the
  // whole string is the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  const TreeItem item = tree_->InsertItem(name, kFolderIcon, kFolderIcon, parent);
  // Folders are recorded under their full path so that Named can find them; files added by AddFile
  // are not.
  named_[path] = item;
  return item;
}

TreeItem ControlsDemoWindow::AddFile(const std::string& name, TreeItem parent) {
  const TreeItem item = tree_->InsertItem(name, kFileIcon, kFileIcon, parent);
  // The size is the name's hash modulo 5,000,000, so it lies in 0..4,999,999. std::hash values are
  // not guaranteed to match between standard libraries.
  tree_->SetItemData(item, std::hash<std::string>{}(name) % 5'000'000u);  // a made-up size
  return item;
}

void ControlsDemoWindow::Populate() {
  const TreeItem root = AddFolder("ROOT", {});
  const TreeItem pictures = AddFolder("ROOT/Pictures", root);
  const TreeItem y2019 = AddFolder("ROOT/Pictures/2019", pictures);
  const TreeItem y2020 = AddFolder("ROOT/Pictures/2020", pictures);
  for (int i = 1; i <= 30; ++i) AddFile(Numbered("IMG_2019_%03d.jpg", i), y2019);
  for (int i = 1; i <= 30; ++i) AddFile(Numbered("IMG_2020_%03d.jpg", i), y2020);

  const TreeItem documents = AddFolder("ROOT/Documents", root);
  for (int i = 1; i <= 40; ++i) {
    const TreeItem file = AddFile(Numbered("report_%02d.docx", i), documents);
    // Reports 7, 14, 21, 28 and 35 take the deleted colour; reports 1 to 3 start checked.
    if (i % 7 == 0) tree_->SetItemTextColour(file, kDeletedItemColour);
    if (i <= 3) tree_->SetCheck(file, true);
  }
  const TreeItem music = AddFolder("ROOT/Music", root);
  for (int i = 1; i <= 50; ++i) AddFile(Numbered("track_%02d.mp3", i), music);

  const TreeItem recycle = AddFolder("ROOT/$RECYCLE.BIN", root);
  tree_->SetItemBold(recycle, true);
  for (int i = 1; i <= 6; ++i) {
    // Six files named with six uppercase hexadecimal digits; the second one starts checked.
    const TreeItem file = AddFile(Numbered("$R%06X.txt", 0x3A17C0 + i), recycle);
    tree_->SetItemTextColour(file, kDeletedItemColour);
    if (i == 2) tree_->SetCheck(file, true);
  }
  const TreeItem lazy = AddFolder("ROOT/Lazy folder", root);
  // The placeholder is inserted directly rather than through AddFile, so it gets no size. FillList
  // skips it by its text.
  tree_->InsertItem(kPlaceholder, kFileIcon, kFileIcon, lazy);

  tree_->InsertSeparator(root);

  const TreeItem orphans = AddFolder("ROOT/ORPHAN_ENTRY", root);
  tree_->SetItemItalic(orphans, true);
  for (int i = 1; i <= 20; ++i) {
    tree_->SetItemTextColour(AddFile(Numbered("orphan_%02d.bin", i), orphans), kDeletedItemColour);
  }
  const TreeItem system = AddFolder("ROOT/System Volume Information", root);
  for (int i = 1; i <= 5; ++i) tree_->EnableItem(AddFile(Numbered("tracking_%d.log", i), system), false);
  // The folder is disabled as well as its five files.
  tree_->EnableItem(system, false);

  // Stored in named_ directly, because AddFile does not record files.
  named_["ROOT/long"] = AddFile(
      "a file name far longer than the tree is wide, so that its label is cut off at the right edge and "
      "shows itself as a tool tip.txt",
      root);
  const TreeItem notes = AddFile("notes.txt", root);
  named_["ROOT/notes.txt"] = notes;
  tree_->SetItemToolTipText(notes, "A tool tip of its own");
  tree_->SetItemBackgroundColour(notes, Rgb(255, 244, 190));
  tree_->SetItemStrikeOut(AddFile("struck-out.tmp", root), true);
  tree_->SetItemUnderline(AddFile("underlined.lnk", root), true);
  named_["ROOT/deleted.doc"] = AddFile("deleted.doc", root);
  tree_->SetItemTextColour(named_["ROOT/deleted.doc"], kDeletedItemColour);

  tree_->SetCheck(y2019, true);
  tree_->SetCheck(music, true);

  tree_->Expand(root, kTreeExpand);
  tree_->Expand(pictures, kTreeExpand);
  tree_->Expand(recycle, kTreeExpand);
  tree_->SelectItem(documents);
  FillList(documents);
  ShowStatus("ready");
}

// As the browser does after a label click: the folder's files with their
// columns; a folder without children leaves the list as it is; a file shows
// itself alone.
void ControlsDemoWindow::FillList(TreeItem item) {
  // An item with no children is a folder only if it has the folder icon. In that case the function
  // returns early and the list keeps its old rows.
  const bool folder = tree_->ItemHasChildren(item);
  int image = 0, selected = 0;
  tree_->GetItemImage(item, image, selected);
  if (!folder && image == kFolderIcon) return;
  list_->DeleteAllItems();
  auto addRow = [this](TreeItem file) {
    const int row = list_->AppendItem(tree_->GetItemText(file));
    list_->SetItemText(row, 1, SizeText(tree_->GetItemData(file)));
    list_->SetItemText(row, 2, tree_->GetItemTextColour(file) == kDeletedItemColour ? "deleted" : "archive");
    // Storing the tree item's value lets a click on the row's box reach the file in the tree.
    list_->SetItemData(row, static_cast<std::uintptr_t>(file.Value()));
    list_->SetCheck(row, tree_->GetCheck(file));
  };
  if (!folder) {
    addRow(item);
    return;
  }
  for (TreeItem child = tree_->GetChildItem(item); child; child = tree_->GetNextSiblingItem(child)) {
    int childImage = 0;
    tree_->GetItemImage(child, childImage, selected);
    // Only file-icon children other than the placeholder are listed. Pictures holds only
    // subfolders, so selecting it empties the list.
    if (childImage == kFileIcon && tree_->GetItemText(child) != kPlaceholder) addRow(child);
  }
}

void ControlsDemoWindow::ShowStatus(const QString& what) {
  // The checked count is read from the tree each time the status is shown.
  status_->setText(QString("Checked items: %1    Last: %2").arg(tree_->CountCheckedItems()).arg(what));
}

bool IsControlsDemoRequest(const QStringList& arguments) { return arguments.contains("--controls-demo"); }

int RunControlsDemo(const QStringList& arguments) {
  ControlsDemoWindow window;
  window.show();
  // indexOf gives -1 when the flag is absent. A path must follow the flag, or no screenshot is
  // taken.
  const int at = static_cast<int>(arguments.indexOf("--screenshot"));
  if (at >= 0 && at + 1 < arguments.size()) {
    const QString path = arguments[at + 1];
    // After 500 ms the window's grab is saved; the program exits with 0 if the file was written
    // and 1 if it was not.
    QTimer::singleShot(500, &window, [&window, path] {
      const bool saved = window.grab().save(path);
      QApplication::exit(saved ? 0 : 1);
    });
  }
  return QApplication::exec();
}

}  // namespace velmara
