// A worker's progress, shown in a page's progress bar and status line.
#pragma once
#include "app/wizard_page.h"
#include "common/progress_sink.h"

namespace velmara {

// Forwards a ProgressSink's calls to a page's progress bar and status control. Every change is
// made inside RunOnUiThread, so the control states change only on the user-interface thread.
class PageProgress final : public ProgressSink {
 public:
  PageProgress(WizardPage& page, ProgressBarState& bar, ControlState& status)
      : page_(page), bar_(bar), status_(status) {}

  void SetRange(std::int64_t lower, std::int64_t upper) override {
    // The arguments are captured by reference, so RunOnUiThread must finish the lambda before it
    // returns.
    page_.RunOnUiThread([&] {
      bar_.lower = lower;
      bar_.upper = upper;
    });
  }
  void SetPosition(std::int64_t position) override {
    page_.RunOnUiThread([&] { bar_.position = position; });
  }
  void SetStatus(const std::string& text) override {
    page_.RunOnUiThread([&] { status_.text = text; });
  }

 private:
  // These reference controls of the page, so the page must outlive this sink.
  WizardPage& page_;
  ProgressBarState& bar_;
  ControlState& status_;
};

}  // namespace velmara
