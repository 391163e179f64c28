// The raw recovery page's window: signature file, category tree, found-file
// list, progress and the Parse / Save commands.
#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QProgressBar>
#include <QPushButton>

#include "app/pages/raw_recovery_dialog.h"
#include "gui/page_view.h"
#include "gui/xhtml_tree_view.h"

namespace velmara {

class RawRecoveryView final : public PageView {
  Q_OBJECT
 public:
  explicit RawRecoveryView(RawRecoveryDialog& page);

 private:
  void RefreshPage() override;

  QLineEdit* settingsPath_;
  QPushButton* chooseSignatures_;
  QPushButton* parse_;
  QCheckBox* loadDefaults_;
  QPushButton* settings_;
  QLabel* settingsNote_;
  XHtmlTreeView* tree_;
  QTreeWidget* list_;
  QProgressBar* progress_;
  QPushButton* pause_;
  QPushButton* resume_;
  QPushButton* stop_;
  QLabel* status_;
  QPushButton* save_;
  QPushButton* chooseFolder_;
  QLineEdit* outputFolder_;
  std::uint64_t shownListVersion_ = ~0ULL;
};

}  // namespace velmara
