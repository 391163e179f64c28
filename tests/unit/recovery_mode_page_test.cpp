// The recovery-mode page: which modes each volume type offers, the Advanced
// controls, the copy of the chosen volume and where Next leads.
#include <gtest/gtest.h>

#include "app/page_factories.h"
#include "app/pages/parce_mode_ntfs_dlg.h"
#include "app/pages/volume_scan_dlg.h"
#include "browser_fakes.h"
#include "memory_reader.h"
#include "recording_page_host.h"
#include "scripted_dialogs.h"

namespace velmara {
namespace {

using test::FakeParser;

// The reader is 1 << 16 = 65536 zero bytes in memory, and the list page is created and shown
// before any mode page is opened on top of it.
class RecoveryModePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.diskReader = std::make_unique<test::MemoryReader>(std::vector<std::uint8_t>(1 << 16));
    ASSERT_TRUE(listPage.Create());
    listPage.Show(true);
  }
  // PageFactories() holds hooks beyond one test, so the Advanced hook set by a test is cleared
  // here and does not reach the next.
  void TearDown() override { PageFactories().advancedInput = nullptr; }

  // Fills the shared entry and opens a mode page on it with a parser factory that returns a
  // FakeParser, so no real file system is read from the zero image; the list page takes ownership,
  // and the returned pointer is used only until OnBack closes that page.
  ParceModeNtfsDlg* Open(const std::string& fsType) {
    selected.fsType = fsType;
    selected.label = "DATA";
    selected.name = "3";
    selected.sizeText = "20   MB";
    selected.startSector = 18432;
    auto page = std::make_unique<ParceModeNtfsDlg>(context, listPage, &selected);
    ParceModeNtfsDlg* raw = page.get();
    raw->makeParser = [](const std::string&, readWriteInterface&, const ParseOptions&) {
      return std::make_unique<FakeParser>();
    };
    EXPECT_TRUE(listPage.Open(std::move(page)));
    return raw;
  }

  CDunmereApp app;
  test::ScriptedDialogs dialogs;
  test::RecordingPageHost host;
  test::QueuedDispatcher dispatcher;
  PageContext context{app, dialogs, host, dispatcher};
  VolumeEntry selected;
  test::VolumeListStub listPage{context};
};

// Lists which of the Advanced and Deep options each type shows; Standard is always shown. Leading
// blanks, a trailing blank, unknown and empty types are covered too.
TEST_F(RecoveryModePageTest, OffersTheModesOfEachType) {
  struct Case {
    const char* fsType;
    bool advanced, deep;
  };
  const Case cases[] = {
      {"NTFS", true, true},   {"FAT16", true, false}, {"FAT32", true, false}, {"FAT64", true, false},
      {"exFat", true, false}, {"extX", false, false}, {"HFS+", false, true},  {"   extX", false, false},
      {"CUSTOM ", true, true}, {"Unknown", true, true}, {"", true, true},
  };
  for (const Case& c : cases) {
    ParceModeNtfsDlg* page = Open(c.fsType);
    SCOPED_TRACE(c.fsType);
    EXPECT_TRUE(page->standard.visible);
    EXPECT_EQ(page->advanced.visible, c.advanced);
    EXPECT_EQ(page->deep.visible, c.deep);
    // Every type opens in Standard mode, which is recovery mode 1, with the Advanced controls
    // hidden.
    EXPECT_TRUE(page->standard.checked);
    EXPECT_EQ(page->recoveryMode, 1);
    EXPECT_FALSE(page->maxFileSystemsBox.visible);
    EXPECT_FALSE(page->driveFormatted.visible);
    // Closing the page makes each case start from a newly built one.
    page->OnBack();
  }
}

// The page copies the entry when it opens and sets the max box back to "3" each time it is opened.
TEST_F(RecoveryModePageTest, CopiesTheSelectedVolumeAndResetsTheMaxBoxOnEveryEntry) {
  ParceModeNtfsDlg* page = Open("  FAT32");
  EXPECT_EQ(page->title, "Velmara v17.0");
  // The prefix is "FAT" even though the stored type keeps its leading blanks.
  EXPECT_EQ(page->typePrefix, "FAT");
  EXPECT_EQ(page->entry.fsType, "  FAT32");
  EXPECT_EQ(page->entry.label, "DATA");
  EXPECT_EQ(page->entry.startSector, 18432);
  EXPECT_EQ(page->hint.text, "Chose Any Recovery Mode And Click Next.....");
  EXPECT_EQ(page->maxFileSystemsBox.text, "3");
  page->SetMaxFileSystemsText("7");
  selected.label = "changed later";
  // Changing the caller's entry after opening leaves the page's copy unchanged.
  EXPECT_EQ(page->entry.label, "DATA") << "a copy, not a link";
  page->OnBack();
  page = Open("FAT32");
  EXPECT_EQ(page->maxFileSystemsBox.text, "3");
}

// Advanced is mode 2 and shows the three max-file-system controls, while the formatted box appears
// only for a FAT type; leaving Advanced unchecks and hides that box and clears the application
// flag it set.
TEST_F(RecoveryModePageTest, AdvancedShowsItsControlsAndTheFormattedBoxOnlyForFat) {
  ParceModeNtfsDlg* page = Open("FAT32");
  page->OnAdvanced();
  EXPECT_EQ(page->recoveryMode, 2);
  EXPECT_TRUE(page->advanced.checked);
  EXPECT_FALSE(page->standard.checked);
  for (const ControlState* c : {&page->maxFileSystemsLabel, &page->maxFileSystemsBox, &page->maxFileSystemsNote})
    EXPECT_TRUE(c->visible);
  EXPECT_TRUE(page->driveFormatted.visible);
  page->SetDriveFormatted(true);
  EXPECT_TRUE(app.driveFormatted);
  page->OnStandard();
  EXPECT_FALSE(app.driveFormatted);
  EXPECT_FALSE(page->driveFormatted.checked);
  EXPECT_FALSE(page->driveFormatted.visible);
  EXPECT_FALSE(page->maxFileSystemsBox.visible);
  page->OnBack();

  page = Open("NTFS");
  page->OnAdvanced();
  EXPECT_FALSE(page->driveFormatted.visible);
  // Deep is mode 3; switching to it hides the Advanced controls again.
  page->OnDeep();
  EXPECT_EQ(page->recoveryMode, 3);
  EXPECT_TRUE(page->deep.checked);
  EXPECT_FALSE(page->advanced.checked);
  EXPECT_FALSE(page->maxFileSystemsBox.visible);
}

// Standard and Deep both open a scan browser with scanMode 1 or 3 and swap visibility with it, and
// Back restores the mode page and drops the child; Advanced goes through the advancedInput factory
// instead.
TEST_F(RecoveryModePageTest, NextOpensTheBrowserForStandardAndDeepAndTheAdvancedPageForAdvanced) {
  ParceModeNtfsDlg* page = Open("NTFS");
  page->OnNext();
  auto* browser = dynamic_cast<VolumeScanDlg*>(page->childPage());
  ASSERT_NE(browser, nullptr);
  // The dispatcher is queued, so the browser's worker must be waited on before its state is
  // checked.
  browser->WaitForWorker();
  EXPECT_EQ(browser->resourceId(), 139);
  EXPECT_EQ(browser->creatorId, 136);
  EXPECT_EQ(browser->scanMode, 1);
  EXPECT_FALSE(page->isVisible());
  EXPECT_TRUE(browser->isVisible());
  browser->OnBack();
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->childPage(), nullptr);

  page->OnDeep();
  page->OnNext();
  browser = dynamic_cast<VolumeScanDlg*>(page->childPage());
  ASSERT_NE(browser, nullptr);
  browser->WaitForWorker();
  EXPECT_EQ(browser->scanMode, 3);
  browser->OnBack();

  int advancedPages = 0;
  // Replaces the Advanced page with a stub and counts calls, so the test can see that Next built
  // the page exactly once.
  PageFactories().advancedInput = [&](ParceModeNtfsDlg& parent) {
    ++advancedPages;
    return std::make_unique<test::VolumeListStub>(parent.context());
  };
  page->OnAdvanced();
  page->OnNext();
  EXPECT_EQ(advancedPages, 1);
}

}  // namespace
}  // namespace velmara
