// Where the pages that later parts of the wizard add plug in: each hook
// creates the next page object for the page that advances to it. An empty
// hook means the page does not exist (yet), which the creating page reports
// as a failed creation.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmara {

class WizardPage;
class DriveParsingModes;
class ParceModeNtfsDlg;
class PopulateDriveDlg;

// What the scan-mode page hands to the volume list page.
struct VolumeListHandOver {
  std::string imagePath;
  bool doNotSkip = false;     // "Do not Skip Volume Size While Parsing in Advance  Scan "
  std::int32_t scanMode = 0;  // 1 = standard scan, 2 = advanced scan
  bool gptFormat = false;
  bool customGiven = false;   // custom bounds were taken from the number boxes
  std::int64_t customStartSector = 0;
  std::int64_t customEndSector = 0;
};

struct WizardPageFactories {
  // Next of the scan-mode page. The new page's parent is `parent`.
  std::function<std::unique_ptr<WizardPage>(DriveParsingModes& parent, const VolumeListHandOver& handOver)>
      volumeList;
  // Next of the recovery-mode page in the Advanced mode: the advanced-input page.
  std::function<std::unique_ptr<WizardPage>(ParceModeNtfsDlg& parent)> advancedInput;
  // Next of the volume list page: the recovery-mode page, or raw recovery for "RAW".
  // The selected entry is the parent's `selectedEntry`.
  std::function<std::unique_ptr<WizardPage>(PopulateDriveDlg& parent)> recoveryMode;
  std::function<std::unique_ptr<WizardPage>(PopulateDriveDlg& parent)> rawRecovery;
};

// The process-wide hooks.
WizardPageFactories& PageFactories();

// Fills the hooks with the pages that exist; start-up calls it once.
void InstallWizardPages();

}  // namespace velmara
