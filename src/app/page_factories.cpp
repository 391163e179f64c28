#include "app/page_factories.h"

#include "app/pages/drive_parsing_modes.h"
#include "app/pages/populate_drive_dlg.h"

namespace velmara {

WizardPageFactories& PageFactories() {
  static WizardPageFactories factories;
  return factories;
}

void InstallWizardPages() {
  // One line per page as the pages arrive.
  PageFactories().volumeList = [](DriveParsingModes& parent, const VolumeListHandOver& handOver) {
    return std::make_unique<PopulateDriveDlg>(parent.context(), parent, handOver);
  };
}

}  // namespace velmara
