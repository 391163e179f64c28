/*
 * Builds the widgets of the scan-mode page and connects them in both directions to its
 * DriveParsingModes controller. The constructor lays out a save-image row, a selected-drive row, a
 * group of scan modes with a sector range, a progress bar with a stop button, and a status line.
 * Each widget gets an object name through Named. User signals call the matching controller method.
 * RefreshPage copies each controller state back into its widget through Bind, which does not
 * re-emit those signals.
 */
#include "gui/drive_parsing_modes_view.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/control_binding.h"

namespace velmara {

DriveParsingModesView::DriveParsingModesView(DriveParsingModes& page) : PageView(page) {
  setObjectName("DriveParsingModes");
  // Every widget is placed in the frame's content widget, which owns it.
  QWidget* content = frame()->content();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(24, 12, 24, 4);

  auto* saveRow = new QHBoxLayout();
  saveDiskImage_ = Named(new QCheckBox(content), "saveDiskImage");
  outputPath_ = Named(new QLineEdit(content), "outputPathBox");
  // The user cannot type the path; it changes only through Bind from the controller's state.
  outputPath_->setReadOnly(true);
  saveImage_ = Named(new QPushButton(content), "saveImageButton");
  // Keeps the button from becoming the default button that Enter presses.
  saveImage_->setAutoDefault(false);
  saveRow->addWidget(saveDiskImage_);
  saveRow->addWidget(outputPath_, 1);
  saveRow->addWidget(saveImage_);
  layout->addLayout(saveRow);

  auto* driveRow = new QHBoxLayout();
  selectedDriveLabel_ = Named(new QLabel(content), "selectedDriveLabel");
  selectedDrive_ = Named(new QLabel(content), "selectedDriveValue");
  // The drive text can be selected with the mouse for copying, though not edited.
  selectedDrive_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  driveRow->addWidget(selectedDriveLabel_);
  driveRow->addWidget(selectedDrive_, 1);
  layout->addLayout(driveRow);

  auto* modes = new QGroupBox(content);
  auto* grid = new QGridLayout(modes);
  standardScan_ = Named(new QRadioButton(modes), "standardScan");
  advanceScan_ = Named(new QRadioButton(modes), "advanceScan");
  // The controller keeps the two exclusive itself.
  standardScan_->setAutoExclusive(false);
  advanceScan_->setAutoExclusive(false);
  gptFormat_ = Named(new QCheckBox(modes), "gptFormat");
  gptNote_ = Named(new QLabel(modes), "gptNote");
  doNotSkip_ = Named(new QCheckBox(modes), "doNotSkip");
  customSetting_ = Named(new QCheckBox(modes), "customSetting");
  startLabel_ = Named(new QLabel(modes), "startSectorLabel");
  startBox_ = Named(new QLineEdit(modes), "startSectorBox");
  endLabel_ = Named(new QLabel(modes), "endSectorLabel");
  endBox_ = Named(new QLineEdit(modes), "endSectorBox");
  // Column 0 is a 16-pixel indent, so the options under each scan mode start in column 1; column 3
  // takes the spare width.
  grid->addWidget(standardScan_, 0, 0, 1, 2);
  grid->addWidget(gptFormat_, 1, 1);
  grid->addWidget(gptNote_, 1, 2, 1, 2);
  grid->addWidget(advanceScan_, 2, 0, 1, 2);
  grid->addWidget(doNotSkip_, 3, 1, 1, 3);
  grid->addWidget(customSetting_, 4, 1);
  grid->addWidget(startLabel_, 5, 1);
  grid->addWidget(startBox_, 5, 2);
  grid->addWidget(endLabel_, 6, 1);
  grid->addWidget(endBox_, 6, 2);
  grid->setColumnMinimumWidth(0, 16);
  grid->setColumnStretch(3, 1);
  layout->addWidget(modes);

  auto* progressRow = new QHBoxLayout();
  progress_ = Named(new QProgressBar(content), "progressBar");
  progress_->setTextVisible(false);
  stop_ = Named(new QPushButton(content), "stopButton");
  stop_->setAutoDefault(false);
  progressRow->addWidget(progress_, 1);
  progressRow->addWidget(stop_);
  layout->addLayout(progressRow);
  status_ = Named(new QLabel(content), "statusText");
  layout->addWidget(status_);
  layout->addStretch(1);

  // The controller is looked up again on every signal, and a null result makes the handler do
  // nothing.
  auto page_ = [this] { return As<DriveParsingModes>(); };
  connect(saveDiskImage_, &QCheckBox::clicked, this, [page_](bool on) {
    if (auto* p = page_()) p->SetSaveDiskImage(on);
  });
  connect(saveImage_, &QPushButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnSaveImage();
  });
  connect(standardScan_, &QRadioButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnStandardScan();
  });
  connect(advanceScan_, &QRadioButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnAdvanceScan();
  });
  connect(gptFormat_, &QCheckBox::clicked, this, [page_](bool on) {
    if (auto* p = page_()) p->SetGptFormat(on);
  });
  connect(doNotSkip_, &QCheckBox::clicked, this, [page_](bool on) {
    if (auto* p = page_()) p->SetDoNotSkip(on);
  });
  connect(customSetting_, &QCheckBox::clicked, this, [page_](bool on) {
    if (auto* p = page_()) p->SetCustomSetting(on);
  });
  // textEdited fires only on user edits, not on the setText calls Bind makes, so refreshing the
  // box does not call back into the controller.
  connect(startBox_, &QLineEdit::textEdited, this, [page_](const QString& text) {
    if (auto* p = page_()) p->SetStartSectorText(text.toStdString());
  });
  connect(endBox_, &QLineEdit::textEdited, this, [page_](const QString& text) {
    if (auto* p = page_()) p->SetEndSectorText(text.toStdString());
  });
  connect(stop_, &QPushButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnStop();
  });
  // Refresh runs once every widget and connection exists, so the page shows the controller's state
  // from the start.
  Refresh();
}

void DriveParsingModesView::RefreshPage() {
  const auto* p = As<DriveParsingModes>();
  Bind(saveDiskImage_, p->saveDiskImage);
  Bind(outputPath_, p->outputPathBox);
  Bind(saveImage_, p->saveImageButton);
  Bind(selectedDriveLabel_, p->selectedDriveLabel);
  Bind(selectedDrive_, p->selectedDriveValue);
  Bind(standardScan_, p->standardScan);
  Bind(advanceScan_, p->advanceScan);
  Bind(gptFormat_, p->gptFormat);
  Bind(gptNote_, p->gptNote);
  Bind(doNotSkip_, p->doNotSkip);
  Bind(customSetting_, p->customSetting);
  Bind(startLabel_, p->startSectorLabel);
  Bind(startBox_, p->startSectorBox);
  Bind(endLabel_, p->endSectorLabel);
  Bind(endBox_, p->endSectorBox);
  // The ProgressBarState overload of Bind scales large sector ranges to fit the bar's int range.
  Bind(progress_, p->progressBar);
  Bind(stop_, p->stopButton);
  Bind(status_, p->statusText);
}

}  // namespace velmara
