// Workers never touch controls: they hand control updates to the dispatcher,
// which runs them on the user-interface thread and waits (a sent message).
#pragma once
#include <functional>

namespace velmara {

class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;
  virtual void RunSync(const std::function<void()>& update) = 0;
  // Called on the user-interface thread while it waits for a worker to end:
  // runs the updates that worker is waiting for, so that the wait cannot deadlock.
  virtual void ServePending() {}
};

// Runs updates inline on the calling thread: tests and the command line.
class InlineDispatcher final : public UiDispatcher {
 public:
  void RunSync(const std::function<void()>& update) override { update(); }
};

}  // namespace velmara
