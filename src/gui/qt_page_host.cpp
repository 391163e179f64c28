/*
 * Keeps each live page's PageView in views_, keyed by the controller's address, building views
 * through MakePageView and removing them by deferred deletion. RunModal runs a nested event loop
 * that EndModalRun quits. An application-wide event filter offers key presses in page windows to
 * WizardPage::PreTranslateKey first.
 */
#include "gui/qt_page_host.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "gui/about_dialog.h"
#include "gui/page_views.h"

namespace velmara {

// Filters the events of every object in the application, so key presses in any page window pass
// through eventFilter.
QtPageHost::QtPageHost() { qApp->installEventFilter(this); }

QtPageHost::~QtPageHost() {
  qApp->removeEventFilter(this);
  views_.clear();
}

bool QtPageHost::CreatePageWindow(WizardPage& page) {
  std::unique_ptr<PageView> view = MakePageView(page);
  if (!view) return false;
  // A page opened from another takes the parent window's geometry, so the new step appears at the
  // same place and size.
  if (const WizardPage* parent = page.parentPage())
    if (PageView* owner = ViewOf(*parent)) view->setGeometry(owner->geometry());
  view->Refresh();
  views_[&page] = std::move(view);
  return true;
}

void QtPageHost::ShowPageWindow(WizardPage& page, bool show) {
  PageView* view = ViewOf(page);
  if (!view) return;
  view->setVisible(show);
  if (show) {
    view->raise();
    view->activateWindow();
  }
}

void QtPageHost::DestroyPageWindow(WizardPage& page) {
  const auto found = views_.find(&page);
  if (found == views_.end()) return;
  // Taken out of the map and detached before deletion, so lookups no longer find it and its
  // pending handlers no longer reach the controller.
  PageView* view = found->second.release();
  views_.erase(found);
  view->Detach();
  view->hide();
  view->deleteLater();  // it may be inside one of its own button handlers
}

void QtPageHost::RunModal(WizardPage& page) {
  ShowPageWindow(page, true);
  QEventLoop loop;
  modalLoop_ = &loop;
  loop.exec();
  modalLoop_ = nullptr;
}

void QtPageHost::EndModalRun(WizardPage& page) {
  ShowPageWindow(page, false);
  if (modalLoop_) modalLoop_->quit();
}

void QtPageHost::TerminateProcess(int exitCode) {
  // _Exit runs no destructors or exit handlers and flushes nothing, so all C output streams are
  // flushed first.
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

void QtPageHost::OpenWebPage(const std::string& address) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

void QtPageHost::ShowAboutBox(const AboutBoxContent& content) {
  AboutDialog about(content, QApplication::activeWindow());
  about.exec();
}

PageView* QtPageHost::ViewOf(const WizardPage& page) const {
  const auto found = views_.find(&page);
  return found == views_.end() ? nullptr : found->second.get();
}

bool QtPageHost::eventFilter(QObject* watched, QEvent* event) {
  // Both key presses and shortcut overrides are offered; returning true stops the event before it
  // reaches its target.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && qobject_cast<PageView*>(widget->window())) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      const PageKey pageKey = (key == Qt::Key_Return || key == Qt::Key_Enter) ? PageKey::Enter
                              : key == Qt::Key_Escape                        ? PageKey::Escape
                                                                              : PageKey::Other;
      if (WizardPage::PreTranslateKey(pageKey)) return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velmara
