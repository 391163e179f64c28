// The image page: the user picks a VHDX image, the page shows its header
// facts and hands the path on to the scan-mode page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/wizard_page.h"

namespace velmara {

class VhdxImageFile;

inline constexpr int kImageKindVhdx = 1;

inline constexpr const char* kVhdxFilterName = "VHDX Files (*.vhdx)";
inline constexpr const char* kVhdxFilterPattern = "*vhdx";
inline constexpr const char* kNotVhdxMessage = "Please select valid vhdx file to continue the recovery process.";
inline constexpr const char* kRegionCorruptMessage = "Region entry corrupt";
inline constexpr const char* kDifferencingNotice = "This is a differencing VHDX.";
inline constexpr const char* kMissingPathMessage = "Please select valid path to continue the recovery process.";
inline constexpr const char* kNoGeometry = "N/A";

class VhdInputDialog final : public WizardPage {
 public:
  explicit VhdInputDialog(const PageContext& context);

  void OnInitDialog() override;
  // "...": the file chooser, then ChooseImage.
  void OnBrowse();
  // The browse steps after the chooser confirmed `path`.
  void ChooseImage(const std::string& path);
  // Reads the header facts of `path` into the value fields; false when the image was refused.
  bool HeaderDisplay(const std::string& path);
  void OnNext() override;

  // Later pages read these.
  std::string imagePath;
  std::int32_t imageKind = 0;

  ControlState pathGroup{"File Path:"};
  ControlState pathBox;  // disabled: only the chooser fills it
  ControlState browseButton{"..."};
  ControlState infoGroup{"File Information:"};
  ControlState versionLabel{"File Format Version:"}, versionValue;
  ControlState sizeLabel{"Size of HDD:"}, sizeValue;
  ControlState sectorsPerTrackLabel{"Sector Per Track:"}, sectorsPerTrackValue;
  ControlState headLabel{"Head:"}, headValue;
  ControlState cylinderLabel{"Cylinder:"}, cylinderValue;
  // Below the five pairs: what reading the image took, one line each (a log
  // replayed in memory, the parent a differencing disk is read with or that
  // none was found). Hidden when there is nothing to tell.
  ControlState noticesValue{"", false};

  // The ten label and value fields of the information group.
  std::vector<ControlState*> InformationFields();

 private:
  void ShowReadingNotices(const std::string& path, const VhdxImageFile& file);
};

// The "Size of HDD:" text: whole megabytes, truncated, then " MB".
std::string DiskSizeText(std::uint64_t virtualSize);

}  // namespace velmara
