// The toolkit-free base of every wizard page: the state of its controls, the
// link to the page that created it, and the rules all pages share (Next
// creates a page, Back returns to the parent, Close asks before the process
// ends, Enter and Escape do nothing, the Help menu).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/dunmere_app.h"
#include "app/help_menu.h"
#include "app/user_dialogs.h"
#include "platform/dispatcher.h"

namespace velmara {

class WizardPage;

// What a view shows for one control.
struct ControlState {
  ControlState() = default;
  explicit ControlState(std::string caption, bool isVisible = true) : text(std::move(caption)), visible(isVisible) {}
  std::string text;
  bool enabled = true;
  bool visible = true;
  bool checked = false;
  std::string tooltip;
};

struct ProgressBarState : ControlState {
  std::int64_t lower = 0;
  std::int64_t upper = 100;
  std::int64_t position = 0;
};

// The toolkit's side of the page chain: windows, the modal run, the shell.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // Makes the hidden window of `page` (its parent page's window is its owner). False when it cannot.
  virtual bool CreatePageWindow(WizardPage& page) = 0;
  virtual void ShowPageWindow(WizardPage& page, bool show) = 0;
  // The page object goes away; its window goes with it.
  virtual void DestroyPageWindow(WizardPage& page) = 0;
  // Shows the first page and returns when EndModalRun is called.
  virtual void RunModal(WizardPage& page) = 0;
  virtual void EndModalRun(WizardPage& page) = 0;
  // Ends the process at once, without waiting for worker threads.
  virtual void TerminateProcess(int exitCode) = 0;
  virtual void OpenWebPage(const std::string& address) = 0;
  virtual void ShowAboutBox(const AboutBoxContent& content) = 0;
};

// What every page works with; a page passes its own to the pages it creates.
struct PageContext {
  CDunmereApp& app;
  UserDialogs& dialogs;
  PageHost& host;
  UiDispatcher& dispatcher;
};

enum class PageKey { Enter, Escape, Other };

inline constexpr const char* kCloseQuestion = "Do you want to Close Application ?";

class WizardPage {
 public:
  WizardPage(int resourceId, const PageContext& context, WizardPage* parent);
  virtual ~WizardPage();
  WizardPage(const WizardPage&) = delete;
  WizardPage& operator=(const WizardPage&) = delete;

  int resourceId() const { return resourceId_; }
  WizardPage* parentPage() const { return parent_; }
  // The page this one created and that is still alive, or null.
  WizardPage* childPage() const { return child_.get(); }
  const PageContext& context() const { return context_; }
  bool isVisible() const { return visible_; }

  // Resource id of the page that created this one (0 when not recorded).
  int creatorId = 0;
  std::string title = kAppTitle;
  ControlState helpButton{"Help"};
  ControlState backButton{"Back"};
  ControlState nextButton{"Next"};

  // Makes the page's (hidden) window and runs OnInitDialog. False when the window cannot be made.
  bool Create();
  // Runs once, right after the window was created and before it shows.
  virtual void OnInitDialog();
  virtual void OnNext() {}
  // Shows the parent again and destroys this page (this object is gone afterwards).
  virtual void OnBack();
  // The window's close box.
  void OnClose();
  // True when the key is swallowed before dialog processing.
  static bool PreTranslateKey(PageKey key) { return key == PageKey::Enter || key == PageKey::Escape; }
  void OnHelpCommand(HelpCommand command);

  // The view's refresh: called on the user-interface thread after the state changed.
  void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
  // Runs `update` on the user-interface thread (waiting for it), then refreshes the view.
  // Workers change the page's state only through this.
  void RunOnUiThread(const std::function<void()>& update);

 protected:
  CDunmereApp& app() const { return context_.app; }
  UserDialogs& dialogs() const { return context_.dialogs; }
  void Changed();
  // Creates the window of `next` with this page as parent, initialises it,
  // shows it and hides this page. False (nothing changed) when its window cannot be made.
  bool AdvanceTo(std::unique_ptr<WizardPage> next);
  // Called before the process ends on Close (a page with running jobs tells them to stop).
  virtual void OnClosing() {}

 public:
  void Show(bool show);

 private:
  void DestroyChild();

  int resourceId_;
  PageContext context_;
  WizardPage* parent_;
  std::unique_ptr<WizardPage> child_;
  bool visible_ = false;
  bool windowCreated_ = false;
  std::function<void()> listener_;
};

}  // namespace velmara
