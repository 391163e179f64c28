// The browser page over a parser built in the test: parser choice, the
// worker's ending and failures, Back/Stop/Pause, the tree's triggers, the
// file list, list-to-tree checks, the single-file dump and the save.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/pages/parce_mode_ntfs_dlg.h"
#include "app/pages/volume_scan_dlg.h"
#include "app/vhdx_reader_factory.h"
#include "browser_fakes.h"
#include "memory_reader.h"
#include "recording_page_host.h"
#include "scripted_dialogs.h"

namespace velmara {
namespace {

namespace fs = std::filesystem;
using test::FakeParser;
using EntryId = VolumeParser::EntryId;

// Walks the direct children of `item` through first-child and next-sibling links, so texts come
// back in tree order; an item with no children gives an empty vector. The tests use it to tell a
// populated folder from one that still holds only the "..DUMY.." placeholder.
std::vector<std::string> ChildTexts(const CXHtmlTree& tree, TreeItem item) {
  std::vector<std::string> texts;
  for (TreeItem c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c)) texts.push_back(tree.GetItemText(c));
  return texts;
}

// Returns the first direct child whose text matches exactly, or a default TreeItem when none does.
// Item() chains these calls, so one missing name makes every later step search below an empty
// item.
TreeItem ChildNamed(const CXHtmlTree& tree, TreeItem item, const std::string& text) {
  for (TreeItem c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
    if (tree.GetItemText(c) == text) return c;
  return {};
}

// Reads column 0 of every row in row order; an empty list gives an empty vector, which is how the
// tests see that a click left the list alone.
std::vector<std::string> ListNames(const CCheckListCtrl& list) {
  std::vector<std::string> names;
  for (int row = 0; row < list.GetItemCount(); ++row) names.push_back(list.GetItemText(row, 0));
  return names;
}

// Loads the whole file and copies its bytes into a string, so dumped contents can be compared with
// the text the fake parser was given.
std::string ReadText(const std::string& path) {
  const auto bytes = test::ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Paths of everything below `root`, relative, sorted ("a/", "a/b.txt").
std::vector<std::string> HostTree(const std::string& root) {
  std::vector<std::string> paths;
  // A trailing "/" marks directories so that "Docs/" cannot match a file named Docs, and the sort
  // makes the result independent of the order the filesystem lists entries in.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) rel += "/";
    paths.push_back(rel);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Each test gets a fresh app, scripted dialogs, a recording host and a queued dispatcher, and
// opens its pages on the list stub: first the mode page, then the browser that pressing Next
// creates.
class VolumeScanPageTest : public ::testing::Test {
 protected:
  // A reader is installed before any page opens, because the browser refuses to start when
  // diskReader is null (see UnknownTypeAndMissingReaderStartNothing). The list stub is created and
  // shown first so that pages can be opened on it.
  void SetUp() override {
    app.diskReader = std::make_unique<test::MemoryReader>(std::vector<std::uint8_t>(1 << 16));
    ASSERT_TRUE(listPage.Create());
    listPage.Show(true);
    // ROOT: Docs/ (a.txt, Sub/ (deep.txt)), Gone/ deleted (old.txt, Inner/ (x.txt)), readme.txt, lost.bin deleted
    build = [](FakeParser& p) {
      // Parent 0 places an entry at the root, and a trailing true marks it deleted. The base tree
      // holds six files (a.txt, deep.txt, old.txt, x.txt, readme.txt, lost.bin), which is the
      // count the save questions expect for ROOT.
      const EntryId docs = p.Folder(0, "Docs");
      p.File(docs, "a.txt", "alpha");
      const EntryId sub = p.Folder(docs, "Sub");
      p.File(sub, "deep.txt", "deep down");
      const EntryId gone = p.Folder(0, "Gone", true);
      p.File(gone, "old.txt", "old");
      const EntryId inner = p.Folder(gone, "Inner");
      p.File(inner, "x.txt", "x");
      p.File(0, "readme.txt", "read me");
      p.File(0, "lost.bin", "lost", true);
      // "Empty" has no children, so the browser gives it no placeholder and the exFAT save skips
      // it.
      p.Folder(0, "Empty");
    };
  }

  // Fills the selected volume and opens the mode page with its parser factory replaced. The
  // factory records the type text and options it receives, keeps a non-owning pointer to the
  // parser it hands back, and runs `build` and then `adjust`, so a test's `adjust` adds to the
  // base tree or changes it.
  ParceModeNtfsDlg* OpenModePage(const std::string& fsType) {
    selected.fsType = fsType;
    selected.name = "1";
    selected.sizeText = "8   MB";
    selected.startSector = 2048;
    auto page = std::make_unique<ParceModeNtfsDlg>(context, listPage, &selected);
    ParceModeNtfsDlg* raw = page.get();
    raw->makeParser = [this](const std::string& type, readWriteInterface&, const ParseOptions& options) {
      parserType = type;
      parseOptions = options;
      auto made = std::make_unique<FakeParser>();
      parser = made.get();
      if (build) build(*made);
      if (adjust) adjust(*made);
      return made;
    };
    // EXPECT rather than ASSERT because the helper returns a value, and a fatal assertion cannot
    // return from a non-void function.
    EXPECT_TRUE(listPage.Open(std::move(page)));
    return raw;
  }

  // Presses Next and expects the browser as the mode page's child. With `wait` the worker has
  // finished before any check, so tree, status and dialogs are final. The stop, pause and close
  // tests pass false to reach a scan that is held inside the blocked parse.
  VolumeScanDlg* OpenBrowser(const std::string& fsType, bool wait = true) {
    ParceModeNtfsDlg* mode = OpenModePage(fsType);
    mode->OnNext();
    auto* browser = dynamic_cast<VolumeScanDlg*>(mode->childPage());
    EXPECT_NE(browser, nullptr);
    if (browser && wait) browser->WaitForWorker();
    return browser;
  }

  TreeItem Root(VolumeScanDlg* page) { return page->tree.GetRootItem(); }
  // Follows a path of names down from ROOT; an empty path gives the root itself.
  TreeItem Item(VolumeScanDlg* page, const std::vector<std::string>& path) {
    TreeItem item = Root(page);
    for (const std::string& name : path) item = ChildNamed(page->tree, item, name);
    return item;
  }
  // An item counts as deleted-looking only when its text colour equals kDeletedItemColour exactly.
  bool Red(VolumeScanDlg* page, TreeItem item) { return page->tree.GetItemTextColour(item) == kDeletedItemColour; }

  CDunmereApp app;
  test::ScriptedDialogs dialogs;
  test::RecordingPageHost host;
  test::QueuedDispatcher dispatcher;
  // The context is built from the four members above it, and listPage from the context, so the
  // declaration order here is also the order they are constructed in.
  PageContext context{app, dialogs, host, dispatcher};
  VolumeEntry selected;
  // build sets up the shared tree in SetUp; adjust is empty unless a test assigns it, and it keeps
  // its value for every later open in the same test.
  std::function<void(FakeParser&)> build, adjust;
  // Stays null until the factory runs, so a null value shows that no parser was ever made.
  FakeParser* parser = nullptr;
  std::string parserType;
  ParseOptions parseOptions;
  test::TempFolder out;
  test::VolumeListStub listPage{context};
};

// ---------------------------------------------------------------- start-up and parser choice

TEST_F(VolumeScanPageTest, ChoosesTheParserByTypeText) {
  // The type text is matched without regard to case: "FAT" maps to FAT16 and "exFat" to FAT64,
  // while the other names pass through in their canonical spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"NTFS", "NTFS"},   {"ntfs", "NTFS"},   {"FAT32", "FAT32"}, {"fat16", "FAT16"}, {"FAT", "FAT16"},
      {"extX", "extX"},   {"EXTX", "extX"},   {"FAT64", "FAT64"}, {"exFat", "FAT64"}, {"HFS+", "HFS+"},
  };
  for (const auto& [type, parserTypeWanted] : cases) {
    SCOPED_TRACE(type);
    // Cleared on every pass so that a case which makes no parser cannot pass on the previous
    // case's value.
    parserType.clear();
    VolumeScanDlg* page = OpenBrowser(type);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(parserType, parserTypeWanted);
    EXPECT_EQ(page->activeParser, parser);
    EXPECT_EQ(parseOptions.volumeStartSector, 2048u);
    // "8   MB" at 2048 sectors per megabyte gives 8 × 2048 = 16384 sectors.
    EXPECT_EQ(parseOptions.volumeSectorCount, 8u * 2048) << "from the megabyte text";
    EXPECT_EQ(parser->parses, 1);
    EXPECT_FALSE(page->parsing.load());
    // Back on the finished browser removes it and Back on the mode page closes that too, so the
    // next case opens on an empty stub.
    page->OnBack();
    EXPECT_EQ(listPage.childPage()->childPage(), nullptr);
    listPage.childPage()->OnBack();
  }
}

TEST_F(VolumeScanPageTest, StartsWithItsControlsAndTheVolumeData) {
  selected.label = "";
  // With an empty label the volume box falls back to the entry's name, "1".
  VolumeScanDlg* page = OpenBrowser("FAT32");
  EXPECT_EQ(page->title, "Velmara v17.0");
  EXPECT_EQ(page->volumeDataBox.text, "1") << "the name when there is no label";
  EXPECT_FALSE(page->nextButton.visible);
  ASSERT_EQ(page->fileList.GetColumnCount(), 6);
  const char* names[] = {"File(s) List", "Creation Time", "Access Time", "Modification Time", "Size", "Attribute"};
  // Expected header widths in column order, matched one to one with `names`.
  const int widths[] = {80, 90, 90, 90, 80, 70};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(page->fileList.GetHeaderCtrl().GetItem(c)->text, names[c]);
    EXPECT_EQ(page->fileList.GetHeaderCtrl().GetItem(c)->width, widths[c]);
  }
  EXPECT_TRUE(page->fileList.IsInited());
  EXPECT_TRUE(page->tree.GetCheckBoxes());
  EXPECT_TRUE(page->tree.GetSmartCheckBoxes());
  EXPECT_EQ(page->searchHint.text, "* Use \"|\" to find multiple file type ");
}

TEST_F(VolumeScanPageTest, UnknownTypeAndMissingReaderStartNothing) {
  // An unknown type shows the invalid-drive box, makes no parser and leaves Back enabled.
  VolumeScanDlg* page = OpenBrowser("Unknown");
  EXPECT_TRUE(dialogs.Shown("Not a valid drive."));
  EXPECT_EQ(page->statusText.text, "Not a valid Drive .Go back");
  EXPECT_TRUE(page->backButton.enabled);
  EXPECT_EQ(parser, nullptr);
  EXPECT_EQ(page->activeParser, nullptr);
  page->OnBack();  // nothing runs, so Back goes back
  EXPECT_EQ(listPage.childPage()->childPage(), nullptr);
  listPage.childPage()->OnBack();

  // A null reader makes the browser ask for a restart before any factory call, and leaves Back
  // disabled.
  app.diskReader.reset();
  page = OpenBrowser("NTFS");
  EXPECT_TRUE(dialogs.Shown("Please Restart the program to re begin necessary initialization..."));
  EXPECT_EQ(parser, nullptr);
  EXPECT_FALSE(page->backButton.enabled);
}

// ---------------------------------------------------------------- the ending and failures

TEST_F(VolumeScanPageTest, EachWorkerEndsWithItsBoxAndStatus) {
  struct Case {
    const char* type;
    // Only the HFS+ case has no box; the other families each end with a completion box whose
    // trailing dots differ, and the exact strings are compared.
    const char* box;  // null: none
    const char* status;
  };
  const Case cases[] = {
      {"NTFS", "Scanning process completed.", "Processing done..."},
      {"FAT16", "Scanning process completed...", "Processing done..."},
      {"FAT32", "Scanning process completed.", "Processing done..."},
      {"FAT64", "Scanning process completed...", "Processing done..."},
      {"extX", "Scanning process completed..", "Processing done..."},
      {"HFS+", nullptr, "Scanning process Done."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Cleared before each open so that each case's box list holds only that scan's messages.
    dialogs.ClearRecords();
    VolumeScanDlg* page = OpenBrowser(c.type);
    const std::vector<std::string> boxes = dialogs.Texts();
    if (c.box) {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box});
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(page->statusText.text, c.status);
    EXPECT_TRUE(page->backButton.enabled);
    EXPECT_FALSE(page->progressBar.visible);
    EXPECT_FALSE(page->pauseButton.visible);
    EXPECT_FALSE(page->resumeButton.visible);
    EXPECT_FALSE(page->stopButton.visible);
    EXPECT_EQ(page->workerBusy.load(), 0);
    EXPECT_FALSE(page->parsing.load());
    // The root and the first level, each folder with children holding a placeholder.
    const TreeItem root = Root(page);
    EXPECT_EQ(page->tree.GetItemText(root), "ROOT");
    EXPECT_TRUE(page->tree.IsItemExpanded(root));
    EXPECT_EQ(ChildTexts(page->tree, root),
              (std::vector<std::string>{"Docs", "Gone", "readme.txt", "lost.bin", "Empty"}));
    // A folder with children starts with the single "..DUMY.." placeholder, which is replaced when
    // the folder is opened.
    EXPECT_EQ(ChildTexts(page->tree, Item(page, {"Docs"})), std::vector<std::string>{"..DUMY.."});
    EXPECT_TRUE(ChildTexts(page->tree, Item(page, {"Empty"})).empty());
    // extX and HFS+ leave deleted entries uncoloured; every other family colours both the deleted
    // file and the deleted folder.
    const bool red = std::string(c.type) != "extX" && std::string(c.type) != "HFS+";
    EXPECT_EQ(Red(page, Item(page, {"lost.bin"})), red);
    EXPECT_EQ(Red(page, Item(page, {"Gone"})), red);
    EXPECT_FALSE(Red(page, Item(page, {"Docs"})));
    // Closes both pages so that the next case starts from the list stub.
    page->OnBack();
    listPage.childPage()->OnBack();
  }
}

TEST_F(VolumeScanPageTest, FailedParsesShowTheirWorkersAnswers) {
  struct Case {
    const char* type;
    std::string error;
    std::vector<std::string> boxes;
    std::string status;
    bool treeFilled;
  };
  // The families answer differently: the FAT types show only the error and leave the tree empty;
  // FAT64's "cant read file" adds the not-exFat box; FAT64's "error..." still fills the tree and
  // reports done; HFS+ shows no box and reports an abort; extX and NTFS show their completion box,
  // put the error in the status and still fill the tree.
  const Case cases[] = {
      {"FAT16", "Selected Drive is not in Fat16 Format", {"Selected Drive is not in Fat16 Format"}, "fake parse", false},
      {"FAT32", "Selected Drive is not in Fat32 Format", {"Selected Drive is not in Fat32 Format"}, "fake parse", false},
      {"FAT64", "Selected Drive is not in exFat Format", {"Selected Drive is not in exFat Format"}, "fake parse", false},
      {"FAT64", "cant read file", {"cant read file", "Selected Drive is not in exFat Format"}, "fake parse", false},
      {"FAT64", "error...", {"error..."}, "Processing done...", true},
      {"HFS+", "no catalog", {}, "Scanning process Aborted....", false},
      {"extX", "No usable ext2/ext3/ext4 superblock was found on this volume.", {"Scanning process completed.."},
       "No usable ext2/ext3/ext4 superblock was found on this volume.", true},
      {"NTFS", "no MFT was found on this volume", {"Scanning process completed."}, "no MFT was found on this volume",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.error);
    dialogs.ClearRecords();
    // Captures `c` by reference; this holds because adjust runs inside OpenBrowser in the same
    // pass of the loop.
    adjust = [&](FakeParser& p) {
      p.parseResult = false;
      p.parseError = c.error;
    };
    VolumeScanDlg* page = OpenBrowser(c.type);
    EXPECT_EQ(dialogs.Texts(), c.boxes);
    EXPECT_EQ(page->statusText.text, c.status);
    EXPECT_TRUE(page->backButton.enabled);
    EXPECT_FALSE(page->parsing.load());
    EXPECT_EQ(page->workerBusy.load(), 0);
    // Compares only whether the tree has any items, not which ones.
    EXPECT_EQ(page->tree.GetCount() > 0, c.treeFilled);
    page->OnBack();
    ASSERT_EQ(listPage.childPage()->childPage(), nullptr);
    listPage.childPage()->OnBack();
  }
}

// ---------------------------------------------------------------- Back, Pause, Stop, Close

TEST_F(VolumeScanPageTest, BackAndSaveWaitForTheScanWhilePauseAndStopReachTheWorker) {
  // block holds the fake inside its parse until Release, which keeps the worker busy for the
  // checks that follow.
  adjust = [](FakeParser& p) { p.block = true; };
  VolumeScanDlg* page = OpenBrowser("NTFS", /*wait=*/false);
  parser->WaitUntilParsing(dispatcher);
  EXPECT_EQ(page->workerBusy.load(), 1);
  EXPECT_TRUE(page->parsing.load());
  EXPECT_FALSE(page->backButton.enabled);

  // While a worker is busy, Back, Save and Search each show the same wait box once and leave the
  // page open, so the count grows by one per call, and Pause does not lift that.
  page->OnBack();
  EXPECT_EQ(dialogs.CountOf("Please wait for the running process."), 1u);
  EXPECT_EQ(listPage.childPage()->childPage(), page) << "the page stays";
  page->OnPause();
  EXPECT_EQ(page->statusText.text, "Pause button pressed");
  page->OnBack();
  EXPECT_EQ(dialogs.CountOf("Please wait for the running process."), 2u);
  page->targetFolder = out.path();
  page->OnSave();
  EXPECT_EQ(dialogs.CountOf("Please wait for the running process."), 3u);
  page->OnSearch();
  EXPECT_EQ(dialogs.CountOf("Please wait for the running process."), 4u);

  // Stop reaches both the parser's flag and the page's own flag.
  page->OnStop();
  EXPECT_TRUE(parser->stopRequested.load());
  EXPECT_TRUE(page->stopPressed.load());
  EXPECT_EQ(page->statusText.text, "stop button pressed.Please wait for the process to be stopped.");
  parser->Release();  // the parse returns, then the worker waits at the paused gate until stop lets it through
  page->WaitForWorker();
  // Even after a stop, the scan ends the way a normal NTFS scan does and shows what was parsed.
  EXPECT_TRUE(dialogs.Shown("Scanning process completed."));
  EXPECT_EQ(page->statusText.text, "Processing done...");
  EXPECT_GT(page->tree.GetCount(), 0u) << "what was parsed is shown";

  // With no worker left, Pause and Resume leave the status untouched.
  page->OnResume();
  page->OnPause();
  EXPECT_EQ(page->statusText.text, "Processing done...") << "no worker: Pause and Resume do nothing";
  page->OnBack();
  EXPECT_EQ(listPage.childPage()->childPage(), nullptr);
}

TEST_F(VolumeScanPageTest, PauseHoldsTheWorkerUntilResume) {
  // The same blocked parse, but here Pause comes before the release, so once the parse resumes the
  // worker reaches the paused gate.
  adjust = [](FakeParser& p) { p.block = true; };
  VolumeScanDlg* page = OpenBrowser("FAT32", /*wait=*/false);
  parser->WaitUntilParsing(dispatcher);
  page->OnPause();
  parser->Release();
  // The parse reports progress after its release: the gate keeps it there.
  for (int i = 0; i < 50; ++i) {
    dispatcher.ServePending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(page->WorkerRunning());
  EXPECT_TRUE(page->parsing.load());
  // Resume opens the gate, after which the worker finishes and parsing drops to false.
  page->OnResume();
  EXPECT_EQ(page->statusText.text, "Resume button pressed");
  page->WaitForWorker();
  EXPECT_FALSE(page->parsing.load());
}

TEST_F(VolumeScanPageTest, CloseStopsTheParserAndEndsTheProcess) {
  adjust = [](FakeParser& p) { p.block = true; };
  VolumeScanDlg* page = OpenBrowser("extX", /*wait=*/false);
  parser->WaitUntilParsing(dispatcher);
  // Declining the close question neither ends the process nor stops the parser.
  dialogs.QueueNo();
  page->OnClose();
  EXPECT_TRUE(host.terminations.empty());
  EXPECT_FALSE(parser->stopRequested.load());
  dialogs.QueueYes();
  page->OnClose();
  // Accepting records one termination with code 0 and asks the parser to stop.
  EXPECT_EQ(host.terminations, std::vector<int>{0});
  EXPECT_TRUE(parser->stopRequested.load());
  EXPECT_EQ(page->statusText.text, "All thread Stopped");
  // The parse is released and joined so the worker thread is gone before the fixture is torn down.
  parser->Release();
  page->WaitForWorker();
}

// ---------------------------------------------------------------- the tree's triggers and the list

TEST_F(VolumeScanPageTest, ExpandingReplacesThePlaceholderOnce) {
  VolumeScanDlg* page = OpenBrowser("FAT32");
  const TreeItem docs = Item(page, {"Docs"});
  // Expanding swaps the placeholder for the real children in parse order; the subfolder "Sub" gets
  // a placeholder of its own.
  page->tree.Expand(docs, kTreeExpand);
  EXPECT_EQ(ChildTexts(page->tree, docs), (std::vector<std::string>{"a.txt", "Sub"}));
  EXPECT_EQ(ChildTexts(page->tree, Item(page, {"Docs", "Sub"})), std::vector<std::string>{"..DUMY.."});
  const std::size_t count = page->tree.GetCount();
  page->tree.Expand(docs, kTreeCollapse);
  page->tree.OnLButtonDown(docs, kTreeHitOnButton);  // the user opens it again
  // Collapsing and opening again with the button leaves the item count unchanged, so the children
  // are not inserted twice.
  EXPECT_EQ(page->tree.GetCount(), count);
  EXPECT_TRUE(page->fileList.GetItemCount() == 0) << "expanding leaves the list alone";
  // Expanding colours nothing.
  page->tree.Expand(Item(page, {"Gone"}), kTreeExpand);
  // Children added by expanding are never coloured, even below the deleted folder "Gone".
  EXPECT_FALSE(Red(page, Item(page, {"Gone", "Inner"})));
}

TEST_F(VolumeScanPageTest, LabelClickFillsTheListAndColoursDeletedEntriesByFamily) {
  struct Case {
    const char* type;
    bool oldRed, innerRed;  // a live file and a live folder inside the deleted folder "Gone"
  };
  // "old.txt" is live inside a deleted folder: exFAT marks it; FAT marks the folder "Inner".
  const Case cases[] = {{"NTFS", false, false}, {"FAT16", false, true}, {"FAT32", false, true},
                        {"FAT64", true, false}, {"extX", false, false}, {"HFS+", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Adds a deleted file inside "Gone" so that every family also shows how it treats a plainly
    // deleted child.
    adjust = [](FakeParser& p) { p.File(p.Find("Gone"), "dead.txt", "dead", true); };
    VolumeScanDlg* page = OpenBrowser(c.type);
    const TreeItem gone = Item(page, {"Gone"});
    // A label click selects the folder, inserts its children and fills the list.
    page->tree.OnLButtonDown(gone, kTreeHitOnLabel);
    EXPECT_EQ(page->tree.GetSelectedItem(), gone);
    EXPECT_EQ(ChildTexts(page->tree, gone), (std::vector<std::string>{"old.txt", "Inner", "dead.txt"}));
    EXPECT_EQ(Red(page, Item(page, {"Gone", "old.txt"})), c.oldRed);
    EXPECT_EQ(Red(page, Item(page, {"Gone", "Inner"})), c.innerRed);
    const bool coloursDeleted = std::string(c.type) != "extX" && std::string(c.type) != "HFS+";
    EXPECT_EQ(Red(page, Item(page, {"Gone", "dead.txt"})), coloursDeleted);
    // Only files, with all six columns.
    ASSERT_EQ(ListNames(page->fileList), (std::vector<std::string>{"old.txt", "dead.txt"}));
    // Columns 1 to 5 hold the fake's time texts, the size and the attributes; "old" is 3 bytes,
    // hence "3 Bytes".
    EXPECT_EQ(page->fileList.GetItemText(0, 1), "created old.txt");
    EXPECT_EQ(page->fileList.GetItemText(0, 2), "accessed");
    EXPECT_EQ(page->fileList.GetItemText(0, 3), "modified");
    EXPECT_EQ(page->fileList.GetItemText(0, 4), "3 Bytes");
    EXPECT_EQ(page->fileList.GetItemText(0, 5), "-A");
    // Each list row maps back to the tree item it came from, which the list-to-tree check linking
    // relies on.
    EXPECT_EQ(page->TreeItemOfRow(0), Item(page, {"Gone", "old.txt"}));
    page->OnBack();
    listPage.childPage()->OnBack();
  }
}

TEST_F(VolumeScanPageTest, LabelClickOnAnExpandedFolderRefillsTheListOnly) {
  VolumeScanDlg* page = OpenBrowser("FAT32");
  const TreeItem gone = Item(page, {"Gone"});
  page->tree.Expand(gone, kTreeExpand);
  const std::size_t count = page->tree.GetCount();
  page->tree.OnLButtonDown(gone, kTreeHitOnLabel);
  // When the folder is already expanded, a label click adds no tree items and only fills the list.
  EXPECT_EQ(page->tree.GetCount(), count);
  EXPECT_FALSE(Red(page, Item(page, {"Gone", "Inner"}))) << "populated by expanding: never coloured";
  EXPECT_EQ(ListNames(page->fileList), std::vector<std::string>{"old.txt"});
  // A file's label shows that one file; an empty folder leaves the list as it is.
  page->tree.OnLButtonDown(Item(page, {"readme.txt"}), kTreeHitOnLabel);
  EXPECT_EQ(ListNames(page->fileList), std::vector<std::string>{"readme.txt"});
  // "read me" is 7 bytes long.
  EXPECT_EQ(page->fileList.GetItemText(0, 4), "7 Bytes");
  // "Empty" has no files, so the list keeps showing readme.txt.
  page->tree.OnLButtonDown(Item(page, {"Empty"}), kTreeHitOnLabel);
  EXPECT_EQ(ListNames(page->fileList), std::vector<std::string>{"readme.txt"});
  // A click beside the label is no label click.
  page->tree.OnLButtonDown(Item(page, {"Docs"}), kTreeHitOnIcon);
  // An icon hit does not count as a label click, so the list is unchanged.
  EXPECT_EQ(ListNames(page->fileList), std::vector<std::string>{"readme.txt"});
}

TEST_F(VolumeScanPageTest, DoubleClickShowsNamesOnlyThenALabelClickEveryColumn) {
  for (const char* type : {"FAT16", "NTFS", "extX"}) {
    SCOPED_TRACE(type);
    VolumeScanDlg* page = OpenBrowser(type);
    const TreeItem docs = Item(page, {"Docs"});
    // A double click on a folder label expands it and lists only the file names; its subfolder
    // stays collapsed with its placeholder.
    page->tree.OnLButtonDblClk(docs, kTreeHitOnLabel);
    EXPECT_TRUE(page->tree.IsItemExpanded(docs));
    EXPECT_EQ(ListNames(page->fileList), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(page->fileList.GetItemText(0, 1), "") << "names only";
    const TreeItem sub = Item(page, {"Docs", "Sub"});
    EXPECT_EQ(ChildTexts(page->tree, sub), std::vector<std::string>{"..DUMY.."});
    EXPECT_FALSE(page->tree.IsItemExpanded(sub));
    // A label click afterwards refills the same rows with every column filled in.
    page->tree.OnLButtonDown(docs, kTreeHitOnLabel);
    EXPECT_EQ(page->fileList.GetItemText(0, 1), "created a.txt") << "a label click shows every column";
    page->OnBack();
    listPage.childPage()->OnBack();
  }
}

TEST_F(VolumeScanPageTest, NtfsExpandingSkipsNamelessChildrenAndCopiesTheFolderCheck) {
  adjust = [](FakeParser& p) {
    const EntryId folder = p.Folder(0, "Mixed");
    p.File(folder, "first.txt");
    // A nameless file sits between two named siblings, to show whether the walk goes on past it.
    p.File(folder, "");
    p.File(folder, "after.txt");
  };
  VolumeScanDlg* page = OpenBrowser("NTFS");
  const TreeItem mixed = Item(page, {"Mixed"});
  // Checked before expanding, so NTFS expansion can copy the check to each new child.
  page->tree.SetCheck(mixed, true);
  page->tree.Expand(mixed, kTreeExpand);
  EXPECT_EQ(ChildTexts(page->tree, mixed), (std::vector<std::string>{"first.txt", "after.txt"}))
      << "the nameless child is left out, its later sibling still comes";
  for (TreeItem c = page->tree.GetChildItem(mixed); c; c = page->tree.GetNextSiblingItem(c))
    EXPECT_TRUE(page->tree.GetCheck(c));
  // A label click inserts nameless children with empty text.
  page->OnBack();
  listPage.childPage()->OnBack();
  // Opened afresh so that "Mixed" is still unexpanded and the label-click path inserts its
  // children.
  page = OpenBrowser("NTFS");
  page->tree.OnLButtonDown(Item(page, {"Mixed"}), kTreeHitOnLabel);
  EXPECT_EQ(ChildTexts(page->tree, Item(page, {"Mixed"})), (std::vector<std::string>{"first.txt", "", "after.txt"}));
  // Other families do not copy the check.
  page->OnBack();
  listPage.childPage()->OnBack();
  page = OpenBrowser("FAT32");
  page->tree.SetCheck(Item(page, {"Docs"}), true);
  page->tree.Expand(Item(page, {"Docs"}), kTreeExpand);
  // FAT32 expansion leaves new children unchecked even under a checked folder.
  EXPECT_FALSE(page->tree.GetCheck(Item(page, {"Docs", "a.txt"})));
}

TEST_F(VolumeScanPageTest, ListCheckBoxesCheckTreeItemsUnlessTheListHoldsSearchResults) {
  VolumeScanDlg* page = OpenBrowser("FAT32");
  page->tree.OnLButtonDown(Item(page, {"Docs"}), kTreeHitOnLabel);
  ASSERT_EQ(ListNames(page->fileList), std::vector<std::string>{"a.txt"});
  const TreeItem a = Item(page, {"Docs", "a.txt"});
  // A hit on the state icon toggles the row and mirrors it onto the linked tree item; a second hit
  // clears both.
  page->fileList.OnLButtonDown(0, kListHitOnStateIcon);
  EXPECT_TRUE(page->tree.GetCheck(a));
  EXPECT_TRUE(page->fileList.GetCheck(0));
  page->fileList.OnLButtonDown(0, kListHitOnStateIcon);
  EXPECT_FALSE(page->tree.GetCheck(a));
  page->fileList.OnLButtonDown(0, kListHitOnLabel);
  EXPECT_FALSE(page->tree.GetCheck(a)) << "only the box links";
  // When the list holds search results, its boxes no longer reach the tree.
  page->listHoldsSearchResults = true;
  page->fileList.OnLButtonDown(0, kListHitOnStateIcon);
  EXPECT_FALSE(page->tree.GetCheck(a));
}

// ---------------------------------------------------------------- the single-file dump

TEST_F(VolumeScanPageTest, DoubleClickOnAFileDumpsItWithTheFamilysMessage) {
  struct Case {
    const char* type;
    bool message;
    const char* caption;
    MessageIcon icon;
  };
  // FAT64 shows the dump path with a lower-case caption and no icon; extX and HFS+ use the app
  // title with the information icon; the other families stay silent.
  const Case cases[] = {{"NTFS", false, "", MessageIcon::None},
                        {"FAT16", false, "", MessageIcon::None},
                        {"FAT32", false, "", MessageIcon::None},
                        {"FAT64", true, "velmara", MessageIcon::None},
                        {"extX", true, "Velmara v17.0", MessageIcon::Information},
                        {"HFS+", true, "Velmara v17.0", MessageIcon::Information}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A fresh folder per case, so that each case's first dump gets the plain file name.
    test::TempFolder folder;
    dialogs.ClearRecords();
    VolumeScanDlg* page = OpenBrowser(c.type);
    // Cleared again after the scan so that only boxes from the dump remain.
    dialogs.ClearRecords();
    // No folder chosen yet: the dump asks for one first; cancelled, nothing is written.
    page->tree.OnLButtonDblClk(Item(page, {"readme.txt"}), kTreeHitOnLabel);
    ASSERT_EQ(dialogs.Choosers().size(), 1u);
    EXPECT_EQ(dialogs.Choosers()[0].title, "Please choose a folder.");
    EXPECT_TRUE(parser->extracted.empty());
    dialogs.QueueFolder(folder.path());
    // With a folder queued, the chosen path becomes the target folder and the file is written
    // there.
    page->tree.OnLButtonDblClk(Item(page, {"readme.txt"}), kTreeHitOnLabel);
    EXPECT_EQ(page->targetFolder, folder.path());
    EXPECT_EQ(ReadText(folder.file("readme.txt")), "read me");
    // A second dump of the same file does not replace the first.
    page->tree.OnLButtonDblClk(Item(page, {"readme.txt"}), kTreeHitOnLabel);
    // The second dump gets " (2)" before the extension rather than overwriting the first.
    EXPECT_EQ(ReadText(folder.file("readme (2).txt")), "read me");
    const auto boxes = dialogs.Boxes();
    if (c.message) {
      // One box per successful dump; the first must name the plain "readme.txt" path.
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[0].text, "file is dumped in path  :  " + folder.file("readme.txt") + "   ");
      EXPECT_EQ(boxes[0].caption, c.caption);
      EXPECT_EQ(boxes[0].icon, c.icon);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    page->OnBack();
    listPage.childPage()->OnBack();
  }
}

// ---------------------------------------------------------------- saving

TEST_F(VolumeScanPageTest, SaveAsksWithTheCountAndWritesTheSubtree) {
  VolumeScanDlg* page = OpenBrowser("FAT32");
  dialogs.ClearRecords();
  page->tree.SelectItem(Root(page));
  // No folder: the message, then the chooser.
  page->OnSave();
  EXPECT_TRUE(dialogs.Shown("Select output folder"));
  EXPECT_EQ(dialogs.Choosers().size(), 1u);
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Select output folder"});

  dialogs.ClearRecords();
  dialogs.QueueFolder(out.path());
  page->OnChooseOutputFolder();
  // Declining writes nothing, but the progress range is already set to the file count.
  dialogs.QueueNo();
  page->OnSave();
  // Six is the number of files in the base tree, deleted ones included; folders are not counted.
  const std::string question = "number of files found inside this folder = 6 .do u want to continue dumping these files..?";
  ASSERT_TRUE(dialogs.Shown(question));
  EXPECT_EQ(dialogs.Boxes().back().icon, MessageIcon::Information);
  EXPECT_EQ(dialogs.Boxes().back().buttons, MessageButtons::YesNo);
  EXPECT_TRUE(HostTree(out.path()).empty());
  EXPECT_EQ(page->progressBar.upper, 6);

  dialogs.QueueYes();
  page->OnSave();
  EXPECT_EQ(dialogs.Texts().back(), "Saving process done.");
  // Deleted entries are written like live ones, the empty folder is created, and ROOT itself adds
  // no directory level.
  EXPECT_EQ(HostTree(out.path()),
            (std::vector<std::string>{"Docs/", "Docs/Sub/", "Docs/Sub/deep.txt", "Docs/a.txt", "Empty/", "Gone/",
                                      "Gone/Inner/", "Gone/Inner/x.txt", "Gone/old.txt", "lost.bin", "readme.txt"}));
  EXPECT_EQ(ReadText(out.file("Docs/Sub/deep.txt")), "deep down");
  // The file's timestamp is set to a nonzero time.
  EXPECT_EQ(fs::last_write_time(out.file("Docs/a.txt")).time_since_epoch().count() != 0, true);
  EXPECT_EQ(page->progressBar.position, 6);
  EXPECT_EQ(page->fileSizeLabel.text, "");
  // rfind at position 0 checks that the status starts with "saving File  ".
  EXPECT_EQ(page->statusText.text.rfind("saving File  ", 0), 0u);

  // Saving again never replaces: the second copies get suffixes.
  dialogs.QueueYes();
  // The second save of the same tree adds " (2)" to top-level names, to folders as well as files.
  page->OnSave();
  EXPECT_EQ(ReadText(out.file("Docs (2)/Sub/deep.txt")), "deep down");
  EXPECT_EQ(ReadText(out.file("readme (2).txt")), "read me");
}

TEST_F(VolumeScanPageTest, SaveOfASubfolderAndTheFamilysDoneText) {
  struct Case {
    const char* type;
    const char* done;
  };
  const Case cases[] = {{"NTFS", "Saving process done."}, {"FAT32", "Saving process done."},
                        {"FAT16", "Saving process done"},  {"FAT64", "Saving process done"},
                        {"extX", "Saving process done"},   {"HFS+", "Saving process done"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    test::TempFolder folder;
    VolumeScanDlg* page = OpenBrowser(c.type);
    page->targetFolder = folder.path();
    page->tree.SelectItem(Item(page, {"Docs"}));
    dialogs.QueueYes();
    page->OnSave();
    // "Docs" holds a.txt and Sub/deep.txt, giving a count of 2.
    EXPECT_TRUE(dialogs.Shown("number of files found inside this folder = 2 .do u want to continue dumping these files..?"));
    // NTFS and FAT32 end with a full stop; the other families do not.
    EXPECT_EQ(dialogs.Texts().back(), c.done);
    EXPECT_EQ(HostTree(folder.path()), (std::vector<std::string>{"Sub/", "Sub/deep.txt", "a.txt"}))
        << "the selected folder itself is not created";
    page->OnBack();
    listPage.childPage()->OnBack();
  }
}

TEST_F(VolumeScanPageTest, SaveEdgeCases) {
  // Adds a live file and a deleted file with the same name, a name with padding spaces, a file the
  // fake fails to extract, "$BadClus" and a folder named ".".
  adjust = [](FakeParser& p) {
    p.File(0, "Report.txt", "live");
    p.File(0, "Report.txt", "deleted twin", true);
    p.File(0, "  padded.txt  ", "padded");
    p.File(0, "broken.txt", "never");
    p.File(0, "$BadClus", "bad");
    const EntryId dot = p.Folder(0, ".");
    p.File(dot, "inside dot.txt");
    p.failNames = {"broken.txt"};
  };
  VolumeScanDlg* page = OpenBrowser("NTFS");
  page->targetFolder = out.path();
  // A Stop pressed during the scan does not empty the save.
  page->stopPressed.store(true);
  // An empty folder still asks, with 0.
  page->tree.SelectItem(Item(page, {"Empty"}));
  // An empty folder still asks, with a count of 0, and still reports done.
  dialogs.QueueYes();
  page->OnSave();
  EXPECT_TRUE(dialogs.Shown("number of files found inside this folder = 0 .do u want to continue dumping these files..?"));
  EXPECT_EQ(dialogs.Texts().back(), "Saving process done.");
  // A file selected: nothing happens.
  dialogs.ClearRecords();
  page->tree.SelectItem(Item(page, {"readme.txt"}));
  // With a file selected instead of a folder, Save shows no box at all.
  page->OnSave();
  EXPECT_TRUE(dialogs.Texts().empty());

  page->tree.SelectItem(Root(page));
  dialogs.QueueYes();
  page->OnSave();
  // 6 files of the base tree + 4 regular ones + $BadClus; "." is not entered.
  EXPECT_TRUE(dialogs.Shown("number of files found inside this folder = 11 .do u want to continue dumping these files..?"));
  // Six base files plus the two Report.txt twins, padded and broken make ten, and "$BadClus" makes
  // eleven; the failed file is reported as "1 of 11".
  EXPECT_EQ(dialogs.Texts().back(), "Saving process done.\n1 of 11 files could not be saved.");
  EXPECT_EQ(ReadText(out.file("Report.txt")), "live");
  EXPECT_EQ(ReadText(out.file("Report (2).txt")), "deleted twin");
  EXPECT_EQ(ReadText(out.file("padded.txt")), "padded");
  // "$BadClus" is counted but never written.
  EXPECT_FALSE(fs::exists(out.file("$BadClus")));
  EXPECT_FALSE(fs::exists(out.file("broken.txt")));
  EXPECT_FALSE(fs::exists(out.file("inside dot.txt")));
  EXPECT_FALSE(fs::exists(out.file("_")));
  // readme.txt is checked last to show that one failed file does not end the save.
  EXPECT_EQ(ReadText(out.file("readme.txt")), "read me") << "the walk went on after the failure";
}

TEST_F(VolumeScanPageTest, ExfatSavesOnlyFoldersWithChildren) {
  // For FAT64 an empty folder gets no question and no done box; the dialogs were not cleared after
  // the scan, so its completion box is the only text.
  VolumeScanDlg* page = OpenBrowser("FAT64");
  page->targetFolder = out.path();
  page->tree.SelectItem(Item(page, {"Empty"}));
  page->OnSave();
  EXPECT_TRUE(dialogs.Texts().size() == 1u) << "only the completion box of the scan";
}

}  // namespace
}  // namespace velmara
