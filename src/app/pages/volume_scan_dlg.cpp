/*
 * Runs the page that scans one volume on a worker thread, then lets the user browse the found
 * folder tree and file list and save entries. OnInitDialog copies the volume and mode from the
 * mode page and calls StartScan, which builds the parser and starts worker_ on ScanJob. The worker
 * hands its control changes to the UI thread through RunOnUiThread and ends by clearing workerBusy
 * and parsing, the two flags that keep Back, Save and Search waiting. Stop, Pause and Resume reach
 * the work through the parser's stopRequested, stopPressed and pauseGate_. The tree and list
 * handlers map items to parser entries through browserTree_.
 */
#include "app/pages/volume_scan_dlg.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/page_ids.h"
#include "app/scan_progress.h"
#include "app/vhdx_reader_factory.h"
#include "browser/recycle_bin.h"
#include "browser/save_walk.h"
#include "common/safe_name.h"

namespace velmara {

namespace {

constexpr const char* kNtfsSelected = "ntfs partition selected....";
constexpr const char* kHfsSelected = "HFS+ partition selected....";
constexpr const char* kNtfsParsing = " ParsingBasedOnMFT is going on....";
constexpr const char* kPausePressed = "Pause button pressed";
constexpr const char* kResumePressed = "Resume button pressed";
constexpr const char* kStopPressed = "stop button pressed.Please wait for the process to be stopped.";
constexpr const char* kAllStopped = "All thread Stopped";
constexpr const char* kHfsDone = "Scanning process Done.";
constexpr const char* kHfsAborted = "Scanning process Aborted....";
constexpr const char* kNoParser = "No parser for this file system is available.";
constexpr const char* kSavingFile = "saving File  ";
constexpr const char* kFileSize = "File size: ";
constexpr const char* kCouldNotSave = "could not save File  ";

// Leading digits of a megabyte text such as "20   MB"; 0 when there are none.
std::uint64_t MegabytesOf(const std::string& sizeText) {
  std::uint64_t value = 0;
  // Leading spaces are skipped and digits are read up to the first other character: "  20   MB"
  // gives 20, and "MB" gives 0.
  std::size_t i = sizeText.find_first_not_of(' ');
  for (; i != std::string::npos && i < sizeText.size() && sizeText[i] >= '0' && sizeText[i] <= '9'; ++i) {
    // When this triggers, the whole text counts as 0 rather than as a cut-off number.
    if (value > (UINT64_MAX >> 12)) return 0;  // no real volume is that large
    value = value * 10 + static_cast<std::uint64_t>(sizeText[i] - '0');
  }
  return value;
}

// The pattern must take exactly one long long argument; output longer than 255 characters is cut
// by snprintf.
std::string WithNumber(const char* pattern, long long number) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, pattern, number);
  return buffer;
}

// Only the first "%s" is replaced, and a pattern without one comes back unchanged; for example,
// "Saved %s." with "/a" gives "Saved /a.".
std::string WithText(const char* pattern, const std::string& text) {
  const std::string format(pattern);
  const std::size_t at = format.find("%s");
  return at == std::string::npos ? format : format.substr(0, at) + text + format.substr(at + 2);
}

// Gives the text of the box RunEnding shows when the scan ends. Every other family gets null,
// which makes RunEnding show no box.
const char* CompletionBoxOf(FsFamily family) {
  switch (family) {
    case FsFamily::Ntfs:
    case FsFamily::Fat32: return "Scanning process completed.";
    case FsFamily::Fat16:
    case FsFamily::ExFat: return "Scanning process completed...";
    case FsFamily::Ext: return "Scanning process completed..";
    default: return nullptr;
  }
}

const char* SaveDoneOf(FsFamily family) {
  // NTFS and FAT32 get a trailing period; the other families get none.
  return family == FsFamily::Ntfs || family == FsFamily::Fat32 ? "Saving process done." : "Saving process done";
}

}  // namespace

// The save's progress in the page's controls; the view repaints now and then.
class VolumeScanDlg::SaveProgress final : public SaveObserver {
 public:
  explicit SaveProgress(VolumeScanDlg& page) : page_(page) {}

  void Position(std::uint64_t filesSoFar) override {
    page_.progressBar.position = static_cast<std::int64_t>(filesSoFar);
    Repaint();
  }
  void SavingFile(const std::string& targetPath, VolumeParser::EntryId entry, const EntryFacts& facts) override {
    page_.statusText.text = kSavingFile + targetPath;
    page_.fileSizeLabel.text = kFileSize + page_.FileSizeText(entry, facts);
    Repaint();
  }
  void FileDone() override { page_.fileSizeLabel.text.clear(); }
  void Failed(const std::string& targetPath, const std::string& reason) override {
    page_.statusText.text = kCouldNotSave + targetPath + " (" + reason + ")";
    // A failure paints at once, so the throttle cannot hide its message.
    Repaint(true);
  }

 private:
  // Paints at most once every 50 ms unless now is set, so a quick run of small files does not call
  // Changed for each file.
  void Repaint(bool now = false) {
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - last_ < std::chrono::milliseconds(50)) return;
    last_ = time;
    page_.Changed();
    if (page_.pumpEvents) page_.pumpEvents();
  }

  VolumeScanDlg& page_;
  std::chrono::steady_clock::time_point last_{};
};

// The callbacks capture this, so the page must not be moved or copied once it is built. The column
// loop needs kListColumnNames and kListColumnWidths to hold six entries each.
VolumeScanDlg::VolumeScanDlg(const PageContext& context, WizardPage& parent, ParceModeNtfsDlg& modePage)
    : WizardPage(kBrowserPageId, context, &parent),
      makeParser(modePage.makeParser),
      modePage_(modePage),
      browserTree_(tree, icons),
      workerDialogs_(context.dialogs, context.dispatcher) {
  tree.notify.itemExpanding = [this](TreeItem item, unsigned code) { return OnTreeItemExpanding(item, code); };
  tree.notify.labelClicked = [this](unsigned hitFlags, TreeItem item) { OnTreeLabelClick(hitFlags, item); };
  tree.notify.doubleClicked = [this](TreeItem item, unsigned hitFlags) { OnTreeDoubleClick(item, hitFlags); };
  fileList.notify.clicked = [this](int row, unsigned hitFlags) { OnListClick(row, hitFlags); };
  // The columns exist before the page's window shows the list.
  for (int column = 0; column < 6; ++column)
    fileList.InsertColumn(column, kListColumnNames[column], kListColumnWidths[column]);
  fileList.InitHeaderCheckBox();
}

// The order matters. The stop flag is raised first, then the pause gate is opened so a paused
// worker can reach that flag, and only then is the worker awaited. Without the Resume, a paused
// scan would keep WaitForWorker looping.
VolumeScanDlg::~VolumeScanDlg() {
  StopParsers();
  pauseGate_.Resume();
  WaitForWorker();
  if (releaseViews) releaseViews();
}

// Pending dispatcher work is served while polling, because the workers hand their control updates
// to the UI thread; a worker whose step sits in the dispatcher could not finish otherwise. Both
// threads are joined afterwards.
void VolumeScanDlg::WaitForWorker() {
  while (worker_.IsRunning() || searchWorker_.IsRunning()) {
    context().dispatcher.ServePending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker_.Join();
  searchWorker_.Join();
}

void VolumeScanDlg::StopParsers() {
  if (activeParser != nullptr) activeParser->stopRequested.store(true);
}

// ---------------------------------------------------------------- start-up

void VolumeScanDlg::OnInitDialog() {
  WizardPage::OnInitDialog();
  for (ControlState* c : {&searchButton, &saveButton, &pauseButton, &resumeButton, &stopButton})
    c->tooltip = c->text;
  outputFolderButton.tooltip = kChooseOutputFolderTitle;
  nextButton.visible = false;  // the last page
  // parsing is set before the scan starts, so Back is refused from the first moment. StartScan
  // clears it only for an unknown file system.
  parsing.store(true);
  tree.PrepareControl();
  tree.SetCheckBoxes(true);
  tree.SetToolTips(true);
  tree.SetSmartCheckBoxes(true);
  backButton.enabled = false;
  folderIconIndex = icons.FolderIndex();

  // The volume and recovery mode are copied from the mode page.
  volume = modePage_.entry;
  scanMode = modePage_.recoveryMode;
  volumeDataBox.text = volume.label.empty() ? volume.name : volume.label;
  family = FamilyOfType(volume.fsType);
  StartScan();
  Changed();
}

bool VolumeScanDlg::StartScan() {
  if (family == FsFamily::None) {
    dialogs().Inform(kNotValidDrive);
    backButton.enabled = true;
    statusText.text = kNotValidDriveStatus;
    parsing.store(false);  // nothing runs: Back must not wait for it
    return false;
  }
  if (!app().diskReader) {
    dialogs().Inform(kRestartProgram);
    return false;
  }
  if (family == FsFamily::Ntfs) statusText.text = kNtfsSelected;
  if (family == FsFamily::Hfs) statusText.text = kHfsSelected;

  ParseOptions options;
  // Mode 2 means Advanced, 3 means Deep, and anything else means Standard.
  options.mode = scanMode == 2 ? RecoveryMode::Advanced : scanMode == 3 ? RecoveryMode::Deep : RecoveryMode::Standard;
  options.driveFormatted = app().driveFormatted;
  options.treeRootName = app().treeRootName;
  // Negative start sectors are treated as 0.
  options.volumeStartSector = volume.startSector > 0 ? static_cast<std::uint64_t>(volume.startSector) : 0;
  // The size text follows a custom range; the exact count is used while it agrees with it.
  const std::uint64_t megabytes = MegabytesOf(volume.sizeText);
  // For example, a sectorCount of 40960 with "20 MB" keeps 40960, since 40960/2048 is 20. With "10
  // MB" the size text wins, and 20480 sectors are used.
  options.volumeSectorCount = volume.sectorCount != 0 && volume.sectorCount / 2048 == megabytes
                                  ? volume.sectorCount
                                  : megabytes * 2048;
  // Without makeParser, no parser is built here; ScanJob treats a null activeParser as a failed
  // parse.
  if (makeParser) ownedParser = makeParser(ParserTypeOf(family), *app().diskReader, options);
  activeParser = ownedParser.get();
  browserTree_.SetParser(activeParser, family);
  // workerBusy is raised before the thread starts, so Save, Search and Back are refused from that
  // moment.
  workerBusy.store(1);
  worker_.Start([this] { ScanJob(); });
  return true;
}

// ---------------------------------------------------------------- the scan worker

void VolumeScanDlg::ScanJob() {
  // ScanProgress needs a stop flag even when there is no parser. This one is static so the
  // reference stays valid, and nothing here sets it.
  static std::atomic<bool> noStop{false};
  bool ok = false;
  {
    ScanProgress progress(*this, progressBar, statusText, pauseGate_,
                          activeParser ? activeParser->stopRequested : noStop);
    if (family == FsFamily::Ntfs) {
      // For NTFS, the reader's volumeOffset is set in bytes; for example, start sector 2048 gives
      // 1048576.
      app().diskReader->volumeOffset = static_cast<std::uint64_t>(volume.startSector > 0 ? volume.startSector : 0) * 512;
      progress.SetStatus(kNtfsParsing);
    }
    ok = activeParser != nullptr && activeParser->ParseVolume(progress);
  }
  // A stopped scan is treated like a finished one below: the tree is still filled and no failure
  // text is shown.
  const bool stopped = stopPressed.load();
  if (!ok && !stopped && HandleFailedParse()) return;
  // This is empty when the scan succeeded or was stopped. Otherwise it is the parser's lastError,
  // or kNoParser when there is no parser or no error text.
  const std::string failure =
      ok || stopped ? std::string() : (activeParser && !activeParser->lastError.empty() ? activeParser->lastError : kNoParser);

  // HFS+ ends on its own path. It shows no completion box, and the tree is filled only when the
  // scan succeeded or was stopped.
  if (family == FsFamily::Hfs) {
    RunOnUiThread([&] {
      if (ok || stopped) {
        FillTreeAfterScan();
        statusText.text = kHfsDone;
      } else {
        statusText.text = kHfsAborted;
      }
      backButton.enabled = true;
      HideScanControls();
      workerBusy.store(0);
      parsing.store(false);
    });
    return;
  }
  if (family == FsFamily::Fat16) {
    RunOnUiThread([&] {
      progressBar.lower = 0;
      progressBar.upper = 100;
      progressBar.position = 100;
    });
  }
  RunEnding(CompletionBoxOf(family), failure);
}

// The failure paths of the FAT family's workers, which end without the
// common ending. False for the other families.
bool VolumeScanDlg::HandleFailedParse() {
  // FAT16 and FAT32 clear workerBusy from the worker, report the wrong format and re-enable Back;
  // the scan controls stay visible.
  if (family == FsFamily::Fat16 || family == FsFamily::Fat32) {
    workerBusy.store(0);
    workerDialogs_.Inform(family == FsFamily::Fat16 ? "Selected Drive is not in Fat16 Format"
                                                    : "Selected Drive is not in Fat32 Format");
    RunOnUiThread([&] {
      backButton.enabled = true;
      parsing.store(false);
    });
    return true;
  }
  if (family == FsFamily::ExFat) {
    const std::string error = activeParser ? activeParser->lastError : std::string();
    if (error == "error...") {
      // The root directory could not be read: the ending runs without a second box.
      workerDialogs_.Inform("error...");
      RunEnding(nullptr, std::string());
      return true;
    }
    // Any other exFAT failure ends with the format message. The parser's text comes first only
    // when it is "cant read file".
    if (error == "cant read file") workerDialogs_.Inform(error);
    workerDialogs_.Inform("Selected Drive is not in exFat Format");
    RunOnUiThread([&] {
      backButton.enabled = true;
      workerBusy.store(0);
      parsing.store(false);
    });
    return true;
  }
  return false;
}

void VolumeScanDlg::FillTreeAfterScan() {
  const TreeItem root = browserTree_.InsertRoot(app().treeRootName);
  if (!root) return;
  browserTree_.FillFirstLevel(root);
  browserTree_.AddFirstLevelPlaceholders();
  tree.Expand(root, kTreeExpand);
}

// Two UI steps run with the completion box between them. The tree is filled and Back enabled
// before the box. The scan controls are hidden and the busy flags cleared only after Inform
// returns.
void VolumeScanDlg::RunEnding(const char* completionBox, const std::string& failure) {
  RunOnUiThread([&] {
    FillTreeAfterScan();
    if (activeParser != nullptr && RestoresRecycleBinNames(family)) RestoreRecycleBinNames(*activeParser);
    backButton.enabled = true;
    if (family == FsFamily::Ext) statusText.text = kProcessingDone;
  });
  if (completionBox != nullptr) workerDialogs_.Inform(completionBox);
  RunOnUiThread([&] {
    // A parse that failed on its own says why instead.
    statusText.text = failure.empty() ? kProcessingDone : failure;
    HideScanControls();
    workerBusy.store(0);
    parsing.store(false);
  });
}

void VolumeScanDlg::HideScanControls() {
  for (ControlState* c : {static_cast<ControlState*>(&progressBar), &pauseButton, &resumeButton, &stopButton})
    c->visible = false;
}

// ---------------------------------------------------------------- buttons

void VolumeScanDlg::OnPause() {
  // Pause and Resume do nothing once the scan worker has ended.
  if (!worker_.IsRunning()) return;
  pauseGate_.Pause();
  statusText.text = kPausePressed;
  Changed();
}

void VolumeScanDlg::OnResume() {
  if (!worker_.IsRunning()) return;
  pauseGate_.Resume();
  statusText.text = kResumePressed;
  Changed();
}

// Sets both stop signals. The parser's flag asks the scan to stop, and stopPressed makes ScanJob
// treat the result as stopped; stopPressed is also what a running save is given to stop on.
void VolumeScanDlg::OnStop() {
  if (activeParser == nullptr) return;
  StopParsers();
  stopPressed.store(true);
  statusText.text = kStopPressed;
  Changed();
}

void VolumeScanDlg::OnBack() {
  if (workerBusy.load() == 1 || parsing.load()) {
    dialogs().Inform(kBrowserWaitForJob);
    return;
  }
  WizardPage::OnBack();
}

void VolumeScanDlg::OnClosing() {
  if (activeParser == nullptr) return;
  StopParsers();
  // The gate is opened so that a paused scan can see the stop.
  pauseGate_.Resume();
  statusText.text = kAllStopped;
  Changed();
}

void VolumeScanDlg::OnSearch() {
  if (workerBusy.load() == 1) {
    dialogs().Inform(kBrowserWaitForJob);
    return;
  }
  searchWorker_.Join();  // a finished search's thread
  workerBusy.store(1);
  searchWorker_.Start([this] { SearchJob(); });
}

// A cancelled chooser clears targetFolder. Trailing slashes are dropped but a lone "/" stays; for
// example, "/data//" becomes "/data".
void VolumeScanDlg::OnChooseOutputFolder() {
  const std::optional<std::string> chosen = dialogs().ChooseFolder(kChooseOutputFolderTitle);
  targetFolder = chosen ? *chosen : std::string();
  while (targetFolder.size() > 1 && targetFolder.back() == '/') targetFolder.pop_back();
  outputFolderText.text = targetFolder;
  outputFolderButton.tooltip = targetFolder.empty() ? std::string(kChooseOutputFolderTitle) : targetFolder;
  Changed();
}

// Asks for a folder only when none is set, and returns true once targetFolder is non-empty.
bool VolumeScanDlg::EnsureTargetFolder() {
  if (!targetFolder.empty()) return true;
  OnChooseOutputFolder();
  return !targetFolder.empty();
}

// ---------------------------------------------------------------- saving

std::string VolumeScanDlg::FileSizeText(VolumeParser::EntryId entry, const EntryFacts& facts) const {
  // NTFS uses the parser's own size text. The other families show whole kilobytes, truncated; for
  // example, 1536 bytes gives "1 kb".
  if (family == FsFamily::Ntfs) return activeParser->SizeTextOf(entry);
  return std::to_string(facts.size / 1024) + " kb";
}

void VolumeScanDlg::OnSave() {
  if (workerBusy.load() == 1 || parsing.load()) {
    dialogs().Inform(kBrowserWaitForJob);
    return;
  }
  if (targetFolder.empty()) {
    dialogs().Inform(kSelectOutputFolder);
    if (!EnsureTargetFolder()) return;
  }
  const VolumeParser::EntryId folder = browserTree_.EntryOf(tree.GetSelectedItem());
  // Only a selected folder entry can be saved; files and empty selections return silently.
  if (activeParser == nullptr || folder == VolumeParser::kNoEntry) return;
  if (!activeParser->Facts(folder).isFolder) return;
  // An exFAT folder needs its first-child link to be saved.
  if (family == FsFamily::ExFat && activeParser->Children(folder).empty()) return;

  // A Stop pressed during the scan must not keep this save from writing.
  stopPressed.store(false);
  const SaveRules rules = SaveRulesFor(family);
  // The count sets both the bar's upper bound and the number in the question; only Yes goes on.
  const std::uint64_t count = CountFilesBelow(*activeParser, folder, rules);
  progressBar.lower = 0;
  progressBar.upper = static_cast<std::int64_t>(count);
  progressBar.position = 0;
  Changed();
  const MessageAnswer answer = dialogs().ShowMessage(kAppTitle, WithNumber(kSaveQuestion, static_cast<long long>(count)),
                                                     MessageIcon::Information, MessageButtons::YesNo);
  if (answer != MessageAnswer::Yes) return;

  progressBar.visible = true;
  SaveProgress observer(*this);
  // The save runs synchronously here, with stopPressed as its stop flag. The bar is set to full
  // afterwards even when the save ended early.
  const SaveReport report = SaveFolderTree(*activeParser, folder, targetFolder, rules, observer, &stopPressed);
  progressBar.position = static_cast<std::int64_t>(count);
  progressBar.visible = false;
  fileSizeLabel.text.clear();
  std::string done = SaveDoneOf(family);
  // Folder failures alone still add the line, for example "0 of 40 files could not be saved."; 3
  // failed files out of 40 give "3 of 40".
  if (report.failed > 0 || report.folderFailures > 0) {
    done += "\n" + std::to_string(report.failed) + " of " + std::to_string(report.files) +
            " files could not be saved.";
  }
  Changed();
  dialogs().Inform(done);
}

// ---------------------------------------------------------------- tree and list

bool VolumeScanDlg::OnTreeItemExpanding(TreeItem item, unsigned code) {
  // Only the low two bits of code are compared with kTreeExpand, and the handler returns false in
  // every case.
  if ((code & 0x3) == kTreeExpand) {
    browserTree_.Populate(item, PopulateTrigger::Expanding);
    Changed();
  }
  return false;
}

void VolumeScanDlg::OnTreeLabelClick(unsigned hitFlags, TreeItem item) {
  if (hitFlags != kTreeHitOnLabel || activeParser == nullptr) return;
  const VolumeParser::EntryId entry = browserTree_.EntryOf(item);
  if (entry == VolumeParser::kNoEntry) return;
  if (activeParser->Facts(entry).isFolder) {
    browserTree_.Populate(item, PopulateTrigger::LabelClick);
    FillListFromFolder(item);
  } else {
    FillListWithFile(item);
  }
  Changed();
}

void VolumeScanDlg::OnTreeDoubleClick(TreeItem item, unsigned hitFlags) {
  (void)hitFlags;
  if (activeParser == nullptr) return;
  const VolumeParser::EntryId entry = browserTree_.EntryOf(item);
  if (entry == VolumeParser::kNoEntry) return;
  if (!activeParser->Facts(entry).isFolder) {
    DumpFile(item);
    Changed();
    return;
  }
  // Families that populate on every double click, and folders with no child yet, are populated
  // each time. Otherwise only a placeholder first child triggers it.
  const TreeItem first = tree.GetChildItem(item);
  if (PopulatesOnEveryDoubleClick(family) || !first) {
    browserTree_.Populate(item, PopulateTrigger::DoubleClick);
  } else if (browserTree_.IsPlaceholder(first)) {
    // The expanding that follows would insert them anyway (with the same
    // result); doing it now lets the list show the real names.
    browserTree_.Populate(item, PopulateTrigger::Expanding);
  }
  FillListWithNames(item);
  Changed();
}

void VolumeScanDlg::OnListClick(int row, unsigned hitFlags) {
  // A click on a row's check box mirrors the new state onto the row's tree item. Lists holding
  // search results are left alone.
  if (!(hitFlags & kListHitOnStateIcon) || listHoldsSearchResults) return;
  if (row < 0 || row >= fileList.GetItemCount()) return;
  const bool wasChecked = fileList.GetStateImage(row) == kRowChecked;
  const TreeItem item = TreeItemOfRow(row);
  if (tree.IsValid(item)) tree.SetCheck(item, !wasChecked);
  Changed();
}

void VolumeScanDlg::AddListRow(TreeItem item, bool allColumns) {
  const int row = fileList.AppendItem(tree.GetItemText(item));
  if (row < 0) return;
  // The row keeps the tree item's value as its data.
  fileList.SetItemData(row, static_cast<std::uintptr_t>(item.Value()));
  if (!allColumns) return;
  const VolumeParser::EntryId entry = browserTree_.EntryOf(item);
  const FileTimeTexts texts = activeParser->TimesText(entry);
  fileList.SetItemText(row, 1, texts.created);
  fileList.SetItemText(row, 2, texts.accessed);
  fileList.SetItemText(row, 3, texts.modified);
  fileList.SetItemText(row, 4, activeParser->SizeTextOf(entry));
  fileList.SetItemText(row, 5, texts.attributes);
}

void VolumeScanDlg::FillListFromFolder(TreeItem folder) {
  if (!tree.GetChildItem(folder)) return;  // a folder without children leaves the list alone
  fileList.DeleteAllItems();
  listHoldsSearchResults = false;
  for (TreeItem child = tree.GetChildItem(folder); child; child = tree.GetNextSiblingItem(child)) {
    const VolumeParser::EntryId entry = browserTree_.EntryOf(child);
    // Only file entries with a known entry id get rows; subfolders are skipped.
    if (entry == VolumeParser::kNoEntry || activeParser->Facts(entry).isFolder) continue;
    AddListRow(child, true);
  }
}

void VolumeScanDlg::FillListWithFile(TreeItem file) {
  fileList.DeleteAllItems();
  listHoldsSearchResults = false;
  AddListRow(file, true);
}

void VolumeScanDlg::FillListWithNames(TreeItem folder) {
  if (!tree.GetChildItem(folder)) return;
  fileList.DeleteAllItems();
  for (TreeItem child = tree.GetChildItem(folder); child; child = tree.GetNextSiblingItem(child)) {
    int image = 0, selected = 0;
    tree.GetItemImage(child, image, selected);
    // Here folders are told apart by their icon rather than by the parser, and placeholders are
    // skipped.
    if (image == folderIconIndex || browserTree_.IsPlaceholder(child)) continue;
    AddListRow(child, false);
  }
}

void VolumeScanDlg::DumpFile(TreeItem item) {
  const VolumeParser::EntryId entry = browserTree_.EntryOf(item);
  const EntryFacts facts = activeParser->Facts(entry);
  // ext2/3/4 and HFS+ write only regular files; the others what they list as files.
  if (!facts.isFile) return;
  // Never into the current directory: the user picks the folder first.
  if (!EnsureTargetFolder()) return;
  const std::string path = UniqueChildPath(targetFolder, TrimmedName(facts.name));
  if (!activeParser->ExtractTo(entry, path)) {
    // A failed extraction only updates the status line; no box is shown.
    statusText.text = kCouldNotSave + path + " (" + activeParser->lastError + ")";
    return;
  }
  const std::string message = WithText(kDumpedMessage, path);
  // The success box depends on the family: exFAT gets a message box titled kProgramFileName, ext
  // and HFS+ get a plain notice, and the rest get nothing.
  if (family == FsFamily::ExFat) {
    dialogs().ShowMessage(kProgramFileName, message, MessageIcon::None, MessageButtons::Ok);
  } else if (family == FsFamily::Ext || family == FsFamily::Hfs) {
    dialogs().Inform(message);
  }
}

}  // namespace velmara
