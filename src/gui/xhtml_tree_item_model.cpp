/*
 * Adapts a CXHtmlTree to QAbstractItemModel as a single-column tree, and registers itself as the
 * tree's observer for its lifetime. Each index carries the tree item's value in its internal id,
 * and every structure query goes back to the tree, so the model keeps no copy of its own. The
 * tree's begin/end change reports become Qt's paired row calls. View-level reports about
 * expansion, caret, scrolling and colours become signals that the view acts on.
 */
#include "gui/xhtml_tree_item_model.h"

namespace velmara {

// Item values are stored in quintptr; where that type is narrower than 64 bits, compilation stops
// here.
static_assert(sizeof(quintptr) >= sizeof(std::uint64_t), "item handles travel in the index's internal id");

XHtmlTreeItemModel::XHtmlTreeItemModel(CXHtmlTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
  // Registration here pairs with the destructor's reset to null.
  tree_.SetObserver(this);
}

XHtmlTreeItemModel::~XHtmlTreeItemModel() { tree_.SetObserver(nullptr); }

QModelIndex XHtmlTreeItemModel::IndexOf(TreeItem item) const {
  const int row = tree_.GetRowOf(item);
  // A negative row yields the invalid index, which Qt reads as the top level.
  if (row < 0) return {};
  return createIndex(row, 0, static_cast<quintptr>(item.Value()));
}

TreeItem XHtmlTreeItemModel::ItemAt(const QModelIndex& index) const {
  // Invalid or foreign indexes give an empty TreeItem. index and rowCount pass that item on to the
  // tree as the parent of top-level rows.
  if (!index.isValid() || index.model() != this) return {};
  return TreeItem::FromValue(index.internalId());
}

QModelIndex XHtmlTreeItemModel::index(int row, int column, const QModelIndex& parent) const {
  // Only column 0 exists.
  if (column != 0) return {};
  const TreeItem item = tree_.GetChildAt(ItemAt(parent), row);
  return item ? createIndex(row, 0, static_cast<quintptr>(item.Value())) : QModelIndex();
}

QModelIndex XHtmlTreeItemModel::parent(const QModelIndex& child) const {
  return IndexOf(tree_.GetParentItem(ItemAt(child)));
}

int XHtmlTreeItemModel::rowCount(const QModelIndex& parent) const {
  // Cells outside column 0 have no children.
  if (parent.isValid() && parent.column() != 0) return 0;
  return tree_.GetChildCount(ItemAt(parent));
}

int XHtmlTreeItemModel::columnCount(const QModelIndex&) const { return 1; }

bool XHtmlTreeItemModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant XHtmlTreeItemModel::data(const QModelIndex& index, int role) const {
  const TreeItem item = ItemAt(index);
  if (!item) return {};
  // Only display and accessible text are supplied; everything else about a row's look is painted
  // by the view's delegate.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::fromUtf8(tree_.GetItemText(item));
  return {};
}

Qt::ItemFlags XHtmlTreeItemModel::flags(const QModelIndex& index) const {
  // Valid items are only enabled, never selectable or editable.
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void XHtmlTreeItemModel::BeginInsertItem(TreeItem parent, int row) { beginInsertRows(IndexOf(parent), row, row); }

void XHtmlTreeItemModel::EndInsertItem(TreeItem item) {
  // The expand signal must follow endInsertRows so the view already knows the new child row. For
  // example, an open parent with no children gets one inserted, its count becomes 1, and it
  // reopens.
  endInsertRows();
  // A branch that is open but lost its last child opens again with its first new one.
  const TreeItem parent = tree_.GetParentItem(item);
  if (parent && tree_.GetChildCount(parent) == 1 && tree_.IsItemExpanded(parent)) {
    emit expandedChanged(IndexOf(parent), true);
  }
}

void XHtmlTreeItemModel::BeginRemoveItem(TreeItem parent, int row) { beginRemoveRows(IndexOf(parent), row, row); }
void XHtmlTreeItemModel::EndRemoveItem() { endRemoveRows(); }
void XHtmlTreeItemModel::BeginReset() { beginResetModel(); }
void XHtmlTreeItemModel::EndReset() { endResetModel(); }

void XHtmlTreeItemModel::ItemChanged(TreeItem item) {
  const QModelIndex index = IndexOf(item);
  // An item with no row in the tree produces no dataChanged.
  if (index.isValid()) emit dataChanged(index, index);
}

// A change to many items is answered with a repaint of the whole viewport rather than per-index
// updates.
void XHtmlTreeItemModel::ItemsChanged() { emit repaintNeeded(); }

void XHtmlTreeItemModel::ExpandedChanged(TreeItem item, bool expanded) {
  emit expandedChanged(IndexOf(item), expanded);
}

void XHtmlTreeItemModel::CaretChanged(TreeItem item) { emit caretChanged(IndexOf(item)); }
void XHtmlTreeItemModel::ColoursChanged() { emit coloursChanged(); }
void XHtmlTreeItemModel::EnsureVisible(TreeItem item) { emit ensureVisibleRequested(IndexOf(item)); }
void XHtmlTreeItemModel::ScrollFullyLeft() { emit scrollFullyLeftRequested(); }

}  // namespace velmara
