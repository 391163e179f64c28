// Walks the real windows on one VHDX disk holding a volume of every file
// system: image page -> Standard Scan -> volume list -> a volume -> Standard
// -> browser -> open a folder -> Save into a temporary folder, then checks
// the saved files' bytes and times against velmara-cli save and values the
// fixture scripts wrote.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "app/page_factories.h"
#include "app/pages/parce_mode_ntfs_dlg.h"
#include "app/pages/populate_drive_dlg.h"
#include "app/pages/vhd_input_dialog.h"
#include "app/pages/volume_scan_dlg.h"
#include "browser_disk.h"
#include "gui/page_views.h"
#include "gui/qt_page_host.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/volume_scan_view.h"
#include "gui/xhtml_tree_item_model.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace velmara {

namespace fs = std::filesystem;

namespace {

// One saved file or folder. Folders keep empty bytes and zero times.
struct SavedFile {
  std::string bytes;
  bool folder = false;
  std::int64_t mtime = 0;
  long mtimeNs = 0;
};

// Maps each path, relative to root, to its contents and its modification time in seconds and
// nanoseconds. The stat result is not checked, so a failed stat leaves zeros.
std::map<std::string, SavedFile> ReadTree(const std::string& root) {
  std::map<std::string, SavedFile> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    SavedFile f;
    f.folder = e.is_directory();
    if (!f.folder) {
      const auto bytes = test::ReadWholeFile(e.path().string());
      f.bytes.assign(bytes.begin(), bytes.end());
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      f.mtime = st.st_mtim.tv_sec;
      f.mtimeNs = st.st_mtim.tv_nsec;
    }
    files[fs::relative(e.path(), root).string()] = f;
  }
  return files;
}

// One file per fixture whose size and modification time its script set.
struct KnownFile {
  const char* parserType;
  const char* path;
  std::size_t size;
  std::int64_t mtime;
  long mtimeNs;
};
// An mtime of -1 skips the exact time checks, but the file must still match its size and the
// reference bytes.
const KnownFile kKnownFiles[] = {
    {"NTFS", "stamped.txt", 8, 1015218367, 250000000},          // 2002-03-04 05:06:07.25 UTC
    {"FAT16", "readme.txt", 1000, 1614834368, 0},               // 2021-03-04 05:06:08
    {"FAT32", "readme.txt", 1000, 1614834368, 0},
    {"FAT64", "readme.txt", 1000, 1614827169, 500000000},       // 2021-03-04 03:06:09.5 UTC
    {"extX", "frag/piece64", 4096, 1600000000, 0},              // 2020-09-13 12:26:40 UTC
    {"HFS+", "Folder/Nested/Deep/d.txt", 110, -1, 0},           // made at fixture time: size only
};

}  // namespace

// Drives the wizard pages through their Qt views, with scripted dialogs in place of real file
// pickers and message boxes.
class BrowserWizardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void everyVolumeFromImageToSavedFiles();

 private:
  // A missing named widget ends the whole run through qFatal, not as a failed check.
  template <class W>
  W* Find(QWidget* view, const char* name) {
    W* widget = view->findChild<W*>(name);
    if (!widget) qFatal("no widget %s", name);
    return widget;
  }
  // VELMARA_SCREENSHOT_DIR=folder saves pictures of the windows for a look.
  void Snapshot(QWidget* view, const std::string& name) {
    const QByteArray folder = qgetenv("VELMARA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) view->grab().save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
  }
  void Click(QWidget* view, const char* button) { QTest::mouseClick(Find<QPushButton>(view, button), Qt::LeftButton); }
  void BrowseVolume(PopulateDriveDlg* list, int row, const test::BrowserDiskVolume& volume);

  std::string disk_;
  CDunmereApp app_;
  test::ScriptedDialogs dialogs_;
  std::unique_ptr<QtUiDispatcher> dispatcher_;
  std::unique_ptr<QtPageHost> host_;
};

// Skips the test when the disk image could not be built.
void BrowserWizardTest::initTestCase() {
  InstallPageViews();
  InstallWizardPages();
  disk_ = test::BrowserDiskVhdx();
  if (disk_.empty()) QSKIP("sfdisk, qemu-img or zstd is missing");
}

// The image page takes the queued file path from its Browse button. The scan-mode page must
// default to Standard Scan, and the list must show six volumes in the order BrowserDiskVolumes
// gives.
void BrowserWizardTest::everyVolumeFromImageToSavedFiles() {
  dispatcher_ = std::make_unique<QtUiDispatcher>();
  host_ = std::make_unique<QtPageHost>();
  VhdInputDialog imagePage(PageContext{app_, dialogs_, *host_, *dispatcher_});
  QVERIFY(imagePage.Create());
  imagePage.Show(true);
  PageView* imageView = host_->ViewOf(imagePage);
  dialogs_.QueueFile(disk_);
  Click(imageView, "browseButton");
  Click(imageView, "nextButton");
  WizardPage* scanMode = imagePage.childPage();
  QVERIFY(scanMode);
  PageView* scanView = host_->ViewOf(*scanMode);
  QVERIFY(Find<QRadioButton>(scanView, "standardScan")->isChecked());
  Click(scanView, "nextButton");
  auto* list = dynamic_cast<PopulateDriveDlg*>(scanMode->childPage());
  QVERIFY(list);
  auto* table = Find<QTableWidget>(host_->ViewOf(*list), "volumeList");
  QCOMPARE(table->rowCount(), 6);

  const auto& volumes = test::BrowserDiskVolumes();
  for (int row = 0; row < 6; ++row) {
    BrowseVolume(list, row, volumes[static_cast<std::size_t>(row)]);
    // Stops at the first failing volume, because a failed check inside BrowseVolume only returns
    // from that helper.
    if (QTest::currentTestFailed()) return;
  }
  // The No answer is queued before closing, so the close prompt is answered and the application
  // stays up.
  dialogs_.QueueNo();
  host_->ViewOf(*list)->close();  // "Do you want to Close Application ?" - No
  QVERIFY(dialogs_.Shown("Do you want to Close Application ?"));
  imagePage.Show(false);
}

// For one row: checks the type and start sector, then selects the row and, if needed, forces the
// parser type. It then walks the parse-mode and browser pages, expands a folder, saves the volume
// and compares the files with a command-line save and the known values. Finally it goes back
// twice.
void BrowserWizardTest::BrowseVolume(PopulateDriveDlg* list, int row, const test::BrowserDiskVolume& volume) {
  const std::string type = volume.parserType;
  PageView* listView = host_->ViewOf(*list);
  auto* table = Find<QTableWidget>(listView, "volumeList");
  QCOMPARE(table->item(row, 1)->text().toStdString(), volume.fsType);
  QCOMPARE(table->item(row, 3)->text().toStdString(), std::to_string(volume.startSector));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 0)).center());
  auto* custom = Find<QCheckBox>(listView, "customSettings");
  // Clears any custom setting left from an earlier row before deciding.
  if (custom->isChecked()) QTest::mouseClick(custom, Qt::LeftButton);
  if (volume.fsType != volume.parserType) {
    // An MBR gives HFS+ no type of its own: treat the volume as HFS+, over its whole length.
    QTest::mouseClick(custom, Qt::LeftButton);
    auto* treatAs = Find<QComboBox>(listView, "treatAsList");
    const int index = treatAs->findText(QString::fromStdString(type));
    QVERIFY(index >= 0);
    treatAs->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, so the test emits it to run the page's
    // handler.
    emit treatAs->activated(index);
    auto* end = Find<QLineEdit>(listView, "endSectorBox");
    end->selectAll();
    // The last sector is inclusive: a start of 2048 with 409600 sectors gives 411647.
    QTest::keyClicks(end, QString::number(volume.startSector + volume.sectorCount - 1));
  }
  Click(listView, "nextButton");
  auto* mode = dynamic_cast<ParceModeNtfsDlg*>(list->childPage());
  QVERIFY2(mode, type.c_str());
  PageView* modeView = host_->ViewOf(*mode);
  QVERIFY(modeView->isVisible());
  QVERIFY(Find<QRadioButton>(modeView, "standard")->isChecked());
  // Deep is offered only for NTFS and HFS+, and advanced only for NTFS and the names starting with
  // FAT, FAT64 included.
  QCOMPARE(Find<QRadioButton>(modeView, "deep")->isVisibleTo(modeView), type == "NTFS" || type == "HFS+");
  QCOMPARE(Find<QRadioButton>(modeView, "advanced")->isVisibleTo(modeView),
           type == "NTFS" || type.rfind("FAT", 0) == 0);
  Click(modeView, "nextButton");

  auto* browser = dynamic_cast<VolumeScanDlg*>(mode->childPage());
  QVERIFY(browser);
  auto* view = dynamic_cast<VolumeScanView*>(host_->ViewOf(*browser));
  QVERIFY(view && view->isVisible());
  // Waits up to 30 seconds for parsing to end before touching the tree.
  QTRY_VERIFY_WITH_TIMEOUT(!browser->parsing.load(), 30000);
  QTRY_VERIFY(!Find<QProgressBar>(view, "progressBar")->isVisible());
  QVERIFY(Find<QPushButton>(view, "backButton")->isEnabled());
  QCOMPARE(browser->activeParser != nullptr, true);

  // The root's level is in; a folder opens from its button.
  XHtmlTreeView* treeView = view->treeView();
  CXHtmlTree& tree = browser->tree;
  const TreeItem root = tree.GetRootItem();
  QVERIFY(tree.IsItemExpanded(root));
  TreeItem folder;
  for (TreeItem c = tree.GetChildItem(root); c && !folder; c = tree.GetNextSiblingItem(c))
    if (tree.GetChildItem(c) && tree.GetItemText(tree.GetChildItem(c)) == "..DUMY..") folder = c;
  QVERIFY2(folder, type.c_str());
  const QRect folderRow = treeView->visualRect(treeView->itemModel()->IndexOf(folder));
  // Clicks half an indentation to the left of the row, where the expand button sits.
  QTest::mouseClick(treeView->viewport(), Qt::LeftButton, {},
                    QPoint(folderRow.left() - treeView->indentation() / 2, folderRow.center().y()));
  QVERIFY(tree.IsItemExpanded(folder));
  // The placeholder has been replaced by the folder's real contents.
  QVERIFY(tree.GetItemText(tree.GetChildItem(folder)) != "..DUMY..");
  QVERIFY(treeView->isExpanded(treeView->itemModel()->IndexOf(folder)));

  // The root's label: the list shows its files with times and sizes.
  const XHtmlTreeView::ItemParts rootParts = treeView->PartsOf(root);
  QTest::mouseClick(treeView->viewport(), Qt::LeftButton, {}, rootParts.label.center());
  QCOMPARE(tree.GetSelectedItem(), root);
  QVERIFY(browser->fileList.GetItemCount() > 0);
  QVERIFY(view->listView()->model()->rowCount() == browser->fileList.GetItemCount());
  QVERIFY(!browser->fileList.GetItemText(0, 3).empty());
  QVERIFY(!browser->fileList.GetItemText(0, 4).empty());
  // Deleted entries are red where the family marks them; the picture shows the last of them.
  TreeItem lastRed;
  for (TreeItem c = tree.GetChildItem(root); c; c = tree.GetNextSiblingItem(c))
    if (tree.GetItemTextColour(c) == kDeletedItemColour) lastRed = c;
  // extX and HFS+ roots must show no red entries, and every other type must show at least one.
  QCOMPARE(bool(lastRed), type != "extX" && type != "HFS+");
  if (lastRed) treeView->scrollTo(treeView->itemModel()->IndexOf(lastRed));
  Snapshot(view, "browser-" + std::string(type == "HFS+" ? "HFS" : type));

  // Save the whole volume through the window's buttons.
  test::TempFolder out;
  dialogs_.ClearRecords();
  dialogs_.QueueFolder(out.path());
  Click(view, "outputFolderButton");
  QCOMPARE(Find<QLineEdit>(view, "outputFolderText")->text().toStdString(), out.path());
  dialogs_.QueueYes();
  Click(view, "saveButton");
  const auto boxes = dialogs_.Texts();
  // Exactly two boxes are expected: the file-count prompt and the completion message, whose final
  // full stop depends on the type.
  QVERIFY(boxes.size() == 2);
  QVERIFY(boxes[0].rfind("number of files found inside this folder = ", 0) == 0);
  QCOMPARE(boxes[1], std::string(type == "NTFS" || type == "FAT32" ? "Saving process done." : "Saving process done"));

  const auto saved = ReadTree(out.path());
  test::TempFolder cliOut;
  const test::CommandResult cli = test::RunCli({"save", disk_, "--start-sector", std::to_string(volume.startSector),
                                                "--type", type, "--out", cliOut.path()});
  QVERIFY2(cli.exitStatus == 0, cli.err.c_str());
  const auto reference = ReadTree(cliOut.path());
  // Both trees must hold the same paths with identical bytes; times are compared only for the
  // known files below.
  QCOMPARE(saved.size(), reference.size());
  for (const auto& [path, file] : saved) {
    const auto other = reference.find(path);
    QVERIFY2(other != reference.end(), path.c_str());
    QVERIFY2(file.bytes == other->second.bytes, path.c_str());
  }
  for (const KnownFile& known : kKnownFiles) {
    if (type != known.parserType) continue;
    const auto found = saved.find(known.path);
    QVERIFY2(found != saved.end(), known.path);
    QCOMPARE(found->second.bytes.size(), known.size);
    QCOMPARE(found->second.bytes, reference.at(known.path).bytes);
    if (known.mtime >= 0) {
      QCOMPARE(found->second.mtime, known.mtime);
      QCOMPARE(found->second.mtimeNs, known.mtimeNs);
    }
    // Even files with no fixed time must match the command-line save to the second.
    QCOMPARE(found->second.mtime, reference.at(known.path).mtime);
  }

  // Back twice returns to the volume list.
  Click(view, "backButton");
  // Each Back press leaves its page with no child page.
  QVERIFY(mode->childPage() == nullptr);
  QTRY_VERIFY(modeView->isVisible());
  Click(modeView, "backButton");
  QVERIFY(list->childPage() == nullptr);
  QVERIFY(listView->isVisible());
}

}  // namespace velmara

QTEST_MAIN(velmara::BrowserWizardTest)
#include "browser_wizard_test.moc"
