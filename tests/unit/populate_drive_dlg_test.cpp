// The volume list page over disks made by real tools, wrapped as VHDX: both
// scans, the list's rows, filter, custom volume and settings, and Next.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/page_ids.h"
#include "app/pages/drive_parsing_modes.h"
#include "app/pages/parce_mode_ntfs_dlg.h"
#include "app/pages/populate_drive_dlg.h"
#include "app/pages/raw_recovery_dialog.h"
#include "app/pages/vhd_input_dialog.h"
#include "recording_page_host.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace velmara {
namespace {

using test::ScriptedDialogs;
using test::UnpackedFixture;

// Stands in for the recovery-mode and raw recovery pages: keeps a copy of the entry.
class NextPage final : public WizardPage {
 public:
  // selectedEntry is read at construction, so the list page must have set it before it builds its
  // child.
  NextPage(int id, PopulateDriveDlg& parent)
      : WizardPage(id, parent.context(), &parent), entry(*parent.selectedEntry) {}
  VolumeEntry entry;
};

// Runs updates inline and calls `afterUpdate` after each one while it is set.
class HookDispatcher final : public UiDispatcher {
 public:
  // Updates run on the calling thread. afterUpdate then runs between updates, which lets a test
  // act mid-scan.
  void RunSync(const std::function<void()>& update) override {
    update();
    if (afterUpdate) afterUpdate();
  }
  std::function<void()> afterUpdate;
};

class VolumeListPageTest : public ::testing::Test {
 protected:
  // Waiting first keeps a scan from outliving the fixture. Clearing the factories drops lambdas
  // that capture this.
  void TearDown() override {
    if (page) page->WaitForScan();
    PageFactories() = {};
  }

  // Image page -> scan-mode page with `setup` -> Next -> the volume list page.
  void Open(const std::string& fixture, const std::function<void(DriveParsingModes&)>& setup = {}) {
    PageFactories() = {};
    PageFactories().volumeList = [this](DriveParsingModes& parent, const VolumeListHandOver& handOver) {
      auto made = std::make_unique<PopulateDriveDlg>(parent.context(), parent, handOver);
      created = made.get();  // the scan may report before the page is linked to its parent
      return made;
    };
    PageFactories().recoveryMode = [this](PopulateDriveDlg& parent) {
      ++recoveryPages;
      return std::make_unique<NextPage>(kRecoveryModePageId, parent);
    };
    PageFactories().rawRecovery = [this](PopulateDriveDlg& parent) {
      ++rawPages;
      return std::make_unique<NextPage>(kRawRecoveryPageId, parent);
    };
    // An empty path means the fixture could not be unpacked, and the test stops here.
    imagePath = UnpackedFixture(fixture + ".vhdx");
    ASSERT_FALSE(imagePath.empty());
    ASSERT_TRUE(imagePage.Create());
    imagePage.Show(true);
    // The queued file answers the browse prompt, so OnBrowse picks the image without user input.
    dialogs.QueueFile(imagePath);
    imagePage.OnBrowse();
    imagePage.OnNext();
    scanMode = static_cast<DriveParsingModes*>(imagePage.childPage());
    ASSERT_NE(scanMode, nullptr);
    if (setup) setup(*scanMode);
    // Earlier message boxes are cleared, so tests see only those raised from the list page on.
    dialogs.ClearRecords();
    scanMode->OnNext();
    page = dynamic_cast<PopulateDriveDlg*>(scanMode->childPage());
    ASSERT_NE(page, nullptr);
    // Rows are complete only after this wait, since the advanced scan runs on a worker.
    page->WaitForScan();
  }

  std::string Rows() const {
    std::string text;
    for (const VolumeRow& r : page->rows)
      text += r.volume + "|" + r.fileSystem + "|" + r.volumeSize + "|" + r.startSector + "\n";
    return text;
  }
  // Null when the child is a real page, as after InstallWizardPages.
  NextPage* Next() const { return dynamic_cast<NextPage*>(page->childPage()); }

  static void Advanced(DriveParsingModes& p) { p.OnAdvanceScan(); }
  // Do-not-skip keeps NTFS copies in the list, which is why the filter test sees 9 rows.
  static void AdvancedNoSkip(DriveParsingModes& p) {
    p.OnAdvanceScan();
    p.SetDoNotSkip(true);
  }

  std::string imagePath;
  CDunmereApp app;
  ScriptedDialogs dialogs;
  test::RecordingPageHost host;
  HookDispatcher dispatcher;
  // Members are built in declaration order, so context must follow the four objects it refers to,
  // and imagePage must follow context.
  PageContext context{app, dialogs, host, dispatcher};
  VhdInputDialog imagePage{context};
  DriveParsingModes* scanMode = nullptr;
  PopulateDriveDlg* page = nullptr;
  std::atomic<PopulateDriveDlg*> created{nullptr};
  int recoveryPages = 0, rawPages = 0;
};

// The volume count is 76 MiB in 512-byte sectors, i.e. 76 * 2048.
TEST_F(VolumeListPageTest, StandardScanListsFourPrimariesInTableOrder) {
  Open("volumes_primaries.img");
  EXPECT_EQ(page->creatorId, kScanModePageId);
  EXPECT_EQ(Rows(), "0|NTFS|8   MB|2048\n1|FAT16|20   MB|18432\n2|FAT32|36   MB|59392\n3|FAT64|8   MB|133120\n");
  EXPECT_EQ(page->volumes.size(), 4u);
  EXPECT_EQ(page->rows[2].entry, &page->volumes[2]) << "standard rows refer to the entries";
  EXPECT_EQ(page->statusText.text, "Select volume and click next button...");
  EXPECT_TRUE(page->filterButton.enabled);
  EXPECT_TRUE(page->customSettings.enabled);
  EXPECT_FALSE(page->customSettings.checked);
  EXPECT_FALSE(page->addCustomButton.visible);
  EXPECT_FALSE(page->progressBar.visible);
  EXPECT_FALSE(page->stopButton.visible);
  EXPECT_EQ(page->progressBar.position, 1000);
  for (const ControlState* c : {&page->startSectorBox, &page->endSectorArrows, &page->treatAsList})
    EXPECT_FALSE(c->enabled);
  EXPECT_EQ(page->filterButton.tooltip, "Filter volume entries.");
  EXPECT_EQ(page->addCustomButton.tooltip, "Add Custom Volume entry.");
  EXPECT_EQ(app.diskSectorCount, 76u * 2048);
  // gtest evaluates the streamed message only on failure, so front() is never called on an empty
  // list.
  EXPECT_TRUE(dialogs.Boxes().empty()) << dialogs.Texts().front();
  EXPECT_FALSE(scanMode->isVisible());
  EXPECT_TRUE(page->isVisible());
}

// GPT names are used as the type texts, and those sizes carry no "MB".
TEST_F(VolumeListPageTest, GptTickAndTableProblems) {
  Open("volumes_gpt.img", [](DriveParsingModes& p) { p.SetGptFormat(true); });
  EXPECT_EQ(Rows(),
            "0|NTFS|9   MB|4096\n1|FAT32|36  MB|24576\n2|FAT64|8  MB|98304\n3|Linux filesystem|10|114688\n"
            "4|HFS+|1|135168\n5|FAT16|20  MB|143360\n");
  EXPECT_TRUE(dialogs.Boxes().empty());
}

// The loop problem shows once in a box, and the three volumes reached stay listed.
TEST_F(VolumeListPageTest, ALoopingChainIsReportedOnce) {
  Open("volumes_loop.img");
  EXPECT_EQ(Rows(), "0|FAT16|1   MB|2048\n1|extX|0   MB|6144\n2|extX|0   MB|10240\n");
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"the extended partition chain loops back to sector 4096"});
}

// Rows show newest first, and each owns a copy of its entry. The scanner is released once the scan
// ends.
TEST_F(VolumeListPageTest, AdvancedScanListsNewestFirstOnTheWorker) {
  Open("volumes_zeroed.img", Advanced);
  EXPECT_EQ(Rows(),
            "4|HFS+|1  MB|151552\n3|FAT64|8  MB|133120\n2|FAT32|36  MB|59392\n1|FAT16|20  MB|18432\n"
            "0|NTFS|7   MB|2048\n");
  EXPECT_NE(page->rows[0].copy, nullptr) << "advanced rows own a copy";
  EXPECT_EQ(page->rows[0].entry, page->rows[0].copy.get());
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"populated partitions...."});
  EXPECT_EQ(page->statusText.text, "Select volume and click next button...");
  EXPECT_EQ(page->scanner, nullptr);
  EXPECT_TRUE(page->nextButton.enabled);
  EXPECT_TRUE(page->backButton.enabled);
  EXPECT_TRUE(page->addCustomButton.enabled);
  EXPECT_TRUE(page->addCustomButton.visible);
  EXPECT_TRUE(page->customSettings.enabled);
  EXPECT_TRUE(page->filterButton.enabled);
  EXPECT_FALSE(page->progressBar.visible);
  EXPECT_EQ(page->progressBar.upper, 1000);
  EXPECT_EQ(page->progressBar.position, 1000);
}

// The stopRequested check keeps OnStop from running again on later updates.
TEST_F(VolumeListPageTest, StopKeepsWhatWasFound) {
  dispatcher.afterUpdate = [this] {
    // Stop as soon as the first row shows.
    PopulateDriveDlg* p = created.load();
    if (p && !p->rows.empty() && p->scanner && !p->scanner->control.stopRequested) p->OnStop();
  };
  Open("volumes_zeroed.img", Advanced);
  // Cleared so that later updates in this test do not stop anything.
  dispatcher.afterUpdate = nullptr;
  EXPECT_EQ(Rows(), "0|NTFS|7   MB|2048\n");
  EXPECT_TRUE(page->backButton.enabled);
  EXPECT_EQ(page->statusText.text, "Select volume and click next button...");
}

// Start and end 18432 cover only the piece from 18432, which holds the FAT16.
TEST_F(VolumeListPageTest, AdvancedScanTakesTheCustomRange) {
  Open("volumes_zeroed.img", [](DriveParsingModes& p) {
    p.OnAdvanceScan();
    p.SetCustomSetting(true);
    p.SetStartSectorText("18432");
    p.SetEndSectorText("18432");
  });
  EXPECT_EQ(Rows(), "0|FAT16|20  MB|18432\n");
}

// A row is kept only when its start is one past the previous row's start. 18432 follows the copy
// at 18431, but 59398 is not 59393.
TEST_F(VolumeListPageTest, FilterKeepsEntriesThatFollowTheirPredecessorBySectorOne) {
  // Without the skip: 2048, 18431 (NTFS backup), 18432, 59392, 59398, ...
  Open("volumes_zeroed.img", AdvancedNoSkip);
  ASSERT_EQ(page->rows.size(), 9u);
  page->OnFilterEntries();
  EXPECT_EQ(Rows(), "2|FAT16|20  MB|18432\n");
  EXPECT_NE(page->rows[0].copy, nullptr);
}

// The end sector is start + MB * 2048 - 1, e.g. 18432 + 40960 - 1 = 59391. A click picks the
// treat-as item matching the row's type.
TEST_F(VolumeListPageTest, SelectionFillsTheCustomGroupAndClickPicksTheType) {
  Open("volumes_primaries.img");
  page->OnRowSelected(1);
  page->OnRowClicked(1);
  EXPECT_EQ(page->selectedVolumeValue.text, "1");
  EXPECT_EQ(page->startSectorBox.text, "18432");
  EXPECT_EQ(page->endSectorBox.text, std::to_string(18432 + 20 * 2048 - 1));
  EXPECT_EQ(std::string(kTreatAsItems[page->treatAsSelection]), "FAT16");
  page->OnRowClicked(3);
  EXPECT_EQ(std::string(kTreatAsItems[page->treatAsSelection]), "FAT64");

  page->SetCustomSettings(true);
  for (const ControlState* c : {&page->startSectorBox, &page->endSectorArrows, &page->treatAsList})
    EXPECT_TRUE(c->enabled);
  page->SetStartSectorText("1");
  page->OnStartSectorDown();
  page->OnStartSectorDown();
  EXPECT_EQ(page->startSectorBox.text, "0") << "down stops at 0";
  page->OnEndSectorUp();
  EXPECT_EQ(page->endSectorBox.text, std::to_string(18432 + 20 * 2048));
  page->SetCustomSettings(false);
  EXPECT_FALSE(page->treatAsList.enabled);
}

// Each added custom volume gets the next number, the type "CUSTOM ", start 0, and is selected with
// custom settings ticked.
TEST_F(VolumeListPageTest, CustomVolumesAndCustomSettingsOnNext) {
  Open("volumes_primaries.img");
  page->OnAddCustomVolume();
  page->OnAddCustomVolume();
  EXPECT_EQ(Rows(),
            "0|NTFS|8   MB|2048\n1|FAT16|20   MB|18432\n2|FAT32|36   MB|59392\n3|FAT64|8   MB|133120\n"
            "4|CUSTOM |0|0\n5|CUSTOM |0|0\n");
  EXPECT_EQ(page->selectedRow, 5);
  EXPECT_TRUE(page->customSettings.checked);
  EXPECT_EQ(page->startSectorBox.text, "0");

  // A custom volume without a type goes on as "CUSTOM ".
  page->SetCustomSettings(false);
  page->OnNext();
  ASSERT_NE(Next(), nullptr);
  EXPECT_EQ(Next()->entry.fsType, "CUSTOM ");
  EXPECT_EQ(Next()->creatorId, kVolumeListPageId);
  // OnBack on the child returns to the list, so the next OnNext can build a new child.
  Next()->OnBack();

  // Custom bounds and a type: start 2048, end 4095, NTFS.
  page->OnRowSelected(0);
  // Start 2048 to end 4095 is 2048 sectors, so the entry's size text becomes "1".
  page->SetCustomSettings(true);
  page->SetStartSectorText("2048");
  page->SetEndSectorText("4095");
  page->SelectTreatAs(5);
  page->OnNext();
  ASSERT_NE(Next(), nullptr);
  EXPECT_EQ(Next()->entry.fsType, "ntfs");
  EXPECT_EQ(Next()->entry.sizeText, "1");
  EXPECT_EQ(Next()->entry.startSector, 2048);
  Next()->OnBack();
  EXPECT_TRUE(page->isVisible());

  // Unticked again: the row's own values come back.
  page->SetCustomSettings(false);
  page->OnNext();
  ASSERT_NE(Next(), nullptr);
  EXPECT_EQ(Next()->entry.fsType, "NTFS");
  EXPECT_EQ(Next()->entry.sizeText, "8");
  EXPECT_EQ(Next()->entry.startSector, 2048);
  // One recovery page per successful Next, and none for raw.
  EXPECT_EQ(recoveryPages, 3);
  EXPECT_EQ(rawPages, 0);
}

// Treat-as item 6 sends the entry as "RAW" to the raw recovery factory, even for an Unknown
// volume.
TEST_F(VolumeListPageTest, RawGoesToRawRecoveryWhateverTheType) {
  Open("volumes_gpt.img");  // unticked: one "Unknown" volume
  page->OnRowSelected(0);
  page->SetCustomSettings(true);
  page->SelectTreatAs(6);
  page->OnNext();
  ASSERT_NE(Next(), nullptr);
  EXPECT_EQ(Next()->resourceId(), kRawRecoveryPageId);
  EXPECT_EQ(Next()->entry.fsType, "RAW");
  EXPECT_EQ(rawPages, 1);
}

TEST_F(VolumeListPageTest, RawOpensTheRawRecoveryPageWithTheVolume) {
  Open("volumes_primaries.img");
  // Real pages replace the NextPage factories from here on.
  InstallWizardPages();
  page->OnRowSelected(2);
  page->SetCustomSettings(true);
  page->SelectTreatAs(6);
  page->OnNext();
  auto* raw = dynamic_cast<RawRecoveryDialog*>(page->childPage());
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->creatorId, kVolumeListPageId);
  EXPECT_EQ(raw->handOver.imagePath, imagePath);
  EXPECT_EQ(raw->handOver.imageKind, 1);
  EXPECT_EQ(raw->handOver.volume.fsType, "RAW");
  EXPECT_EQ(raw->handOver.volume.startSector, 59392);
  EXPECT_EQ(raw->handOver.volume.sizeText, "36");
  raw->OnBack();
  EXPECT_TRUE(page->isVisible());
}

TEST_F(VolumeListPageTest, NextOpensTheRecoveryModePageWithACopyOfTheEntry) {
  Open("volumes_primaries.img");
  InstallWizardPages();
  page->OnRowSelected(1);
  page->OnNext();
  auto* modePage = dynamic_cast<ParceModeNtfsDlg*>(page->childPage());
  ASSERT_NE(modePage, nullptr);
  EXPECT_EQ(modePage->creatorId, kVolumeListPageId);
  EXPECT_EQ(modePage->entry.fsType, "FAT16");
  EXPECT_EQ(modePage->entry.startSector, 18432);
  EXPECT_EQ(modePage->entry.name, "1");
  EXPECT_FALSE(page->isVisible());
  modePage->OnBack();
  EXPECT_TRUE(page->isVisible());
}

// Each refusal shows an Information box with the application caption and builds no child page.
TEST_F(VolumeListPageTest, NextRefusesNoSelectionAndUnknownVolumes) {
  Open("volumes_gpt.img");
  page->OnNext();
  EXPECT_EQ(dialogs.Texts().back(), "please select a valid volume.");
  page->OnRowSelected(0);
  page->OnNext();
  EXPECT_EQ(dialogs.Texts().back(), "can not parse unknown volume");
  EXPECT_EQ(page->childPage(), nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(dialogs.Boxes().back().caption, "Velmara v17.0");
  EXPECT_EQ(dialogs.Boxes().back().icon, MessageIcon::Information);

  // With the factory unset, OnNext returns without a box or child page.
  PageFactories().recoveryMode = nullptr;  // no page yet: Next stays silently
  page->OnRowSelected(0);
  page->SetCustomSettings(true);
  page->SelectTreatAs(5);
  dialogs.ClearRecords();
  page->OnNext();
  EXPECT_TRUE(dialogs.Boxes().empty());
  EXPECT_EQ(page->childPage(), nullptr);
}

TEST_F(VolumeListPageTest, BackReturnsToTheScanModePage) {
  Open("volumes_zeroed.img", Advanced);
  page->OnBack();
  // The list page is gone after Back, so TearDown must not wait on it.
  page = nullptr;
  EXPECT_EQ(scanMode->childPage(), nullptr);
  EXPECT_TRUE(scanMode->isVisible());
}

TEST_F(VolumeListPageTest, ImageThatCannotBeOpened) {
  // The image is deleted after the mode page opens it but before Next. The two scans report the
  // failure in different letter cases, and both leave an empty list with Next and Back enabled.
  for (const bool advanced : {false, true}) {
    // Cleared so TearDown does not touch a list owned by an earlier iteration's objects.
    page = nullptr;
    CDunmereApp freshApp;
    ScriptedDialogs freshDialogs;
    test::RecordingPageHost freshHost;
    InlineDispatcher inline_;
    const PageContext freshContext{freshApp, freshDialogs, freshHost, inline_};
    test::TempFolder folder;
    const std::string path = folder.file("gone.vhdx");
    std::filesystem::copy_file(UnpackedFixture("volumes_primaries.img.vhdx"), path);
    PageFactories().volumeList = [](DriveParsingModes& parent, const VolumeListHandOver& handOver) {
      return std::make_unique<PopulateDriveDlg>(parent.context(), parent, handOver);
    };
    VhdInputDialog first(freshContext);
    ASSERT_TRUE(first.Create());
    freshDialogs.QueueFile(path);
    first.OnBrowse();
    first.OnNext();
    auto* modes = static_cast<DriveParsingModes*>(first.childPage());
    if (advanced) modes->OnAdvanceScan();
    std::filesystem::remove(path);
    freshDialogs.ClearRecords();
    modes->OnNext();
    auto* list = dynamic_cast<PopulateDriveDlg*>(modes->childPage());
    ASSERT_NE(list, nullptr);
    list->WaitForScan();
    EXPECT_EQ(freshDialogs.Texts().back(), advanced ? "file not opened.." : "File not opened..");
    EXPECT_TRUE(list->rows.empty());
    EXPECT_TRUE(list->nextButton.enabled);
    EXPECT_TRUE(list->backButton.enabled);
  }
}

// With the reader dropped and imageSourcePage 0, the mode page shows this message instead of
// building the list.
TEST_F(VolumeListPageTest, NoReaderMeansInformationLost) {
  // No image page choice: nothing replaces the (missing) reader.
  PageFactories().volumeList = [](DriveParsingModes& parent, const VolumeListHandOver& handOver) {
    return std::make_unique<PopulateDriveDlg>(parent.context(), parent, handOver);
  };
  ASSERT_TRUE(imagePage.Create());
  dialogs.QueueFile(UnpackedFixture("volumes_primaries.img.vhdx"));
  imagePage.OnBrowse();
  imagePage.OnNext();
  scanMode = static_cast<DriveParsingModes*>(imagePage.childPage());
  app.imageSourcePage = 0;
  app.diskReader.reset();
  dialogs.ClearRecords();
  scanMode->OnNext();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Information lost ..go back and parse again"});
}

}  // namespace
}  // namespace velmara
