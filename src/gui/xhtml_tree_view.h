// The Qt view of a CXHtmlTree: draws items (check boxes in the system's
// style, icons, per-item colours and fonts, separators) and hands every click
// and key to the tree, which decides what happens.
#pragma once
#include <QIcon>
#include <QTreeView>
#include <array>
#include <vector>

#include "controls/xhtml_tree.h"

namespace velmara {

class XHtmlTreeItemModel;

class XHtmlTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit XHtmlTreeView(CXHtmlTree& tree, QWidget* parent = nullptr);
  ~XHtmlTreeView() override;

  CXHtmlTree& tree() const { return tree_; }
  XHtmlTreeItemModel* itemModel() const { return model_; }
  // The tree's normal image list; items name their icons by index.
  void SetImageList(std::vector<QIcon> icons);

  // Where the parts of an item are, in viewport coordinates (empty when the
  // item is not shown).
  struct ItemParts {
    QRect row, checkBox, icon, label;
  };
  ItemParts PartsOf(TreeItem item) const;
  unsigned HitTest(const QPoint& viewportPosition, TreeItem* item) const;

  // Drawing, used by the item delegate.
  void PaintItem(QPainter* painter, const QRect& rect, TreeItem item) const;
  int RowHeight() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ItemParts LayoutItem(const QRect& rect, TreeItem item) const;
  QFont FontOf(const TreeItemLook& look) const;
  void ReadSystemColours();
  void RebuildStateImages();
  void MoveCaretByPage(bool down);

  CXHtmlTree& tree_;
  XHtmlTreeItemModel* model_;
  std::vector<QIcon> icons_;
  std::array<QPixmap, 16> stateImages_;
  bool releaseEndsDoubleClick_ = false;
};

}  // namespace velmara
