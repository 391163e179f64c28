/*
 * Implements the page chain that every wizard page shares. Create makes the window and then runs
 * OnInitDialog. AdvanceTo gives the parent ownership of a new child and swaps which of the two is
 * visible. OnBack has the parent destroy the current page. Close ends the modal run on the first
 * page; on any other page it runs OnClosing and then terminates the process.
 */
#include "app/wizard_page.h"

namespace velmara {

WizardPage::WizardPage(int resourceId, const PageContext& context, WizardPage* parent)
    : resourceId_(resourceId), context_(context), parent_(parent) {}

WizardPage::~WizardPage() {
  // Clearing the listener first means that a Changed call made during teardown reaches no view.
  listener_ = nullptr;
  child_.reset();
  if (windowCreated_) context_.host.DestroyPageWindow(*this);
}

bool WizardPage::Create() {
  if (!context_.host.CreatePageWindow(*this)) return false;
  windowCreated_ = true;
  OnInitDialog();
  return true;
}

void WizardPage::OnInitDialog() {
  title = kAppTitle;
  helpButton.tooltip = "Help";
  backButton.tooltip = "Back";
  nextButton.tooltip = "Next";
  Changed();
}

void WizardPage::Show(bool show) {
  visible_ = show;
  if (windowCreated_) context_.host.ShowPageWindow(*this, show);
}

void WizardPage::Changed() {
  if (listener_) listener_();
}

void WizardPage::RunOnUiThread(const std::function<void()>& update) {
  // RunSync waits for the update to finish, so locals captured by a worker stay valid. Changed
  // runs inside the same call, so the view refreshes after each update.
  context_.dispatcher.RunSync([&] {
    update();
    Changed();
  });
}

bool WizardPage::AdvanceTo(std::unique_ptr<WizardPage> next) {
  // A page becomes this page's child only if it was built with this page as its parent. A mismatch
  // returns false and changes nothing.
  if (!next || next->parent_ != this) return false;
  if (!next->Create()) return false;
  child_ = std::move(next);
  child_->Show(true);
  Show(false);
  return true;
}

void WizardPage::DestroyChild() { child_.reset(); }

void WizardPage::OnBack() {
  WizardPage* parent = parent_;
  if (parent == nullptr) return;
  parent->Show(true);
  parent->DestroyChild();  // deletes this page: nothing may touch it afterwards
}

void WizardPage::OnClose() {
  if (!dialogs().Ask(kCloseQuestion)) return;
  // The first page has no parent, so closing it ends the modal run instead of the process.
  if (parent_ == nullptr) {
    context_.host.EndModalRun(*this);
    return;
  }
  OnClosing();
  context_.host.TerminateProcess(0);
}

void WizardPage::OnHelpCommand(HelpCommand command) {
  switch (command) {
    case HelpCommand::Help:
      context_.host.OpenWebPage(kHelpPageAddress);
      break;
    case HelpCommand::SoftwareHomepage:
      context_.host.OpenWebPage(kHomePageAddress);
      break;
    case HelpCommand::About:
      context_.host.ShowAboutBox(AboutBox());
      break;
  }
}

}  // namespace velmara
