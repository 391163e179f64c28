/*
 * Copies a controller's ControlState or ProgressBarState into a Qt widget. Each typed overload
 * first applies the shared enabled, visible and tooltip part, then its own fields. A setter runs
 * only when the widget's value differs. Button check state and line-edit text are set under a
 * QSignalBlocker.
 */
#include "gui/control_binding.h"

#include <QSignalBlocker>
#include <algorithm>
#include <limits>

namespace velmara {

void Bind(QWidget* widget, const ControlState& state) {
  widget->setEnabled(state.enabled);
  // isHidden() equal to state.visible means the two disagree; otherwise no call is made.
  if (widget->isHidden() == state.visible) widget->setVisible(state.visible);
  const QString tip = Text(state.tooltip);
  if (widget->toolTip() != tip) widget->setToolTip(tip);
}

void Bind(QAbstractButton* button, const ControlState& state) {
  Bind(static_cast<QWidget*>(button), state);
  const QString text = Text(state.text);
  if (button->text() != text) button->setText(text);
  if (button->isCheckable() && button->isChecked() != state.checked) {
    const QSignalBlocker block(button);
    button->setChecked(state.checked);
  }
}

void Bind(QLabel* label, const ControlState& state) {
  Bind(static_cast<QWidget*>(label), state);
  const QString text = Text(state.text);
  if (label->text() != text) label->setText(text);
}

void Bind(QLineEdit* box, const ControlState& state) {
  Bind(static_cast<QWidget*>(box), state);
  const QString text = Text(state.text);
  // setText moves the cursor to the end, so skipping it when the text is equal leaves the user's
  // cursor where it was.
  if (box->text() != text) {
    const QSignalBlocker block(box);
    box->setText(text);
  }
}

void Bind(QProgressBar* bar, const ProgressBarState& state) {
  Bind(static_cast<QWidget*>(bar), state);
  // The bar counts in int; large sector counts are scaled down together.
  const std::int64_t span = std::max<std::int64_t>(state.upper - state.lower, 1);
  // Divides the range until it fits in int. A span of 5,000,000,000 gives 5,000,000,000 /
  // 2,147,483,647 + 1 = 3, and an upper bound of 1,666,666,666. Any span below the int maximum
  // gives a scale of 1.
  const std::int64_t scale = span / std::numeric_limits<int>::max() + 1;
  const int lower = static_cast<int>(state.lower / scale);
  const int upper = static_cast<int>(state.upper / scale);
  if (bar->minimum() != lower || bar->maximum() != upper) bar->setRange(lower, upper);
  // The position is clamped into the scaled range, so the bar never gets a value outside its own
  // bounds.
  const int position = static_cast<int>(std::clamp(state.position / scale, state.lower / scale, state.upper / scale));
  if (bar->value() != position) bar->setValue(position);
}

}  // namespace velmara
