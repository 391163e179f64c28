// Worker updates run on the user-interface thread, and the worker waits for them.
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>

#include "gui/qt_ui_dispatcher.h"

namespace velmara {

class QtUiDispatcherTest : public QObject {
  Q_OBJECT

 private slots:
  void runsInlineOnTheUiThread() {
    QtUiDispatcher dispatcher;
    bool ran = false;
    dispatcher.RunSync([&] { ran = true; });
    QVERIFY(ran);
  }

  void workerUpdatesRunOnTheUiThreadBeforeTheWorkerGoesOn() {
    QtUiDispatcher dispatcher;
    QThread* uiThread = QThread::currentThread();
    std::atomic<int> updates{0};
    std::atomic<bool> wrongThread{false}, notWaited{false}, finished{false};
    std::thread worker([&] {
      for (int i = 0; i < 50; ++i) {
        int seen = -1;
        dispatcher.RunSync([&] {
          if (QThread::currentThread() != uiThread) wrongThread = true;
          seen = ++updates;
        });
        if (seen != i + 1) notWaited = true;  // the update ran before RunSync returned
      }
      finished = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 20000);
    worker.join();
    QCOMPARE(updates.load(), 50);
    QVERIFY(!wrongThread.load());
    QVERIFY(!notWaited.load());
  }

  void servePendingLetsAWaitingUiThreadRunTheWorkersUpdates() {
    QtUiDispatcher dispatcher;
    std::atomic<bool> finished{false};
    int value = 0;
    std::thread worker([&] {
      dispatcher.RunSync([&] { value = 42; });
      finished = true;
    });
    // The UI thread waits without an event loop, as a page does when it goes away.
    while (!finished.load()) {
      dispatcher.ServePending();
      std::this_thread::yield();
    }
    worker.join();
    QCOMPARE(value, 42);
  }
};

}  // namespace velmara

QTEST_MAIN(velmara::QtUiDispatcherTest)
#include "qt_ui_dispatcher_test.moc"
