/*
 * Adapts a CCheckListCtrl to Qt's model/view classes. CheckListItemModel registers itself as the
 * list's observer and turns each begin/end insert, remove, reset and change callback into the
 * matching Qt model signal. It reads the rows, texts and check states from the list whenever the
 * view asks. CheckListView installs that model and a CheckHeaderView, turns off editing and
 * sorting, and hands left presses and the space key to the list before Qt's own handling, so the
 * list decides what changes. Header clicks go to the header control's OnItemClick. Column widths
 * are copied from the header items when the view is built and again after each reset.
 */
#include "gui/check_list_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionHeader>

#include "gui/check_box_images.h"

namespace velmara {

// ---------------------------------------------------------------- model

CheckListItemModel::CheckListItemModel(CCheckListCtrl& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
  // Registering here routes the list's change callbacks into this model; the destructor sets the
  // observer back to null before the model goes.
  list_.SetObserver(this);
}

CheckListItemModel::~CheckListItemModel() { list_.SetObserver(nullptr); }

void CheckListItemModel::SetHeaderImages(const std::array<QPixmap, 3>& images) {
  headerImages_ = images;
  // With no columns the range would be 0..-1, so nothing is emitted.
  if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int CheckListItemModel::rowCount(const QModelIndex& parent) const {
  // The table is flat, so no valid index has child rows.
  return parent.isValid() ? 0 : list_.GetItemCount();
}

int CheckListItemModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.GetColumnCount();
}

QVariant CheckListItemModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(list_.GetItemText(index.row(), index.column()));
  // Only column 0 carries a check state. Any state image other than kRowChecked or kRowUnchecked,
  // such as kRowNoCheckBox, returns no value, so that row shows no check indicator.
  if (role == Qt::CheckStateRole && index.column() == 0) {
    const int image = list_.GetStateImage(index.row());
    if (image == kRowChecked) return Qt::Checked;
    if (image == kRowUnchecked) return Qt::Unchecked;
  }
  return {};
}

QVariant CheckListItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  const CCheckHeadCtrl::HeaderItem* item = list_.GetHeaderCtrl().GetItem(section);
  if (!item) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(item->text);
  // headerImages_ holds three pixmaps, so an image index outside 0..2 gives no decoration rather
  // than an out-of-range read.
  if (role == Qt::DecorationRole && item->hasImage && item->image >= 0 && item->image < 3) {
    return headerImages_[static_cast<std::size_t>(item->image)];
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags CheckListItemModel::flags(const QModelIndex& index) const {
  // Not user-checkable: the list model decides what a click does.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Each observer callback maps to one Qt begin/end call with an invalid parent, because the table
// has no hierarchy. The list has to call Begin before it changes its rows and End afterwards.
void CheckListItemModel::BeginInsertRow(int row) { beginInsertRows({}, row, row); }
void CheckListItemModel::EndInsertRow() { endInsertRows(); }
void CheckListItemModel::BeginRemoveRow(int row) { beginRemoveRows({}, row, row); }
void CheckListItemModel::EndRemoveRow() { endRemoveRows(); }
void CheckListItemModel::BeginReset() { beginResetModel(); }
void CheckListItemModel::EndReset() {
  endResetModel();
  // columnsReset fires after the reset is finished, so ApplyColumnWidths sees the new column
  // count.
  emit columnsReset();
}

void CheckListItemModel::RowChanged(int row) {
  // Covers every column of the row; with three columns the range is columns 0..2.
  emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
}

void CheckListItemModel::HeaderChanged() {
  if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// ---------------------------------------------------------------- header

CheckHeaderView::CheckHeaderView(CCheckListCtrl& list, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), list_(list) {
  // Sections must be clickable for sectionClicked to fire; the connection below forwards the
  // clicked logical index to the header control.
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(this, &QHeaderView::sectionClicked, this,
          [this](int logicalIndex) { list_.GetHeaderCtrl().OnItemClick(logicalIndex); });
}

// Builds the style option the header would use to paint section 0, then asks the style where its
// label lies.
QRect CheckHeaderView::CheckBoxRect() const {
  if (count() == 0) return {};
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.section = 0;
  option.rect = QRect(sectionViewportPosition(0), 0, sectionSize(0), height());
  // The 16x16 icon matches the 16-pixel header images, so the style lays out the label with an
  // icon in it.
  option.icon = QIcon(QPixmap(16, 16));
  option.iconAlignment = Qt::AlignVCenter;
  option.text = model() ? model()->headerData(0, Qt::Horizontal).toString() : QString();
  const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
  // A 16x16 square at the label's left edge, centred vertically; a 24-pixel-high label gives a top
  // offset of (24 - 16) / 2 = 4.
  return QRect(label.left(), label.top() + (label.height() - 16) / 2, 16, 16);
}

// ---------------------------------------------------------------- view

CheckListView::CheckListView(CCheckListCtrl& list, QWidget* parent)
    : QTableView(parent),
      list_(list),
      model_(new CheckListItemModel(list, this)),
      header_(new CheckHeaderView(list, this)) {
  setHorizontalHeader(header_);
  setModel(model_);
  verticalHeader()->hide();
  // Rows are six pixels taller than one line of the widget's font.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setSortingEnabled(false);
  header_->setStretchLastSection(true);
  // The header images are built at 16 pixels, the size CheckHeaderView::CheckBoxRect assumes for
  // the box.
  model_->SetHeaderImages(BuildHeaderImages(this, 16));
  connect(model_, &CheckListItemModel::columnsReset, this, &CheckListView::ApplyColumnWidths);
  ApplyColumnWidths();
}

void CheckListView::ApplyColumnWidths() {
  // Only positive widths that differ from the current width are applied; a missing item or a width
  // of 0 leaves Qt's width in place.
  for (int c = 0; c < list_.GetColumnCount(); ++c) {
    const CCheckHeadCtrl::HeaderItem* item = list_.GetHeaderCtrl().GetItem(c);
    if (item && item->width > 0 && columnWidth(c) != item->width) setColumnWidth(c, item->width);
  }
}

// Builds the item style option with a check indicator and asks the style where it goes. The result
// is in the same viewport coordinates as visualRect.
QRect CheckListView::CheckBoxRect(int row) const {
  const QModelIndex index = model_->index(row, 0);
  if (!index.isValid()) return {};
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.index = index;
  option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.checkState = list_.GetCheck(row) ? Qt::Checked : Qt::Unchecked;
  option.text = model_->data(index).toString();
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

// Writes the row under the point, or -1, through row, which must not be null.
unsigned CheckListView::HitTest(const QPoint& position, int* row) const {
  const QModelIndex index = indexAt(position);
  *row = index.isValid() ? index.row() : -1;
  if (!index.isValid()) return kListHitNowhere;
  // A click counts as on the state icon only in column 0, only on a row that has a check box, and
  // only inside the indicator's rectangle; anything else on a cell is a label hit.
  if (index.column() == 0 && list_.GetStateImage(index.row()) != kRowNoCheckBox &&
      CheckBoxRect(index.row()).contains(position)) {
    return kListHitOnStateIcon;
  }
  return kListHitOnLabel;
}

void CheckListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    int row = -1;
    const unsigned hit = HitTest(event->position().toPoint(), &row);
    // The list is told about every left press, including ones with row -1, before the base class
    // changes the selection.
    list_.OnLButtonDown(row, hit);
  }
  QTableView::mousePressEvent(event);  // selection and focus
}

void CheckListView::keyPressEvent(QKeyEvent* event) {
  // Space on a current row goes to the list and is accepted here, so QTableView does not act on it
  // as well.
  if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
    list_.OnSpace(currentIndex().row());
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void CheckListView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // The header boxes are drawn again after a style change so that they follow the new style.
  if (event->type() == QEvent::StyleChange) model_->SetHeaderImages(BuildHeaderImages(this, 16));
}

}  // namespace velmara
