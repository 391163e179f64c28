// The window of one wizard page. It only binds widgets to its controller:
// user input goes to the controller, the controller's state comes back
// through Refresh. When the controller goes away the view is detached first.
#pragma once
#include <QWidget>

#include "app/wizard_page.h"
#include "gui/wizard_frame.h"

namespace velmara {

class PageView : public QWidget {
  Q_OBJECT
 public:
  explicit PageView(WizardPage& page);
  ~PageView() override;

  // The controller, or null once it has gone.
  WizardPage* page() const { return page_; }
  void Detach();
  void Refresh();
  WizardFrame* frame() const { return frame_; }

 protected:
  template <class Page>
  Page* As() const {
    return static_cast<Page*>(page_);
  }
  virtual void RefreshPage() {}
  void closeEvent(QCloseEvent* event) override;

 private:
  WizardPage* page_;
  WizardFrame* frame_;
};

}  // namespace velmara
