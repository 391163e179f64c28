/*
 * Builds a page's top-level window around a WizardFrame and keeps it tied to one controller. Frame
 * buttons call the controller, and the controller's change listener calls Refresh, which copies
 * the controller's state back into the widgets. Detach, also run by the destructor, clears the
 * listener and the pointer, after which every handler does nothing.
 */
#include "gui/page_view.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "gui/control_binding.h"

namespace velmara {

PageView::PageView(WizardPage& page) : QWidget(nullptr, Qt::Window), page_(&page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  frame_ = new WizardFrame(this);
  layout->addWidget(frame_);
  resize(770, 490);  // about 513 x 300 dialog units

  frame_->onHelpCommand = [this](HelpCommand command) {
    if (page_) page_->OnHelpCommand(command);
  };
  connect(frame_->backButton(), &QPushButton::clicked, this, [this] {
    if (page_) page_->OnBack();  // may destroy the controller: nothing after this
  });
  connect(frame_->nextButton(), &QPushButton::clicked, this, [this] {
    if (page_) page_->OnNext();
  });
  // From here on, every controller change repaints this window until Detach clears the listener.
  page.SetChangeListener([this] { Refresh(); });
}

PageView::~PageView() { Detach(); }

void PageView::Detach() {
  if (page_) page_->SetChangeListener(nullptr);
  page_ = nullptr;
}

void PageView::Refresh() {
  if (!page_) return;
  const QString title = Text(page_->title);
  if (windowTitle() != title) setWindowTitle(title);
  Bind(frame_->helpButton(), page_->helpButton);
  Bind(frame_->backButton(), page_->backButton);
  Bind(frame_->nextButton(), page_->nextButton);
  RefreshPage();
}

void PageView::closeEvent(QCloseEvent* event) {
  event->ignore();  // the controller decides, and ends the run or the process itself
  if (page_) page_->OnClose();
}

}  // namespace velmara
