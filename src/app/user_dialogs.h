// Every message box, question and chooser a page shows goes through here:
// Qt in the GUI, a scripted fake in tests, stderr in the command line.
#pragma once
#include <optional>
#include <string>

namespace velmara {

inline constexpr const char* kAppTitle = "Velmara v17.0";

enum class MessageIcon { None, Information, Question, Warning, Error };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  virtual MessageAnswer ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                                    MessageButtons buttons) = 0;
  // An existing file; `filterName` like "VHDX Files (*.vhdx)", `pattern` like "*vhdx". Empty when cancelled.
  virtual std::optional<std::string> ChooseFile(const std::string& filterName, const std::string& pattern) = 0;
  // A folder of the file system; empty when cancelled.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
  // A new file to save (signature files); empty when cancelled.
  virtual std::optional<std::string> ChooseSaveFile(const std::string& filterName, const std::string& pattern) {
    (void)filterName;
    (void)pattern;
    return std::nullopt;
  }

  // The usual information box with the application caption.
  void Inform(const std::string& text) {
    ShowMessage(kAppTitle, text, MessageIcon::Information, MessageButtons::Ok);
  }
  // A Yes/No question with the application caption; true on Yes.
  bool Ask(const std::string& text) {
    return ShowMessage(kAppTitle, text, MessageIcon::Question, MessageButtons::YesNo) == MessageAnswer::Yes;
  }
};

}  // namespace velmara
