// The image page: choosing an image, its header facts, and Next.
#include <gtest/gtest.h>

#include <filesystem>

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

// 1 << 30 bytes, so 1 GiB and its multiples give exact MB figures.
constexpr std::uint64_t kGiB = 1ULL << 30;

class ImagePageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(page.Create()); }

  // Uses EXPECT rather than ASSERT, so a failed write is reported while the path is still
  // returned.
  std::string MakeImage(const std::string& name, const TinyVhdx& image) {
    const std::string path = folder.file(name);
    EXPECT_TRUE(test::WriteTinyVhdx(path, image));
    return path;
  }
  // Queues the chooser's answer before clicking Browse; nullopt plays a cancelled chooser.
  void Browse(const std::optional<std::string>& path) {
    dialogs.QueueFile(path);
    page.OnBrowse();
  }
  // Returns true only when every information field is visible; a mix of shown and hidden fields
  // fails the check and counts as not visible.
  bool FieldsVisible() {
    bool all = true, none = true;
    for (ControlState* field : page.InformationFields()) {
      all = all && field->visible;
      none = none && !field->visible;
    }
    EXPECT_TRUE(all || none) << "the ten fields show and hide together";
    return all;
  }

  TempFolder folder;
  CDunmereApp app;
  ScriptedDialogs dialogs;
  RecordingPageHost host;
  InlineDispatcher dispatcher;
  PageContext context{app, dialogs, host, dispatcher};
  VhdInputDialog page{context};
};

TEST_F(ImagePageTest, StartsWithTheFactsHiddenAndThePathBoxDisabled) {
  EXPECT_EQ(page.title, "Velmara v17.0");
  EXPECT_FALSE(page.pathBox.enabled);
  EXPECT_FALSE(FieldsVisible());
  EXPECT_EQ(page.versionLabel.text, "File Format Version:");
  EXPECT_EQ(page.sizeLabel.text, "Size of HDD:");
  EXPECT_EQ(page.sectorsPerTrackLabel.text, "Sector Per Track:");
  EXPECT_EQ(page.headLabel.text, "Head:");
  EXPECT_EQ(page.cylinderLabel.text, "Cylinder:");
  EXPECT_FALSE(page.backButton.visible);
  EXPECT_EQ(app.imageSourcePage, 0);
}

struct FactsCase {
  const char* label;
  const char* fileName;
  std::uint64_t virtualSize;
  std::uint32_t blockSize;
  bool hasParent;
  const char* sizeText;
};

TEST_F(ImagePageTest, AcceptedImagesShowTheirFacts) {
  // Size text is the byte size divided by 2^20 and truncated: 1 GiB + 512 is 1073742336 bytes,
  // about 1024.0005 MB, shown as 1024, and 127 GiB is 127 * 1024 = 130048 MB.
  const FactsCase cases[] = {
      {"exactly 1 GiB", "one.vhdx", kGiB, 1U << 20, false, "1024 MB"},
      {"1 GiB + 512 truncates", "odd.vhdx", kGiB + 512, 1U << 20, false, "1024 MB"},
      {"upper-case extension", "UPPER.VHDX", 64ULL << 20, 1U << 20, false, "64 MB"},
      {"127 GiB", "big.vhdx", 127 * kGiB, 32U << 20, false, "130048 MB"},
      {"differencing child", "child.vhdx", 8ULL << 20, 1U << 20, true, "8 MB"},
  };
  for (const FactsCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the log so the box checks below count only this case's dialogs.
    dialogs.ClearRecords();
    TinyVhdx image;
    image.virtualSize = c.virtualSize;
    image.blockSize = c.blockSize;
    image.hasParent = c.hasParent;
    const std::string path = MakeImage(c.fileName, image);
    Browse(path);

    EXPECT_EQ(page.pathBox.text, path);
    EXPECT_EQ(page.imagePath, path);
    EXPECT_EQ(page.imageKind, 1);
    EXPECT_EQ(app.imageSourcePage, 142);
    EXPECT_TRUE(FieldsVisible());
    EXPECT_EQ(page.versionValue.text, "1");
    EXPECT_EQ(page.sizeValue.text, c.sizeText);
    // VHDX gives no disk geometry, so the three geometry values read N/A.
    EXPECT_EQ(page.sectorsPerTrackValue.text, "N/A");
    EXPECT_EQ(page.headValue.text, "N/A");
    EXPECT_EQ(page.cylinderValue.text, "N/A");
    // The sector count is the virtual size in 512-byte sectors, for example 1073741824 / 512 =
    // 2097152.
    EXPECT_EQ(app.diskSectorCount, c.virtualSize / 512);
    EXPECT_EQ(app.diskReader, nullptr) << "the page keeps no reader after showing the facts";
    if (c.hasParent) {
      ASSERT_EQ(dialogs.Boxes().size(), 1u);
      EXPECT_EQ(dialogs.Boxes()[0].text, "This is a differencing VHDX.");
      EXPECT_EQ(dialogs.Boxes()[0].caption, "Velmara v17.0");
      EXPECT_EQ(dialogs.Boxes()[0].icon, MessageIcon::Information);
      // Below the facts: no parent could be looked for, so the child is read alone.
      EXPECT_TRUE(page.noticesValue.visible);
      EXPECT_EQ(page.noticesValue.text,
                "parent not found: the image has no parent locator naming it; the image is read without it "
                "(blocks kept in the parent read as zeros)");
    } else {
      EXPECT_TRUE(dialogs.Boxes().empty());
      EXPECT_FALSE(page.noticesValue.visible);
      EXPECT_EQ(page.noticesValue.text, "");
    }
  }
  // The chooser's filter and pattern are checked once, on the last chooser shown.
  const auto choosers = dialogs.Choosers();
  ASSERT_FALSE(choosers.empty());
  EXPECT_EQ(choosers.back().filter, "VHDX Files (*.vhdx)");
  EXPECT_EQ(choosers.back().pattern, "*vhdx");
}

struct RefusedCase {
  const char* label;
  const char* fileName;
  std::uint32_t regionEntryCount;
  const char* message;
};

// A name without the vhdx extension, or an image with a single region entry, is refused with one
// information box; the path stays in the box, the facts stay hidden, and a reader is installed
// even though the case started with none.
TEST_F(ImagePageTest, RefusedImagesKeepTheirPathAndLeaveTheReaderInstalled) {
  const RefusedCase cases[] = {
      {"not a vhdx name", "disk.vhd", 2, "Please select valid vhdx file to continue the recovery process."},
      {"one region entry", "broken.vhdx", 1, "Region entry corrupt"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.label);
    dialogs.ClearRecords();
    app.diskReader.reset();
    TinyVhdx image;
    image.regionEntryCount = c.regionEntryCount;
    const std::string path = MakeImage(c.fileName, image);
    Browse(path);
    ASSERT_EQ(dialogs.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Velmara v17.0");
    EXPECT_EQ(dialogs.Boxes()[0].icon, MessageIcon::Information);
    EXPECT_EQ(page.pathBox.text, path);
    EXPECT_FALSE(FieldsVisible());
    EXPECT_NE(app.diskReader, nullptr);
    EXPECT_EQ(app.imageSourcePage, 142);
  }
}

// A later refused choice leaves the facts of the earlier accepted image in place.
TEST_F(ImagePageTest, FactsStayVisibleAfterALaterChoiceFails) {
  TinyVhdx image;
  image.virtualSize = 32ULL << 20;
  const std::string good = MakeImage("good.vhdx", image);
  Browse(good);
  ASSERT_TRUE(FieldsVisible());
  Browse(MakeImage("later.vhd", image));
  EXPECT_TRUE(FieldsVisible());
  EXPECT_EQ(page.sizeValue.text, "32 MB");
}

// Cancelling before any choice changes nothing, and cancelling after an accepted image keeps its
// path and facts, which are 16 MB for a default TinyVhdx.
TEST_F(ImagePageTest, CancellingTheChooserLeavesPathAndFactsAsTheyWere) {
  Browse(std::nullopt);
  EXPECT_EQ(page.pathBox.text, "");
  EXPECT_FALSE(FieldsVisible());
  EXPECT_EQ(page.imageKind, 1);
  EXPECT_EQ(app.imageSourcePage, 0);

  TinyVhdx image;
  const std::string path = MakeImage("disk.vhdx", image);
  Browse(path);
  Browse(std::nullopt);
  EXPECT_EQ(page.pathBox.text, path);
  EXPECT_TRUE(FieldsVisible());
  EXPECT_EQ(page.sizeValue.text, "16 MB");
  EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(ImagePageTest, AnImageThatCannotBeOpenedIsReported) {
  const std::string good = MakeImage("good.vhdx", TinyVhdx{});
  Browse(good);
  ASSERT_TRUE(FieldsVisible());
  const std::string missing = folder.file("missing.vhdx");  // e.g. given on the command line
  // ChooseImage is called without the chooser; the one box it shows names the missing path.
  page.ChooseImage(missing);
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_NE(dialogs.Boxes()[0].text.find(missing), std::string::npos);
  EXPECT_EQ(page.pathBox.text, missing);
  EXPECT_NE(app.diskReader, nullptr);
}

// Next checks that the path exists at the moment it is pressed, so a file deleted after browsing
// is refused like an empty path.
TEST_F(ImagePageTest, NextNeedsAnExistingPath) {
  page.OnNext();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Please select valid path to continue the recovery process."});
  EXPECT_EQ(page.childPage(), nullptr);

  TinyVhdx image;
  const std::string path = MakeImage("gone.vhdx", image);
  Browse(path);
  std::filesystem::remove(path);
  dialogs.ClearRecords();
  page.OnNext();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Please select valid path to continue the recovery process."});
  EXPECT_EQ(page.childPage(), nullptr);
}

TEST_F(ImagePageTest, NextGoesOnWithARefusedButExistingFile) {
  // The page is shown first so the hand-over of visibility to the next page can be checked.
  page.Show(true);
  const std::string path = MakeImage("disk.vhd", TinyVhdx{});
  Browse(path);
  ASSERT_NE(app.diskReader, nullptr);
  dialogs.ClearRecords();
  // The name was refused but the file exists, so Next still opens the scan-mode page; that page
  // then refuses the image through the reader left installed.
  page.OnNext();
  ASSERT_NE(page.childPage(), nullptr);
  EXPECT_EQ(page.childPage()->resourceId(), kScanModePageId);
  EXPECT_EQ(page.childPage()->creatorId, kImagePageId);
  EXPECT_TRUE(page.childPage()->isVisible());
  EXPECT_FALSE(page.isVisible());
  auto* scanMode = static_cast<DriveParsingModes*>(page.childPage());
  EXPECT_EQ(scanMode->imagePath, path);
  // The scan-mode page opened the reader the image page left behind; it refuses the name.
  const auto boxes = dialogs.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "velmara");
  EXPECT_EQ(boxes[0].text, "not a vhd file");
}

// Divides the byte count by 2^20 and drops the remainder, so 1048575 bytes is still 0 MB.
TEST(DiskSizeText, TruncatesToWholeMegabytes) {
  EXPECT_EQ(DiskSizeText(0), "0 MB");
  EXPECT_EQ(DiskSizeText(1048575), "0 MB");
  EXPECT_EQ(DiskSizeText(1ULL << 30), "1024 MB");
  EXPECT_EQ(DiskSizeText((1ULL << 30) + 512), "1024 MB");
  EXPECT_EQ(DiskSizeText(127ULL << 30), "130048 MB");
}

}  // namespace
}  // namespace velmara
