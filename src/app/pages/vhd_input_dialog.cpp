#include "app/pages/vhd_input_dialog.h"

#include <cstring>

#include "app/page_ids.h"
#include "app/pages/drive_parsing_modes.h"
#include "app/vhdx_reader_factory.h"
#include "common/text_compare.h"
#include "disk/file_read_seek_vhdx.h"
#include "disk/vhdx_header.h"
#include "disk/vhdx_image_file.h"
#include "platform/host_files.h"

namespace velmara {

namespace {

// Paths of up to 3 characters are not judged.
bool EndsInVhdx(const std::string& path) { return path.size() <= 3 || EndsWithIgnoreCase(path, "vhdx"); }

}  // namespace

std::string DiskSizeText(std::uint64_t virtualSize) {
  return std::to_string(virtualSize / 1048576) + " MB";
}

VhdInputDialog::VhdInputDialog(const PageContext& context) : WizardPage(kImagePageId, context, nullptr) {}

std::vector<ControlState*> VhdInputDialog::InformationFields() {
  return {&versionLabel, &versionValue, &sizeLabel,  &sizeValue,     &sectorsPerTrackLabel,
          &sectorsPerTrackValue, &headLabel, &headValue, &cylinderLabel, &cylinderValue};
}

void VhdInputDialog::OnInitDialog() {
  WizardPage::OnInitDialog();
  backButton.visible = false;  // the first page has nowhere to go back to
  pathBox.enabled = false;
  for (ControlState* field : InformationFields()) field->visible = false;
  Changed();
}

void VhdInputDialog::OnBrowse() {
  const std::optional<std::string> chosen = dialogs().ChooseFile(kVhdxFilterName, kVhdxFilterPattern);
  if (!chosen || chosen->empty()) {
    imageKind = kImageKindVhdx;
    Changed();
    return;
  }
  ChooseImage(*chosen);
}

void VhdInputDialog::ChooseImage(const std::string& path) {
  pathBox.text = path;
  imageKind = kImageKindVhdx;
  if (path.empty()) {
    Changed();
    return;
  }
  app().imageSourcePage = kImagePageId;
  imagePath = path;
  app().diskReader.reset();
  app().diskReader = NewVhdxReader(dialogs());
  if (HeaderDisplay(path)) {
    pathBox.text = path;
    for (ControlState* field : InformationFields()) field->visible = true;
    app().diskReader.reset();
  }
  Changed();
}

bool VhdInputDialog::HeaderDisplay(const std::string& path) {
  if (!EndsInVhdx(path)) {
    dialogs().Inform(kNotVhdxMessage);
    return false;
  }
  VhdxImageFile file;
  if (const int error = file.Open(path); error != 0) {
    // Showing the facts of an image that cannot be read would show stale values as its own.
    dialogs().Inform("Cannot open " + path + ": " + std::strerror(error));
    return false;
  }
  if (app().diskReader) app().diskReader->imageSize = file.Size();

  VhdxHeaderFacts facts;
  std::string error;
  if (!ReadVhdxHeaderFacts(file, facts, error)) {
    dialogs().Inform(error.empty() ? kRegionCorruptMessage : error);
    return false;
  }
  versionValue.text = std::to_string(facts.formatVersion);
  app().diskSectorCount = facts.virtualSize / 512;
  sectorsPerTrackValue.text = kNoGeometry;
  headValue.text = kNoGeometry;
  cylinderValue.text = kNoGeometry;
  sizeValue.text = DiskSizeText(facts.virtualSize);
  ShowReadingNotices(path, file);
  Changed();
  if (facts.hasParent) dialogs().Inform(kDifferencingNotice);
  return true;
}

// Opens the image as the later pages will (log replayed, parents looked for)
// and lists what that told; the reader goes away again.
void VhdInputDialog::ShowReadingNotices(const std::string& path, const VhdxImageFile& file) {
  FileReadSeekVHDX reader(/*requireVhdxSuffix=*/false);
  const std::vector<std::string> notices = reader.open(path) ? reader.facts().notices : file.notices();
  std::string text;
  for (const auto& notice : notices) text += (text.empty() ? "" : "\n") + notice;
  noticesValue.text = text;
  noticesValue.visible = !text.empty();
}

void VhdInputDialog::OnNext() {
  const std::string path = pathBox.text;
  if (path.empty() || !PathExists(path)) {
    dialogs().Inform(kMissingPathMessage);
    return;
  }
  auto next = std::make_unique<DriveParsingModes>(context(), *this);
  next->creatorId = resourceId();
  AdvanceTo(std::move(next));  // a window that cannot be made is silent on this page
}

}  // namespace velmara
