// Message boxes and choosers of the GUI.
#pragma once
#include "app/user_dialogs.h"

namespace velmara {

// Qt form of UserDialogs: each call blocks in a modal box or chooser over the active window, and a
// chooser returns nullopt when cancelled.
class QtUserDialogs final : public UserDialogs {
 public:
  MessageAnswer ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                            MessageButtons buttons) override;
  std::optional<std::string> ChooseFile(const std::string& filterName, const std::string& pattern) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  std::optional<std::string> ChooseSaveFile(const std::string& filterName, const std::string& pattern) override;
};

}  // namespace velmara
