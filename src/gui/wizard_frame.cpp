/*
 * Builds the frame every page sits in: a fixed-height gradient banner, an empty content widget
 * that pages lay their controls into, and a bottom row with the Help menu button, Back and Next.
 * Help menu entries come from kHelpMenu, and choosing one calls onHelpCommand with that entry's
 * command if the callback is set. The frame connects nothing to Back and Next; callers reach them
 * through the accessors.
 */
#include "gui/wizard_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/control_binding.h"

namespace velmara {

namespace {

QWidget* MakeBanner(QWidget* parent) {
  auto* banner = new QLabel(parent);
  banner->setObjectName("banner");
  // The banner keeps 64 pixels of height however the window is sized.
  banner->setFixedHeight(64);
  banner->setTextFormat(Qt::RichText);
  banner->setText("<span style='font-size:20pt; font-weight:bold; color:white'>Velmara</span>"
                  "<span style='font-size:10pt; color:#dde6f0'>&nbsp;&nbsp;virtual disk recovery</span>");
  banner->setContentsMargins(16, 0, 16, 0);
  banner->setStyleSheet("QLabel#banner { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                        " stop:0 #1d3d5c, stop:1 #3f7cac); }");
  return banner;
}

}  // namespace

WizardFrame::WizardFrame(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(MakeBanner(this));

  content_ = new QWidget(this);
  content_->setObjectName("pageContent");
  // Stretch 1 gives the content widget all spare height.
  layout->addWidget(content_, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(12, 8, 12, 12);
  help_ = new QToolButton(this);
  help_->setObjectName("helpButton");
  help_->setText("Help");
  help_->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  help_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // InstantPopup opens the menu on any press, with no separate arrow part.
  help_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(help_);
  menu->setObjectName("helpMenu");
  for (const HelpMenuItem& item : kHelpMenu) {
    // The command is copied so that each action's lambda keeps its own value.
    const HelpCommand command = item.command;
    menu->addAction(Text(item.label), this, [this, command] {
      // onHelpCommand is read when the action fires, so it may be assigned after construction.
      if (onHelpCommand) onHelpCommand(command);
    });
  }
  help_->setMenu(menu);

  back_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), "Back", this);
  back_->setObjectName("backButton");
  next_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowForward), "Next", this);
  next_->setObjectName("nextButton");
  next_->setLayoutDirection(Qt::RightToLeft);  // the arrow after the word
  for (QPushButton* button : {back_, next_}) {
    button->setAutoDefault(false);
    // Neither button is or becomes the default button.
    button->setDefault(false);
  }
  buttons->addWidget(help_);
  buttons->addStretch(1);
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  layout->addLayout(buttons);
}

}  // namespace velmara
