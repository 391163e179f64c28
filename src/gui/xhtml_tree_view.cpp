/*
 * Shows a CXHtmlTree in a QTreeView. An XHtmlTreeItemModel supplies the structure, and a delegate
 * hands each row's painting to PaintItem, which lays out check box, icon and label from the tree's
 * look data. Mouse presses, releases, double clicks and key presses are hit-tested here and passed
 * to the tree's handlers, which decide the outcome. The tree reports its changes back through the
 * model's signals, and this view turns them into expand, caret, scroll and repaint calls. Colours
 * and check box images are read at construction and again on palette or style changes. Qt's own
 * selection, editing, hover and expand-on-double-click are switched off.
 */
#include "gui/xhtml_tree_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "gui/check_box_images.h"
#include "gui/qt_colour.h"
#include "gui/xhtml_tree_item_model.h"

namespace velmara {

namespace {

// Pixel gap between the check box, the icon and the label.
constexpr int kGap = 2;
constexpr int kIconSize = 16;
constexpr int kLabelPadding = 2;

class XHtmlTreeDelegate final : public QStyledItemDelegate {
 public:
  explicit XHtmlTreeDelegate(XHtmlTreeView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Every cell is painted by the view itself, with no style-drawn background or selection.
    view_->PaintItem(painter, option.rect, view_->itemModel()->ItemAt(index));
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // The width of 100 is nominal; only the row height matters with a single hidden-header column.
    return {100, view_->RowHeight()};
  }

 private:
  XHtmlTreeView* view_;
};

// The asterisk, plus and minus keys count only when they come from the keypad; the same keys on
// the main keyboard give Other.
TreeKey KeyOf(const QKeyEvent* event) {
  const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  switch (event->key()) {
    case Qt::Key_Space: return TreeKey::Space;
    case Qt::Key_Left: return TreeKey::Left;
    case Qt::Key_Right: return TreeKey::Right;
    case Qt::Key_Up: return TreeKey::Up;
    case Qt::Key_Down: return TreeKey::Down;
    case Qt::Key_Home: return TreeKey::Home;
    case Qt::Key_End: return TreeKey::End;
    case Qt::Key_Asterisk: return keypad ? TreeKey::NumpadMultiply : TreeKey::Other;
    case Qt::Key_Plus: return keypad ? TreeKey::NumpadAdd : TreeKey::Other;
    case Qt::Key_Minus: return keypad ? TreeKey::NumpadSubtract : TreeKey::Other;
    default: return TreeKey::Other;
  }
}

}  // namespace

XHtmlTreeView::XHtmlTreeView(CXHtmlTree& tree, QWidget* parent)
    : QTreeView(parent), tree_(tree), model_(new XHtmlTreeItemModel(tree, this)) {
  setModel(model_);
  setItemDelegate(new XHtmlTreeDelegate(this));
  setHeaderHidden(true);
  setUniformRowHeights(true);
  // Qt's own selection is off; the tree keeps the caret, which is mirrored only as the current
  // index.
  setSelectionMode(QAbstractItemView::NoSelection);
  setExpandsOnDoubleClick(false);
  setAnimated(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMouseTracking(true);
  // Hover is off on the viewport.
  viewport()->setAttribute(Qt::WA_Hover, false);

  connect(model_, &XHtmlTreeItemModel::expandedChanged, this,
          [this](const QModelIndex& index, bool expanded) { setExpanded(index, expanded); });
  connect(model_, &XHtmlTreeItemModel::caretChanged, this, [this](const QModelIndex& index) {
    // NoUpdate moves the current index without selecting anything.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  });
  connect(model_, &XHtmlTreeItemModel::repaintNeeded, viewport(), qOverload<>(&QWidget::update));
  connect(model_, &XHtmlTreeItemModel::coloursChanged, viewport(), qOverload<>(&QWidget::update));
  connect(model_, &XHtmlTreeItemModel::ensureVisibleRequested, this,
          [this](const QModelIndex& index) { scrollTo(index); });
  connect(model_, &XHtmlTreeItemModel::scrollFullyLeftRequested, this,
          [this] { horizontalScrollBar()->setValue(horizontalScrollBar()->minimum()); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    // Branches the tree shows open stay open after a reset of the Qt side.
    for (TreeItem item = tree_.GetRootItem(); item; item = tree_.GetNextVisibleItem(item)) {
      if (tree_.IsItemExpanded(item)) setExpanded(model_->IndexOf(item), true);
    }
  });

  // Pushes palette colours into the tree before the check box images are built.
  ReadSystemColours();
  RebuildStateImages();
}

XHtmlTreeView::~XHtmlTreeView() = default;

void XHtmlTreeView::SetImageList(std::vector<QIcon> icons) {
  icons_ = std::move(icons);
  viewport()->update();
}

void XHtmlTreeView::ReadSystemColours() {
  const QPalette palette = QApplication::palette(this);
  TreeSystemColours colours;
  colours.window = FromQColor(palette.color(QPalette::Active, QPalette::Base));
  colours.windowText = FromQColor(palette.color(QPalette::Active, QPalette::Text));
  colours.grayText = FromQColor(palette.color(QPalette::Disabled, QPalette::Text));
  colours.highlight = FromQColor(palette.color(QPalette::Active, QPalette::Highlight));
  colours.highlightText = FromQColor(palette.color(QPalette::Active, QPalette::HighlightedText));
  tree_.SetSystemColours(colours);
}

// The images are built at the tree's check box size, and changeEvent rebuilds them.
void XHtmlTreeView::RebuildStateImages() { stateImages_ = BuildStateImages(this, tree_.GetCheckBoxSize()); }

int XHtmlTreeView::RowHeight() const {
  // For example, a check box size of 13 and a font height of 16 give max(15, 18, 20) = 20.
  return std::max({tree_.GetCheckBoxSize() + 2, kIconSize + 2, fontMetrics().height() + 4});
}

QFont XHtmlTreeView::FontOf(const TreeItemLook& look) const {
  QFont font = this->font();
  font.setWeight(look.bold ? QFont::Bold : QFont::Normal);
  font.setItalic(look.italic);
  font.setUnderline(look.underline);
  font.setStrikeOut(look.strikeOut);
  return font;
}

// Lays out parts from left to right, starting at rect.left() + kGap. Room for a check box is
// reserved whenever the tree shows check boxes, and room for an icon whenever images are shown, so
// labels line up even when an item has neither. For example, with size 13 the box spans x + 2 to x
// + 15, the icon starts at x + 17, and the label starts at x + 36.
XHtmlTreeView::ItemParts XHtmlTreeView::LayoutItem(const QRect& rect, TreeItem item) const {
  ItemParts parts;
  parts.row = rect;
  int x = rect.left() + kGap;
  const int middle = rect.top() + rect.height() / 2;
  if (tree_.GetCheckBoxes()) {
    const int size = tree_.GetCheckBoxSize();
    if (tree_.GetStateImage(item) != 0) parts.checkBox = QRect(x, middle - size / 2, size, size);
    x += size + kGap;
  }
  int image = CXHtmlTree::kNoImage, selectedImage = CXHtmlTree::kNoImage;
  tree_.GetItemImage(item, image, selectedImage);
  if (tree_.GetShowImages() && !icons_.empty()) {
    if (image != CXHtmlTree::kNoImage) parts.icon = QRect(x, middle - kIconSize / 2, kIconSize, kIconSize);
    x += kIconSize + kGap + 1;
  }
  // Separators get no label rectangle, so their label part stays null.
  if (!tree_.IsSeparator(item)) {
    const QFontMetrics metrics(FontOf(tree_.GetItemLook(item)));
    const int padding = kLabelPadding + tree_.GetTextPadding();
    // Padding is counted on both sides of the text.
    const int width = metrics.horizontalAdvance(QString::fromUtf8(tree_.GetItemText(item))) + 2 * padding;
    parts.label = QRect(x, rect.top(), width, rect.height());
  }
  return parts;
}

XHtmlTreeView::ItemParts XHtmlTreeView::PartsOf(TreeItem item) const {
  const QModelIndex index = model_->IndexOf(item);
  const QRect rect = visualRect(index);
  // Collapsed-away or scrolled-out items give all-null parts.
  if (!index.isValid() || rect.isEmpty()) return {};
  return LayoutItem(rect, item);
}

// Returns the hit flags and writes the hit item through the out pointer, which must not be null.
unsigned XHtmlTreeView::HitTest(const QPoint& position, TreeItem* item) const {
  const QModelIndex index = indexAt(position);
  *item = model_->ItemAt(index);
  if (!*item) return kTreeHitNowhere;
  const QRect rect = visualRect(index);
  // Anything left of the item's rectangle lies in the indentation.
  if (position.x() < rect.left()) {
    // The expand button sits in the indentation step just left of the item.
    if (tree_.ItemHasChildren(*item) && position.x() >= rect.left() - indentation()) return kTreeHitOnButton;
    return kTreeHitOnIndent;
  }
  const ItemParts parts = LayoutItem(rect, *item);
  // Tested in order: check box, icon, label. Anything else in the row counts as right of the
  // label.
  if (parts.checkBox.contains(position)) return kTreeHitOnStateIcon;
  if (parts.icon.contains(position)) return kTreeHitOnIcon;
  if (parts.label.contains(position)) return kTreeHitOnLabel;
  return kTreeHitOnRight;
}

void XHtmlTreeView::PaintItem(QPainter* painter, const QRect& rect, TreeItem item) const {
  if (!item) return;
  const TreeItemLook look = tree_.GetItemLook(item);
  const ItemParts parts = LayoutItem(rect, item);
  painter->save();
  if (look.separator) {
    // A one-pixel line across the middle of the row.
    painter->setPen(ToQColor(look.text));
    const int y = rect.top() + rect.height() / 2;
    painter->drawLine(rect.left(), y, viewport()->width(), y);
    painter->restore();
    return;
  }
  // Only state images 1 to 15 are drawn, indexing stateImages_; 0 draws nothing.
  if (!parts.checkBox.isNull() && look.stateImage > 0 && look.stateImage < 16) {
    painter->drawPixmap(parts.checkBox.topLeft(), stateImages_[static_cast<std::size_t>(look.stateImage)]);
  }
  if (!parts.icon.isNull()) {
    int image = 0, selectedImage = 0;
    tree_.GetItemImage(item, image, selectedImage);
    // The selected image is shown for the caret item.
    const int shown = item == tree_.GetSelectedItem() ? selectedImage : image;
    if (shown >= 0 && static_cast<std::size_t>(shown) < icons_.size()) {
      icons_[static_cast<std::size_t>(shown)].paint(painter, parts.icon);
    }
  }
  // The background fills only the label rectangle, not the whole row.
  painter->fillRect(parts.label, ToQColor(look.background));
  painter->setFont(FontOf(look));
  painter->setPen(ToQColor(look.text));
  const int padding = kLabelPadding + tree_.GetTextPadding();
  // Padding is applied on the left only; the right padding is already part of the label width.
  painter->drawText(parts.label.adjusted(padding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QString::fromUtf8(tree_.GetItemText(item)));
  // The dotted focus frame appears only on the caret item while the view has focus.
  if (item == tree_.GetSelectedItem() && hasFocus()) {
    painter->setPen(QPen(ToQColor(look.text), 1, Qt::DotLine));
    painter->drawRect(parts.label.adjusted(0, 0, -1, -1));
  }
  painter->restore();
  // The tool tips need to know whether the label was cut off.
  const_cast<CXHtmlTree&>(tree_).SetItemTextRight(item, parts.label.right());
}

void XHtmlTreeView::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(viewport());
    // This painter ends with its scope, before QTreeView's painter opens on the same viewport.
    painter.fillRect(viewport()->rect(), ToQColor(tree_.GetBkColour()));
  }
  QTreeView::paintEvent(event);
}

void XHtmlTreeView::mousePressEvent(QMouseEvent* event) {
  // Focus is taken here because the base press handling is bypassed.
  setFocus(Qt::MouseFocusReason);
  TreeItem item;
  const unsigned hit = HitTest(event->position().toPoint(), &item);
  if (event->button() == Qt::LeftButton) {
    // A new press clears the flag, so the release that follows counts as a click.
    releaseEndsDoubleClick_ = false;
    tree_.OnLButtonDown(item, hit);
  } else if (event->button() == Qt::RightButton) {
    tree_.OnRButtonDown(item, hit);
  }
  // Accepted without calling the base, so QTreeView's own click handling never runs.
  event->accept();
}

void XHtmlTreeView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  if (releaseEndsDoubleClick_) {  // the second release of a double click is no click
    releaseEndsDoubleClick_ = false;
    return;
  }
  TreeItem item;
  const unsigned hit = HitTest(event->position().toPoint(), &item);
  tree_.OnClick(item, hit);
}

void XHtmlTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // Qt sends press, release, double click, release; this flag makes that last release skip
  // OnClick.
  releaseEndsDoubleClick_ = true;
  TreeItem item;
  const unsigned hit = HitTest(event->position().toPoint(), &item);
  tree_.OnLButtonDblClk(item, hit);
}

// Moves are swallowed, so no Qt hover or drag handling runs.
void XHtmlTreeView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void XHtmlTreeView::MoveCaretByPage(bool down) {
  // Moves one row fewer than fit in the viewport, at least one. For example, a 400 px viewport
  // with 20 px rows gives 19 steps.
  const int steps = std::max(1, viewport()->height() / std::max(1, RowHeight()) - 1);
  TreeItem target = tree_.GetSelectedItem();
  if (!target) target = tree_.GetFirstVisibleItem();
  for (int i = 0; i < steps; ++i) {
    const TreeItem next = down ? tree_.GetNextVisibleItem(target) : tree_.GetPrevVisibleItem(target);
    if (!next) break;
    target = next;
  }
  // Skips disabled items in the same direction; running off the end leaves null and nothing is
  // selected.
  while (target && !tree_.IsEnabled(target)) {
    target = down ? tree_.GetNextVisibleItem(target) : tree_.GetPrevVisibleItem(target);
  }
  // Scrolls only when the tree accepted the selection.
  if (target && tree_.SelectItem(target)) scrollTo(model_->IndexOf(target));
}

void XHtmlTreeView::keyPressEvent(QKeyEvent* event) {
  // Page keys are handled here; KeyOf has no tree key for them.
  if (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp) {
    MoveCaretByPage(event->key() == Qt::Key_PageDown);
    event->accept();
    return;
  }
  if (tree_.OnKeyDown(KeyOf(event))) {
    event->accept();
  } else {
    // Keys the tree does not use go on to the parent widget.
    event->ignore();
  }
}

bool XHtmlTreeView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // The tree decides the tooltip from the hit flags and the three widths.
    const auto* help = static_cast<QHelpEvent*>(event);
    TreeItem item;
    ToolTipRequest request;
    request.hitFlags = HitTest(help->pos(), &item);
    request.item = item;
    request.clientWidth = viewport()->width();
    request.treeWidth = width();
    request.parentWidth = parentWidget() ? parentWidget()->width() : width();
    const auto tip = tree_.GetToolTip(request);
    if (tip) {
      // The tip is tied to the item's row rectangle, so it goes away when the pointer leaves that
      // row.
      QToolTip::showText(help->globalPos(), QString::fromUtf8(tip->text), viewport(), PartsOf(item).row);
    } else {
      QToolTip::hideText();
    }
    // Returns true even when no tip shows, so QTreeView's own tooltip never appears.
    return true;
  }
  return QTreeView::viewportEvent(event);
}

void XHtmlTreeView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  // The tree is told after the base resize has been applied.
  tree_.OnToolTipsLaidOut();
}

void XHtmlTreeView::changeEvent(QEvent* event) {
  QTreeView::changeEvent(event);
  // A palette or style change rereads colours and rebuilds the check box images, in that order.
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange) {
    ReadSystemColours();
    RebuildStateImages();
    viewport()->update();
  }
}

}  // namespace velmara
