// What every page window shares: the banner across the top, the page's own
// controls in the middle, and the Help menu button, Back and Next along the bottom.
#pragma once
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "app/help_menu.h"

namespace velmara {

class WizardFrame final : public QWidget {
  Q_OBJECT
 public:
  explicit WizardFrame(QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  QToolButton* helpButton() const { return help_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* nextButton() const { return next_; }

  std::function<void(HelpCommand)> onHelpCommand;

 private:
  QWidget* content_;
  QToolButton* help_;
  QPushButton* back_;
  QPushButton* next_;
};

}  // namespace velmara
