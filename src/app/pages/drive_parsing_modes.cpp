/*
 * Runs the scan-mode page. The standard and advanced radios enable or disable the option controls,
 * and Next packs the choices into a hand-over for the volume list page built by its hook. "Save
 * Image" runs the disk export on a worker thread. The export talks back through the dispatched
 * dialogs, the page progress and this page's navigation and progress controls. While it runs,
 * Save, Next and Back refuse. Stop and closing only set the shared stop flag. The destructor sets
 * it and then waits for the worker.
 */
#include "app/pages/drive_parsing_modes.h"

#include <chrono>
#include <thread>

#include "app/number_box.h"
#include "app/page_ids.h"
#include "app/pages/vhd_input_dialog.h"
#include "app/vhdx_reader_factory.h"

namespace velmara {

DriveParsingModes::DriveParsingModes(const PageContext& context, VhdInputDialog& parent)
    : WizardPage(kScanModePageId, context, &parent),
      workerDialogs_(context.dialogs, context.dispatcher),
      progress_(*this, progressBar, statusText) {
  // The export calls this off the user-interface thread for each run. So the reader gets the
  // dispatched dialogs, not the page's own.
  makeExportReader = [this] { return NewVhdxReader(workerDialogs_); };
}

DriveParsingModes::~DriveParsingModes() {
  // Stopping first lets the export break out after its current piece. The wait matters because the
  // worker uses this page's members.
  stopFlag.store(true);
  WaitForExport();
}

void DriveParsingModes::WaitForExport() {
  // The thread polls here instead of joining at once. The export's dialogs and control updates
  // wait in RunSync for the dispatcher, so serving pending calls lets a blocked worker go on to
  // its end.
  while (worker_.IsRunning()) {
    context().dispatcher.ServePending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker_.Join();
}

void DriveParsingModes::OnInitDialog() {
  WizardPage::OnInitDialog();
  stopButton.tooltip = "Stop";
  progressBar.visible = false;
  stopButton.visible = false;
  saveDiskImage.checked = false;
  saveImageButton.enabled = false;
  for (ControlState* c : {&startSectorLabel, &startSectorBox, &endSectorLabel, &endSectorBox}) c->enabled = false;
  // The parent is always a VhdInputDialog, as the constructor requires, so the cast holds.
  imagePath = static_cast<VhdInputDialog*>(parentPage())->pathBox.text;
  // The image page leaves its reader installed only when it could not show the facts.
  if (app().diskReader) app().diskReader->open(imagePath);
  selectedDriveValue.text = imagePath;
  // Both boxes start at "0". With custom setting checked, HandOver then gives start 0 and end 0,
  // which it accepts because end >= 0.
  startSectorBox.text = "0";
  endSectorBox.text = "0";
  OnStandardScan();
}

void DriveParsingModes::OnStandardScan() {
  standardScan.checked = true;
  advanceScan.checked = false;
  // The advanced options are disabled but keep their checked state. HandOver still reads
  // customSetting.checked in standard mode.
  for (ControlState* c : {&doNotSkip, &customSetting, &startSectorBox, &endSectorBox}) c->enabled = false;
  Changed();
}

void DriveParsingModes::OnAdvanceScan() {
  standardScan.checked = false;
  advanceScan.checked = true;
  doNotSkip.enabled = true;
  customSetting.enabled = true;
  Changed();
}

void DriveParsingModes::SetCustomSetting(bool checked) {
  customSetting.checked = checked;
  for (ControlState* c : {&startSectorLabel, &startSectorBox, &endSectorLabel, &endSectorBox}) c->enabled = checked;
  Changed();
}

void DriveParsingModes::SetSaveDiskImage(bool checked) {
  saveDiskImage.checked = checked;
  saveImageButton.enabled = checked;
  Changed();
}

void DriveParsingModes::OnSaveImage() {
  // Only one export runs at a time, since the worker reads this page's paths and stop flag.
  if (worker_.IsRunning()) {
    dialogs().Inform(kWaitForJob);
    return;
  }
  dialogs().Inform(kSpaceReminder);
  const std::optional<std::string> folder = dialogs().ChooseFolder(kChooseFolderTitle);
  // A cancelled or empty folder choice starts nothing. An empty result from ExportOutputPath means
  // every numbered name up to its limit is taken.
  if (!folder || folder->empty()) return;
  const std::string path = ExportOutputPath(imagePath, *folder);
  if (path.empty()) return;  // no free name left in that folder
  outputPath = path;
  outputPathBox.text = outputPath;
  Changed();
  // Clears the previous, finished worker before starting a new one. IsRunning was false above, so
  // this does not wait on a live export.
  worker_.Join();
  worker_.Start([this] {
    // The worker reads imagePath and outputPath through this page while it runs. The IsRunning
    // checks here, in Next and in Back keep the page from moving on meanwhile.
    RunDiskImageExport(app(), imagePath, outputPath, stopFlag, workerDialogs_, progress_, *this, makeExportReader);
  });
}

void DriveParsingModes::OnStop() {
  // Only sets the flag. The export checks and clears it after each finished piece, then cuts the
  // file back to what was saved.
  if (dialogs().Ask(kStopQuestion)) stopFlag.store(true);
}

VolumeListHandOver DriveParsingModes::HandOver() const {
  VolumeListHandOver handOver;
  handOver.imagePath = imagePath;
  handOver.doNotSkip = doNotSkip.checked;
  // Mode 1 when the standard radio is checked, otherwise 2.
  handOver.scanMode = standardScan.checked ? 1 : 2;
  handOver.gptFormat = gptFormat.checked;
  if (customSetting.checked) {
    const std::int64_t start = ReadNumberBox(startSectorBox.text);
    const std::int64_t end = ReadNumberBox(endSectorBox.text);
    // Custom bounds count only when the end reads non-negative. For example, start "abc" and end
    // "500" give 0 and 500, while end "-1" drops both and leaves customGiven false. Start is not
    // compared with end.
    if (end >= 0) {
      handOver.customGiven = true;
      handOver.customStartSector = start;
      handOver.customEndSector = end;
    }
  }
  return handOver;
}

void DriveParsingModes::OnNext() {
  if (worker_.IsRunning()) {
    dialogs().Inform(kWaitForJob);
    return;
  }
  std::unique_ptr<WizardPage> next;
  if (PageFactories().volumeList) next = PageFactories().volumeList(*this, HandOver());
  // Records this page's id in the new page, for later pages that test who created them.
  if (next) next->creatorId = resourceId();
  // An empty hook, a null page and a refused advance all give the same creation-failure message.
  if (!next || !AdvanceTo(std::move(next))) dialogs().Inform(kVolumeListCreationFailed);
}

void DriveParsingModes::OnBack() {
  if (worker_.IsRunning()) {
    dialogs().Inform(kWaitForJob);
    return;
  }
  WizardPage::OnBack();
}

void DriveParsingModes::SetNavigationEnabled(bool enabled) {
  // Called from the export thread through ExportControls, so the change is made on the
  // user-interface thread. The flag is captured by reference, so the call must finish before
  // returning.
  RunOnUiThread([&] {
    for (ControlState* c : {&nextButton, &backButton, &saveImageButton, &saveDiskImage}) c->enabled = enabled;
  });
}

void DriveParsingModes::ShowProgress(bool show) {
  RunOnUiThread([&] {
    progressBar.visible = show;
    stopButton.visible = show;
  });
}

}  // namespace velmara
