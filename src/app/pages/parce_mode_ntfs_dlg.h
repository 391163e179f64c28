// The recovery-mode page: keeps a copy of the volume chosen on the volume
// list page and lets the user pick how its file system is parsed (Standard,
// Advanced or Deep; which of them are offered depends on the type).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/wizard_page.h"
#include "fs/volume_parser.h"
#include "volumes/volume_entry.h"

namespace velmara {

inline constexpr const char* kRecoveryModeHint = "Chose Any Recovery Mode And Click Next.....";
inline constexpr const char* kMaxFileSystemsDefault = "3";

// Makes the parser for a volume; the browser page takes it from here (tests put in their own).
using ParserMaker = std::function<std::unique_ptr<VolumeParser>(const std::string& fsType, readWriteInterface& reader,
                                                                const ParseOptions& options)>;

class ParceModeNtfsDlg final : public WizardPage {
 public:
  // `selected` is the volume list page's selected entry; it is copied on entry.
  ParceModeNtfsDlg(const PageContext& context, WizardPage& parent, const VolumeEntry* selected);

  void OnInitDialog() override;
  void OnStandard();
  void OnAdvanced();
  void OnDeep();
  void SetDriveFormatted(bool checked);
  void SetMaxFileSystemsText(const std::string& text) { maxFileSystemsBox.text = text; }
  void OnNext() override;

  std::string typePrefix;
  VolumeEntry entry;                // the copy: fsType, label, name, sizeText, startSector
  std::int32_t recoveryMode = 1;    // 1 Standard, 2 Advanced, 3 Deep
  ParserMaker makeParser;

  ControlState modeFrame{"Select Recovery Mode"};
  ControlState standard{"Standard"}, advanced{"Advanced"}, deep{"Deep"};
  ControlState maxFileSystemsLabel{"Please Enter Max File Systems to Find :"}, maxFileSystemsBox;
  ControlState maxFileSystemsNote{"( By  Default  it's  = 3 )"};
  ControlState driveFormatted{"Is Drive Formated..?"};
  ControlState hint{kRecoveryModeHint};

 private:
  void ShowMaxFileSystems(bool show);
  void ClearDriveFormatted();

  const VolumeEntry* selected_;
};

}  // namespace velmara
