// The volume list page's window.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "app/pages/populate_drive_dlg.h"
#include "gui/page_view.h"

namespace velmara {

// Volume list page window; its widgets are parented in the frame and owned by Qt, while the rows,
// selection, sector texts and treat-as choice all live in PopulateDriveDlg.
class PopulateDriveView final : public PageView {
  Q_OBJECT
 public:
  explicit PopulateDriveView(PopulateDriveDlg& page);

 private:
  void RefreshPage() override;
  void RefreshRows(const PopulateDriveDlg& page);

  QLabel* listLabel_;
  QTableWidget* list_;
  QPushButton* filter_;
  QPushButton* addCustom_;
  QCheckBox* customSettings_;
  QLabel* selectedLabel_;
  QLabel* selectedValue_;
  QLabel* startLabel_;
  QLineEdit* startBox_;
  QToolButton* startUp_;
  QToolButton* startDown_;
  QLabel* endLabel_;
  QLineEdit* endBox_;
  QToolButton* endUp_;
  QToolButton* endDown_;
  QLabel* treatAsLabel_;
  QComboBox* treatAs_;
  QProgressBar* progress_;
  QPushButton* stop_;
  QLabel* status_;
  // The rowsVersion last drawn into the table; all ones at the start, so the first RefreshRows
  // normally rebuilds.
  std::uint64_t shownRowsVersion_ = ~0ull;
};

}  // namespace velmara
