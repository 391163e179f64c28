// The browser page with its Qt view under a 100,000-file volume: the scan's
// ending (root level in the tree), expanding a folder of 100,000 files,
// a label click that lists them, the save's count. Each step runs on the
// user-interface thread, so its time is how long the window stops answering.
// Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "app/pages/parce_mode_ntfs_dlg.h"
#include "app/pages/volume_scan_dlg.h"
#include "browser/save_walk.h"
#include "gui/page_views.h"
#include "gui/qt_page_host.h"
#include "gui/qt_ui_dispatcher.h"
#include "gui/volume_scan_view.h"

namespace velmara {
namespace {

// Size of the folder "big"; the first benchmark also puts this many files in the root, and every
// GUI benchmark reports this many items per iteration.
constexpr int kFiles = 100'000;

// A volume whose root holds `rootFiles` files and a folder "big" of kFiles files.
class SyntheticParser final : public VolumeParser {
 public:
  explicit SyntheticParser(int rootFiles) : rootFiles_(rootFiles) {}
  bool ParseVolume(ProgressSink&) override { return true; }
  EntryId RootEntry() const override { return 0; }
  // Ids follow a fixed layout: 0 is the root, 1 is "big", 2 to kFiles+1 are big's files, and the
  // root's files come after those. With rootFiles 10, the root lists 1 and then 100002 to 100011,
  // big lists 2 to 100001, and any other id has no children.
  std::vector<EntryId> Children(EntryId folder) const override {
    std::vector<EntryId> out;
    if (folder == 0) {
      out.push_back(1);
      for (int i = 0; i < rootFiles_; ++i) out.push_back(2 + kFiles + i);
    } else if (folder == 1) {
      for (int i = 0; i < kFiles; ++i) out.push_back(2 + i);
    }
    return out;
  }
  EntryFacts Facts(EntryId id) const override {
    EntryFacts f;
    // Only ids 0 and 1 are folders; every other id is a file.
    f.isFolder = id <= 1;
    f.isFile = !f.isFolder;
    // The extension depends on id modulo 3. For example, id 4 gives "file 4.txt" and id 3 gives
    // "file 3.jpg".
    f.name = id == 0 ? "ROOT" : id == 1 ? "big" : "file " + std::to_string(id) + (id % 3 ? ".txt" : ".jpg");
    // Every seventh id is marked deleted, so 7, 14 and so on are deleted. The root, id 0, also
    // meets this test.
    f.deleted = id % 7 == 0;
    // The size is id times 13, and SizeTextOf below gives the same product as text. For example,
    // id 2 has size 26 and the text "26 Bytes".
    f.size = static_cast<std::uint64_t>(id) * 13;
    return f;
  }
  FileTimeTexts TimesText(EntryId) const override {
    return {"01/02/2020  03:04 AM", "01/02/2020  03:04 AM", "01/02/2020  03:04 AM", "-A"};
  }
  std::string SizeTextOf(EntryId id) const override { return std::to_string(id * 13) + " Bytes"; }
  // Extraction always fails, so nothing is written.
  bool ExtractTo(EntryId, const std::string&) override { return false; }

 private:
  int rootFiles_;
};

// Every message is answered No and every file or folder chooser returns nothing, so no step waits
// on a user.
class NullDialogs final : public UserDialogs {
 public:
  MessageAnswer ShowMessage(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
    return MessageAnswer::No;
  }
  std::optional<std::string> ChooseFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
};

// Stands in for the volume list page (its window is a bare page view).
constexpr int kStubPageId = 9999;
class ListStub final : public WizardPage {
 public:
  explicit ListStub(const PageContext& context) : WizardPage(kStubPageId, context, nullptr) {}
  // Sets the creator id on the new page before handing it to AdvanceTo, and returns AdvanceTo's
  // result.
  bool Open(std::unique_ptr<WizardPage> next) {
    next->creatorId = 134;  // as if the volume list page made it
    return AdvanceTo(std::move(next));
  }
};

// open accepts any path. The synthetic parser never reads from this reader.
class EmptyReader final : public readWriteInterface {
 public:
  bool open(const std::string&) override { return true; }
};

struct Browser {
  // The list page must be created before the mode page is built on it. makeParser is replaced
  // before Next runs, so Next builds a SyntheticParser; the lambda ignores the path, reader and
  // options it is given.
  explicit Browser(int rootFiles) {
    app.diskReader = std::make_unique<EmptyReader>();
    list = std::make_unique<ListStub>(context);
    list->Create();
    entry.fsType = "NTFS";
    entry.sizeText = "100   MB";
    auto mode = std::make_unique<ParceModeNtfsDlg>(context, *list, &entry);
    mode->makeParser = [rootFiles](const std::string&, readWriteInterface&, const ParseOptions&) {
      return std::make_unique<SyntheticParser>(rootFiles);
    };
    // This raw pointer is taken before the unique_ptr moves into list->Open. Afterwards it is the
    // only handle this struct keeps to the mode page.
    modePage = mode.get();
    list->Open(std::move(mode));
  }
  // Next on the recovery-mode page: the browser's window, its scan and ending.
  VolumeScanDlg* Open() {
    modePage->OnNext();
    // The scan page is the mode page's child. It exists only after OnNext.
    auto* page = static_cast<VolumeScanDlg*>(modePage->childPage());
    // Waits for the background work first. processEvents then runs what is queued for the
    // user-interface thread, so that work falls inside the caller's timed step.
    page->WaitForWorker();
    QCoreApplication::processEvents();
    return page;
  }
  void Close(VolumeScanDlg* page) {
    // Goes back to the mode page so that the next Open starts from the same state.
    page->OnBack();
    QCoreApplication::processEvents();
  }

  CDunmereApp app;
  NullDialogs dialogs;
  QtUiDispatcher dispatcher;
  QtPageHost host;
  // Members are built in the order they are declared, so app, dialogs, host and dispatcher exist
  // before context takes references to them.
  PageContext context{app, dialogs, host, dispatcher};
  VolumeEntry entry;
  std::unique_ptr<ListStub> list;
  ParceModeNtfsDlg* modePage = nullptr;
};

// The parser lists "big" first under the root, and this helper depends on that.
TreeItem Big(VolumeScanDlg* page) { return page->tree.GetChildItem(page->tree.GetRootItem()); }

// The root holds 100,000 files here. Only Open is timed; Close runs with timing paused.
void BM_OpenBrowser100kInRoot(benchmark::State& state) {
  Browser browser(kFiles);
  for (auto _ : state) {
    VolumeScanDlg* page = browser.Open();
    benchmark::DoNotOptimize(page->tree.GetCount());
    state.PauseTiming();
    browser.Close(page);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_OpenBrowser100kInRoot)->Unit(benchmark::kMillisecond)->Iterations(3);

// The root holds only 10 files, so Open is cheap, and it runs paused anyway. The timed step is the
// click on big's button plus the events it queues.
void BM_ExpandFolderOf100k(benchmark::State& state) {
  Browser browser(10);
  for (auto _ : state) {
    state.PauseTiming();
    VolumeScanDlg* page = browser.Open();
    state.ResumeTiming();
    page->tree.OnLButtonDown(Big(page), kTreeHitOnButton);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(page->tree.GetCount());
    state.PauseTiming();
    browser.Close(page);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ExpandFolderOf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The expansion is done while timing is paused. Only the label click and its events are timed.
void BM_LabelClickListing100k(benchmark::State& state) {
  Browser browser(10);
  for (auto _ : state) {
    state.PauseTiming();
    VolumeScanDlg* page = browser.Open();
    page->tree.OnLButtonDown(Big(page), kTreeHitOnButton);
    QCoreApplication::processEvents();
    state.ResumeTiming();
    page->tree.OnLButtonDown(Big(page), kTreeHitOnLabel);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(page->fileList.GetItemCount());
    state.PauseTiming();
    browser.Close(page);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_LabelClickListing100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Counts through the parser alone, starting from the root (id 0) with default SaveRules. No page
// or view takes part.
void BM_SaveCount100k(benchmark::State& state) {
  SyntheticParser parser(10);
  for (auto _ : state) benchmark::DoNotOptimize(CountFilesBelow(parser, 0, SaveRules{}));
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SaveCount100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmara

int main(int argc, char** argv) {
  // QApplication must exist before any page builds a Qt view. The stub page id gets a bare
  // PageView factory below.
  QApplication application(argc, argv);
  velmara::InstallPageViews();
  velmara::RegisterPageView(velmara::kStubPageId,
                            [](velmara::WizardPage& page) { return std::make_unique<velmara::PageView>(page); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
