/*
 * Holds the one application object, built on the first call to theApp and returned by reference on
 * every call.
 */
#include "app/dunmere_app.h"

namespace velmara {

CDunmereApp& theApp() {
  static CDunmereApp app;
  return app;
}

}  // namespace velmara
