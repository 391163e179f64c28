// The About box: the application title in bold, one line, three links.
#pragma once
#include <QDialog>

#include "app/help_menu.h"

namespace velmara {

class AboutDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(const AboutBoxContent& content, QWidget* parent = nullptr);
};

}  // namespace velmara
