/*
 * Fills the process-wide hook table. The volume list hook is filled for the scan-mode page, and
 * the recovery-mode and raw-recovery hooks for the volume list page. The advanced-input hook stays
 * empty here.
 */
#include "app/page_factories.h"

#include "app/pages/drive_parsing_modes.h"
#include "app/pages/parce_mode_ntfs_dlg.h"
#include "app/pages/populate_drive_dlg.h"
#include "app/pages/raw_recovery_dialog.h"

namespace velmara {

WizardPageFactories& PageFactories() {
  // A function-local static: one table for the process, built on first use.
  static WizardPageFactories factories;
  return factories;
}

void InstallWizardPages() {
  // One line per page as the pages arrive.
  PageFactories().volumeList = [](DriveParsingModes& parent, const VolumeListHandOver& handOver) {
    return std::make_unique<PopulateDriveDlg>(parent.context(), parent, handOver);
  };
  PageFactories().recoveryMode = [](PopulateDriveDlg& parent) {
    // The pointer itself is passed on. The recovery-mode page copies the entry only if its
    // creatorId is the volume list id by OnInitDialog.
    return std::make_unique<ParceModeNtfsDlg>(parent.context(), parent, parent.selectedEntry);
  };
  PageFactories().rawRecovery = [](PopulateDriveDlg& parent) {
    RawRecoveryHandOver handOver;
    handOver.imagePath = parent.imagePath;
    handOver.imageKind = parent.ImageKind();
    // Dereferenced at once, so selectedEntry must not be null when this hook runs. Raw recovery
    // gets its own copy of the volume.
    handOver.volume = *parent.selectedEntry;
    return std::make_unique<RawRecoveryDialog>(parent.context(), &parent, std::move(handOver));
  };
}

}  // namespace velmara
