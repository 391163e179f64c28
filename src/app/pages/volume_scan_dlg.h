// The browser page: runs the parser of the chosen volume on a worker, then
// lets the user browse the folder tree and the file list, dump single files,
// save folders, go back or close.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/dispatched_dialogs.h"
#include "app/pages/parce_mode_ntfs_dlg.h"
#include "app/wizard_page.h"
#include "browser/browser_tree.h"
#include "browser/fs_family.h"
#include "browser/icon_registry.h"
#include "browser/name_search.h"
#include "controls/check_list_ctrl.h"
#include "controls/xhtml_tree.h"
#include "platform/worker.h"
#include "volumes/volume_entry.h"

namespace velmara {

inline constexpr const char* kBrowserCaption = "VOLUME-SCAN";
inline constexpr const char* kBrowserWaitForJob = "Please wait for the running process.";
inline constexpr const char* kNotValidDrive = "Not a valid drive.";
inline constexpr const char* kNotValidDriveStatus = "Not a valid Drive .Go back";
inline constexpr const char* kRestartProgram = "Please Restart the program to re begin necessary initialization...";
inline constexpr const char* kProcessingDone = "Processing done...";
inline constexpr const char* kSelectOutputFolder = "Select output folder";
inline constexpr const char* kChooseOutputFolderTitle = "Please choose a folder.";
inline constexpr const char* kSaveQuestion =
    "number of files found inside this folder = %lld .do u want to continue dumping these files..?";
inline constexpr const char* kSearchHint = "* Use \"|\" to find multiple file type ";
inline constexpr const char* kDumpedMessage = "file is dumped in path  :  %s   ";
inline constexpr const char* kListColumnNames[] = {"File(s) List", "Creation Time",     "Access Time",
                                                   "Modification Time", "Size", "Attribute"};
inline constexpr int kListColumnWidths[] = {80, 90, 90, 90, 80, 70};

class VolumeScanDlg final : public WizardPage {
 public:
  // `modePage` is the recovery-mode page; it is also the parent except in
  // the advanced mode, where the advanced-input page sits between them.
  VolumeScanDlg(const PageContext& context, WizardPage& parent, ParceModeNtfsDlg& modePage);
  ~VolumeScanDlg() override;

  void OnInitDialog() override;
  void OnPause();
  void OnResume();
  void OnStop();
  void OnBack() override;
  void OnSave();
  void OnChooseOutputFolder();
  void OnSearch();
  void SetSearchText(const std::string& text) { searchBox.text = text; }

  // Tree and list input arrives through tree.notify and fileList.notify.
  bool OnTreeItemExpanding(TreeItem item, unsigned code);
  void OnTreeLabelClick(unsigned hitFlags, TreeItem item);
  void OnTreeDoubleClick(TreeItem item, unsigned hitFlags);
  void OnListClick(int row, unsigned hitFlags);

  bool WorkerRunning() const { return worker_.IsRunning(); }
  // Waits for the scan worker, serving its updates meanwhile.
  void WaitForWorker();
  // The tree item a list row stands for.
  TreeItem TreeItemOfRow(int row) const { return TreeItem::FromValue(fileList.GetItemData(row)); }

  // Page state.
  std::int32_t scanMode = -1;
  VolumeEntry volume;  // the recovery-mode page's copy
  FsFamily family = FsFamily::None;
  std::unique_ptr<VolumeParser> ownedParser;
  VolumeParser* activeParser = nullptr;
  std::atomic<std::int32_t> workerBusy{0};
  std::atomic<bool> parsing{false};
  std::atomic<bool> stopPressed{false};
  bool listHoldsSearchResults = false;
  int folderIconIndex = IconRegistry::kFolderIcon;
  std::string targetFolder;
  ParserMaker makeParser;

  CXHtmlTree tree;
  CCheckListCtrl fileList;
  IconRegistry icons;

  ControlState volumeDataLabel{"Volume Data:"}, volumeDataBox;
  ControlState searchBox, searchHint{kSearchHint}, searchButton{"Search"};
  ControlState saveButton{"Save"}, outputFolderButton{"Output Folder..."}, outputFolderText;
  ControlState pauseButton{"Pause"}, resumeButton{"Resume"}, stopButton{"Stop"};
  ProgressBarState progressBar;
  ControlState statusText, fileSizeLabel;

  // Lets the view repaint while a save runs on the user-interface thread.
  std::function<void()> pumpEvents;
  // Called first when the page goes away: the view drops what shows the tree and the list.
  std::function<void()> releaseViews;

 private:
  class SaveProgress;
  class SearchRows;

  void OnClosing() override;
  bool StartScan();
  void ScanJob();
  bool HandleFailedParse();
  void FillTreeAfterScan();
  void RunEnding(const char* completionBox, const std::string& failure);
  void HideScanControls();
  void FillListFromFolder(TreeItem folder);
  void FillListWithFile(TreeItem file);
  void FillListWithNames(TreeItem folder);
  void AddListRow(TreeItem item, bool allColumns);
  void DumpFile(TreeItem item);
  bool EnsureTargetFolder();
  std::string FileSizeText(VolumeParser::EntryId entry, const EntryFacts& facts) const;
  void StopParsers();
  void SearchJob();  // volume_scan_search.cpp

  ParceModeNtfsDlg& modePage_;
  BrowserTree browserTree_;
  DispatchedDialogs workerDialogs_;
  PauseGate pauseGate_;
  Worker worker_;
  Worker searchWorker_;  // apart from the scan's, so Pause and Resume leave a search alone
};

}  // namespace velmara
