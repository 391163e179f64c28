// A UserDialogs for tests: records every box and chooser, answers questions
// and choosers from queues. Safe to use from a worker thread.
#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/user_dialogs.h"

namespace velmara::test {

struct ShownBox {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
  MessageAnswer answer = MessageAnswer::Ok;
};

enum class ChooserKind { File, Folder, SaveFile };

struct ShownChooser {
  ChooserKind kind = ChooserKind::File;
  std::string title;    // folder chooser's title
  std::string filter;   // file choosers' filter name
  std::string pattern;  // file choosers' pattern
  std::optional<std::string> answer;
};

class ScriptedDialogs final : public UserDialogs {
 public:
  // Queue answers; a Yes/No box with no queued answer gets `defaultAnswer`,
  // a chooser with no queued answer is cancelled. Both are counted as unscripted.
  void QueueAnswer(MessageAnswer answer);
  void QueueYes() { QueueAnswer(MessageAnswer::Yes); }
  void QueueNo() { QueueAnswer(MessageAnswer::No); }
  void QueueFile(std::optional<std::string> path);
  void QueueFolder(std::optional<std::string> path);
  void QueueSaveFile(std::optional<std::string> path);
  MessageAnswer defaultAnswer = MessageAnswer::No;

  MessageAnswer ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                            MessageButtons buttons) override;
  std::optional<std::string> ChooseFile(const std::string& filterName, const std::string& pattern) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  std::optional<std::string> ChooseSaveFile(const std::string& filterName, const std::string& pattern) override;

  std::vector<ShownBox> Boxes() const;
  std::vector<std::string> Texts() const;
  std::vector<ShownChooser> Choosers() const;
  std::size_t CountOf(const std::string& text) const;
  bool Shown(const std::string& text) const { return CountOf(text) > 0; }
  // How many boxes or choosers found nothing queued.
  std::size_t Unscripted() const;
  // Answers still queued (a test that queued more than was asked can check this).
  std::size_t PendingAnswers() const;
  void ClearRecords();

 private:
  mutable std::mutex mutex_;
  std::deque<MessageAnswer> answers_;
  std::deque<std::optional<std::string>> files_, folders_, saveFiles_;
  std::vector<ShownBox> boxes_;
  std::vector<ShownChooser> choosers_;
  std::size_t unscripted_ = 0;
};

}  // namespace velmara::test
