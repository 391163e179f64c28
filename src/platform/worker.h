// One worker thread per job, with a cooperative stop flag and a pause gate
// that the job's loops pass where they test the stop flag.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmara {

class PauseGate {
 public:
  void Pause();
  void Resume();
  bool IsPaused() const { return paused_.load(); }
  // Blocks while paused; returns at once otherwise, or when `stop` is set.
  void Pass(const std::atomic<bool>& stop);

 private:
  std::atomic<bool> paused_{false};
  std::mutex mutex_;
  std::condition_variable resumed_;
};

// The state a job's loops consult between units of work.
struct JobControl {
  std::atomic<bool> stopRequested{false};
  PauseGate pause;
  // Passes the pause gate, then tells whether the job should end.
  bool ShouldStop() {
    pause.Pass(stopRequested);
    return stopRequested.load();
  }
};

class Worker {
 public:
  Worker() = default;
  ~Worker();  // joins
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts `job` unless one is running; returns false then.
  bool Start(std::function<void()> job);
  bool IsRunning() const { return running_.load(); }
  void Join();
  // Lets a running job go on by itself (used when the process ends at once).
  void Detach();

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace velmara
