// The volume list page: runs the scan chosen on the scan-mode page (the
// partition tables on this thread, or the boot-record scan on a worker),
// lists the volumes, lets the user filter them, add a custom volume or
// override a volume's bounds and type, and goes on with one volume.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatched_dialogs.h"
#include "app/page_factories.h"
#include "app/page_progress.h"
#include "app/wizard_page.h"
#include "platform/worker.h"
#include "volumes/partition.h"

namespace velmara {

class DriveParsingModes;

inline constexpr const char* kInformationLost = "Information lost ..go back and parse again";
inline constexpr const char* kFileNotOpenedStandard = "File not opened..";
inline constexpr const char* kFileNotOpenedAdvanced = "file not opened..";
inline constexpr const char* kSelectValidVolume = "please select a valid volume.";
inline constexpr const char* kCannotParseUnknown = "can not parse unknown volume";
inline constexpr const char* kPopulatedPartitions = "populated partitions....";
inline constexpr const char* kFinishedScanning = "Finished Scanning.";
inline constexpr const char* kSelectVolumeAndNext = "Select volume and click next button...";
inline constexpr const char* kScannedPartitions = "Scanned Partitions";
inline constexpr const char* kCustomVolumeType = "CUSTOM ";

// The items of "Treat file system as:", sorted as the drop-down shows them.
inline constexpr const char* kTreatAsItems[] = {"EXTX", "FAT16", "FAT32", "FAT64", "HFS+", "NTFS", "RAW"};
inline constexpr const char* kVolumeColumns[] = {"VOLUME", "FILE_SYSTEM", "VOLUME_SIZE", "START_SECTOR"};

// One row of "Volume List:": its four texts and the entry it stands for.
struct VolumeRow {
  std::string volume, fileSystem, volumeSize, startSector;
  VolumeEntry* entry = nullptr;           // an element of `volumes`, or `copy`
  std::shared_ptr<VolumeEntry> copy;      // advanced mode: the row's own copy of the entry
};

class PopulateDriveDlg final : public WizardPage, private VolumeListOwner {
 public:
  PopulateDriveDlg(const PageContext& context, DriveParsingModes& parent, const VolumeListHandOver& handOver);
  ~PopulateDriveDlg() override;

  void OnInitDialog() override;
  void OnFilterEntries();
  void OnAddCustomVolume();
  void SetCustomSettings(bool checked);
  // The first selected row changed (-1: none); a row was clicked.
  void OnRowSelected(int row);
  void OnRowClicked(int row);
  void SetStartSectorText(const std::string& text) { startSectorBox.text = text; }
  void SetEndSectorText(const std::string& text) { endSectorBox.text = text; }
  void OnStartSectorUp() { StepNumberBox(startSectorBox, +1); }
  void OnStartSectorDown() { StepNumberBox(startSectorBox, -1); }
  void OnEndSectorUp() { StepNumberBox(endSectorBox, +1); }
  void OnEndSectorDown() { StepNumberBox(endSectorBox, -1); }
  // An item of "Treat file system as:" (-1: none).
  void SelectTreatAs(int index);
  void OnStop();
  void OnNext() override;
  void OnBack() override;

  bool ScanRunning() const { return worker_.IsRunning(); }
  // The image page's image kind (1 = VHDX), reached as the parent of the parent; 0 without one.
  std::int32_t ImageKind() const;
  // Waits for a running advanced scan, serving its updates meanwhile.
  void WaitForScan();

  // Handed over by the scan-mode page.
  std::string imagePath;
  std::int64_t customStartSector = 0;
  std::int64_t customEndSector = 0;
  bool doNotSkip = false;
  std::int32_t scanMode = 0;  // 1 = standard, 2 = advanced
  bool gptFormat = false;

  VolumeEntry* selectedEntry = nullptr;  // read by the recovery-mode and raw recovery pages
  std::unique_ptr<Partition> scanner;
  std::deque<VolumeEntry> volumes;  // a deque: rows refer to its elements while it grows
  bool customApplied = false;

  // The fresh reader each scan opens; tests may put another in.
  std::function<std::unique_ptr<readWriteInterface>()> makeReader;

  // "Volume List:", top to bottom, and the first selected row.
  std::vector<VolumeRow> rows;
  int selectedRow = -1;
  std::uint64_t rowsVersion = 0;  // changes whenever rows are added or removed

  ControlState volumeListLabel{"Volume List:"};
  ControlState filterButton{"Filter Entries"};
  ControlState addCustomButton{"Add Custom Volume"};
  ControlState customSettings{"Custom Settings For Selected Volume "};
  ControlState selectedVolumeLabel{"Selected Volume :"}, selectedVolumeValue;
  ControlState startSectorLabel{"Start Sector:"}, startSectorBox, startSectorArrows;
  ControlState endSectorLabel{"End Sector :"}, endSectorBox, endSectorArrows;
  ControlState treatAsLabel{"Treat file system as:"}, treatAsList;
  int treatAsSelection = -1;
  ProgressBarState progressBar;
  ControlState statusText;
  ControlState stopButton{"Stop"};

 private:
  void VolumeFound(const VolumeEntry& entry) override;
  void EnableFilterEntries(bool enabled) override;
  void OnClosing() override;

  std::vector<ControlState*> CustomGroup();
  bool ImagePageChoseVhdx() const;
  void ReplaceReader();
  bool OpenReader();
  void RunStandardScan();
  void StartAdvancedScan();
  void AdvancedScanJob();
  void ClearRows();
  void InsertRow(std::size_t at, VolumeEntry& entry, bool ownCopy);
  void ShowProblems(const std::vector<std::string>& problems);
  void StepNumberBox(ControlState& box, int step);

  DispatchedDialogs workerDialogs_;
  PageProgress progress_;
  Worker worker_;
};

}  // namespace velmara
