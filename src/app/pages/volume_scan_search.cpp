// The browser page's name search: its worker and the rows it adds to the file list.
#include <cstdio>

#include "app/pages/volume_scan_dlg.h"

namespace velmara {

namespace {

// The window colour with 10 taken off each channel (a channel below 10 stays).
Colour Greyed(Colour window) {
  auto less = [](int channel) { return channel < 10 ? channel : channel - 10; };
  return Rgb(less(RedOf(window)), less(GreenOf(window)), less(BlueOf(window)));
}

}  // namespace

// Hits become list rows on the user-interface thread; a first-level folder's
// walk runs with the tree and the Search button disabled.
class VolumeScanDlg::SearchRows final : public SearchObserver {
 public:
  explicit SearchRows(VolumeScanDlg& page) : page_(page) {}

  void FolderStarts(std::uint64_t fileCount) override {
    page_.RunOnUiThread([&] {
      page_.searchButton.enabled = false;
      page_.tree.SetReadOnly(true);
      savedBk_ = page_.tree.SetBkColour(Greyed(page_.tree.GetBkColour()));
      savedText_ = page_.tree.SetTextColour(page_.tree.GetSeparatorColour());
      page_.progressBar.lower = 0;
      page_.progressBar.upper = static_cast<std::int64_t>(fileCount);
      page_.Changed();
    });
  }
  void FolderEnds(std::uint64_t fileCount) override {
    page_.RunOnUiThread([&] {
      page_.progressBar.position = static_cast<std::int64_t>(fileCount);
      page_.tree.SetReadOnly(false);
      page_.tree.SetBkColour(savedBk_);
      page_.tree.SetTextColour(savedText_);
      page_.searchButton.enabled = true;
      page_.Changed();
    });
  }
  void Position(std::uint64_t hits) override {
    if (hits == lastPosition_) return;  // one update per new hit is enough
    lastPosition_ = hits;
    page_.RunOnUiThread([&] { page_.progressBar.position = static_cast<std::int64_t>(hits); });
  }
  void Hit(const SearchHit& hit, std::uint64_t count) override {
    page_.RunOnUiThread([&] {
      const int row = page_.fileList.AppendItem(hit.path);
      if (row < 0) return;
      // The row stands for the entry, not a tree item.
      page_.fileList.SetItemData(row, static_cast<std::uintptr_t>(hit.entry));
      const FileTimeTexts texts = page_.activeParser->TimesText(hit.entry);
      page_.fileList.SetItemText(row, 1, texts.created);
      page_.fileList.SetItemText(row, 2, texts.accessed);
      page_.fileList.SetItemText(row, 3, texts.modified);
      page_.fileList.SetItemText(row, 4, page_.activeParser->SizeTextOf(hit.entry));
      page_.fileList.SetItemText(row, 5, texts.attributes);
      char status[64];
      std::snprintf(status, sizeof status, kSearchedFile, static_cast<long long>(count));
      page_.statusText.text = status;
      page_.Changed();
    });
  }

 private:
  VolumeScanDlg& page_;
  Colour savedBk_ = 0, savedText_ = 0;
  std::uint64_t lastPosition_ = ~std::uint64_t{0};
};

void VolumeScanDlg::SearchJob() {
  std::string rootText;
  RunOnUiThread([&] {
    for (ControlState* c : {static_cast<ControlState*>(&progressBar), &pauseButton, &resumeButton, &stopButton})
      c->visible = true;
    app().searchPattern = searchBox.text;
    fileList.DeleteAllItems();
    listHoldsSearchResults = true;
    const TreeItem root = tree.GetRootItem();
    rootText = root ? tree.GetItemText(root) : app().treeRootName;
    Changed();
  });
  const std::string pattern = app().searchPattern;
  SearchOutcome outcome = SearchOutcome::Finished;
  if (activeParser != nullptr) {
    SearchRows rows(*this);
    outcome = SearchVolume(*activeParser, family, rootText, pattern, rows);
  }
  if (outcome == SearchOutcome::Refused) {
    workerBusy.store(0);
    workerDialogs_.Inform(kSearchRefused);
    return;
  }
  workerDialogs_.Inform(kSearchFinished);
  RunOnUiThread([&] {
    HideScanControls();
    workerBusy.store(0);
    Changed();
  });
}

}  // namespace velmara
