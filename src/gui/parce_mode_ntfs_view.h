// The recovery-mode page's window.
#pragma once
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "app/pages/parce_mode_ntfs_dlg.h"
#include "gui/page_view.h"

namespace velmara {

// Recovery-mode page window; it holds only widget pointers, all owned by their Qt parents in the
// frame, while mode, limit and formatted-drive state stay in ParceModeNtfsDlg.
class ParceModeNtfsView final : public PageView {
  Q_OBJECT
 public:
  explicit ParceModeNtfsView(ParceModeNtfsDlg& page);

 private:
  void RefreshPage() override;

  QGroupBox* modeFrame_;
  QRadioButton* standard_;
  QRadioButton* advanced_;
  QRadioButton* deep_;
  QLabel* maxLabel_;
  QLineEdit* maxBox_;
  QLabel* maxNote_;
  QCheckBox* driveFormatted_;
  QLabel* hint_;
};

}  // namespace velmara
