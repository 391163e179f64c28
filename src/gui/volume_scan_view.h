// The browser page's window: volume data and search on top, the folder tree
// beside the file list, progress and status, output folder and Save.
#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/pages/volume_scan_dlg.h"
#include "gui/check_list_view.h"
#include "gui/file_icons.h"
#include "gui/page_view.h"
#include "gui/xhtml_tree_view.h"

namespace velmara {

class VolumeScanView final : public PageView {
  Q_OBJECT
 public:
  explicit VolumeScanView(VolumeScanDlg& page);
  ~VolumeScanView() override;

  XHtmlTreeView* treeView() const { return tree_; }
  CheckListView* listView() const { return list_; }

 private:
  void RefreshPage() override;

  QLabel* volumeDataLabel_;
  QLineEdit* volumeData_;
  QLineEdit* search_;
  QLabel* searchHint_;
  QPushButton* searchButton_;
  XHtmlTreeView* tree_;
  CheckListView* list_;
  QProgressBar* progress_;
  QPushButton* pause_;
  QPushButton* resume_;
  QPushButton* stop_;
  QLabel* status_;
  QLabel* fileSize_;
  QPushButton* outputFolderButton_;
  QLineEdit* outputFolder_;
  QPushButton* save_;
  FileIcons fileIcons_;
  std::size_t shownIcons_ = 0;
};

}  // namespace velmara
