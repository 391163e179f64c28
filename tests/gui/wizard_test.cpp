// Drives the real wizard windows: browse -> header facts -> Next ->
// scan-mode page -> export into a scripted folder, on an image qemu-img made.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "app/page_factories.h"
#include "app/pages/drive_parsing_modes.h"
#include "app/pages/vhd_input_dialog.h"
#include "gui/about_dialog.h"
#include "gui/page_views.h"
#include "gui/qt_page_host.h"
#include "gui/qt_ui_dispatcher.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "tiny_vhdx.h"

namespace velmara {

// Qt Test fixture whose private slots each run as one test. `initTestCase` runs once before the
// others, so the image at `image_` and its expected contents in `diskBytes_` are built once and
// shared by every test.
class WizardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void browseFactsNextAndExport();
  void keysAndCloseLeaveThePageAlone();
  void helpMenuAndAboutBox();

 private:
  // Looks up a child widget by object name and type. A missing or renamed widget ends the whole
  // run through `qFatal`, so the tests never dereference a null widget.
  template <class W>
  W* Find(QWidget* view, const char* name) {
    W* widget = view->findChild<W*>(name);
    if (!widget) qFatal("no widget %s", name);
    return widget;
  }

  // VELMARA_SCREENSHOT_DIR=folder saves pictures of the windows for a look.
  void Snapshot(QWidget* view, const char* name) {
    const QByteArray folder = qgetenv("VELMARA_SCREENSHOT_DIR");
    // Each window is saved as `<name>.png` in the named folder. When the variable is unset or
    // empty nothing is written, so normal runs leave no files behind.
    if (!folder.isEmpty()) view->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  }

  // `folder_` holds the source raw file and the image for the whole run. `image_` is the path
  // every test opens. `diskBytes_` holds the raw contents that the export must reproduce byte for
  // byte.
  test::TempFolder folder_;
  std::string image_;
  std::string diskBytes_;
};

void WizardTest::initTestCase() {
  InstallPageViews();
  // 12 MiB: two full 5 MiB pieces and a 2 MiB tail; data at both ends and a hole between.
  diskBytes_.assign(12u << 20, '\0');
  // The first MiB holds a repeating pattern from `i * 7 + 3` cut to a char; for example, byte 1 is
  // 10 and byte 2 is 17.
  for (std::size_t i = 0; i < (1u << 20); ++i) diskBytes_[i] = static_cast<char>(i * 7 + 3);
  // The last MiB, from 11 MiB to 12 MiB, changes value once per 512 bytes because `i >> 9` steps
  // every 512 indexes. The 10 MiB between the two ends stay zero.
  for (std::size_t i = 11u << 20; i < diskBytes_.size(); ++i) diskBytes_[i] = static_cast<char>(0xA5 ^ (i >> 9));
  const std::string raw = folder_.file("source.raw");
  test::WriteWholeFile(raw, std::vector<unsigned char>(diskBytes_.begin(), diskBytes_.end()));
  image_ = folder_.file("disk.vhdx");
  // `qemu-img` converts the raw file to a dynamic VHDX with 1 MiB blocks, and `-q` keeps it quiet.
  // Any nonzero status, including a program that cannot be started, takes the fallback below.
  const int status = QProcess::execute("qemu-img", {"convert", "-q", "-f", "raw", "-O", "vhdx", "-o",
                                                    "subformat=dynamic,block_size=1M", QString::fromStdString(raw),
                                                    QString::fromStdString(image_)});
  if (status != 0) {
    // Without qemu-img the image is written by hand with the same contents.
    test::TinyVhdx tiny;
    tiny.virtualSize = 12u << 20;
    // The fallback writes a file under another name and replaces `diskBytes_` with what the
    // hand-made image holds. The byte comparison later then follows whichever image was actually
    // produced.
    image_ = folder_.file("disk-tiny.vhdx");
    QVERIFY(test::WriteTinyVhdx(image_, tiny));
    diskBytes_ = test::TinyVhdxDiskBytes(tiny);
    qWarning("qemu-img is missing: using a hand-made image");
  }
}

void WizardTest::browseFactsNextAndExport() {
  CDunmereApp app;
  // The scripted dialogs answer file, folder and yes/no prompts from queues the test fills, and
  // they record each message box text for the checks.
  test::ScriptedDialogs dialogs;
  QtUiDispatcher dispatcher;
  QtPageHost host;
  const PageContext context{app, dialogs, host, dispatcher};
  test::TempFolder out;

  VhdInputDialog imagePage(context);
  QVERIFY(imagePage.Create());
  imagePage.Show(true);
  PageView* imageView = host.ViewOf(imagePage);
  QVERIFY(imageView);
  QVERIFY(imageView->isVisible());
  QCOMPARE(imageView->windowTitle(), QString("Velmara v17.0"));
  // Before an image is chosen, the size fact is hidden and the path box is disabled, so a path can
  // only arrive through Browse.
  QVERIFY(!Find<QLabel>(imageView, "sizeValue")->isVisible());
  QVERIFY(!Find<QLineEdit>(imageView, "pathBox")->isEnabled());

  // The queued file answers the open-file prompt raised by Browse, so no real dialog blocks the
  // test.
  dialogs.QueueFile(image_);
  QTest::mouseClick(Find<QPushButton>(imageView, "browseButton"), Qt::LeftButton);
  QCOMPARE(Find<QLineEdit>(imageView, "pathBox")->text(), QString::fromStdString(image_));
  QVERIFY(Find<QLabel>(imageView, "sizeValue")->isVisible());
  QCOMPARE(Find<QLabel>(imageView, "versionValue")->text(), QString("1"));
  // "12 MB" follows from the 12 MiB disk written in `initTestCase`.
  QCOMPARE(Find<QLabel>(imageView, "sizeValue")->text(), QString("12 MB"));
  QCOMPARE(Find<QLabel>(imageView, "headValue")->text(), QString("N/A"));
  QCOMPARE(Find<QLabel>(imageView, "sizeLabel")->text(), QString("Size of HDD:"));
  // No message box is expected for this image; the box text only appears for differencing images,
  // as the chain tests show.
  QVERIFY(dialogs.Boxes().empty());
  Snapshot(imageView, "image-page");

  QTest::mouseClick(Find<QPushButton>(imageView, "nextButton"), Qt::LeftButton);
  // Next creates the scan-mode page as the image page's child. If any other page type were opened,
  // `dynamic_cast` would give null and the check would fail.
  auto* scanMode = dynamic_cast<DriveParsingModes*>(imagePage.childPage());
  QVERIFY(scanMode);
  PageView* scanView = host.ViewOf(*scanMode);
  QVERIFY(scanView);
  QVERIFY(scanView->isVisible());
  // The image window hides while its child page is shown.
  QVERIFY(!imageView->isVisible());
  QCOMPARE(scanView->windowTitle(), QString("Velmara v17.0"));
  QCOMPARE(Find<QLabel>(scanView, "selectedDriveValue")->text(), QString::fromStdString(image_));
  QCOMPARE(Find<QLabel>(scanView, "statusText")->text(), QString("Choose any one of the mode and click next...."));
  QVERIFY(Find<QRadioButton>(scanView, "standardScan")->isChecked());
  QVERIFY(!Find<QLineEdit>(scanView, "startSectorBox")->isEnabled());
  QVERIFY(!Find<QProgressBar>(scanView, "progressBar")->isVisible());

  // Advance Scan enables Custom Setting, which enables the sector boxes.
  QTest::mouseClick(Find<QRadioButton>(scanView, "advanceScan"), Qt::LeftButton);
  QVERIFY(!Find<QRadioButton>(scanView, "standardScan")->isChecked());
  QVERIFY(Find<QCheckBox>(scanView, "customSetting")->isEnabled());
  QTest::mouseClick(Find<QCheckBox>(scanView, "customSetting"), Qt::LeftButton);
  QVERIFY(Find<QLineEdit>(scanView, "startSectorBox")->isEnabled());
  // The box starts with "0", and the typed "-1" is appended after it. The page's own
  // `endSectorBox` field then holds "0-1", which shows that the widget text reaches the page.
  QTest::keyClicks(Find<QLineEdit>(scanView, "endSectorBox"), "-1");
  QCOMPARE(scanMode->endSectorBox.text, std::string("0-1"));

  auto* saveImage = Find<QPushButton>(scanView, "saveImageButton");
  QVERIFY(!saveImage->isEnabled());
  // Save Image stays disabled until the Save Disk Image box is ticked.
  QTest::mouseClick(Find<QCheckBox>(scanView, "saveDiskImage"), Qt::LeftButton);
  QVERIFY(saveImage->isEnabled());
  dialogs.QueueFolder(out.path());
  QTest::mouseClick(saveImage, Qt::LeftButton);
  // The macro keeps processing events while it polls, for up to 60 seconds. This lets the export's
  // updates reach the window; `processEvents` then flushes whatever was posted as the export
  // ended.
  QTRY_VERIFY_WITH_TIMEOUT(!scanMode->ExportRunning(), 60000);
  QCoreApplication::processEvents();

  Snapshot(scanView, "scan-mode-page");
  // The output is named after the image's file name plus ".img" in the chosen folder; for example,
  // `disk.vhdx` becomes `<out>/disk.vhdx.img`.
  const std::string output = out.file(image_.substr(image_.rfind('/') + 1) + ".img");
  QCOMPARE(Find<QLineEdit>(scanView, "outputPathBox")->text(), QString::fromStdString(output));
  QCOMPARE(Find<QLabel>(scanView, "statusText")->text(),
           QString("Image Saved, click next to continue recovery proess."));
  QVERIFY(Find<QPushButton>(scanView, "nextButton")->isEnabled());
  QVERIFY(Find<QPushButton>(scanView, "backButton")->isEnabled());
  QVERIFY(!Find<QProgressBar>(scanView, "progressBar")->isVisible());
  const auto written = test::ReadWholeFile(output);
  QCOMPARE(written.size(), diskBytes_.size());
  // The whole disk is compared, including the zero hole. The lambda compares the vector's
  // `unsigned char` bytes with the string's `char` bytes as unsigned values.
  QVERIFY(std::equal(written.begin(), written.end(), diskBytes_.begin(),
                     [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));
  // The disk-space warning is the only message box raised during the export.
  QCOMPARE(dialogs.Texts(),
           std::vector<std::string>{"Make sure you have sufficient disk space at saving location of Image File"});

  // Next has no volume list page yet.
  PageFactories().volumeList = nullptr;
  QTest::mouseClick(Find<QPushButton>(scanView, "nextButton"), Qt::LeftButton);
  QCOMPARE(dialogs.Texts().back(), std::string("error creating PopulateDriveDlgptr"));
  QVERIFY(scanView->isVisible());

  // Back returns to the image page with its facts.
  QTest::mouseClick(Find<QPushButton>(scanView, "backButton"), Qt::LeftButton);
  // Back removes the child page, so `childPage` becomes null, and the image page still shows the
  // facts it read before.
  QVERIFY(imagePage.childPage() == nullptr);
  QVERIFY(imageView->isVisible());
  QCOMPARE(Find<QLabel>(imageView, "sizeValue")->text(), QString("12 MB"));
  QCoreApplication::processEvents();  // the old window is deleted later
}

// Return and Enter on the focused Next button, and Escape on the window, must all leave the page
// as it is. With no image chosen, a Next press would show a box, so an empty record means Next was
// not pressed.
void WizardTest::keysAndCloseLeaveThePageAlone() {
  CDunmereApp app;
  test::ScriptedDialogs dialogs;
  QtUiDispatcher dispatcher;
  QtPageHost host;
  const PageContext context{app, dialogs, host, dispatcher};
  VhdInputDialog imagePage(context);
  QVERIFY(imagePage.Create());
  imagePage.Show(true);
  PageView* view = host.ViewOf(imagePage);
  QVERIFY(view);

  auto* next = Find<QPushButton>(view, "nextButton");
  next->setFocus();
  QTest::keyClick(next, Qt::Key_Return);
  QTest::keyClick(next, Qt::Key_Enter);
  QTest::keyClick(view, Qt::Key_Escape);
  QVERIFY(view->isVisible());
  QVERIFY2(dialogs.Boxes().empty(), "Enter did not press Next");

  // Answering No makes `close()` return false and keep the window shown. The close question is
  // recorded exactly once.
  dialogs.QueueNo();
  QVERIFY(!view->close());
  QVERIFY(view->isVisible());
  QCOMPARE(dialogs.Texts(), std::vector<std::string>{"Do you want to Close Application ?"});

  // Answering Yes lets the close go ahead, so the window is no longer visible.
  dialogs.QueueYes();
  view->close();
  QVERIFY2(!view->isVisible(), "Yes ends the modal run");
}

// The page is created but never shown. `isVisibleTo(view)` still tells whether the Back button
// would appear once the window shows, and on this first page it must not.
void WizardTest::helpMenuAndAboutBox() {
  CDunmereApp app;
  test::ScriptedDialogs dialogs;
  QtUiDispatcher dispatcher;
  QtPageHost host;
  const PageContext context{app, dialogs, host, dispatcher};
  VhdInputDialog imagePage(context);
  QVERIFY(imagePage.Create());
  PageView* view = host.ViewOf(imagePage);
  auto* help = Find<QToolButton>(view, "helpButton");
  QCOMPARE(help->toolTip(), QString("Help"));
  QVERIFY(help->menu());
  QStringList entries;
  for (QAction* action : help->menu()->actions()) entries << action->text();
  // The menu must hold exactly these three entries, in this order.
  QCOMPARE(entries, (QStringList{"Help", "Software Homepage", "About"}));
  QVERIFY(!Find<QPushButton>(view, "backButton")->isVisibleTo(view));

  AboutDialog about(AboutBox());
  QCOMPARE(about.windowTitle(), QString("Velmara v17.0"));
  QStringList tips;
  // Only buttons with a tooltip are collected, in `findChildren` order, so buttons without one do
  // not affect the comparison.
  for (QPushButton* button : about.findChildren<QPushButton*>())
    if (!button->toolTip().isEmpty()) tips << button->toolTip();
  QCOMPARE(tips, (QStringList{"Company website", "Support email address", "Sales email address"}));
}

}  // namespace velmara

// `QTEST_MAIN` creates the application object that widgets need, then runs each private slot.
QTEST_MAIN(velmara::WizardTest)
#include "wizard_test.moc"
