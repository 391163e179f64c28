/*
 * Builds the About dialog from the given content: a caption, a bold title at 1.3 times the label's
 * font size, one plain line, a row of flat link buttons, and an OK button that closes the dialog.
 */
#include "gui/about_dialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/control_binding.h"

namespace velmara {

AboutDialog::AboutDialog(const AboutBoxContent& content, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(content.caption));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(Text(content.title), this);
  title->setObjectName("aboutTitle");
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  title->setFont(bold);
  layout->addWidget(title);
  layout->addWidget(new QLabel(Text(content.line), this));

  auto* links = new QHBoxLayout();
  for (const AboutLink& link : content.links) {
    const QString address = Text(link.address);
    QString caption = address;
    // The button text drops the "mailto:" prefix, so an e-mail link shows only its address, while
    // a click still opens the full URL.
    caption.remove(QStringLiteral("mailto:"));
    auto* button = new QPushButton(caption, this);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(Text(link.tooltip));
    // With autoDefault off, pressing Enter does not open a focused link.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [address] { QDesktopServices::openUrl(QUrl(address)); });
    links->addWidget(button);
  }
  layout->addLayout(links);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace velmara
