// Lets a worker show message boxes and choosers: each call runs on the
// user-interface thread through the dispatcher and the worker waits for the answer.
#pragma once
#include "app/user_dialogs.h"
#include "platform/dispatcher.h"

namespace velmara {

// Wraps another UserDialogs so that a worker thread can use it. Each of the four overridden calls
// runs the inner call through RunSync and hands back what it answered.
class DispatchedDialogs final : public UserDialogs {
 public:
  DispatchedDialogs(UserDialogs& inner, UiDispatcher& dispatcher) : inner_(inner), dispatcher_(dispatcher) {}

  MessageAnswer ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                            MessageButtons buttons) override {
    // The lambda captures these locals by reference and writes the answer into them. That works
    // only because RunSync returns after the lambda has run, as the header says the worker waits.
    MessageAnswer answer = MessageAnswer::Ok;
    dispatcher_.RunSync([&] { answer = inner_.ShowMessage(caption, text, icon, buttons); });
    return answer;
  }
  std::optional<std::string> ChooseFile(const std::string& filterName, const std::string& pattern) override {
    std::optional<std::string> chosen;
    dispatcher_.RunSync([&] { chosen = inner_.ChooseFile(filterName, pattern); });
    return chosen;
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    std::optional<std::string> chosen;
    dispatcher_.RunSync([&] { chosen = inner_.ChooseFolder(title); });
    return chosen;
  }
  std::optional<std::string> ChooseSaveFile(const std::string& filterName, const std::string& pattern) override {
    std::optional<std::string> chosen;
    dispatcher_.RunSync([&] { chosen = inner_.ChooseSaveFile(filterName, pattern); });
    return chosen;
  }

 private:
  // Held by reference and not owned, so the inner dialogs and the dispatcher must outlive this
  // object.
  UserDialogs& inner_;
  UiDispatcher& dispatcher_;
};

}  // namespace velmara
