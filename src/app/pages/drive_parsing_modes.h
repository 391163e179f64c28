// The scan-mode page: how volumes are to be found, the options of each mode,
// and the export of the whole virtual disk into a flat image file.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/disk_image_export.h"
#include "app/dispatched_dialogs.h"
#include "app/page_factories.h"
#include "app/page_progress.h"
#include "app/wizard_page.h"
#include "platform/worker.h"

namespace velmara {

class VhdInputDialog;

inline constexpr const char* kScanModeStatus = "Choose any one of the mode and click next....";
inline constexpr const char* kStopQuestion = "Are you sure to stop the running process?";
inline constexpr const char* kVolumeListCreationFailed = "error creating PopulateDriveDlgptr";
inline constexpr const char* kSpaceReminder =
    "Make sure you have sufficient disk space at saving location of Image File";
inline constexpr const char* kChooseFolderTitle = "Please choose a folder.";
inline constexpr const char* kWaitForJob = "Please wait for the running process.";

class DriveParsingModes final : public WizardPage, private ExportControls {
 public:
  DriveParsingModes(const PageContext& context, VhdInputDialog& parent);
  ~DriveParsingModes() override;

  void OnInitDialog() override;
  void OnStandardScan();
  void OnAdvanceScan();
  void SetCustomSetting(bool checked);
  void SetSaveDiskImage(bool checked);
  void SetGptFormat(bool checked) { gptFormat.checked = checked; }
  void SetDoNotSkip(bool checked) { doNotSkip.checked = checked; }
  void SetStartSectorText(const std::string& text) { startSectorBox.text = text; }
  void SetEndSectorText(const std::string& text) { endSectorBox.text = text; }
  // "Save Image": choose the folder and start the export.
  void OnSaveImage();
  void OnStop();
  void OnNext() override;
  void OnBack() override;

  // What Next gives the volume list page.
  VolumeListHandOver HandOver() const;
  bool ExportRunning() const { return worker_.IsRunning(); }
  // Waits for a running export (serving its updates meanwhile).
  void WaitForExport();
  // The reader the export reads through; tests may put another in.
  std::function<std::unique_ptr<readWriteInterface>()> makeExportReader;

  std::string imagePath;
  std::string outputPath;
  std::atomic<bool> stopFlag{false};

  ControlState saveDiskImage{"Save Disk Image"};
  ControlState outputPathBox;
  ControlState saveImageButton{"Save Image"};
  ControlState selectedDriveLabel{"Currently Selected Drive :"}, selectedDriveValue;
  ControlState standardScan{"Standard Scan"}, advanceScan{"Advance Scan"};
  ControlState gptFormat{"GPT format"}, gptNote{"* Check If Partition type is GPT"};
  ControlState doNotSkip{"Do not Skip Volume Size While Parsing in Advance  Scan "};
  ControlState customSetting{"Custom Setting:"};
  ControlState startSectorLabel{"Starting Sector:"}, startSectorBox;
  ControlState endSectorLabel{"Ending Sector:"}, endSectorBox;
  ProgressBarState progressBar;
  ControlState stopButton{"Stop"};
  ControlState statusText{kScanModeStatus};

 private:
  // The export engine's control changes, made on the user-interface thread.
  void SetNavigationEnabled(bool enabled) override;
  void ShowProgress(bool show) override;
  void OnClosing() override { stopFlag.store(true); }

  DispatchedDialogs workerDialogs_;
  PageProgress progress_;
  Worker worker_;
};

}  // namespace velmara
