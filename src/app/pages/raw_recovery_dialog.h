// The raw recovery page: loads signature files, carves the selected volume
// on a worker and lists what it found by category; Save writes the checked
// found files into the chosen folder.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/dispatched_dialogs.h"
#include "app/page_progress.h"
#include "app/wizard_page.h"
#include "controls/xhtml_tree.h"
#include "platform/worker.h"
#include "raw/carving_engine.h"
#include "volumes/volume_entry.h"

namespace velmara {

// What the volume list page hands to this page.
struct RawRecoveryHandOver {
  std::string imagePath;
  std::int32_t imageKind = 1;  // 1 = VHDX
  VolumeEntry volume;
};

inline constexpr const char* kRawStartStatus = "Please select parse button to scan the default file.";
inline constexpr const char* kRawDoneStatus = "Scanning processing done.Select save button to save the data";
inline constexpr const char* kRawRoot = "RAW RECOVERY ";

class RawRecoveryDialog final : public WizardPage, private CarveObserver {
 public:
  RawRecoveryDialog(const PageContext& context, WizardPage* parent, RawRecoveryHandOver handOver);
  ~RawRecoveryDialog() override;

  void OnInitDialog() override;
  void OnChooseSignatureFile();  // "..."
  void OnParse();
  void OnStop();
  void OnPause();
  void OnResume();
  void OnChooseOutputFolder();
  void OnSave();
  // The settings button: true when the editor may open now.
  bool OnSettings();
  void OnBack() override;
  // The tree's label-click message and check-box notification.
  void OnTreeLabelClicked(unsigned hitFlags, TreeItem item);
  void OnTreeCheckClicked(TreeItem item, bool checked);

  bool IsRunning() const { return running_.load(); }
  // Waits for a running job, serving its updates meanwhile.
  void WaitForWorker();

  // Where the default signatures are; tests may point elsewhere.
  std::string defaultSignaturePath;
  // Makes the reader the carving reads through when the image came from the image page.
  std::function<std::unique_ptr<readWriteInterface>()> makeReader;

  RawRecoveryHandOver handOver;
  std::string outputFolder;

  ControlState settingsPathBox;
  ControlState chooseSignatureButton{"..."};
  ControlState parseButton{"Parse"};
  ControlState loadDefaultItems{"Load Default Items "};
  ControlState settingsButton{"Setting"};
  ControlState settingsNote{"[Add new signatures in \n new/existing file]"};
  ControlState listHeader{"File(s) List"};
  ProgressBarState progressBar;
  ControlState pauseButton{"Pause"}, resumeButton{"Resume"}, stopButton{"Stop"};
  ControlState statusText;
  ControlState saveButton{"Save"};
  ControlState chooseFolderButton{"..."}, outputFolderBox;

  CXHtmlTree tree;
  struct ListRow {
    std::string text;
    TreeItem item;
  };
  std::vector<ListRow> listRows;
  std::uint64_t listVersion = 0;  // changes whenever listRows is refilled

  const myJpg* engine() const { return engine_.get(); }

 private:
  bool ReadSignatureFileInto(const std::string& path);
  void FinishParse();
  void RunCarve(std::uint64_t volumeStart, std::uint64_t volumeSize);
  void OnClosing() override;
  std::vector<std::size_t> CheckedFoundFiles() const;

  // CarveObserver: called on the worker; every tree change runs on the UI thread.
  void RootInserted(const std::string& text) override;
  void CategoryInserted(std::size_t category, const std::string& name) override;
  void CategoryTextChanged(std::size_t category, const std::string& text) override;
  void FoundFileInserted(std::size_t category, std::size_t foundIndex, const std::string& name) override;
  void Finished() override;

  DispatchedDialogs workerDialogs_;
  PageProgress progress_;
  std::unique_ptr<myJpg> engine_;
  Worker worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopFlag_{false};
  TreeItem root_;
  std::unordered_map<std::size_t, TreeItem> categoryItems_;
  std::unordered_map<std::uint64_t, std::size_t> foundByItem_;  // tree item -> found-file index
};

}  // namespace velmara
