/*
 * Each method takes mutex_, so a worker thread can show boxes and choosers while the test reads
 * the records. Answers come from per-kind first-in-first-out queues filled beforehand. Every box
 * and chooser is appended to a record with the answer it got, and the query methods return copies
 * of those records.
 */
#include "scripted_dialogs.h"

#include <algorithm>

namespace velmara::test {

void ScriptedDialogs::QueueAnswer(MessageAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}
void ScriptedDialogs::QueueFile(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  files_.push_back(std::move(path));
}
void ScriptedDialogs::QueueFolder(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  folders_.push_back(std::move(path));
}
void ScriptedDialogs::QueueSaveFile(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  saveFiles_.push_back(std::move(path));
}

MessageAnswer ScriptedDialogs::ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                                           MessageButtons buttons) {
  std::lock_guard lock(mutex_);
  MessageAnswer answer = MessageAnswer::Ok;
  // Only Yes/No boxes use the answer queue; any other box answers Ok without taking from the queue
  // or counting as unscripted.
  if (buttons == MessageButtons::YesNo) {
    if (answers_.empty()) {
      ++unscripted_;
      answer = defaultAnswer;
    } else {
      answer = answers_.front();
      answers_.pop_front();
    }
  }
  boxes_.push_back({caption, text, icon, buttons, answer});
  return answer;
}

namespace {
std::optional<std::string> Take(std::deque<std::optional<std::string>>& queue, std::size_t& unscripted) {
  // An empty queue cancels and counts as unscripted; a queued nullopt is a scripted cancel and is
  // not counted.
  if (queue.empty()) {
    ++unscripted;
    return std::nullopt;
  }
  std::optional<std::string> answer = std::move(queue.front());
  queue.pop_front();
  return answer;
}
}  // namespace

std::optional<std::string> ScriptedDialogs::ChooseFile(const std::string& filterName, const std::string& pattern) {
  std::lock_guard lock(mutex_);
  auto answer = Take(files_, unscripted_);
  // The record keeps the answer given, so a test can check which choosers were cancelled.
  choosers_.push_back({ChooserKind::File, "", filterName, pattern, answer});
  return answer;
}

std::optional<std::string> ScriptedDialogs::ChooseFolder(const std::string& title) {
  std::lock_guard lock(mutex_);
  auto answer = Take(folders_, unscripted_);
  choosers_.push_back({ChooserKind::Folder, title, "", "", answer});
  return answer;
}

std::optional<std::string> ScriptedDialogs::ChooseSaveFile(const std::string& filterName,
                                                           const std::string& pattern) {
  std::lock_guard lock(mutex_);
  auto answer = Take(saveFiles_, unscripted_);
  choosers_.push_back({ChooserKind::SaveFile, "", filterName, pattern, answer});
  return answer;
}

// Returns a copy taken under the lock, so later calls from a worker do not change it.
std::vector<ShownBox> ScriptedDialogs::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<std::string> ScriptedDialogs::Texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& box : boxes_) texts.push_back(box.text);
  return texts;
}

std::vector<ShownChooser> ScriptedDialogs::Choosers() const {
  std::lock_guard lock(mutex_);
  return choosers_;
}

std::size_t ScriptedDialogs::CountOf(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(boxes_.begin(), boxes_.end(), [&](const ShownBox& box) { return box.text == text; }));
}

std::size_t ScriptedDialogs::Unscripted() const {
  std::lock_guard lock(mutex_);
  return unscripted_;
}

std::size_t ScriptedDialogs::PendingAnswers() const {
  std::lock_guard lock(mutex_);
  // Sums all four queues, so a leftover answer of any kind shows up.
  return answers_.size() + files_.size() + folders_.size() + saveFiles_.size();
}

void ScriptedDialogs::ClearRecords() {
  std::lock_guard lock(mutex_);
  boxes_.clear();
  // Queued answers are kept; only the records and the unscripted count are reset.
  choosers_.clear();
  unscripted_ = 0;
}

}  // namespace velmara::test
