/*
 * Carves file signatures out of one volume of a disk image and saves the found files the user
 * checks. Parse loads signatures into a persistent engine, works out the volume's byte range, and
 * starts RunCarve on a worker. While carving, the engine calls the CarveObserver methods on the
 * worker; each tree change is posted to the UI thread. Save runs another worker that writes the
 * checked files. Both jobs hold `running_`, which stops Parse, Save, Back and settings while a job
 * is running. Stop, Pause and Resume act on the engine's shared control.
 */
#include "app/pages/raw_recovery_dialog.h"

#include <chrono>
#include <thread>

#include "app/page_ids.h"
#include "app/vhdx_reader_factory.h"
#include "platform/host_files.h"
#include "raw/found_file_saver.h"
#include "raw/signature_file.h"

namespace velmara {

namespace {
constexpr const char* kWait = "Please wait for the running process.";
constexpr const char* kNoReader = "Please Restart the program to re begin necessary initialization...";
// The tree image indexes: the folder image for the root and categories, and the file image for
// found files.
constexpr int kFolderImage = 0;
constexpr int kFileImage = 1;
}  // namespace

RawRecoveryDialog::RawRecoveryDialog(const PageContext& context, WizardPage* parent, RawRecoveryHandOver given)
    : WizardPage(kRawRecoveryPageId, context, parent),
      defaultSignaturePath(DefaultSignatureFilePath()),
      handOver(std::move(given)),
      workerDialogs_(context.dialogs, context.dispatcher),
      progress_(*this, progressBar, statusText) {
  // The default reader reports its messages through the worker-safe dialogs.
  makeReader = [this] { return NewVhdxReader(workerDialogs_); };
}

RawRecoveryDialog::~RawRecoveryDialog() {
  // Requests a stop and releases any pause, so that the wait below does not hang on a paused
  // carve.
  OnClosing();
  WaitForWorker();
}

void RawRecoveryDialog::WaitForWorker() {
  // Pending dispatcher work is served while waiting, so the worker's posted UI updates can still
  // run.
  while (worker_.IsRunning()) {
    context().dispatcher.ServePending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker_.Join();
}

void RawRecoveryDialog::OnInitDialog() {
  WizardPage::OnInitDialog();
  settingsButton.tooltip = "Setting";
  saveButton.tooltip = "Save";
  parseButton.tooltip = "Parse";
  backButton.tooltip = "Back";
  stopButton.tooltip = "Stop";
  resumeButton.tooltip = "Resume";
  pauseButton.tooltip = "Pause";
  helpButton.tooltip = "Help";
  settingsPathBox.text = defaultSignaturePath;
  loadDefaultItems.checked = true;
  // The progress and run controls stay hidden until a job starts.
  for (ControlState* c : {static_cast<ControlState*>(&progressBar), &pauseButton, &resumeButton, &stopButton})
    c->visible = false;
  statusText.text = kRawStartStatus;
  tree.SetCheckBoxes(true);
  tree.SetSmartCheckBoxes(true);
  // Routes the tree's notifications to this page's handlers.
  tree.notify.labelClicked = [this](unsigned hit, TreeItem item) { OnTreeLabelClicked(hit, item); };
  tree.notify.checkBoxClicked = [this](TreeItem item, bool checked) { OnTreeCheckClicked(item, checked); };
  Changed();
}

void RawRecoveryDialog::OnChooseSignatureFile() {
  if (IsRunning()) {
    dialogs().Inform(kWait);
    return;
  }
  const auto chosen = dialogs().ChooseFile("Text Files (*.txt)", "*txt");
  // A cancelled choice or a path that no longer exists leaves the box as it was.
  if (chosen && PathExists(*chosen)) settingsPathBox.text = *chosen;
  Changed();
}

bool RawRecoveryDialog::ReadSignatureFileInto(const std::string& path) {
  const SignatureFileContents contents = ReadSignatureFile(path);
  // Only this exact message means the file could not be opened; other failures are reported below,
  // once the engine exists.
  if (contents.message == "Cannot open the selected file") {
    dialogs().Inform(contents.message);
    return false;
  }
  statusText.text = "Processing.....";
  // The engine is made on the first file that opens and is then kept. Each successful read adds
  // its records to the same engine, and nothing here clears the earlier ones.
  if (!engine_) engine_ = std::make_unique<myJpg>();
  if (!contents.ok()) {
    dialogs().Inform(contents.message);
    return false;
  }
  for (const SignatureRecord& record : contents.records) engine_->AddSignature(record);
  return true;
}

void RawRecoveryDialog::FinishParse() {
  for (ControlState* c : {&settingsButton, &parseButton}) c->enabled = true;
  // Used for the early exits of OnParse, which undo the control changes it made before the worker
  // starts.
  statusText.text = std::string(kRawDoneStatus) + ".";
  for (ControlState* c : {static_cast<ControlState*>(&progressBar), &pauseButton, &resumeButton, &stopButton})
    c->visible = false;
  running_.store(false);
  Changed();
}

void RawRecoveryDialog::OnParse() {
  if (IsRunning()) {
    dialogs().Inform(kWait);
    return;
  }
  for (ControlState* c : {static_cast<ControlState*>(&progressBar), &pauseButton, &resumeButton, &stopButton})
    c->visible = true;
  for (ControlState* c : {&settingsButton, &parseButton}) c->enabled = false;
  running_.store(true);
  Changed();

  // With the check set, the default file is read first; what happens when that read fails is not
  // checked.
  if (loadDefaultItems.checked) ReadSignatureFileInto(defaultSignaturePath);
  // The path box starts out holding the default file: it is read once.
  const bool other = !settingsPathBox.text.empty() &&
                     !(loadDefaultItems.checked && settingsPathBox.text == defaultSignaturePath);
  // A failed read of a different file ends the parse.
  if (other && !ReadSignatureFileInto(settingsPathBox.text)) return FinishParse();
  if (settingsPathBox.text.empty() && !loadDefaultItems.checked) {
    dialogs().Inform("Enter the info file first..");
    return FinishParse();
  }
  // Nothing is carved without at least one signature.
  if (!engine_ || engine_->signatures().empty()) return FinishParse();

  // The exact length when the scan knew it; else the listed megabytes.
  std::uint64_t volumeSize = handOver.volume.sectorCount * 512;
  // The listed size is taken as whole megabytes; "100" gives 104857600 bytes. A size that cannot
  // be parsed gives 0, which ends the parse below.
  if (volumeSize == 0) volumeSize = std::strtoull(handOver.volume.sizeText.c_str(), nullptr, 10) * 1048576ULL;
  if (volumeSize == 0) {
    dialogs().Inform("zero size volume..");
    return FinishParse();
  }
  if (app().imageSourcePage == kImagePageId && handOver.imageKind == 1) {
    app().diskReader.reset();
    app().diskReader = makeReader();
    // A VHDX image reopens through a fresh reader. When the open fails the reader is dropped, and
    // the check below reports it.
    if (app().diskReader && !app().diskReader->open(handOver.imagePath)) app().diskReader.reset();
  }
  if (!app().diskReader) {
    dialogs().Inform(kNoReader);
    return FinishParse();
  }
  const std::uint64_t volumeStart = static_cast<std::uint64_t>(std::max<std::int64_t>(0, handOver.volume.startSector)) * 512;
  const std::uint64_t diskSize = app().diskReader->virtualSize();
  // Clamps the range to the disk. With a 1000 MiB disk, a start at 900 MiB and a size of 200 MiB,
  // 100 MiB is carved. A disk size of 0 leaves the range as it is.
  if (diskSize != 0 && volumeStart < diskSize && volumeSize > diskSize - volumeStart) volumeSize = diskSize - volumeStart;
  // Clears a stop left over from an earlier run before the new worker reads the flag.
  stopFlag_.store(false);
  worker_.Join();
  worker_.Start([this, volumeStart, volumeSize] { RunCarve(volumeStart, volumeSize); });
}

// Runs on the worker. The engine is set up here, off the UI thread, and only control changes are
// posted back.
void RawRecoveryDialog::RunCarve(std::uint64_t volumeStart, std::uint64_t volumeSize) {
  RunOnUiThread([&] {
    backButton.enabled = false;
    saveButton.enabled = false;
    statusText.text = "Processing.....";
  });
  engine_->reader = app().diskReader.get();
  engine_->volumeStart = volumeStart;
  engine_->volumeSize = volumeSize;
  engine_->progress = &progress_;
  engine_->observer = this;
  // A Stop pressed between Parse and this point is copied into the engine, and carving is skipped.
  engine_->control.stopRequested.store(stopFlag_.load());
  if (!stopFlag_.load()) engine_->Carve(outputFolder);
  RunOnUiThread([&] {
    backButton.enabled = true;
    saveButton.enabled = true;
    for (ControlState* c : {&settingsButton, &parseButton}) c->enabled = true;
    statusText.text = kRawDoneStatus;
    for (ControlState* c : {static_cast<ControlState*>(&progressBar), &pauseButton, &resumeButton, &stopButton})
      c->visible = false;
    running_.store(false);
  });
}

void RawRecoveryDialog::OnStop() {
  if (engine_) {
    engine_->control.stopRequested.store(true);
    // Releases a pause so that the paused carve can see the stop request.
    engine_->control.pause.Resume();
  }
  stopFlag_.store(true);
  statusText.text = "Stop button pressed.Please wait for the process to stop";
  Changed();
}

void RawRecoveryDialog::OnPause() {
  // A pause is only asked for while a job runs; the status text changes either way.
  if (engine_ && IsRunning()) engine_->control.pause.Pause();
  statusText.text = "Pause button pressed";
  Changed();
}

void RawRecoveryDialog::OnResume() {
  if (engine_) engine_->control.pause.Resume();
  statusText.text = "Resume button pressed";
  Changed();
}

void RawRecoveryDialog::OnChooseOutputFolder() {
  const auto chosen = dialogs().ChooseFolder("Please choose a folder.");
  // A cancelled or empty choice keeps the previous folder.
  if (!chosen || chosen->empty()) return;
  outputFolder = *chosen;
  outputFolderBox.text = *chosen;
  Changed();
}

std::vector<std::size_t> RawRecoveryDialog::CheckedFoundFiles() const {
  std::vector<std::size_t> checked;
  // Only found-file items are in the map, so checked root or category items add nothing. The
  // indexes are returned in ascending order.
  for (const auto& [item, index] : foundByItem_)
    if (tree.GetCheck(TreeItem::FromValue(item))) checked.push_back(index);
  std::sort(checked.begin(), checked.end());
  return checked;
}

void RawRecoveryDialog::OnSave() {
  if (outputFolder.empty()) {
    dialogs().Inform("Please select folder to continue the saving process.");
    return;
  }
  // The folder is checked before the running state, so a missing folder is reported first.
  if (IsRunning()) {
    dialogs().Inform(kWait);
    return;
  }
  const std::vector<std::size_t> chosen = CheckedFoundFiles();
  if (!engine_ || chosen.empty()) {
    dialogs().Inform("Please check the files to save.");
    return;
  }
  if (!app().diskReader) {
    dialogs().Inform(kNoReader);
    return;
  }
  running_.store(true);
  progressBar.visible = true;
  for (ControlState* c : {&backButton, &saveButton, &parseButton, &settingsButton}) c->enabled = false;
  statusText.text = "Saving.....";
  Changed();
  worker_.Join();
  worker_.Start([this, chosen] {
    const CarveSaveResult result =
        SaveFoundFiles(*engine_, *app().diskReader, engine_->volumeStart, chosen, outputFolder, progress_);
    const std::string summary = std::to_string(result.saved) + " file(s) saved, " + std::to_string(result.failed) +
                                " could not be written.";
    RunOnUiThread([&] {
      progressBar.visible = false;
      for (ControlState* c : {&backButton, &saveButton, &parseButton, &settingsButton}) c->enabled = true;
      statusText.text = summary;
      running_.store(false);
    });
    // The summary is shown after the controls are restored, through the worker-safe dialogs.
    workerDialogs_.Inform(summary);
  });
}

bool RawRecoveryDialog::OnSettings() {
  if (IsRunning()) {
    dialogs().Inform(kWait);
    return false;
  }
  // Reports whether the settings editor may open; it refuses while a job runs.
  return true;
}

void RawRecoveryDialog::OnBack() {
  if (IsRunning()) {
    dialogs().Inform(kWait);
    return;
  }
  // The base OnBack runs only when no job is running.
  WizardPage::OnBack();
}

void RawRecoveryDialog::OnClosing() {
  // Sets the page's flag as well as the engine's, so that a carve that has not yet started skips
  // its work.
  stopFlag_.store(true);
  if (engine_) {
    engine_->control.stopRequested.store(true);
    engine_->control.pause.Resume();
  }
}

void RawRecoveryDialog::OnTreeLabelClicked(unsigned, TreeItem item) {
  // Lists the direct children of the clicked item; bumping the version tells the list view to
  // refill.
  listRows.clear();
  for (TreeItem child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
    listRows.push_back(ListRow{tree.GetItemText(child), child});
  ++listVersion;
  Changed();
}

void RawRecoveryDialog::OnTreeCheckClicked(TreeItem, bool) {
  // The tree's smart check boxes carry a category's check to all its found files.
  Changed();
}

void RawRecoveryDialog::RootInserted(const std::string& text) {
  RunOnUiThread([&] {
    // A new root starts a fresh tree level, so category items from an earlier carve are forgotten.
    root_ = tree.InsertItem(text, kFolderImage, kFolderImage);
    categoryItems_.clear();
  });
}

void RawRecoveryDialog::CategoryInserted(std::size_t category, const std::string& name) {
  RunOnUiThread([&] {
    // Categories are keyed by the engine's category number; the root is expanded so each new
    // category shows.
    categoryItems_[category] = tree.InsertItem(name, kFolderImage, kFolderImage, root_);
    tree.Expand(root_, kTreeExpand);
  });
}

void RawRecoveryDialog::CategoryTextChanged(std::size_t category, const std::string& text) {
  RunOnUiThread([&] { tree.SetItemText(categoryItems_[category], text); });
}

void RawRecoveryDialog::FoundFileInserted(std::size_t category, std::size_t foundIndex, const std::string& name) {
  RunOnUiThread([&] {
    const TreeItem item = tree.InsertItem(name, kFileImage, kFileImage, categoryItems_[category]);
    // The found-file index is stored both as item data and in the map that CheckedFoundFiles
    // reads.
    tree.SetItemData(item, foundIndex);
    foundByItem_[item.Value()] = foundIndex;
  });
}

// Called on the worker, so it goes through the worker-safe dialogs.
void RawRecoveryDialog::Finished() { workerDialogs_.Inform("done.."); }

}  // namespace velmara
