/*
 * Runs the recovery-mode page. It copies the chosen volume entry and picks which of the standard,
 * advanced and deep modes to offer from the first three letters of the file-system type. It keeps
 * one mode checked together with a numeric recoveryMode. Every mode choice clears the shared
 * drive-formatted flag; its box is shown only in advanced mode on a FAT-prefixed type. Next opens
 * the advanced-input page through its hook for mode 2, or a volume scan page for modes 1 and 3.
 */
#include "app/pages/parce_mode_ntfs_dlg.h"

#include "app/page_factories.h"
#include "app/page_ids.h"
#include "app/pages/volume_scan_dlg.h"
#include "common/text_compare.h"

namespace velmara {

ParceModeNtfsDlg::ParceModeNtfsDlg(const PageContext& context, WizardPage& parent, const VolumeEntry* selected)
    : WizardPage(kRecoveryModePageId, context, &parent), selected_(selected) {
  // Starts at -1. The entry is copied in OnInitDialog only if the creator sets creatorId to the
  // volume list id before then.
  creatorId = -1;
  // Kept as a replaceable member; by default it forwards to CreateVolumeParser.
  makeParser = [](const std::string& fsType, readWriteInterface& reader, const ParseOptions& options) {
    return CreateVolumeParser(fsType, reader, options);
  };
}

void ParceModeNtfsDlg::OnInitDialog() {
  WizardPage::OnInitDialog();
  maxFileSystemsBox.text = std::string(kMaxFileSystemsDefault);
  ShowMaxFileSystems(false);
  driveFormatted.visible = false;
  if (creatorId == kVolumeListPageId && selected_ != nullptr) entry = *selected_;

  const std::size_t firstNonBlank = entry.fsType.find_first_not_of(' ');
  // Takes up to three characters after the leading blanks. For example, "  exFAT" gives "exF",
  // while an empty or all-blank type gives "" and every mode is offered.
  typePrefix = firstNonBlank == std::string::npos ? std::string() : entry.fsType.substr(firstNonBlank, 3);
  bool offerAdvanced = true, offerDeep = true;
  // Only a FAT or exFAT prefix hides deep. An ext prefix hides advanced and deep, and HFS hides
  // advanced.
  if (EqualsIgnoreCase(typePrefix, "fat") || EqualsIgnoreCase(typePrefix, "exF")) {
    offerDeep = false;
  } else if (EqualsIgnoreCase(typePrefix, "ext")) {
    offerAdvanced = offerDeep = false;
  } else if (EqualsIgnoreCase(typePrefix, "HFS")) {
    offerAdvanced = false;
  }
  advanced.visible = offerAdvanced;
  deep.visible = offerDeep;
  // Always opens in standard mode, which no type hides.
  OnStandard();
}

void ParceModeNtfsDlg::ShowMaxFileSystems(bool show) {
  for (ControlState* c : {&maxFileSystemsLabel, &maxFileSystemsBox, &maxFileSystemsNote}) c->visible = show;
}

void ParceModeNtfsDlg::ClearDriveFormatted() {
  app().driveFormatted = false;
  driveFormatted.checked = false;
}

void ParceModeNtfsDlg::OnStandard() {
  ClearDriveFormatted();
  ShowMaxFileSystems(false);
  driveFormatted.visible = false;
  standard.checked = true;
  advanced.checked = deep.checked = false;
  // recoveryMode follows the radios: 1 standard, 2 advanced, 3 deep. OnNext reads only this value.
  recoveryMode = 1;
  Changed();
}

void ParceModeNtfsDlg::OnAdvanced() {
  ClearDriveFormatted();
  ShowMaxFileSystems(true);
  advanced.checked = true;
  standard.checked = deep.checked = false;
  // Matches only the "fat" prefix, so an exFAT volume ("exF") does not show the box.
  driveFormatted.visible = EqualsIgnoreCase(typePrefix, "fat");
  recoveryMode = 2;
  Changed();
}

void ParceModeNtfsDlg::OnDeep() {
  ClearDriveFormatted();
  ShowMaxFileSystems(false);
  driveFormatted.visible = false;
  deep.checked = true;
  standard.checked = advanced.checked = false;
  recoveryMode = 3;
  Changed();
}

void ParceModeNtfsDlg::SetDriveFormatted(bool checked) {
  driveFormatted.checked = checked;
  // Keeps the shared application flag in step with the box.
  app().driveFormatted = checked;
  Changed();
}

void ParceModeNtfsDlg::OnNext() {
  std::unique_ptr<WizardPage> next;
  // With no advanced-input hook installed, next stays null and Next returns without a message.
  if (recoveryMode == 2) {
    if (PageFactories().advancedInput) next = PageFactories().advancedInput(*this);
  } else if (recoveryMode == 1 || recoveryMode == 3) {
    next = std::make_unique<VolumeScanDlg>(context(), *this, *this);
  }
  if (!next) return;
  next->creatorId = resourceId();
  // The result of AdvanceTo is not checked here.
  AdvanceTo(std::move(next));
}

}  // namespace velmara
