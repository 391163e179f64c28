// The wizard's entry point. The single-instance lock is taken before
// anything else; an image path given as the first argument starts the image
// page with that image chosen.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/app_start.h"
#include "app/dunmere_app.h"
#include "gui/controls_demo_window.h"
#include "gui/page_views.h"
#include "gui/qt_page_host.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/qt_user_dialogs.h"
#include "platform/single_instance_lock.h"

int main(int argc, char** argv) {
  using namespace velmara;
  const SingleInstanceLock instanceLock(kInstanceMutexName);

  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool headless = platform != nullptr && std::string(platform) == "offscreen";
  if (!headless && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(stderr, "velmara: no display found; use velmara-cli on this machine.\n");
    return 1;
  }

  QApplication application(argc, argv);
  if (IsControlsDemoRequest(application.arguments())) return RunControlsDemo(application.arguments());
  QApplication::setQuitOnLastWindowClosed(false);
  InstallPageViews();

  QtUserDialogs dialogs;
  QtUiDispatcher dispatcher;
  QtPageHost host;
  const PageContext context{theApp(), dialogs, host, dispatcher};

  StartOptions options;
  options.anotherInstanceRunning = instanceLock.alreadyExisted();
  if (argc > 1) options.imagePath = argv[1];
  InitInstance(context, options);
  return 0;
}
