// The browser page's name search over a parser built in the test.
#include <gtest/gtest.h>


#include "app/pages/parce_mode_ntfs_dlg.h"
#include "app/pages/volume_scan_dlg.h"
#include "app/vhdx_reader_factory.h"
#include "browser_fakes.h"
#include "memory_reader.h"
#include "recording_page_host.h"
#include "scripted_dialogs.h"

namespace velmara {
namespace {

using test::FakeParser;
using EntryId = VolumeParser::EntryId;


// Walks only the direct children of item, in sibling order, and returns the first whose text
// matches exactly. It returns an empty TreeItem when no child matches.
TreeItem ChildNamed(const CXHtmlTree& tree, TreeItem item, const std::string& text) {
  for (TreeItem c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
    if (tree.GetItemText(c) == text) return c;
  return {};
}

// Collects column 0 of every row, top to bottom, so a whole search result can be compared in one
// expectation.
std::vector<std::string> ListNames(const CCheckListCtrl& list) {
  std::vector<std::string> names;
  for (int row = 0; row < list.GetItemCount(); ++row) names.push_back(list.GetItemText(row, 0));
  return names;
}



// The mode page is opened through listPage. Its makeParser hook builds a FakeParser by running
// build and then adjust, and records the type and options the page asked for. OpenBrowser presses
// Next on that page and takes the browser page it opens.
class VolumeScanSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page reads from 65536 bytes held in memory, so no real disk is touched.
    app.diskReader = std::make_unique<test::MemoryReader>(std::vector<std::uint8_t>(1 << 16));
    ASSERT_TRUE(listPage.Create());
    listPage.Show(true);
    // ROOT: Docs/ (a.txt, Sub/ (deep.txt)), Gone/ deleted (old.txt, Inner/ (x.txt)), readme.txt, lost.bin deleted
    build = [](FakeParser& p) {
      // Folder and File take the parent's id first, and 0 places an entry directly under ROOT. A
      // third argument of true marks the entry deleted. The childless "Empty" folder is not in the
      // layout comment above and is used only by the anchored-pattern search at the end of the
      // first test.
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
      p.Folder(0, "Empty");
    };
  }

  // Only a raw pointer is returned, because ownership moves into listPage.Open. The pointer is
  // valid only while listPage keeps the page.
  ParceModeNtfsDlg* OpenModePage(const std::string& fsType) {
    selected.fsType = fsType;
    selected.name = "1";
    selected.sizeText = "8   MB";
    selected.startSector = 2048;
    auto page = std::make_unique<ParceModeNtfsDlg>(context, listPage, &selected);
    ParceModeNtfsDlg* raw = page.get();
    // adjust runs after build, so a test can change the shared layout. parser points into the
    // object handed back, which the mode page's caller owns.
    raw->makeParser = [this](const std::string& type, readWriteInterface&, const ParseOptions& options) {
      parserType = type;
      parseOptions = options;
      auto made = std::make_unique<FakeParser>();
      parser = made.get();
      if (build) build(*made);
      if (adjust) adjust(*made);
      return made;
    };
    // EXPECT rather than ASSERT, so the pointer is still returned when Open fails and the failure
    // is only recorded.
    EXPECT_TRUE(listPage.Open(std::move(page)));
    return raw;
  }

  // With wait set to false a test can act while the scan worker is still running.
  VolumeScanDlg* OpenBrowser(const std::string& fsType, bool wait = true) {
    ParceModeNtfsDlg* mode = OpenModePage(fsType);
    mode->OnNext();
    // dynamic_cast yields null when Next opened no VolumeScanDlg. The check records that, and null
    // is passed back to the caller.
    auto* browser = dynamic_cast<VolumeScanDlg*>(mode->childPage());
    EXPECT_NE(browser, nullptr);
    if (browser && wait) browser->WaitForWorker();
    return browser;
  }

  TreeItem Root(VolumeScanDlg* page) { return page->tree.GetRootItem(); }
  // Resolves the path one name at a time, starting from the tree's root item.
  TreeItem Item(VolumeScanDlg* page, const std::vector<std::string>& path) {
    TreeItem item = Root(page);
    for (const std::string& name : path) item = ChildNamed(page->tree, item, name);
    return item;
  }
  // An item counts as red only when its text colour equals kDeletedItemColour exactly.
  bool Red(VolumeScanDlg* page, TreeItem item) { return page->tree.GetItemTextColour(item) == kDeletedItemColour; }

  CDunmereApp app;
  test::ScriptedDialogs dialogs;
  test::RecordingPageHost host;
  test::QueuedDispatcher dispatcher;
  // Members are built in declaration order, and context holds references to app, dialogs, host and
  // dispatcher, so it must stay below them.
  PageContext context{app, dialogs, host, dispatcher};
  VolumeEntry selected;
  std::function<void(FakeParser&)> build, adjust;
  FakeParser* parser = nullptr;
  std::string parserType;
  ParseOptions parseOptions;
  test::TempFolder out;
  // Declared last because its constructor takes the finished context.
  test::VolumeListStub listPage{context};
};


// Same walk as ListNames, but for any column index.
std::vector<std::string> Column(const CCheckListCtrl& list, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < list.GetItemCount(); ++row) texts.push_back(list.GetItemText(row, column));
  return texts;
}

TEST_F(VolumeScanSearchTest, ListsHitsWithPathsColumnsAndEntriesThenFinishes) {
  VolumeScanDlg* page = OpenBrowser("NTFS");
  // Stop is pressed after the scan has finished and before the search starts.
  page->OnStop();  // a Stop during the scan must not cut the search short
  // The expected order follows the tree depth first: Docs' whole subtree, then Gone's, then the
  // loose root files. The deleted Gone folder and the deleted lost.bin are still searched and
  // listed.
  page->SetSearchText("txt|bin");
  page->OnSearch();
  page->WaitForWorker();
  EXPECT_EQ(ListNames(page->fileList),
            (std::vector<std::string>{"ROOT\\Docs\\a.txt", "ROOT\\Docs\\Sub\\deep.txt", "ROOT\\Gone\\old.txt",
                                      "ROOT\\Gone\\Inner\\x.txt", "ROOT\\readme.txt", "ROOT\\lost.bin"}));
  // Column 4 is the size. "alpha" is 5 characters, hence "5 Bytes" for a.txt.
  EXPECT_EQ(Column(page->fileList, 1)[0], "created a.txt");
  EXPECT_EQ(Column(page->fileList, 4)[0], "5 Bytes");
  // Each row's item data is the parser's entry id for that hit, so later actions can find the
  // entry again.
  EXPECT_EQ(page->fileList.GetItemData(0), static_cast<std::uintptr_t>(parser->Find("a.txt")));
  EXPECT_TRUE(page->listHoldsSearchResults);
  EXPECT_EQ(app.searchPattern, "txt|bin");
  // The count is the six hits listed above.
  EXPECT_EQ(page->statusText.text, "searched file 6");
  EXPECT_EQ(dialogs.Texts().back(), "Searching Finished");
  EXPECT_EQ(page->workerBusy.load(), 0);
  EXPECT_FALSE(page->progressBar.visible);
  EXPECT_FALSE(page->stopButton.visible);
  EXPECT_TRUE(page->searchButton.enabled);
  EXPECT_FALSE(page->tree.GetReadOnly());
  // The list's check boxes leave the tree alone while it holds hits.
  page->fileList.OnLButtonDown(0, kListHitOnStateIcon);
  // Row 0 is a.txt under Docs, yet Docs stays unchecked.
  EXPECT_FALSE(page->tree.GetCheck(Item(page, {"Docs"})));

  // A tree click ends the search view.
  page->tree.OnLButtonDown(Item(page, {"Docs"}), kTreeHitOnLabel);
  // The label click on Docs leaves the search view, so the list no longer holds hits.
  EXPECT_FALSE(page->listHoldsSearchResults);

  // An empty first-level folder whose name matches is a hit; folders below never are.
  page->SetSearchText("^(Empty|Sub)$");
  // The anchors make the whole name match. Sub matches but sits below Docs, so only Empty is
  // listed.
  page->OnSearch();
  page->WaitForWorker();
  EXPECT_EQ(ListNames(page->fileList), std::vector<std::string>{"ROOT\\Empty"});
}

// Runs on FAT32, to show that the same search rules apply to a second file-system type.
TEST_F(VolumeScanSearchTest, RefusedAndEmptyPatternsAndABusyPage) {
  VolumeScanDlg* page = OpenBrowser("FAT32");
  // Selecting Docs first gives the list something to show, which the refused searches are then
  // checked not to replace with hits.
  page->tree.OnLButtonDown(Item(page, {"Docs"}), kTreeHitOnLabel);
  // A bare star and two unbalanced brackets are each refused with the same message, and no worker
  // is started for them.
  for (const char* pattern : {"*", "(abc", "[abc"}) {
    page->SetSearchText(pattern);
    page->OnSearch();
    page->WaitForWorker();
    EXPECT_EQ(dialogs.Texts().back(), "such characters are not allowed for search.Try again with different pattern.");
    EXPECT_EQ(page->workerBusy.load(), 0);
    EXPECT_TRUE(page->searchButton.enabled);  // refused before anything was disabled
    EXPECT_FALSE(page->tree.GetReadOnly());
    EXPECT_EQ(page->fileList.GetItemCount(), 0);
  }
  // None of the refused patterns reached the finish message.
  EXPECT_EQ(dialogs.CountOf("Searching Finished"), 0);

  // An empty pattern is not refused. It runs, finds nothing and still reports that it finished.
  page->SetSearchText("");
  page->OnSearch();
  page->WaitForWorker();
  EXPECT_EQ(page->fileList.GetItemCount(), 0);
  EXPECT_EQ(dialogs.Texts().back(), "Searching Finished");

  // Setting workerBusy by hand makes the page look busy. OnSearch then only shows the wait message
  // and returns at once. The value is reset afterwards so nothing later sees a busy page.
  page->workerBusy.store(1);
  page->SetSearchText("txt");
  page->OnSearch();
  EXPECT_EQ(dialogs.Texts().back(), "Please wait for the running process.");
  EXPECT_EQ(page->fileList.GetItemCount(), 0);
  page->workerBusy.store(0);
}

}  // namespace
}  // namespace velmara
