/*
 * Carries out the UserDialogs calls with QMessageBox and QFileDialog, each modal over the active
 * window. The choosers turn the empty path that a cancelled dialog returns into nullopt.
 */
#include "gui/qt_user_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace velmara {

namespace {

// Error maps to Critical; None and any value not listed fall through to NoIcon.
QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// "VHDX Files (*.vhdx)" with "*vhdx": the name as shown, matching either case.
QString Filter(const std::string& filterName, const std::string& pattern) {
  // For "*.vhdx" upper is "*.VHDX", giving "VHDX Files (*.vhdx *.VHDX)"; a pattern with no letters
  // stays single because both spellings are the same.
  const QString lower = QString::fromUtf8(pattern);
  const QString upper = lower.toUpper();
  const QString patterns = lower == upper ? lower : lower + ' ' + upper;
  return QString::fromUtf8(filterName) + " (" + patterns + ")";
}

std::optional<std::string> Chosen(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

}  // namespace

MessageAnswer QtUserDialogs::ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                                         MessageButtons buttons) {
  QMessageBox box(ToQt(icon), QString::fromUtf8(caption), QString::fromUtf8(text),
                  buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  QApplication::activeWindow());
  const int answer = box.exec();
  // With only an OK button the answer is Ok however the box closed; in Yes/No mode any result but
  // Yes counts as No.
  if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

std::optional<std::string> QtUserDialogs::ChooseFile(const std::string& filterName, const std::string& pattern) {
  // ReadOnly keeps the dialog's file model read-only while a file to open is chosen.
  return Chosen(QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(),
                                             Filter(filterName, pattern), nullptr, QFileDialog::ReadOnly));
}

std::optional<std::string> QtUserDialogs::ChooseFolder(const std::string& title) {
  return Chosen(QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString::fromUtf8(title), QString(),
                                                  QFileDialog::ShowDirsOnly));
}

// No overwrite option is passed, so Qt's default overwrite confirmation applies.
std::optional<std::string> QtUserDialogs::ChooseSaveFile(const std::string& filterName, const std::string& pattern) {
  return Chosen(QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), QString(),
                                             Filter(filterName, pattern)));
}

}  // namespace velmara
