// The browser over real parsers on one VHDX disk holding a volume of every
// file system: the page's Save and `velmara-cli save` write the same files
// with the same bytes and times, and the tree grows as folders are opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ctime>
#include <map>

#include "app/pages/parce_mode_ntfs_dlg.h"
#include "app/pages/volume_scan_dlg.h"
#include "browser_disk.h"
#include "browser_fakes.h"
#include "disk/open_image.h"
#include "recording_page_host.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace velmara::test {
namespace {

namespace fs = std::filesystem;

// One entry of a saved tree: a file's bytes and its modification time in seconds plus nanoseconds.
// A folder keeps empty bytes and zero times.
struct HostFile {
  std::string bytes;  // empty for a folder
  bool folder = false;
  std::int64_t mtime = 0, mtimeNs = 0;
};

// Walks `root` recursively and keys each entry by its path relative to `root`, so two save folders
// can be compared entry by entry. A failed `stat` leaves the zeroed times.
std::map<std::string, HostFile> ReadHostTree(const std::string& root) {
  std::map<std::string, HostFile> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    HostFile f;
    f.folder = e.is_directory();
    if (!f.folder) {
      const auto bytes = ReadWholeFile(e.path().string());
      f.bytes.assign(bytes.begin(), bytes.end());
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      f.mtime = st.st_mtim.tv_sec;
      f.mtimeNs = st.st_mtim.tv_nsec;
    }
    files[fs::relative(e.path(), root).string()] = f;
  }
  return files;
}

// The fixture is run once per volume of the shared disk. `SetUp` skips the test when
// `BrowserDiskVhdx` returns an empty path because a tool is missing.
class BrowserDiskTest : public ::testing::TestWithParam<BrowserDiskVolume> {
 protected:
  void SetUp() override {
    disk = BrowserDiskVhdx();
    if (disk.empty()) GTEST_SKIP() << "sfdisk, qemu-img or zstd is missing";
    std::string error;
    // The disk reader is stored on the app before the list page is created, and `OpenBrowser`
    // needs that list page as the parent of the pages it opens.
    app.diskReader = OpenImageByContent(disk, error);
    ASSERT_TRUE(app.diskReader) << error;
    ASSERT_TRUE(listPage.Create());
  }

  // Fills `selected` as if the volume list had chosen volume `v`, then opens the mode page under
  // the list page and presses Next. The size text is `sectorCount / 2048`; for example, 204800
  // sectors give "100   MB". The result is null when Next opened no browser page.
  VolumeScanDlg* OpenBrowser(const BrowserDiskVolume& v) {
    selected.fsType = v.parserType;
    selected.name = "1";
    selected.startSector = static_cast<std::int64_t>(v.startSector);
    selected.sectorCount = v.sectorCount;
    selected.sizeText = std::to_string(v.sectorCount / 2048) + "   MB";
    auto page = std::make_unique<ParceModeNtfsDlg>(context, listPage, &selected);
    ParceModeNtfsDlg* mode = page.get();
    EXPECT_TRUE(listPage.Open(std::move(page)));
    mode->OnNext();
    auto* browser = dynamic_cast<VolumeScanDlg*>(mode->childPage());
    // Waiting for the worker means the tree is already filled when the tests start reading it.
    if (browser) browser->WaitForWorker();
    return browser;
  }

  std::string disk;
  CDunmereApp app;
  ScriptedDialogs dialogs;
  RecordingPageHost host;
  QueuedDispatcher dispatcher;
  PageContext context{app, dialogs, host, dispatcher};
  VolumeEntry selected;
  VolumeListStub listPage{context};
};

TEST(BrowserDisk, StandardScanListsEveryVolume) {
  const std::string disk = BrowserDiskVhdx();
  if (disk.empty()) GTEST_SKIP() << "sfdisk, qemu-img or zstd is missing";
  // `RunCli` runs the command-line tool. The `volumes` output must name each volume's type and
  // start sector.
  const CommandResult r = RunCli({"volumes", disk});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  for (const BrowserDiskVolume& v : BrowserDiskVolumes()) {
    EXPECT_NE(r.out.find(v.fsType), std::string::npos) << v.fsType;
    EXPECT_NE(r.out.find(std::to_string(v.startSector)), std::string::npos) << v.startSector;
  }
}

TEST_P(BrowserDiskTest, PageSaveAndCliSaveWriteTheSameFiles) {
  const BrowserDiskVolume& v = GetParam();
  VolumeScanDlg* page = OpenBrowser(v);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->activeParser, nullptr);
  EXPECT_FALSE(page->parsing.load());
  const TreeItem root = page->tree.GetRootItem();
  ASSERT_TRUE(root);
  ASSERT_GT(page->tree.GetChildCount(root), 0);

  TempFolder fromPage, fromCli;
  // The mark is one second before the save starts, so times written during the save's first second
  // still count as save times. Later, any file with a time at or after the mark is treated as
  // stamped by the save rather than by the volume.
  const std::int64_t saveStarted = static_cast<std::int64_t>(std::time(nullptr)) - 1;
  page->targetFolder = fromPage.path();
  page->tree.SelectItem(root);
  // The Yes answers the question about how many files were found.
  dialogs.QueueYes();
  page->OnSave();
  const auto boxes = dialogs.Texts();
  // At least two boxes are expected: the count question and the final report. The report must
  // start with "Saving process done" (`rfind(..., 0) == 0` tests a prefix) and must name no
  // failures.
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes.back().rfind("Saving process done", 0), 0u) << boxes.back();
  EXPECT_EQ(boxes.back().find("could not be saved"), std::string::npos) << boxes.back();

  const CommandResult r = RunCli({"save", disk, "--start-sector", std::to_string(v.startSector), "--type",
                                  v.parserType, "--out", fromCli.path()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  const auto pageFiles = ReadHostTree(fromPage.path());
  const auto cliFiles = ReadHostTree(fromCli.path());
  ASSERT_FALSE(pageFiles.empty());
  std::size_t files = 0;
  for (const auto& [path, f] : pageFiles) files += f.folder ? 0 : 1;
  // The question counted exactly the files written (NTFS also counts "$BadClus", which is never written).
  const std::size_t counted = files + (v.parserType == "NTFS" ? 1 : 0);
  EXPECT_TRUE(dialogs.Shown("number of files found inside this folder = " + std::to_string(counted) +
                            " .do u want to continue dumping these files..?"));
  // The command line reports its count on stderr, and that count must match the number of files
  // the page wrote.
  EXPECT_NE(r.err.find(std::to_string(files) + " files saved, 0 failed"), std::string::npos) << r.err;
  ASSERT_EQ(pageFiles.size(), cliFiles.size());
  std::size_t stamped = 0;
  for (const auto& [path, f] : pageFiles) {
    const auto other = cliFiles.find(path);
    ASSERT_NE(other, cliFiles.end()) << path;
    EXPECT_EQ(f.folder, other->second.folder) << path;
    EXPECT_EQ(f.bytes, other->second.bytes) << path;
    // Folders keep the time of the save, and so do files without time stamps (NTFS metadata files).
    if (f.folder || f.mtime >= saveStarted) continue;
    EXPECT_EQ(f.mtime, other->second.mtime) << path;
    EXPECT_EQ(f.mtimeNs, other->second.mtimeNs) << path;
    ++stamped;
  }
  // More than half of the files must keep the volume's own times rather than the time of the save.
  EXPECT_GT(stamped, files / 2) << "most files carry the volume's times";
}

TEST_P(BrowserDiskTest, FoldersGrowOnDemandAndTheListShowsEveryColumn) {
  const BrowserDiskVolume& v = GetParam();
  VolumeScanDlg* page = OpenBrowser(v);
  ASSERT_NE(page, nullptr);
  const TreeItem root = page->tree.GetRootItem();
  // Only the first level (and placeholders) are in the tree after the scan.
  std::size_t firstLevel = 0, placeholders = 0;
  TreeItem folder;
  for (TreeItem c = page->tree.GetChildItem(root); c; c = page->tree.GetNextSiblingItem(c)) {
    ++firstLevel;
    const TreeItem first = page->tree.GetChildItem(c);
    if (first) {
      // A folder with contents first gets one "..DUMY.." child, which stands in for its entries
      // until the folder is opened.
      EXPECT_EQ(page->tree.GetItemText(first), "..DUMY..");
      ++placeholders;
      if (!folder) folder = c;
    }
  }
  // The count is the root, plus the first level, plus one placeholder per folder with contents.
  // Any deeper item would raise it.
  EXPECT_EQ(page->tree.GetCount(), 1 + firstLevel + placeholders);
  ASSERT_TRUE(folder) << "every fixture has a folder with something in it";
  // A click on the expand button loads the folder's real children, which replace the placeholder.
  page->tree.OnLButtonDown(folder, kTreeHitOnButton);
  EXPECT_TRUE(page->tree.IsItemExpanded(folder));
  EXPECT_NE(page->tree.GetItemText(page->tree.GetChildItem(folder)), "..DUMY..");
  // The root's files in the list, with times and sizes.
  page->tree.OnLButtonDown(root, kTreeHitOnLabel);
  ASSERT_GT(page->fileList.GetItemCount(), 0);
  for (int row = 0; row < page->fileList.GetItemCount(); ++row) {
    EXPECT_FALSE(page->fileList.GetItemText(row, 3).empty()) << page->fileList.GetItemText(row, 0);
    EXPECT_FALSE(page->fileList.GetItemText(row, 4).empty()) << page->fileList.GetItemText(row, 0);
  }
}

// Test names are built from `parserType`, with each character that is not a letter or digit turned
// into "_"; for example, "A-B" becomes "A_B". This keeps the names legal for googletest.
INSTANTIATE_TEST_SUITE_P(AllFileSystems, BrowserDiskTest, ::testing::ValuesIn(BrowserDiskVolumes()),
                         [](const ::testing::TestParamInfo<BrowserDiskVolume>& info) {
                           std::string name = info.param.parserType;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace velmara::test
