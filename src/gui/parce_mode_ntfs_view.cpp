/*
 * Lays out the recovery-mode page: three mode choices, a number box with its label and note, and a
 * formatted-drive check box in a group box, with a hint below. Clicks and typing go to the
 * ParceModeNtfsDlg controller. RefreshPage copies the controller's fields back into every widget,
 * so the controller holds all the state.
 */
#include "gui/parce_mode_ntfs_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QVBoxLayout>

#include "gui/control_binding.h"

namespace velmara {

ParceModeNtfsView::ParceModeNtfsView(ParceModeNtfsDlg& page) : PageView(page) {
  setObjectName("ParceModeNtfsDlg");
  QWidget* content = frame()->content();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(24, 12, 24, 4);

  modeFrame_ = Named(new QGroupBox(content), "modeFrame");
  auto* grid = new QGridLayout(modeFrame_);
  standard_ = Named(new QRadioButton(modeFrame_), "standard");
  advanced_ = Named(new QRadioButton(modeFrame_), "advanced");
  deep_ = Named(new QRadioButton(modeFrame_), "deep");
  // The controller keeps the three exclusive itself.
  for (QRadioButton* b : {standard_, advanced_, deep_}) b->setAutoExclusive(false);
  maxLabel_ = Named(new QLabel(modeFrame_), "maxFileSystemsLabel");
  maxBox_ = Named(new QLineEdit(modeFrame_), "maxFileSystemsBox");
  // Limits typing to whole numbers from 0 to 999999, though intermediate text such as an empty box
  // still reaches the controller.
  maxBox_->setValidator(new QIntValidator(0, 999999, maxBox_));
  maxBox_->setMaximumWidth(80);
  maxNote_ = Named(new QLabel(modeFrame_), "maxFileSystemsNote");
  driveFormatted_ = Named(new QCheckBox(modeFrame_), "driveFormatted");
  // Column 0 is a 16-pixel indent (set below), so the label, box, note and check box in columns 1
  // to 3 sit under the advanced choice; column 4 stretches to keep them at the left.
  grid->addWidget(standard_, 0, 0, 1, 3);
  grid->addWidget(advanced_, 1, 0, 1, 3);
  grid->addWidget(maxLabel_, 2, 1);
  grid->addWidget(maxBox_, 2, 2);
  grid->addWidget(maxNote_, 2, 3);
  grid->addWidget(driveFormatted_, 3, 1, 1, 3);
  grid->addWidget(deep_, 4, 0, 1, 3);
  grid->setColumnMinimumWidth(0, 16);
  grid->setColumnStretch(4, 1);
  layout->addWidget(modeFrame_);
  hint_ = Named(new QLabel(content), "hint");
  layout->addWidget(hint_);
  layout->addStretch(1);

  // Read through As on every signal: after Detach it yields null and the handlers stop calling the
  // controller.
  auto page_ = [this] { return As<ParceModeNtfsDlg>(); };
  connect(standard_, &QRadioButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnStandard();
  });
  connect(advanced_, &QRadioButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnAdvanced();
  });
  connect(deep_, &QRadioButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnDeep();
  });
  connect(driveFormatted_, &QCheckBox::clicked, this, [page_](bool on) {
    if (auto* p = page_()) p->SetDriveFormatted(on);
  });
  // textEdited fires only when the user types, not for text set from code, so a refresh does not
  // echo back to the controller.
  connect(maxBox_, &QLineEdit::textEdited, this, [page_](const QString& text) {
    if (auto* p = page_()) p->SetMaxFileSystemsText(text.toStdString());
  });
  Refresh();
}

void ParceModeNtfsView::RefreshPage() {
  const auto* p = As<ParceModeNtfsDlg>();
  modeFrame_->setTitle(Text(p->modeFrame.text));
  Bind(standard_, p->standard);
  Bind(advanced_, p->advanced);
  Bind(deep_, p->deep);
  Bind(maxLabel_, p->maxFileSystemsLabel);
  Bind(maxBox_, p->maxFileSystemsBox);
  Bind(maxNote_, p->maxFileSystemsNote);
  Bind(driveFormatted_, p->driveFormatted);
  Bind(hint_, p->hint);
}

}  // namespace velmara
