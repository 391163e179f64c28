// The raw recovery page and the signature editor, driven like the views do.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/page_ids.h"
#include "app/pages/raw_recovery_dialog.h"
#include "app/pages/raw_setting_dlg.h"
#include "disk/raw_image_reader.h"
#include "raw/default_signatures.h"
#include "raw/signature_file.h"
#include "recording_page_host.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace velmara {
namespace {

using test::ScriptedDialogs;

// Minimal wizard page under the volume-list page id with no parent of its own; it only serves as
// the parent the recovery dialog is created under.
class StandInPage final : public WizardPage {
 public:
  explicit StandInPage(const PageContext& context) : WizardPage(kVolumeListPageId, context, nullptr) {}
};

class RawRecoveryPageTest : public ::testing::Test {
 protected:
  // Runs once by gtest and again for each refusal case, so every run drops the shared reader,
  // rebuilds the page and reinstalls a reader opened on the unpacked carve fixture.
  void SetUp() override {
    app.diskReader.reset();
    app.imageSourcePage = 0;  // the reader installed here is used as it is
    defaults = folder.file("FileSetting.txt");
    // Builds the default signature file by appending each default record in turn; any non-zero
    // return stops the setup.
    for (const auto& r : DefaultSignatures()) ASSERT_EQ(AppendSignatureRecord(defaults, r), 0);
    volumePath = test::UnpackedFixture("carve_volume.img");
    ASSERT_FALSE(volumePath.empty());
    auto reader = std::make_unique<RawImageReader>();
    ASSERT_TRUE(reader->open(volumePath));
    // The page reads through app.diskReader, so the reader must be open and installed before the
    // page is created.
    app.diskReader = std::move(reader);
    ASSERT_TRUE(parent.Create());
    RawRecoveryHandOver handOver;
    handOver.imagePath = volumePath;
    // The hand-over describes the volume by text size and start sector; the zero-size refusal case
    // later overwrites sizeText on the page's own copy.
    handOver.volume.sizeText = "6";
    handOver.volume.startSector = 0;
    page = std::make_unique<RawRecoveryDialog>(context, &parent, handOver);
    // Assigned after construction and before Create, pointing the page at the file written above.
    page->defaultSignaturePath = defaults;
    ASSERT_TRUE(page->Create());
  }
  // The page is destroyed before the shared reader is dropped, so it never outlives the reader it
  // was built over.
  void TearDown() override {
    page.reset();
    app.diskReader.reset();
  }
  // OnParse hands the scan to a worker; waiting for it means every check afterwards sees the
  // finished tree and dialogs.
  void ParseAndWait() {
    page->OnParse();
    page->WaitForWorker();
  }
  // Walks only the root's direct children and returns the first whose label starts with prefix,
  // since rfind at position 0 is a starts-with test; an empty item, which tests false, means no
  // match, so "Pictures (7)" also checks the count shown in the label.
  TreeItem Category(const std::string& prefix) {
    const TreeItem root = page->tree.GetRootItem();
    for (TreeItem c = page->tree.GetChildItem(root); c; c = page->tree.GetNextSiblingItem(c))
      if (page->tree.GetItemText(c).rfind(prefix, 0) == 0) return c;
    return {};
  }

  // A reference to the process-wide application object, so its state carries over between tests
  // unless SetUp resets it.
  CDunmereApp& app = theApp();
  ScriptedDialogs dialogs;
  test::RecordingPageHost host;
  InlineDispatcher dispatcher;
  // Members are built in declaration order, so context must come after the four objects it bundles
  // and before parent, which takes it.
  PageContext context{app, dialogs, host, dispatcher};
  StandInPage parent{context};
  test::TempFolder folder;
  std::string defaults, volumePath;
  std::unique_ptr<RawRecoveryDialog> page;
};

TEST_F(RawRecoveryPageTest, ParseListsFoundFilesByCategory) {
  EXPECT_EQ(page->statusText.text, kRawStartStatus);
  EXPECT_TRUE(page->loadDefaultItems.checked);
  EXPECT_FALSE(page->stopButton.visible);
  ParseAndWait();
  EXPECT_TRUE(dialogs.Shown("done.."));
  EXPECT_EQ(page->statusText.text, kRawDoneStatus);
  EXPECT_EQ(page->tree.GetItemText(page->tree.GetRootItem()), kRawRoot);
  EXPECT_TRUE(Category("Pictures (7)"));
  EXPECT_TRUE(Category("Documents (1)"));
  EXPECT_TRUE(page->parseButton.enabled);
  EXPECT_FALSE(page->stopButton.visible);

  // Clicking a category label fills listRows with that category's found files, one row each.
  page->OnTreeLabelClicked(kTreeHitOnLabel, Category("Documents"));
  ASSERT_EQ(page->listRows.size(), 1u);
  EXPECT_EQ(page->listRows[0].text, "594432 .pdf");
}

// Saving without an output folder is refused first; after a folder is chosen, only the checked
// Archives category is written into a subfolder of its name, and the unchecked Pictures gets no
// folder at all.
TEST_F(RawRecoveryPageTest, SaveWritesTheCheckedCategory) {
  ParseAndWait();
  page->OnSave();
  EXPECT_TRUE(dialogs.Shown("Please select folder to continue the saving process."));
  test::TempFolder out;
  dialogs.QueueFolder(out.path());
  page->OnChooseOutputFolder();
  ASSERT_TRUE(page->tree.SetCheck(Category("Archives"), true));
  page->OnSave();
  page->WaitForWorker();
  EXPECT_TRUE(dialogs.Shown("1 file(s) saved, 0 could not be written."));
  EXPECT_EQ(test::ReadWholeFile(out.file("Archives/658432 .zip")).size(), 3421u);
  EXPECT_FALSE(std::filesystem::exists(out.file("Pictures")));
}

// Each case gets a fresh page, breaks one input, then parses; the page must show the case's
// message, never report done, and end idle with Parse enabled again.
TEST_F(RawRecoveryPageTest, RefusalsLeaveThePageIdle) {
  const struct {
    const char* what;
    std::function<void(RawRecoveryDialog&, test::TempFolder&)> arrange;
    const char* message;
  } cases[] = {
      {"no signature source",
       [](RawRecoveryDialog& p, test::TempFolder&) {
         // With defaults off and an empty path box there is no signature source at all.
         p.loadDefaultItems.checked = false;
         p.settingsPathBox.text.clear();
       },
       "Enter the info file first.."},
      {"a file that is not a signature file",
       [](RawRecoveryDialog& p, test::TempFolder& f) {
         // 100 bytes are fewer than one 173-byte record, so the file is refused as not being a
         // signature file.
         test::WriteWholeFile(f.file("junk.txt"), std::vector<unsigned char>(100, 7));
         p.settingsPathBox.text = f.file("junk.txt");
       },
       "Please select a valid file.."},
      {"a missing file",
       [](RawRecoveryDialog& p, test::TempFolder& f) { p.settingsPathBox.text = f.file("none.txt"); },
       "Cannot open the selected file"},
      {"a volume of size zero", [](RawRecoveryDialog& p, test::TempFolder&) { p.handOver.volume.sizeText = "0"; },
       "zero size volume.."},
  };
  for (const auto& c : cases) {
    // The fixture's SetUp already ran before the body; calling it again per case gives each one
    // its own page.
    SetUp();
    c.arrange(*page, folder);
    ParseAndWait();
    EXPECT_TRUE(dialogs.Shown(c.message)) << c.what;
    EXPECT_FALSE(dialogs.Shown("done..")) << c.what;
    EXPECT_FALSE(page->IsRunning()) << c.what;
    EXPECT_TRUE(page->parseButton.enabled) << c.what;
    TearDown();
    // Clears the dialog log so the next case's Shown checks see only its own messages.
    dialogs.ClearRecords();
  }
}

// The editor validates in a fixed order, extension, start signature, then start offset below 512,
// and only then appends the record to the chosen file.
TEST(RawSettingDlg, AppendsRecordsAndExplainsRefusals) {
  ScriptedDialogs dialogs;
  test::TempFolder folder;
  RawSettingDlg editor(dialogs);
  editor.OnInitDialog();
  EXPECT_EQ(editor.caption, kAppTitle);
  EXPECT_EQ(editor.categoryInfo.tooltip, "Enter the name of category you want to put these files under");

  editor.OnSave();
  EXPECT_TRUE(dialogs.Shown("Select valid file to save the entries."));
  // nullopt makes the save chooser behave as cancelled.
  dialogs.QueueSaveFile(std::nullopt);
  editor.OnChooseFile();
  EXPECT_TRUE(dialogs.Shown("File can not be created"));

  // An existing signature file keeps its records.
  const std::string path = folder.file("mine.txt");
  // Seeds the file with one record so the test can see that appending keeps it.
  ASSERT_EQ(AppendSignatureRecord(path, DefaultSignatures()[0]), 0);
  dialogs.QueueSaveFile(path);
  editor.OnChooseFile();
  EXPECT_EQ(editor.pathBox.text, path);

  editor.OnSave();
  EXPECT_TRUE(dialogs.Shown("extention length is zero.."));
  editor.extensionBox.text = "html5";
  editor.OnSave();
  EXPECT_TRUE(dialogs.Shown("signature length is zero.."));
  editor.startSignatureBox.text = "0x3C,0x68,0x74";
  editor.startOffsetBox.text = "600";
  editor.OnSave();
  EXPECT_TRUE(dialogs.Shown("Starting Signature Offset should be less than 512."));
  editor.startOffsetBox.text = "0";
  editor.categoryBox.text = "Web";
  editor.approxSizeBox.text = "4096";
  editor.OnSave();
  // Every check passed, so the record is appended after the existing one.
  EXPECT_TRUE(dialogs.Shown("everything initialized well....."));

  const auto contents = ReadSignatureFile(path);
  ASSERT_TRUE(contents.ok()) << contents.detail;
  ASSERT_EQ(contents.records.size(), 2u);
  EXPECT_EQ(contents.records[1].extensionText(), "html");
  // The extension text is cut to four characters while its length field keeps the typed length of
  // five.
  EXPECT_EQ(contents.records[1].extensionLength, 5);
  // The index follows the one record already in the file, so the new record gets 1.
  EXPECT_EQ(contents.records[1].recordIndex, 1);
  EXPECT_EQ(contents.records[1].startSignatureLength, 3);
  EXPECT_EQ(contents.records[1].categoryText(), "Web");
}

}  // namespace
}  // namespace velmara
