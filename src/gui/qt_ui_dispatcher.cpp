/*
 * Queues worker updates under mutex_, posts ServePending to the dispatcher's own thread, and
 * blocks the worker on done_ until its call has run.
 */
#include "gui/qt_ui_dispatcher.h"

#include <QThread>

namespace velmara {

void QtUiDispatcher::RunSync(const std::function<void()>& update) {
  if (QThread::currentThread() == thread()) {
    update();
    return;
  }
  auto call = std::make_shared<Call>();
  // Only the address is kept; the caller's function stays alive because RunSync blocks until it
  // has run.
  call->update = &update;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(call);
  }
  QMetaObject::invokeMethod(this, [this] { ServePending(); }, Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return call->done; });
}

void QtUiDispatcher::ServePending() {
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return;
      call = pending_.front();
      pending_.pop_front();
    }
    (*call->update)();
    {
      std::lock_guard lock(mutex_);
      call->done = true;
    }
    done_.notify_all();
  }
}

}  // namespace velmara
