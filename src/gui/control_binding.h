// Puts a controller's control state into a widget. Programmatic changes do
// not emit the widgets' user signals (views connect to clicked/textEdited).
#pragma once
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/wizard_page.h"

namespace velmara {

inline QString Text(const std::string& text) { return QString::fromUtf8(text); }

// Gives a new widget the name tests find it by.
template <class Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

void Bind(QWidget* widget, const ControlState& state);             // enabled, visible, tooltip
void Bind(QAbstractButton* button, const ControlState& state);     // + caption, check state
void Bind(QLabel* label, const ControlState& state);               // + text
void Bind(QLineEdit* box, const ControlState& state);              // + text (kept while equal)
void Bind(QProgressBar* bar, const ProgressBarState& state);       // + range, position

}  // namespace velmara
