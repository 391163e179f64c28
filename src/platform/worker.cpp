/*
 * PauseGate holds a job's loops while it is paused. Worker runs one job at a time on its own
 * thread, and running_ is cleared when the job returns.
 */
#include "platform/worker.h"

namespace velmara {

void PauseGate::Pause() { paused_.store(true); }

void PauseGate::Resume() {
  {
    // Clearing the flag under the mutex means that a Pass between its paused_ check and its wait
    // cannot miss this notify.
    std::lock_guard<std::mutex> lock(mutex_);
    paused_.store(false);
  }
  resumed_.notify_all();
}

void PauseGate::Pass(const std::atomic<bool>& stop) {
  if (!paused_.load()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // Wake up now and then to notice a stop set without a Resume.
  while (paused_.load() && !stop.load()) resumed_.wait_for(lock, std::chrono::milliseconds(50));
}

Worker::~Worker() { Join(); }

bool Worker::Start(std::function<void()> job) {
  if (running_.load()) return false;
  // A finished earlier thread must be joined before thread_ is replaced, because assigning over a
  // joinable std::thread terminates the program.
  if (thread_.joinable()) thread_.join();
  running_.store(true);
  thread_ = std::thread([this, job = std::move(job)] {
    job();
    running_.store(false);
  });
  return true;
}

void Worker::Join() {
  if (thread_.joinable()) thread_.join();
}

void Worker::Detach() {
  if (thread_.joinable()) thread_.detach();
}

}  // namespace velmara
