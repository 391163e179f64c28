/*
 * Renders check-box pixmaps with the widget's current style for the tree's sixteen state-image
 * slots and for three column-header images. Each pixmap starts transparent and is scaled by the
 * widget's device pixel ratio. A slot without a box stays empty. For every other slot, the style's
 * check-box primitive draws the box with the mark, enabled and hover states that slot asks for.
 */
#include "gui/check_box_images.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include "controls/xhtml_tree_data.h"

namespace velmara {

namespace {

QPixmap BoxPixmap(const QWidget* widget, int size, bool hasBox, QStyle::State mark, bool enabled, bool hot) {
  const qreal ratio = widget->devicePixelRatioF();
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  if (!hasBox) return pixmap;
  QPainter painter(&pixmap);
  QStyleOptionButton option;
  option.initFrom(widget);
  option.rect = QRect(1, 1, size - 2, size - 2);  // inside a square inset by one pixel
  // Clears the hover, focus and enabled states copied from the widget, so each image shows only
  // the states passed in.
  option.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Enabled);
  option.state |= mark;
  if (enabled) option.state |= QStyle::State_Enabled;
  if (hot) option.state |= QStyle::State_MouseOver;
  widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
  return pixmap;
}

}  // namespace

std::array<QPixmap, 16> BuildStateImages(const QWidget* widget, int size) {
  std::array<QPixmap, 16> images;
  for (int i = 0; i < 16; ++i) {
    const StateImageLook look = DescribeStateImage(i);
    const QStyle::State mark = look.mark == StateImageLook::Mark::Checked  ? QStyle::State_On
                               : look.mark == StateImageLook::Mark::Mixed ? QStyle::State_NoChange
                                                                          : QStyle::State_Off;
    images[static_cast<std::size_t>(i)] = BoxPixmap(widget, size, look.hasBox, mark, !look.disabled, look.hot);
  }
  return images;
}

// In order, the header images are blank, unchecked and checked.
std::array<QPixmap, 3> BuildHeaderImages(const QWidget* widget, int size) {
  return {BoxPixmap(widget, size, false, QStyle::State_Off, true, false),
          BoxPixmap(widget, size, true, QStyle::State_Off, true, false),
          BoxPixmap(widget, size, true, QStyle::State_On, true, false)};
}

}  // namespace velmara
