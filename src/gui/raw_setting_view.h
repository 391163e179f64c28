// The signature editor's window: fields, information buttons with their
// explanations, the target file and Save.
#pragma once
#include <QDialog>

#include "app/pages/raw_setting_dlg.h"

namespace velmara {

class RawSettingView final : public QDialog {
  Q_OBJECT
 public:
  RawSettingView(RawSettingDlg& editor, QWidget* parent);

 private:
  RawSettingDlg& editor_;
};

}  // namespace velmara
