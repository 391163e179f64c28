// A window that shows the check-box tree and the check list with a few
// hundred items, wired the way the browser page wires them: a label click
// fills the list with the folder's files, a click on a row's box checks the
// file in the tree. Used by the GUI test and for screenshots.
#pragma once
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "controls/check_list_ctrl.h"
#include "controls/xhtml_tree.h"

class QLabel;

namespace velmara {

class CheckListView;
class XHtmlTreeView;

class ControlsDemoWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit ControlsDemoWindow(QWidget* parent = nullptr);
  ~ControlsDemoWindow() override;

  CXHtmlTree& tree() const { return *tree_; }
  CCheckListCtrl& list() const { return *list_; }
  XHtmlTreeView* treeView() const { return treeView_; }
  CheckListView* listView() const { return listView_; }
  // An item by its path of names, e.g. "ROOT/Pictures/2020"; null if unknown.
  TreeItem Named(const std::string& path) const;
  QString statusText() const;

 private:
  TreeItem AddFolder(const std::string& path, TreeItem parent);
  TreeItem AddFile(const std::string& name, TreeItem parent);
  void Populate();
  void FillList(TreeItem folder);
  void ShowStatus(const QString& what);

  std::unique_ptr<CXHtmlTree> tree_;
  std::unique_ptr<CCheckListCtrl> list_;
  XHtmlTreeView* treeView_ = nullptr;
  CheckListView* listView_ = nullptr;
  QLabel* status_ = nullptr;
  std::map<std::string, TreeItem> named_;
};

// `velmara --controls-demo [--screenshot FILE]`
bool IsControlsDemoRequest(const QStringList& arguments);
int RunControlsDemo(const QStringList& arguments);

}  // namespace velmara
