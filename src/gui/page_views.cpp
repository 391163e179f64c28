/*
 * Keeps a map from a page's resource id to a factory that makes that page's view; InstallPageViews
 * fills the map and MakePageView looks up the id of the page it is given.
 */
#include "gui/page_views.h"

#include <map>

#include "app/page_ids.h"
#include "gui/drive_parsing_modes_view.h"
#include "gui/parce_mode_ntfs_view.h"
#include "gui/raw_recovery_view.h"
#include "gui/populate_drive_view.h"
#include "gui/vhd_input_view.h"
#include "gui/volume_scan_view.h"

namespace velmara {

namespace {
// A function-local static, so the map exists before the first registration whatever the order of
// static initialization.
std::map<int, PageViewFactory>& Factories() {
  static std::map<int, PageViewFactory> factories;
  return factories;
}

// The factory downcasts the page to Page without a check, so the id it is registered under must
// belong to a page of that type.
template <class View, class Page>
PageViewFactory ViewOf() {
  return [](WizardPage& page) { return std::make_unique<View>(static_cast<Page&>(page)); };
}
}  // namespace

// Registering an id a second time replaces the earlier factory.
void RegisterPageView(int resourceId, PageViewFactory factory) { Factories()[resourceId] = std::move(factory); }

std::unique_ptr<PageView> MakePageView(WizardPage& page) {
  const auto found = Factories().find(page.resourceId());
  if (found == Factories().end() || !found->second) return nullptr;
  return found->second(page);
}

void InstallPageViews() {
  RegisterPageView(kImagePageId, ViewOf<VhdInputView, VhdInputDialog>());
  RegisterPageView(kScanModePageId, ViewOf<DriveParsingModesView, DriveParsingModes>());
  RegisterPageView(kRawRecoveryPageId, ViewOf<RawRecoveryView, RawRecoveryDialog>());
  RegisterPageView(kVolumeListPageId, ViewOf<PopulateDriveView, PopulateDriveDlg>());
  RegisterPageView(kRecoveryModePageId, ViewOf<ParceModeNtfsView, ParceModeNtfsDlg>());
  RegisterPageView(kBrowserPageId, ViewOf<VolumeScanView, VolumeScanDlg>());
}

}  // namespace velmara
