// Application start: the single-instance rule, then the image page, run
// modally; the application ends when that run ends.
#pragma once
#include <optional>
#include <string>

#include "app/wizard_page.h"

namespace velmara {

inline constexpr const char* kAnotherInstanceMessage = "Another instance of application is already running";

struct StartOptions {
  // What the single-instance lock, taken before start-up, found.
  bool anotherInstanceRunning = false;
  // An image to start with, as if chosen with the page's file chooser.
  std::optional<std::string> imagePath;
};

// Returns false, like the class library's start-up after a modal main window:
// no message loop follows. Uses `context.app` as the application object.
bool InitInstance(const PageContext& context, const StartOptions& options);

}  // namespace velmara
