// Runs a worker's control updates on the user-interface thread and makes the
// worker wait until they ran (a sent message). On the UI thread it runs them inline.
#pragma once
#include <QObject>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/dispatcher.h"

namespace velmara {

class QtUiDispatcher final : public QObject, public UiDispatcher {
  Q_OBJECT
 public:
  // Make it on the user-interface thread.
  QtUiDispatcher() = default;
  void RunSync(const std::function<void()>& update) override;
  void ServePending() override;

 private:
  struct Call {
    const std::function<void()>* update = nullptr;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Call>> pending_;
};

}  // namespace velmara
