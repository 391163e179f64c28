// Presents a CXHtmlTree to Qt's item views. The tree stays the one source of
// truth; this class only translates its change reports into Qt's.
#pragma once
#include <QAbstractItemModel>

#include "controls/xhtml_tree.h"

namespace velmara {

// The observer base is private, so outside code cannot call the change-report overrides on the
// model directly; the tree reaches them through the observer pointer it was given.
class XHtmlTreeItemModel final : public QAbstractItemModel, private XHtmlTreeObserver {
  Q_OBJECT

 public:
  // Registers itself as the tree's observer and clears that in the destructor; the tree is held by
  // reference and must outlive the model.
  explicit XHtmlTreeItemModel(CXHtmlTree& tree, QObject* parent = nullptr);
  ~XHtmlTreeItemModel() override;

  CXHtmlTree& tree() const { return tree_; }
  // IndexOf gives the invalid index for an item with no row; ItemAt gives an empty item for an
  // invalid or foreign index.
  QModelIndex IndexOf(TreeItem item) const;
  TreeItem ItemAt(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // These signals are emitted only from the observer callbacks below, for the view to act on.
  void expandedChanged(const QModelIndex& index, bool expanded);
  void caretChanged(const QModelIndex& index);
  void repaintNeeded();
  void coloursChanged();
  void ensureVisibleRequested(const QModelIndex& index);
  void scrollFullyLeftRequested();

 private:
  // Each Begin report must be followed by its End, because they map onto Qt's paired begin and end
  // calls.
  void BeginInsertItem(TreeItem parent, int row) override;
  void EndInsertItem(TreeItem item) override;
  void BeginRemoveItem(TreeItem parent, int row) override;
  void EndRemoveItem() override;
  void BeginReset() override;
  void EndReset() override;
  void ItemChanged(TreeItem item) override;
  void ItemsChanged() override;
  void ExpandedChanged(TreeItem item, bool expanded) override;
  void CaretChanged(TreeItem item) override;
  void ColoursChanged() override;
  void EnsureVisible(TreeItem item) override;
  void ScrollFullyLeft() override;

  // Not owned.
  CXHtmlTree& tree_;
};

}  // namespace velmara
