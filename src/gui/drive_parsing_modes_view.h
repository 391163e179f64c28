// The scan-mode page's window.
#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "app/pages/drive_parsing_modes.h"
#include "gui/page_view.h"

namespace velmara {

// The window of a DriveParsingModes controller: its widgets are built once in the constructor and
// refreshed from the controller's states by RefreshPage.
class DriveParsingModesView final : public PageView {
  Q_OBJECT
 public:
  explicit DriveParsingModesView(DriveParsingModes& page);

 private:
  // The PageView hook that copies every controller state into its widget.
  void RefreshPage() override;

  // Set in the constructor. Qt parents these widgets to the page's content widget, which deletes
  // them.
  QCheckBox* saveDiskImage_;
  QLineEdit* outputPath_;
  QPushButton* saveImage_;
  QLabel* selectedDriveLabel_;
  QLabel* selectedDrive_;
  QRadioButton* standardScan_;
  QRadioButton* advanceScan_;
  QCheckBox* gptFormat_;
  QLabel* gptNote_;
  QCheckBox* doNotSkip_;
  QCheckBox* customSetting_;
  QLabel* startLabel_;
  QLineEdit* startBox_;
  QLabel* endLabel_;
  QLineEdit* endBox_;
  QProgressBar* progress_;
  QPushButton* stop_;
  QLabel* status_;
};

}  // namespace velmara
