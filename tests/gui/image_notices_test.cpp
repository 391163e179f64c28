// The image page's window below the facts: which parent a differencing VHDX
// is read with (or that none was found), and a log replayed in memory.
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "app/pages/vhd_input_dialog.h"
#include "gui/page_views.h"
#include "gui/qt_page_host.h"
#include "gui/qt_ui_dispatcher.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace velmara {

class ImageNoticesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InstallPageViews(); }
  void parentAndLogNotices();

 private:
  // Finds the notices label by its object name. A missing label ends the run.
  QLabel* Notices(QWidget* view) {
    auto* label = view->findChild<QLabel*>("noticesValue");
    if (!label) qFatal("no notices label");
    return label;
  }
  std::string Place(const std::string& name) {
    // Copies the fixture into the temp folder, overwriting any old copy, so the test can delete
    // copies without touching the fixture.
    const std::string source = test::UnpackedFixture("chains/" + name);
    const std::string target = folder_.file(name);
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    return target;
  }
  // VELMARA_SCREENSHOT_DIR=folder saves pictures of the window for a look.
  void Snapshot(QWidget* view, const char* name) {
    const QByteArray folder = qgetenv("VELMARA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) view->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  }

  test::TempFolder folder_;
};

void ImageNoticesTest::parentAndLogNotices() {
  // The base is placed next to the differencing file so that its parent is found there.
  const std::string base = Place("vhdx_base.vhdx"), mid = Place("vhdx_mid.avhdx");
  const std::string dirty = Place("vhdx_dirty.vhdx");
  CDunmereApp app;
  test::ScriptedDialogs dialogs;
  QtUiDispatcher dispatcher;
  QtPageHost host;
  const PageContext context{app, dialogs, host, dispatcher};
  VhdInputDialog page(context);
  QVERIFY(page.Create());
  page.Show(true);
  PageView* view = host.ViewOf(page);
  QVERIFY(view);
  // Nothing is shown before an image is chosen.
  QVERIFY(!Notices(view)->isVisible());

  // The scripted dialogs answer the next open-file request with this path.
  dialogs.QueueFile(mid);
  QTest::mouseClick(view->findChild<QPushButton*>("browseButton"), Qt::LeftButton);
  QCOMPARE(dialogs.Texts(), std::vector<std::string>{"This is a differencing VHDX."});
  QVERIFY(Notices(view)->isVisible());
  QCOMPARE(Notices(view)->text(), QString::fromStdString("parent used: " + base));
  Snapshot(view, "image-page-parent");

  // With the base gone, the same file's parent lookup fails, and the notice quotes the relative
  // parent path.
  std::filesystem::remove(base);
  dialogs.QueueFile(mid);
  QTest::mouseClick(view->findChild<QPushButton*>("browseButton"), Qt::LeftButton);
  QVERIFY(Notices(view)->text().startsWith("parent not found: \".\\vhdx_base.vhdx\""));
  // Lets pending events run so the window is drawn with the new text before it is grabbed.
  QApplication::processEvents();
  Snapshot(view, "image-page-no-parent");

  dialogs.QueueFile(dirty);
  QTest::mouseClick(view->findChild<QPushButton*>("browseButton"), Qt::LeftButton);
  // The dirty image is read after its log is replayed, and the notice counts the entries.
  QCOMPARE(Notices(view)->text(), QString("log replayed: 2 entries"));
  QVERIFY(Notices(view)->isVisible());
}

}  // namespace velmara

QTEST_MAIN(velmara::ImageNoticesTest)
#include "image_notices_test.moc"
