// Drives the real windows from the image page to raw recovery: a volume
// treated as RAW is carved and the checked found files are saved.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>

#include "app/page_factories.h"
#include "app/pages/populate_drive_dlg.h"
#include "app/pages/raw_recovery_dialog.h"
#include "app/pages/vhd_input_dialog.h"
#include "gui/page_views.h"
#include "gui/qt_page_host.h"
#include "gui/qt_ui_dispatcher.h"
#include "platform/host_files.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace velmara {

class RawRecoveryTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void carveAndSave();

 private:
  // Looks a child widget up by type and object name. A missing one ends the run.
  template <class W>
  W* Find(QWidget* view, const char* name) {
    W* widget = view->findChild<W*>(name);
    if (!widget) qFatal("no widget %s", name);
    return widget;
  }

  CDunmereApp app_;
  test::ScriptedDialogs dialogs_;
  test::TempFolder folder_;
};

void RawRecoveryTest::initTestCase() {
  InstallPageViews();
  InstallWizardPages();
}

void RawRecoveryTest::carveAndSave() {
  // A disk with one MBR partition at sector 2048 holding the carve fixture volume.
  const std::string volume = test::UnpackedFixture("carve_volume.img");
  QVERIFY(!volume.empty());
  // One mebibyte of zeros is 2048 sectors of 512 bytes. The volume appended after it therefore
  // starts at sector 2048, and sector 0 holds the MBR.
  std::vector<unsigned char> disk(1 << 20, 0);
  const auto bytes = test::ReadWholeFile(volume);
  disk.insert(disk.end(), bytes.begin(), bytes.end());
  const std::uint32_t sectors = static_cast<std::uint32_t>(bytes.size() / 512);
  // Offset 446 is the first of the four partition table entries in the MBR.
  unsigned char* entry = disk.data() + 446;
  entry[4] = 0xDA;  // no file system
  const std::uint32_t start = 2048;
  // Start sector and sector count are stored little-endian at bytes 8 and 12 of the entry, lowest
  // byte first.
  for (int i = 0; i < 4; ++i) {
    entry[8 + i] = static_cast<unsigned char>(start >> (8 * i));
    entry[12 + i] = static_cast<unsigned char>(sectors >> (8 * i));
  }
  // The boot signature at bytes 510 and 511 marks sector 0 as an MBR.
  disk[510] = 0x55;
  disk[511] = 0xAA;
  test::WriteWholeFile(folder_.file("disk.img"), disk);
  const std::string image = folder_.file("disk.vhdx");
  const std::string convert = "qemu-img convert -f raw -O vhdx '" + folder_.file("disk.img") + "' '" + image + "'";
  // The qemu-img tool turns the raw disk into a VHDX. The test is skipped when the command fails.
  if (std::system(convert.c_str()) != 0) QSKIP("qemu-img is not available");

  QtUiDispatcher dispatcher;
  QtPageHost host;
  VhdInputDialog imagePage(PageContext{app_, dialogs_, host, dispatcher});
  QVERIFY(imagePage.Create());
  imagePage.Show(true);
  dialogs_.QueueFile(image);
  // The scripted dialog answers the browse with the new VHDX, and Next then opens the scan-mode
  // page.
  QTest::mouseClick(Find<QPushButton>(host.ViewOf(imagePage), "browseButton"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>(host.ViewOf(imagePage), "nextButton"), Qt::LeftButton);
  WizardPage* scanMode = imagePage.childPage();
  QVERIFY(scanMode);
  // Next with the default scan goes on to the volume list.
  QTest::mouseClick(Find<QPushButton>(host.ViewOf(*scanMode), "nextButton"), Qt::LeftButton);
  auto* list = dynamic_cast<PopulateDriveDlg*>(scanMode->childPage());
  QVERIFY(list);
  PageView* listView = host.ViewOf(*list);
  auto* table = Find<QTableWidget>(listView, "volumeList");
  QVERIFY(table->rowCount() >= 1);
  // Selecting the first row picks the partition, and custom settings then unlock the treat-as
  // choice.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 0)).center());
  QTest::mouseClick(Find<QCheckBox>(listView, "customSettings"), Qt::LeftButton);
  auto* treatAs = Find<QComboBox>(listView, "treatAsList");
  const int rawIndex = treatAs->findText("RAW");
  QVERIFY(rawIndex >= 0);
  treatAs->setCurrentIndex(rawIndex);
  // setCurrentIndex does not emit activated, which only user interaction fires, so the signal is
  // sent by hand for the page to react.
  emit treatAs->activated(rawIndex);
  QTest::mouseClick(Find<QPushButton>(listView, "nextButton"), Qt::LeftButton);

  auto* raw = dynamic_cast<RawRecoveryDialog*>(list->childPage());
  QVERIFY(raw);
  PageView* rawView = host.ViewOf(*raw);
  QVERIFY(rawView && rawView->isVisible());
  // The signature file is expected in the executable folder's parent. Its path is set in both the
  // page field and its path box.
  raw->defaultSignaturePath = ExecutableFolder() + "/../FileSetting.txt";
  raw->settingsPathBox.text = raw->defaultSignaturePath;
  QTest::mouseClick(Find<QPushButton>(rawView, "parseButton"), Qt::LeftButton);
  // Parsing runs in the background. The wait polls until it stops, for at most a minute.
  QTRY_VERIFY_WITH_TIMEOUT(!raw->IsRunning(), 60000);
  QVERIFY(dialogs_.Shown("done.."));

  // The category folders; a click on one lists its files.
  const TreeItem root = raw->tree.GetRootItem();
  QCOMPARE(QString::fromStdString(raw->tree.GetItemText(root)), QString("RAW RECOVERY "));
  TreeItem documents;
  for (TreeItem c = raw->tree.GetChildItem(root); c; c = raw->tree.GetNextSiblingItem(c))
    if (raw->tree.GetItemText(c) == "Documents (1)") documents = c;
  QVERIFY(documents);
  // Called directly with the label hit flag, as a label click on that tree item would be.
  raw->OnTreeLabelClicked(kTreeHitOnLabel, documents);
  auto* files = Find<QTreeWidget>(rawView, "fileList");
  QCOMPARE(files->topLevelItemCount(), 1);
  // The category holds one carved file.
  QCOMPARE(files->topLevelItem(0)->text(0), QString("594432 .pdf"));

  test::TempFolder out;
  // The folder queued here is what the choose-folder button receives as the output folder.
  dialogs_.QueueFolder(out.path());
  QTest::mouseClick(Find<QPushButton>(rawView, "chooseFolderButton"), Qt::LeftButton);
  // Checking the category marks its files for saving.
  QVERIFY(raw->tree.SetCheck(documents, true));
  QTest::mouseClick(Find<QPushButton>(rawView, "saveButton"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!raw->IsRunning(), 60000);
  // Saved files land in a subfolder named after the category.
  const auto pdf = test::ReadWholeFile(out.file("Documents/594432 .pdf"));
  QCOMPARE(pdf.size(), std::size_t{4642});
  // The saved bytes must match the volume fixture from that offset on, so the file was copied from
  // its place in the volume.
  QVERIFY(std::equal(pdf.begin(), pdf.end(), bytes.begin() + 589824));
}

}  // namespace velmara

QTEST_MAIN(velmara::RawRecoveryTest)
#include "raw_recovery_test.moc"
