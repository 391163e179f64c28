// The signature editor: builds one signature record from its fields and
// appends it to a signature file.
#pragma once
#include <string>

#include "app/user_dialogs.h"
#include "app/wizard_page.h"
#include "raw/signature_record.h"

namespace velmara {

class RawSettingDlg {
 public:
  explicit RawSettingDlg(UserDialogs& dialogs);

  void OnInitDialog();
  // "...": choose the signature file the records go into.
  void OnChooseFile();
  // "Save": append the record the fields describe.
  void OnSave();
  // The record the fields describe, or nothing after showing why not.
  std::optional<SignatureRecord> RecordFromFields();

  std::string caption = "Setting";
  std::string targetPath;  // the chosen signature file

  ControlState extensionLabel{"File Extention :"}, extensionBox;
  ControlState startSignatureLabel{"Starting Signature :"}, startSignatureBox;
  ControlState startOffsetLabel{"Starting Signature Offset:"}, startOffsetBox;
  ControlState endSignatureLabel{"Ending Signature :"}, endSignatureBox;
  ControlState sizeOffsetLabel{"Offset to Size Byte :"}, sizeOffsetBox;
  ControlState sizeLengthLabel{"Number Of Bytes In Size :"}, sizeLengthBox;
  ControlState sizeIncludesHeader{"Size includes header size"};
  ControlState headerSizeLabel{"Header size :"}, headerSizeBox;
  ControlState skipSizeLabel{"Size_to_skip_WhileParsing :"}, skipSizeBox;
  ControlState approxSizeLabel{"Approx file size :"}, approxSizeBox;
  ControlState categoryLabel{"Put Under Category :"}, categoryBox;
  ControlState pathLabel{"Select Path to Save Entries"}, pathBox;
  ControlState chooseButton{"..."}, saveButton{"Save"}, okButton{"OK"}, cancelButton{"Cancel"};
  // The information buttons beside the fields carry the explanations as tooltips.
  ControlState extensionInfo, startSignatureInfo, endSignatureInfo, sizeOffsetInfo, sizeLengthInfo,
      sizeIncludesHeaderInfo, headerSizeInfo, skipSizeInfo, approxSizeInfo, categoryInfo, startOffsetInfo;

 private:
  UserDialogs& dialogs_;
};

}  // namespace velmara
