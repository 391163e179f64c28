#include "app/page_factories.h"

namespace velmara {

WizardPageFactories& PageFactories() {
  static WizardPageFactories factories;
  return factories;
}

void InstallWizardPages() {
  // One line per page as the pages arrive, e.g.
  // PageFactories().volumeList = [](DriveParsingModes& parent, const VolumeListHandOver& handOver) {...};
}

}  // namespace velmara
