// A scan worker's progress for its page: updates reach the page through the
// dispatcher at most every few tens of milliseconds (a parser may report
// every inode of a large volume), the latest values always win, and every
// report passes the page's pause gate, which is where Pause holds the worker.
#pragma once
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "app/wizard_page.h"
#include "common/progress_sink.h"
#include "platform/worker.h"

namespace velmara {

class ScanProgress final : public ProgressSink {
 public:
  ScanProgress(WizardPage& page, ProgressBarState& bar, ControlState& status, PauseGate& gate,
               const std::atomic<bool>& stop)
      : page_(page), bar_(bar), status_(status), gate_(gate), stop_(stop) {}
  ~ScanProgress() override { Flush(); }

  void SetRange(std::int64_t lower, std::int64_t upper) override {
    range_ = std::make_pair(lower, upper);
    Report();
  }
  void SetPosition(std::int64_t position) override {
    position_ = position;
    Report();
  }
  void SetStatus(const std::string& text) override {
    statusText_ = text;
    Report();
  }

  // Hands everything still pending to the page now.
  void Flush() {
    if (!range_ && !position_ && !statusText_) return;
    page_.RunOnUiThread([&] {
      if (range_) {
        bar_.lower = range_->first;
        bar_.upper = range_->second;
      }
      if (position_) bar_.position = *position_;
      if (statusText_) status_.text = *statusText_;
    });
    range_.reset();
    position_.reset();
    statusText_.reset();
    last_ = std::chrono::steady_clock::now();
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{40};

  void Report() {
    gate_.Pass(stop_);
    if (std::chrono::steady_clock::now() - last_ >= kInterval) Flush();
  }

  WizardPage& page_;
  ProgressBarState& bar_;
  ControlState& status_;
  PauseGate& gate_;
  const std::atomic<bool>& stop_;
  std::optional<std::pair<std::int64_t, std::int64_t>> range_;
  std::optional<std::int64_t> position_;
  std::optional<std::string> statusText_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace velmara
