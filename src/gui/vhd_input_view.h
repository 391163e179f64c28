// The image page's window.
#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>
#include <vector>

#include "app/pages/vhd_input_dialog.h"
#include "gui/page_view.h"

namespace velmara {

class VhdInputView final : public PageView {
  Q_OBJECT
 public:
  explicit VhdInputView(VhdInputDialog& page);

 private:
  void RefreshPage() override;

  QLineEdit* pathBox_;
  QPushButton* browse_;
  // label and value of each information field, in the controller's order
  std::vector<QLabel*> fields_;
  QLabel* notices_;  // the reading notices below them
};

}  // namespace velmara
