// The page chain's windows in Qt: one top-level window per live page, the
// modal run of the first page, the shell commands, and the rule that Enter
// and Escape never reach a page.
#pragma once
#include <QEventLoop>
#include <QObject>
#include <map>
#include <memory>

#include "app/wizard_page.h"
#include "gui/page_view.h"

namespace velmara {

class QtPageHost final : public QObject, public PageHost {
  Q_OBJECT
 public:
  QtPageHost();
  ~QtPageHost() override;

  bool CreatePageWindow(WizardPage& page) override;
  void ShowPageWindow(WizardPage& page, bool show) override;
  void DestroyPageWindow(WizardPage& page) override;
  void RunModal(WizardPage& page) override;
  void EndModalRun(WizardPage& page) override;
  void TerminateProcess(int exitCode) override;
  void OpenWebPage(const std::string& address) override;
  void ShowAboutBox(const AboutBoxContent& content) override;

  PageView* ViewOf(const WizardPage& page) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::map<const WizardPage*, std::unique_ptr<PageView>> views_;
  QEventLoop* modalLoop_ = nullptr;
};

}  // namespace velmara
