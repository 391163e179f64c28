// The scan-mode page: mode rules, the hand-over to the volume list page, and
// the export it starts.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/number_box.h"
#include "app/page_ids.h"
#include "app/pages/drive_parsing_modes.h"
#include "app/pages/vhd_input_dialog.h"
#include "recording_page_host.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "tiny_vhdx.h"

namespace velmara {
namespace {

using test::RecordingPageHost;
using test::ScriptedDialogs;
using test::TempFolder;
using test::TinyVhdx;

// Stands in for the volume list page: keeps what it was handed.
class HandOverPage final : public WizardPage {
 public:
  HandOverPage(DriveParsingModes& parent, const VolumeListHandOver& data)
      : WizardPage(kVolumeListPageId, parent.context(), &parent), handOver(data) {}
  VolumeListHandOver handOver;
};

// Runs updates inline and calls `afterUpdate` once after the first one.
class HookDispatcher final : public UiDispatcher {
 public:
  void RunSync(const std::function<void()>& update) override {
    update();
    if (auto hook = std::exchange(afterUpdate, nullptr)) hook();
  }
  std::function<void()> afterUpdate;
};

class ScanModePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the factory here and again in TearDown stops a lambda that captured an earlier
    // fixture's `this` from reaching the next test. Only tests that call InstallVolumeListPage get
    // a volume list page.
    PageFactories().volumeList = nullptr;
    // 12 MiB of virtual disk. The export test derives its progress bound from this: 12582912 / 512
    // = 24576 sectors.
    image.virtualSize = 12ULL << 20;
    image.filledBlocks = {{0, 0x11}, {5, 0x55}, {11, 0xBB}};
    imagePath = folder.file("disk.vhdx");
    ASSERT_TRUE(test::WriteTinyVhdx(imagePath, image));
    ASSERT_TRUE(imagePage.Create());
    imagePage.Show(true);
    // The file is queued before OnBrowse so the scripted chooser answers with imagePath. OnNext
    // then makes the scan-mode page as the image page's child.
    dialogs.QueueFile(imagePath);
    imagePage.OnBrowse();
    imagePage.OnNext();
    // The static_cast trusts that the child is a DriveParsingModes; the assertion below only rules
    // out null.
    page = static_cast<DriveParsingModes*>(imagePage.childPage());
    ASSERT_NE(page, nullptr);
    // Dialogs shown while getting here are forgotten, so each test's Texts and Boxes checks see
    // only its own dialogs.
    dialogs.ClearRecords();
  }
  void TearDown() override { PageFactories().volumeList = nullptr; }

  // Each OnNext that reaches the factory builds a HandOverPage and bumps the counter, so a test
  // can check that one page is made per press.
  void InstallVolumeListPage() {
    PageFactories().volumeList = [this](DriveParsingModes& parent, const VolumeListHandOver& data) {
      ++volumeListPagesMade;
      return std::make_unique<HandOverPage>(parent, data);
    };
  }
  // The dynamic_cast yields null when there is no child or the child is of another type. The
  // failure is then recorded and a default hand-over is returned, so the caller's field checks
  // still run.
  VolumeListHandOver HandedOver() {
    auto* next = dynamic_cast<HandOverPage*>(page->childPage());
    EXPECT_NE(next, nullptr);
    return next ? next->handOver : VolumeListHandOver{};
  }
  // The save box is ticked first because the Save Image button is enabled only while it is ticked.
  // WaitForExport blocks until the export has finished, so assertions see its end state.
  void Export(const std::string& outputFolder) {
    page->SetSaveDiskImage(true);
    dialogs.QueueFolder(outputFolder);
    page->OnSaveImage();
    page->WaitForExport();
  }

  TempFolder folder;
  TinyVhdx image;
  std::string imagePath;
  CDunmereApp app;
  ScriptedDialogs dialogs;
  RecordingPageHost host;
  HookDispatcher dispatcher;
  // The context is declared after app, dialogs, host and dispatcher, so they are constructed
  // before it. imagePage comes after the context for the same reason.
  PageContext context{app, dialogs, host, dispatcher};
  VhdInputDialog imagePage{context};
  DriveParsingModes* page = nullptr;
  int volumeListPagesMade = 0;
};

TEST_F(ScanModePageTest, OpensWithStandardScanAndTheSectorBoxesAtZeroAndDisabled) {
  EXPECT_EQ(page->title, "Velmara v17.0");
  EXPECT_EQ(page->imagePath, imagePath);
  EXPECT_EQ(page->selectedDriveValue.text, imagePath);
  EXPECT_TRUE(page->standardScan.checked);
  EXPECT_FALSE(page->advanceScan.checked);
  EXPECT_EQ(page->startSectorBox.text, "0");
  EXPECT_EQ(page->endSectorBox.text, "0");
  // Each control's text is streamed on failure so the message names the control that stayed
  // enabled.
  for (const ControlState* c : {&page->startSectorLabel, &page->startSectorBox, &page->endSectorLabel,
                                &page->endSectorBox, &page->doNotSkip, &page->customSetting})
    EXPECT_FALSE(c->enabled) << c->text;
  EXPECT_FALSE(page->saveDiskImage.checked);
  EXPECT_FALSE(page->saveImageButton.enabled);
  EXPECT_FALSE(page->progressBar.visible);
  EXPECT_FALSE(page->stopButton.visible);
  EXPECT_EQ(page->statusText.text, "Choose any one of the mode and click next....");
  EXPECT_EQ(page->doNotSkip.text, "Do not Skip Volume Size While Parsing in Advance  Scan ");
  EXPECT_EQ(page->stopButton.tooltip, "Stop");
  EXPECT_EQ(page->backButton.tooltip, "Back");
  EXPECT_TRUE(page->backButton.visible);
}

TEST_F(ScanModePageTest, ModeButtonsEnableTheirOptions) {
  page->OnAdvanceScan();
  EXPECT_FALSE(page->standardScan.checked);
  EXPECT_TRUE(page->advanceScan.checked);
  EXPECT_TRUE(page->doNotSkip.enabled);
  EXPECT_TRUE(page->customSetting.enabled);
  // Advance unlocks the Custom Setting box, but the sector boxes stay disabled until Custom
  // Setting itself is ticked.
  EXPECT_FALSE(page->startSectorBox.enabled) << "the boxes follow Custom Setting, not the mode";

  page->SetCustomSetting(true);
  for (const ControlState* c :
       {&page->startSectorLabel, &page->startSectorBox, &page->endSectorLabel, &page->endSectorBox})
    EXPECT_TRUE(c->enabled);
  page->SetDoNotSkip(true);

  // Standard disables every Advance option again but leaves their check marks untouched; the two
  // checks below prove that.
  page->OnStandardScan();
  EXPECT_TRUE(page->standardScan.checked);
  EXPECT_FALSE(page->advanceScan.checked);
  for (const ControlState* c : {&page->doNotSkip, &page->customSetting, &page->startSectorBox, &page->endSectorBox})
    EXPECT_FALSE(c->enabled);
  EXPECT_TRUE(page->customSetting.checked) << "check states stay as they are";
  EXPECT_TRUE(page->doNotSkip.checked);

  page->SetCustomSetting(false);
  EXPECT_FALSE(page->startSectorLabel.enabled);

  page->SetSaveDiskImage(true);
  EXPECT_TRUE(page->saveImageButton.enabled);
  page->SetSaveDiskImage(false);
  EXPECT_FALSE(page->saveImageButton.enabled);
}

// advance picks scan mode 2 over 1. given, startSector and endSector are the hand-over values each
// case expects.
struct CustomCase {
  const char* label;
  bool advance;
  bool custom;
  const char* start;
  const char* end;
  bool given;
  std::int64_t startSector, endSector;
};

TEST_F(ScanModePageTest, NextHandsOverTheModeAndTheCustomBounds) {
  InstallVolumeListPage();
  // The cases cover these rules: an end of -1 drops both bounds, and an end of 0 keeps them. Text
  // is read for its leading digits, and text with no digits reads as 0 while still counting as
  // given. A Custom tick is handed on even after switching to Standard.
  const CustomCase cases[] = {
      {"standard, no custom", false, false, "5", "9", false, 0, 0},
      {"advance with bounds", true, true, "100", "2000", true, 100, 2000},
      {"end -1 discards both", true, true, "7", "-1", false, 0, 0},
      {"end 0 with start 5 keeps both", true, true, "5", "0", true, 5, 0},
      {"leading digits only", true, true, "  42xyz", "+300 sectors", true, 42, 300},
      {"no digits read as 0", true, true, "abc", "", true, 0, 0},
      {"tick made under Advance stays under Standard", false, true, "8", "16", true, 8, 16},
  };
  for (const CustomCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each pass starts in Advance so Custom Setting and Do not Skip can be set while enabled. It
    // then moves to Standard if the case needs it, which shows those ticks survive the switch.
    page->OnAdvanceScan();
    page->SetCustomSetting(c.custom);
    page->SetStartSectorText(c.start);
    page->SetEndSectorText(c.end);
    // GPT and Do not Skip get opposite values that flip per case, so a flag that is dropped or
    // swapped in the hand-over fails at least one case.
    page->SetGptFormat(!c.advance);
    page->SetDoNotSkip(c.advance);
    if (!c.advance) page->OnStandardScan();

    page->OnNext();
    const VolumeListHandOver handed = HandedOver();
    EXPECT_EQ(handed.imagePath, imagePath);
    EXPECT_EQ(handed.scanMode, c.advance ? 2 : 1);
    EXPECT_EQ(handed.gptFormat, !c.advance);
    EXPECT_EQ(handed.doNotSkip, c.advance);
    EXPECT_EQ(handed.customGiven, c.given);
    EXPECT_EQ(handed.customStartSector, c.startSector);
    EXPECT_EQ(handed.customEndSector, c.endSector);
    // The child records which page created it.
    EXPECT_EQ(page->childPage()->creatorId, kScanModePageId);
    EXPECT_FALSE(page->isVisible());
    // Back on the child shows this page again and drops the child, so the next pass starts with no
    // child attached.
    page->childPage()->OnBack();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->childPage(), nullptr);
  }
  EXPECT_EQ(volumeListPagesMade, static_cast<int>(std::size(cases)));
  EXPECT_TRUE(dialogs.Boxes().empty());
}

// Two failures lead to the same message box. In the first, no factory is registered. In the
// second, the host refuses to create the volume list resource. After the second, no child is left
// attached.
TEST_F(ScanModePageTest, NextReportsAVolumeListPageThatCannotBeMade) {
  page->OnNext();  // no page registered yet
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"error creating PopulateDriveDlgptr"});
  EXPECT_EQ(dialogs.Boxes()[0].icon, MessageIcon::Information);

  InstallVolumeListPage();
  host.failingResourceIds.insert(kVolumeListPageId);
  dialogs.ClearRecords();
  page->OnNext();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"error creating PopulateDriveDlgptr"});
  EXPECT_EQ(page->childPage(), nullptr);
}

TEST_F(ScanModePageTest, BackShowsTheImagePageAgain) {
  ASSERT_FALSE(imagePage.isVisible());
  // Back on the scan-mode page shows the image page and releases its child, which is this
  // scan-mode page itself.
  page->OnBack();
  EXPECT_TRUE(imagePage.isVisible());
  EXPECT_EQ(imagePage.childPage(), nullptr);
}

TEST_F(ScanModePageTest, StopAsksBeforeSettingTheStopFlag) {
  // A No answer leaves the flag clear; only the later Yes sets it. Both presses show a
  // confirmation box, hence two boxes.
  dialogs.QueueNo();
  page->OnStop();
  EXPECT_FALSE(page->stopFlag.load());
  dialogs.QueueYes();
  page->OnStop();
  EXPECT_TRUE(page->stopFlag.load());
  const auto boxes = dialogs.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Are you sure to stop the running process?");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Question);
  EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNo);
}

// Cancelling the folder chooser still shows the disk-space warning first, and it leaves the output
// path and its box empty.
TEST_F(ScanModePageTest, SaveImageWithACancelledFolderChoiceDoesNothing) {
  page->SetSaveDiskImage(true);
  dialogs.QueueFolder(std::nullopt);
  page->OnSaveImage();
  page->WaitForExport();
  EXPECT_EQ(dialogs.Texts(),
            std::vector<std::string>{"Make sure you have sufficient disk space at saving location of Image File"});
  const auto choosers = dialogs.Choosers();
  ASSERT_EQ(choosers.size(), 1u);
  EXPECT_EQ(choosers[0].kind, test::ChooserKind::Folder);
  EXPECT_EQ(choosers[0].title, "Please choose a folder.");
  EXPECT_EQ(page->outputPath, "");
  EXPECT_EQ(page->outputPathBox.text, "");
}

// The export names its file after the image file plus ".img" in the chosen folder. A second export
// into the same folder gets a "1" prefix instead of overwriting the first file.
TEST_F(ScanModePageTest, SaveImageWritesTheWholeDiskAndNamesRepeatsApart) {
  TempFolder out;
  Export(out.path());
  const std::string first = out.file("disk.vhdx.img");
  EXPECT_EQ(page->outputPath, first);
  EXPECT_EQ(page->outputPathBox.text, first);
  const auto bytes = test::ReadWholeFile(first);
  // The file is compared with the disk's full virtual contents, not with the .vhdx container
  // bytes.
  const std::string expected = test::TinyVhdxDiskBytes(image);
  ASSERT_EQ(bytes.size(), expected.size());
  // The file comes back as unsigned chars and the expected bytes as a std::string, so each char is
  // cast before comparing.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(),
                         [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));
  EXPECT_EQ(page->statusText.text, "Image Saved, click next to continue recovery proess.");
  // The progress bar counts 512-byte sectors: 12 MiB gives 24576.
  EXPECT_EQ(page->progressBar.upper, static_cast<std::int64_t>(image.virtualSize / 512));
  for (const ControlState* c : {&page->nextButton, &page->backButton, &page->saveImageButton, &page->saveDiskImage})
    EXPECT_TRUE(c->enabled);
  EXPECT_FALSE(page->progressBar.visible);
  EXPECT_FALSE(page->stopButton.visible);
  // After the export the app holds no disk reader and its sector count is 0.
  EXPECT_EQ(app.diskReader, nullptr);
  EXPECT_EQ(app.diskSectorCount, 0u);

  Export(out.path());
  EXPECT_EQ(page->outputPath, out.file("1disk.vhdx.img"));
  EXPECT_TRUE(std::filesystem::exists(out.file("1disk.vhdx.img")));
  // The warning appears once per export, and nothing else is shown on success.
  EXPECT_EQ(dialogs.CountOf("Make sure you have sufficient disk space at saving location of Image File"), 2u);
  EXPECT_EQ(dialogs.Boxes().size(), 2u) << "a good export shows no other box";
}

TEST_F(ScanModePageTest, StopDuringTheExportEndsItAfterTheCurrentPiece) {
  TempFolder out;
  // The first update the export makes is the navigation switch; the user presses Stop then.
  dispatcher.afterUpdate = [this] {
    dialogs.QueueYes();
    page->OnStop();
  };
  Export(out.path());
  // Only 5 MiB of the 12 MiB disk reaches the file. The status still reports a saved image, and
  // Next is enabled again.
  EXPECT_EQ(std::filesystem::file_size(out.file("disk.vhdx.img")), 5u << 20);
  EXPECT_EQ(page->statusText.text, "Image Saved, click next to continue recovery proess.");
  EXPECT_FALSE(page->stopFlag.load()) << "the export clears the flag it obeyed";
  EXPECT_TRUE(page->nextButton.enabled);
}

// Leading spaces are skipped and one sign is read, then digits up to the first non-digit. No
// digits gives 0, and so does a space after the sign ("- 3"). Values beyond 64 bits clamp to
// INT64_MAX or INT64_MIN.
TEST(ReadNumberBox, ReadsLeadingDigitsLikeTheNumberBoxesAlwaysDid) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {{"0", 0},
               {"", 0},
               {"abc", 0},
               {"-1", -1},
               {"  17", 17},
               {"+5", 5},
               {"12ab3", 12},
               {"- 3", 0},
               {"9223372036854775807", INT64_MAX},
               {"99999999999999999999", INT64_MAX},
               {"-9223372036854775808", INT64_MIN},
               {"-99999999999999999999", INT64_MIN}};
  for (const Case& c : cases) EXPECT_EQ(ReadNumberBox(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace velmara
