// Drives the real windows from the image page through the scan-mode page to
// the volume list, for both scans, with Stop during the advanced scan.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/page_factories.h"
#include "app/pages/drive_parsing_modes.h"
#include "app/pages/populate_drive_dlg.h"
#include "app/pages/vhd_input_dialog.h"
#include "app/vhdx_reader_factory.h"
#include "gui/page_views.h"
#include "gui/qt_page_host.h"
#include "gui/qt_ui_dispatcher.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace velmara {

// Holds back every read at or past `gateOffset` until the test releases it,
// so the scan is surely still running when Stop is pressed.
class GatedReader final : public readWriteInterface {
 public:
  // Wraps another reader. `released` is held by reference, so the flag must outlive the reader.
  GatedReader(std::unique_ptr<readWriteInterface> inner, std::uint64_t gateOffset, std::atomic<bool>& released)
      : inner_(std::move(inner)), gateOffset_(gateOffset), released_(released) {}
  bool open(const std::string& path) override { return inner_->open(path); }
  std::uint64_t virtualSize() const override { return inner_->virtualSize(); }
  // Only the starting offset is tested: a read that starts below the gate passes at once, even if
  // it runs past it. Other reads poll the flag every 2 milliseconds until it is released.
  std::uint64_t readAt(std::uint64_t offset, void* buffer, std::uint64_t length) override {
    while (offset >= gateOffset_ && !released_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return inner_->readAt(offset, buffer, length);
  }

 private:
  // Owns the real reader that every call is passed on to.
  std::unique_ptr<readWriteInterface> inner_;
  // Byte offset from which reads are held.
  std::uint64_t gateOffset_;
  std::atomic<bool>& released_;
};

class VolumeListTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void standardScanWalk();
  void advancedScanWalk();
  void advancedScanStop();

 private:
  template <class W>
  W* Find(QWidget* view, const char* name) {
    W* widget = view->findChild<W*>(name);
    if (!widget) qFatal("no widget %s", name);
    return widget;
  }
  // VELMARA_SCREENSHOT_DIR=folder saves pictures of the windows for a look.
  void Snapshot(QWidget* view, const char* name) {
    const QByteArray folder = qgetenv("VELMARA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) view->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  }
  // Gives one string per table row with the cells joined by '|', for example "1|FAT16|20
  // MB|18432". Every cell must have an item.
  QStringList Rows(QTableWidget* table) {
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < table->columnCount(); ++c) cells << table->item(r, c)->text();
      rows << cells.join('|');
    }
    return rows;
  }
  // Image page -> browse `fixture` -> Next -> scan-mode page, whose view is returned.
  PageView* ToScanModePage(const char* fixture);

  // Shared across tests. The dialogs' records are cleared each time a walk reaches the scan-mode
  // page.
  CDunmereApp app_;
  test::ScriptedDialogs dialogs_;
  // Made anew by each walk and dropped in cleanup.
  std::unique_ptr<QtUiDispatcher> dispatcher_;
  std::unique_ptr<QtPageHost> host_;
  std::unique_ptr<VhdInputDialog> imagePage_;
};

void VolumeListTest::initTestCase() {
  InstallPageViews();
  InstallWizardPages();
}

void VolumeListTest::cleanup() {
  // The image page was built with the host and dispatcher, so it is destroyed before them.
  imagePage_.reset();
  host_.reset();
  dispatcher_.reset();
  // Runs events left queued by the destroyed windows before the next test starts.
  QCoreApplication::processEvents();
  // Puts back the default page factories, which advancedScanStop replaces.
  InstallWizardPages();
}

PageView* VolumeListTest::ToScanModePage(const char* fixture) {
  // A fresh dispatcher and host per walk means no views survive from an earlier test.
  dispatcher_ = std::make_unique<QtUiDispatcher>();
  host_ = std::make_unique<QtPageHost>();
  imagePage_ = std::make_unique<VhdInputDialog>(PageContext{app_, dialogs_, *host_, *dispatcher_});
  // A page that cannot be created gives null, which the caller's QVERIFY reports.
  if (!imagePage_->Create()) return nullptr;
  imagePage_->Show(true);
  PageView* imageView = host_->ViewOf(*imagePage_);
  dialogs_.QueueFile(test::UnpackedFixture(fixture));
  QTest::mouseClick(Find<QPushButton>(imageView, "browseButton"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>(imageView, "nextButton"), Qt::LeftButton);
  auto* scanMode = imagePage_->childPage();
  // Drops the image page's messages, so tests see only those of later pages.
  dialogs_.ClearRecords();
  // Null when Next did not open a child page.
  return scanMode ? host_->ViewOf(*scanMode) : nullptr;
}

void VolumeListTest::standardScanWalk() {
  PageView* scanView = ToScanModePage("volumes_primaries.img.vhdx");
  QVERIFY(scanView);
  // The standard scan is preselected.
  QVERIFY(Find<QRadioButton>(scanView, "standardScan")->isChecked());
  QTest::mouseClick(Find<QPushButton>(scanView, "nextButton"), Qt::LeftButton);

  WizardPage* scanMode = imagePage_->childPage();
  auto* list = dynamic_cast<PopulateDriveDlg*>(scanMode->childPage());
  QVERIFY(list);
  PageView* view = host_->ViewOf(*list);
  QVERIFY(view && view->isVisible());
  // Opening the volume list hides the scan-mode page.
  QVERIFY(!scanView->isVisible());
  QCOMPARE(view->windowTitle(), QString("Velmara v17.0"));
  auto* table = Find<QTableWidget>(view, "volumeList");
  QCOMPARE(table->horizontalHeaderItem(3)->text(), QString("START_SECTOR"));
  QCOMPARE(Rows(table), QStringList({"0|NTFS|8   MB|2048", "1|FAT16|20   MB|18432", "2|FAT32|36   MB|59392",
                                     "3|FAT64|8   MB|133120"}));
  QCOMPARE(Find<QLabel>(view, "statusText")->text(), QString("Select volume and click next button..."));
  QVERIFY(!Find<QProgressBar>(view, "progressBar")->isVisible());
  QVERIFY(!Find<QPushButton>(view, "addCustomButton")->isVisible());
  QVERIFY(Find<QPushButton>(view, "filterButton")->isEnabled());
  // The standard scan shows no message box.
  QVERIFY(dialogs_.Boxes().empty());

  // Clicking a row fills the custom group and picks its type.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1, 0)).center());
  QCOMPARE(Find<QLabel>(view, "selectedVolumeValue")->text(), QString("1"));
  QCOMPARE(Find<QLineEdit>(view, "startSectorBox")->text(), QString("18432"));
  // The end sector is one before the next volume's start: 59392 - 1 = 59391.
  QCOMPARE(Find<QLineEdit>(view, "endSectorBox")->text(), QString("59391"));
  QCOMPARE(Find<QComboBox>(view, "treatAsList")->currentText(), QString("FAT16"));
  // The bounds are read-only until custom settings are turned on.
  QVERIFY(!Find<QLineEdit>(view, "startSectorBox")->isEnabled());
  QTest::mouseClick(Find<QCheckBox>(view, "customSettings"), Qt::LeftButton);
  QVERIFY(Find<QLineEdit>(view, "startSectorBox")->isEnabled());
  QTest::mouseClick(Find<QToolButton>(view, "startSectorUp"), Qt::LeftButton);
  // The up button raises the start sector by one.
  QCOMPARE(Find<QLineEdit>(view, "startSectorBox")->text(), QString("18433"));
  Snapshot(view, "volume-list-standard");

  // Next goes to the recovery-mode page with the custom bounds; without a
  // window for that page yet, this page simply stays.
  QTest::mouseClick(Find<QCheckBox>(view, "customSettings"), Qt::LeftButton);
  // Custom settings were turned off again, so the selected entry keeps the table's start of 18432
  // rather than 18433.
  QTest::mouseClick(Find<QPushButton>(view, "nextButton"), Qt::LeftButton);
  QCOMPARE(list->selectedEntry->fsType, std::string("FAT16"));
  QCOMPARE(list->selectedEntry->startSector, std::int64_t{18432});
  if (WizardPage* next = list->childPage()) {
    // When that page exists, its resource id is checked and Back from it shows the list again.
    QCOMPARE(next->resourceId(), 136);
    QVERIFY(!view->isVisible());
    next->OnBack();
  }
  QVERIFY(view->isVisible());

  QTest::mouseClick(Find<QPushButton>(view, "backButton"), Qt::LeftButton);
  // Back removes the volume list page from the scan-mode page.
  QVERIFY(scanMode->childPage() == nullptr);
  QVERIFY(scanView->isVisible());
}

void VolumeListTest::advancedScanWalk() {
  PageView* scanView = ToScanModePage("volumes_zeroed.img.vhdx");
  QVERIFY(scanView);
  // Chooses the advanced scan instead of the default.
  QTest::mouseClick(Find<QRadioButton>(scanView, "advanceScan"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>(scanView, "nextButton"), Qt::LeftButton);
  auto* list = dynamic_cast<PopulateDriveDlg*>(imagePage_->childPage()->childPage());
  QVERIFY(list);
  PageView* view = host_->ViewOf(*list);
  // The scan runs on a worker thread. The wait polls for up to 30 seconds for it to end.
  QTRY_VERIFY_WITH_TIMEOUT(!list->ScanRunning(), 30000);
  // Lets the last queued updates reach the table.
  QCoreApplication::processEvents();
  // The advanced scan lists five volumes, from index 4 down to 0.
  QCOMPARE(Rows(Find<QTableWidget>(view, "volumeList")),
           QStringList({"4|HFS+|1  MB|151552", "3|FAT64|8  MB|133120", "2|FAT32|36  MB|59392",
                        "1|FAT16|20  MB|18432", "0|NTFS|7   MB|2048"}));
  // At the end of the scan the page shows exactly one message.
  QCOMPARE(dialogs_.Texts(), std::vector<std::string>{"populated partitions...."});
  QCOMPARE(Find<QLabel>(view, "statusText")->text(), QString("Select volume and click next button..."));
  QVERIFY(Find<QPushButton>(view, "addCustomButton")->isVisible());
  QVERIFY(Find<QPushButton>(view, "addCustomButton")->isEnabled());
  QVERIFY(Find<QPushButton>(view, "nextButton")->isEnabled());
  QVERIFY(!Find<QPushButton>(view, "stopButton")->isVisible());
  Snapshot(view, "volume-list-advanced");

  // Add custom inserts a row at the top and selects it.
  QTest::mouseClick(Find<QPushButton>(view, "addCustomButton"), Qt::LeftButton);
  auto* table = Find<QTableWidget>(view, "volumeList");
  QCOMPARE(table->item(0, 1)->text(), QString("CUSTOM "));
  QCOMPARE(table->selectedItems().front()->row(), 0);
}

void VolumeListTest::advancedScanStop() {
  std::atomic<bool> released{false};
  // The NTFS volume at sector 2048 is found in the second piece; the skip then
  // reads on from sector 18432, where the gate holds the scan.
  PageFactories().volumeList = [&released](DriveParsingModes& parent, const VolumeListHandOver& handOver) {
    auto page = std::make_unique<PopulateDriveDlg>(parent.context(), parent, handOver);
    UserDialogs& dialogs = parent.context().dialogs;
    // Each reader the page makes wraps a VHDX reader gated at sector 18432, that is 18432 × 512 =
    // 9437184 bytes.
    page->makeReader = [&dialogs, &released] {
      return std::make_unique<GatedReader>(NewVhdxReader(dialogs), 18432ull * 512, released);
    };
    return page;
  };
  PageView* scanView = ToScanModePage("volumes_zeroed.img.vhdx");
  QVERIFY(scanView);
  QTest::mouseClick(Find<QRadioButton>(scanView, "advanceScan"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>(scanView, "nextButton"), Qt::LeftButton);
  auto* list = dynamic_cast<PopulateDriveDlg*>(imagePage_->childPage()->childPage());
  QVERIFY(list);
  PageView* view = host_->ViewOf(*list);
  auto* table = Find<QTableWidget>(view, "volumeList");
  // The one row is the NTFS volume found before the gate, while the scan is held past it.
  QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 30000);
  QVERIFY(list->ScanRunning());
  auto* stop = Find<QPushButton>(view, "stopButton");
  QVERIFY(stop->isVisible() && stop->isEnabled());
  // While the scan runs, Back, Next and the filter are disabled.
  QVERIFY(!Find<QPushButton>(view, "backButton")->isEnabled());
  QVERIFY(!Find<QPushButton>(view, "nextButton")->isEnabled());
  QVERIFY(!Find<QPushButton>(view, "filterButton")->isEnabled());
  QVERIFY(Find<QProgressBar>(view, "progressBar")->isVisible());
  QCOMPARE(Find<QProgressBar>(view, "progressBar")->maximum(), 1000);
  Snapshot(view, "volume-list-scanning");

  QTest::mouseClick(stop, Qt::LeftButton);
  // Back is enabled at once after Stop, while the worker is still held at the gate.
  QVERIFY(Find<QPushButton>(view, "backButton")->isEnabled());
  // Releasing the gate lets the held read return so the worker can end. The table keeps only the
  // volume found before Stop.
  released = true;
  QTRY_VERIFY_WITH_TIMEOUT(!list->ScanRunning(), 30000);
  QCoreApplication::processEvents();
  QCOMPARE(Rows(table), QStringList({"0|NTFS|7   MB|2048"}));
  QCOMPARE(Find<QLabel>(view, "statusText")->text(), QString("Select volume and click next button..."));
  QVERIFY(Find<QPushButton>(view, "nextButton")->isEnabled());
  QVERIFY(!stop->isVisible());
  // The same single message is shown as after a full scan.
  QCOMPARE(dialogs_.Texts(), std::vector<std::string>{"populated partitions...."});

  // Back returns to the scan-mode page.
  QTest::mouseClick(Find<QPushButton>(view, "backButton"), Qt::LeftButton);
  QVERIFY(scanView->isVisible());
}

}  // namespace velmara

QTEST_MAIN(velmara::VolumeListTest)
#include "volume_list_test.moc"
