/*
 * Lists the volumes on a disk image and hands one of them, possibly with user-adjusted bounds and
 * type, to the next wizard page. The scan-mode page's hand-over decides the scan. Mode 1 reads the
 * partition tables on this thread and builds the rows afterwards. Mode 2 runs the boot-record scan
 * on a worker, which reports each volume through VolumeFound so rows appear as it goes. `volumes`
 * owns the entries; each row points either into it or at its own copy. OnNext writes the row or
 * custom values into the selected entry before the recovery-mode or raw recovery page reads
 * `selectedEntry`.
 */
#include "app/pages/populate_drive_dlg.h"

#include <chrono>
#include <thread>

#include "app/number_box.h"
#include "app/page_ids.h"
#include "app/pages/drive_parsing_modes.h"
#include "app/pages/vhd_input_dialog.h"
#include "app/vhdx_reader_factory.h"
#include "common/text_compare.h"

namespace velmara {

namespace {

// Strips spaces only, from both ends; "  100 " gives "100", and an all-space or empty text gives
// "".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The type text a "Treat file system as:" item gives; RAW leaves the type alone.
const char* TreatAsType(const std::string& item) {
  // Any item not listed here, RAW included, gives nullptr, so the entry keeps the type it already
  // has.
  if (item == "NTFS") return "ntfs";
  if (item == "FAT16") return "fat16";
  if (item == "FAT32") return "fat32";
  if (item == "FAT64") return "fat64";
  if (item == "EXTX") return "extX";
  if (item == "HFS+") return "HFS+";
  return nullptr;
}

}  // namespace

PopulateDriveDlg::PopulateDriveDlg(const PageContext& context, DriveParsingModes& parent,
                                   const VolumeListHandOver& handOver)
    : WizardPage(kVolumeListPageId, context, &parent),
      imagePath(handOver.imagePath),
      doNotSkip(handOver.doNotSkip),
      scanMode(handOver.scanMode),
      gptFormat(handOver.gptFormat),
      workerDialogs_(context.dialogs, context.dispatcher),
      progress_(*this, progressBar, statusText) {
  // The custom range is copied only when the scan-mode page supplied one; otherwise both bounds
  // stay 0.
  if (handOver.customGiven) {
    customStartSector = handOver.customStartSector;
    customEndSector = handOver.customEndSector;
  }
  // The default reader reports its messages through the worker-safe dialogs, since scans may open
  // it from either thread.
  makeReader = [this] { return NewVhdxReader(workerDialogs_); };
}

PopulateDriveDlg::~PopulateDriveDlg() {
  // The scan is asked to stop first, so that the wait below ends soon instead of running the whole
  // disk.
  if (scanner) scanner->control.stopRequested = true;
  WaitForScan();
}

void PopulateDriveDlg::WaitForScan() {
  // Pending dispatcher work is served while waiting, so anything the scan posts to the UI thread
  // still runs while this thread blocks.
  while (worker_.IsRunning()) {
    context().dispatcher.ServePending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker_.Join();
}

std::vector<ControlState*> PopulateDriveDlg::CustomGroup() {
  return {&selectedVolumeLabel, &selectedVolumeValue, &startSectorLabel, &startSectorBox, &startSectorArrows,
          &endSectorLabel,      &endSectorBox,        &endSectorArrows,  &treatAsLabel,   &treatAsList};
}

std::int32_t PopulateDriveDlg::ImageKind() const {
  const WizardPage* scanModePage = parentPage();
  // The image page is two levels up: this page's parent is the scan-mode page, and its parent may
  // be the image dialog. Any other arrangement gives 0.
  const auto* imagePage = scanModePage ? dynamic_cast<const VhdInputDialog*>(scanModePage->parentPage()) : nullptr;
  return imagePage ? imagePage->imageKind : 0;
}

bool PopulateDriveDlg::ImagePageChoseVhdx() const {
  return app().imageSourcePage == kImagePageId && ImageKind() == kImageKindVhdx;
}

void PopulateDriveDlg::ReplaceReader() {
  if (!ImagePageChoseVhdx()) return;
  // The old reader is released before the new one is made.
  app().diskReader.reset();
  app().diskReader = makeReader();
}

bool PopulateDriveDlg::OpenReader() {
  if (!app().diskReader || !app().diskReader->open(imagePath)) return false;
  // Counts whole 512-byte sectors; a 1 GiB image gives 2097152.
  app().diskSectorCount = app().diskReader->virtualSize() / 512;
  return true;
}

void PopulateDriveDlg::OnInitDialog() {
  WizardPage::OnInitDialog();
  stopButton.tooltip = "Stop";
  filterButton.tooltip = "Filter volume entries.";
  addCustomButton.tooltip = "Add Custom Volume entry.";
  selectedEntry = nullptr;
  customSettings.enabled = false;
  addCustomButton.enabled = false;
  for (ControlState* c : CustomGroup()) c->enabled = false;
  treatAsSelection = -1;
  ReplaceReader();
  // A mode other than 1 or 2 scans nothing and leaves the list empty.
  if (scanMode == 1) {
    progressBar.lower = 0;
    progressBar.upper = 1000;
    RunStandardScan();
    // The standard scan has finished by this point, so the bar is shown full.
    progressBar.position = 1000;
  } else if (scanMode == 2) {
    StartAdvancedScan();
  }
  Changed();
}

void PopulateDriveDlg::RunStandardScan() {
  addCustomButton.visible = false;
  scanner.reset();
  scanner = std::make_unique<Partition>();
  scanner->gptFormat = gptFormat;
  ReplaceReader();
  if (!app().diskReader) {
    dialogs().Inform(kInformationLost);
    return;
  }
  if (!OpenReader()) {
    dialogs().Inform(kFileNotOpenedStandard);
  } else {
    scanner->statusControl = &progress_;
    ClearRows();
    volumes.clear();
    scanner->ownerPage = this;
    scanner->diskSectorCount = app().diskSectorCount;
    scanner->standardScan(*app().diskReader);
    // Walks backwards and inserts each row at the top, so the rows end up in `volumes` order; with
    // three volumes, 2 goes in first, then 1 and 0 above it. Names become the entry's index.
    for (std::size_t i = volumes.size(); i-- > 0;) {
      volumes[i].name = std::to_string(i);
      // No copy: the row points into the deque, and later edits through `selectedEntry` change the
      // stored volume.
      InsertRow(0, volumes[i], /*ownCopy=*/false);
    }
    if (!volumes.empty()) customSettings.enabled = true;
    ShowProblems(scanner->problems);
  }
  filterButton.enabled = true;
  statusText.text = kFinishedScanning;
  progressBar.visible = false;
  stopButton.visible = false;
  // This second text replaces the "finished" one straight away, so the user sees the prompt to
  // pick a volume.
  statusText.text = kSelectVolumeAndNext;
  Changed();
}

void PopulateDriveDlg::StartAdvancedScan() {
  addCustomButton.enabled = false;
  nextButton.enabled = false;
  scanner.reset();
  scanner = std::make_unique<Partition>();
  // The scanner skips by volume size unless the hand-over asked not to skip.
  scanner->skipVolumeSize = !doNotSkip;
  // A negative end sector means no custom range was given, and the whole disk is scanned.
  if (customEndSector >= 0) {
    scanner->customStartSector = customStartSector;
    scanner->customEndSector = customEndSector;
  }
  ReplaceReader();
  scanner->statusControl = &progress_;
  if (!OpenReader()) {
    nextButton.enabled = true;
    Changed();
    dialogs().Inform(kFileNotOpenedAdvanced);
    return;
  }
  ClearRows();
  volumes.clear();
  // Reaps any earlier finished worker before a new one starts.
  worker_.Join();
  worker_.Start([this] { AdvancedScanJob(); });
}

void PopulateDriveDlg::AdvancedScanJob() {
  Partition* scan = nullptr;
  // Runs on the worker; every member and control change goes through the UI thread, and the
  // scanner pointer is taken there.
  RunOnUiThread([&] {
    backButton.enabled = false;
    scan = scanner.get();
    scan->statusControl = &progress_;
    scan->ownerPage = this;
    scan->progressTarget = &progress_;
    scan->diskSectorCount = app().diskSectorCount;
    ClearRows();
  });
  // The long read happens on the worker, outside the UI thread.
  scan->advancedScan(*app().diskReader);
  // The problems are copied before `scanner` is reset in the last UI block below.
  const std::vector<std::string> problems = scan->problems;
  RunOnUiThread([&] {
    backButton.enabled = true;
    statusText.text = kScannedPartitions;
  });
  ShowProblems(problems);
  workerDialogs_.Inform(kPopulatedPartitions);
  RunOnUiThread([&] {
    statusText.text = kFinishedScanning;
    // The scanner is dropped on the UI thread, after its scan has returned.
    scanner.reset();
    if (!volumes.empty()) customSettings.enabled = true;
    addCustomButton.enabled = true;
    nextButton.enabled = true;
    progressBar.visible = false;
    stopButton.visible = false;
    statusText.text = kSelectVolumeAndNext;
  });
}

void PopulateDriveDlg::ShowProblems(const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  std::string text;
  // Joins the problems with newlines, so a scan with no problems shows no message at all.
  for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
  workerDialogs_.Inform(text);
}

void PopulateDriveDlg::VolumeFound(const VolumeEntry& entry) {
  RunOnUiThread([&] {
    // The deque grows without moving its elements, so rows that already point into it stay valid.
    volumes.push_back(entry);
    // In mode 2 each volume gets its own row copy at the top, so the newest volume is listed
    // first; in mode 1 the rows are built after the scan instead.
    if (scanMode == 2) InsertRow(0, volumes.back(), /*ownCopy=*/true);
  });
}

void PopulateDriveDlg::EnableFilterEntries(bool enabled) {
  RunOnUiThread([&] { filterButton.enabled = enabled; });
}

void PopulateDriveDlg::OnClosing() {
  if (scanner) scanner->control.stopRequested = true;
}

void PopulateDriveDlg::ClearRows() {
  rows.clear();
  selectedRow = -1;
  selectedEntry = nullptr;
  // Bumping the version tells the view that the set of rows changed.
  ++rowsVersion;
}

void PopulateDriveDlg::InsertRow(std::size_t at, VolumeEntry& entry, bool ownCopy) {
  VolumeRow row;
  row.volume = entry.name;
  row.fileSystem = entry.fsType;
  row.volumeSize = entry.sizeText;
  row.startSector = std::to_string(entry.startSector);
  if (ownCopy) {
    row.copy = std::make_shared<VolumeEntry>(entry);
    row.entry = row.copy.get();
  } else {
    row.entry = &entry;
  }
  // An index past the end appends.
  at = std::min(at, rows.size());
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  // Shifts the selection down when a row lands at or above it, so the same volume stays selected.
  if (selectedRow >= static_cast<int>(at)) ++selectedRow;
  ++rowsVersion;
}

void PopulateDriveDlg::OnFilterEntries() {
  ClearRows();
  if (volumes.size() > 1) {
    for (std::size_t i = 1; i < volumes.size(); ++i) {
      // Keeps only a volume whose start sector is exactly one past the previous one's. Volume 0 is
      // never listed; with starts 63, 64 and 2048 only volume 1 remains. Rows go in at the top, so
      // later volumes sit higher.
      if (volumes[i].startSector != volumes[i - 1].startSector + 1) continue;
      volumes[i].name = std::to_string(i);
      InsertRow(0, volumes[i], /*ownCopy=*/scanMode == 2);
    }
  }
  Changed();
}

void PopulateDriveDlg::OnAddCustomVolume() {
  const std::size_t n = volumes.size();
  VolumeEntry entry;
  // The new entry's name is its index in `volumes`, and its size and start are 0 until the user
  // edits the boxes.
  entry.name = std::to_string(n);
  entry.fsType = kCustomVolumeType;
  entry.sizeText = "0";
  entry.startSector = 0;
  volumes.push_back(entry);
  customSettings.checked = true;
  for (ControlState* c : CustomGroup()) c->enabled = true;
  const bool advanced = scanMode == 2;
  // Mode 2 lists newest first, so the custom row goes to the top; mode 1 appends it at the bottom.
  const std::size_t at = advanced ? 0 : rows.size();
  InsertRow(at, volumes.back(), /*ownCopy=*/advanced);
  OnRowSelected(static_cast<int>(at));
  startSectorBox.text = "0";
  endSectorBox.text = "0";
  Changed();
}

void PopulateDriveDlg::SetCustomSettings(bool checked) {
  customSettings.checked = checked;
  for (ControlState* c : CustomGroup()) c->enabled = checked;
  Changed();
}

void PopulateDriveDlg::OnRowSelected(int row) {
  selectedRow = row >= 0 && row < static_cast<int>(rows.size()) ? row : -1;
  if (selectedRow < 0) {
    Changed();
    return;
  }
  const VolumeRow& r = rows[static_cast<std::size_t>(selectedRow)];
  selectedVolumeValue.text = r.volume;
  startSectorBox.text = r.startSector;
  // The end sector assumes the size text is in MB of 2048 sectors. Size 100 with start 2048 gives
  // 204800 + 2047 = 206847; a size of 0 or below gives 0, and an overflow gives INT64_MAX.
  const std::int64_t start = ReadNumberBox(r.startSector);
  const std::int64_t size = ReadNumberBox(r.volumeSize);
  std::int64_t end = 0;
  if (size > 0 && (__builtin_mul_overflow(size, 2048, &end) || __builtin_add_overflow(end, start - 1, &end)))
    end = INT64_MAX;
  endSectorBox.text = std::to_string(end);
  Changed();
}

void PopulateDriveDlg::OnRowClicked(int row) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  const std::string& type = rows[static_cast<std::size_t>(row)].fileSystem;
  for (int i = 0; i < static_cast<int>(std::size(kTreatAsItems)); ++i) {
    // The first item for which StartsWithIgnoreCase(item, type) holds is chosen; when none
    // matches, the earlier choice stays.
    if (StartsWithIgnoreCase(kTreatAsItems[i], type)) {
      treatAsSelection = i;
      break;
    }
  }
  Changed();
}

void PopulateDriveDlg::SelectTreatAs(int index) {
  // Out-of-range indexes clear the choice.
  treatAsSelection = index >= 0 && index < static_cast<int>(std::size(kTreatAsItems)) ? index : -1;
  Changed();
}

void PopulateDriveDlg::StepNumberBox(ControlState& box, int step) {
  const std::int64_t value = ReadNumberBox(box.text);
  // The arrows step by one sector: up stops at INT64_MAX, and down stops at 0.
  if (step > 0 && value < INT64_MAX) box.text = std::to_string(value + 1);
  if (step < 0 && value > 0) box.text = std::to_string(value - 1);
  Changed();
}

void PopulateDriveDlg::OnStop() {
  if (scanner) scanner->control.stopRequested = true;
  // Back is enabled at once, even though the scan may still be stopping; OnBack waits for it.
  backButton.enabled = true;
  Changed();
}

void PopulateDriveDlg::OnNext() {
  // A running scan may still be adding to `volumes` and `rows`, so no volume is taken yet.
  if (worker_.IsRunning()) {
    dialogs().Inform(kWaitForJob);
    return;
  }
  if (selectedRow < 0 || selectedRow >= static_cast<int>(rows.size())) {
    dialogs().Inform(kSelectValidVolume);
    scanner.reset();
    return;
  }
  VolumeRow& row = rows[static_cast<std::size_t>(selectedRow)];
  selectedEntry = row.entry;
  VolumeEntry& entry = *selectedEntry;
  // Once a custom range has been applied, clearing the check puts back the row's scanned texts.
  // "100 MB" becomes size "100", and the start is parsed from the row.
  if (!customSettings.checked && customApplied) {
    entry.name = row.volume;
    entry.fsType = row.fileSystem;
    std::string size = row.volumeSize;
    if (const auto mb = size.find("MB"); mb != std::string::npos) size.erase(mb, 2);
    entry.sizeText = Trim(size);
    entry.startSector = ReadNumberBox(row.startSector);
  }
  bool raw = false;
  if (customSettings.checked) {
    customApplied = true;
    const std::int64_t start = ReadNumberBox(startSectorBox.text);
    const std::int64_t end = ReadNumberBox(endSectorBox.text);
    // A negative start would put the volume before the disk.
    entry.startSector = std::max<std::int64_t>(start, 0);
    entry.sizeText = static_cast<std::uint64_t>(end) > static_cast<std::uint64_t>(start)
                         ? std::to_string((static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start) + 1) / 2048)
                         : "0";
    // The custom range replaces the scanned length the later pages read.
    entry.sectorCount = end >= entry.startSector ? static_cast<std::uint64_t>(end - entry.startSector + 1) : 0;
    if (treatAsSelection >= 0) {
      // A treat-as choice only counts while custom settings are checked.
      const std::string item = kTreatAsItems[treatAsSelection];
      if (const char* type = TreatAsType(item)) entry.fsType = type;
      raw = item == "RAW";
    }
  }
  std::unique_ptr<WizardPage> next;
  if (raw) {
    entry.fsType = "RAW";
    customApplied = true;
    // When the page factory is missing, no page is made and this page stays.
    if (PageFactories().rawRecovery) next = PageFactories().rawRecovery(*this);
  } else if (EqualsIgnoreCase(entry.fsType, "unknown")) {
    dialogs().Inform(kCannotParseUnknown);
  } else if (PageFactories().recoveryMode) {
    next = PageFactories().recoveryMode(*this);
  }
  if (next) {
    // Records which page made the next one.
    next->creatorId = resourceId();
    AdvanceTo(std::move(next));  // a page that cannot be made leaves this one as it is
  }
  // The scanner is released even when no page was made.
  scanner.reset();
  Changed();
}

void PopulateDriveDlg::OnBack() {
  // Stop enables Back while the scan may still be finishing its piece.
  if (scanner) scanner->control.stopRequested = true;
  // Waits so that the worker no longer touches this page before it is deleted.
  WaitForScan();
  ClearRows();
  WizardPage::OnBack();  // deletes this page: nothing may touch it afterwards
}

}  // namespace velmara
