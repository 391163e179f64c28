/*
 * Turns the editor's typed fields into one signature record and appends it to a signature file.
 * OnChooseFile has to succeed first, because it creates the file when it is missing and sets
 * targetPath, which RecordFromFields requires. OnSave asks RecordFromFields for a record. That
 * method checks the fields in order, shows the first problem through the injected UserDialogs and
 * returns nothing. A record that passes is encoded and decoded once more before
 * AppendSignatureRecord writes it.
 */
#include "app/pages/raw_setting_dlg.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "common/utf16.h"
#include "raw/signature_file.h"
#include "raw/signature_format.h"

namespace velmara {

namespace {

// Decimal integers as typed; text that is not a number counts as 0.
std::int64_t NumberIn(const ControlState& box) { return std::strtoll(box.text.c_str(), nullptr, 10); }

}  // namespace

// Only a reference is kept, so the dialogs object has to outlive this editor.
RawSettingDlg::RawSettingDlg(UserDialogs& dialogs) : dialogs_(dialogs) {}

void RawSettingDlg::OnInitDialog() {
  caption = kAppTitle;
  extensionInfo.tooltip =
      "Enter file extention .\n Example 'jpg','mp3','avi',..etc.\n Do not put a dot(.) before extention(i.e .mp3)";
  startSignatureInfo.tooltip =
      "here enter the file signature that happens to be in the starting of the file.\n example 0x89,0x50,0x4E,0x47  "
      "for png File";
  endSignatureInfo.tooltip =
      "here enter the file signature that happens to be in the end of the file.\n Example "
      "0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82 for png File.\n its optional Field .you can leave it if you dont know .";
  sizeOffsetInfo.tooltip =
      "if  the size of file is given in the header and you know its offset please enter that offset here.\n its "
      "optional Field .you can leave it if you don't know.";
  sizeLengthInfo.tooltip =
      "if  you know how many bytes represents size please enter that number of bytes  here.\n its optional Field .you "
      "can leave it ifyou  don't know.";
  sizeIncludesHeaderInfo.tooltip =
      "check this checkbox if the size alkso includes the header size else leave it.\n its optional Field .you can "
      "leave it if you don't know.";
  headerSizeInfo.tooltip =
      "please enter the header size in bytes here.\n its optional Field .you can leave it if you don't know.";
  skipSizeInfo.tooltip =
      "when we find the file signature you mentioned  above we can skip further file scanning by an amount you enter "
      "here.\n For example mp3 are generally greater then 2 mb .so you can enter 2097152 bytes here.\n its optional "
      "Field .you can leave it .";
  approxSizeInfo.tooltip = "Enter approx file size here.\n its optional Field .you can leave it if you don't know.";
  categoryInfo.tooltip = "Enter the name of category you want to put these files under";
  startOffsetInfo.tooltip =
      "Here enter offset of starting signature in File.Value should be less than 512.By default its zero.";
}

void RawSettingDlg::OnChooseFile() {
  const auto chosen = dialogs_.ChooseSaveFile("Text Files (*.txt)", "*txt");
  if (!chosen) {
    dialogs_.Inform("File can not be created");
    return;
  }
  // Records are appended: choosing an existing signature file keeps its records.
  const int fd = ::open(chosen->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // The open just made uses O_CREAT without O_TRUNC, so it creates a missing file and leaves an
  // existing one intact. The descriptor is closed at once because only the success of the open
  // matters here.
  if (fd < 0) {
    dialogs_.Inform("File can not be created");
    return;
  }
  ::close(fd);
  // A cancelled chooser or a failed open returns earlier, which leaves the previous target in
  // place.
  targetPath = *chosen;
  pathBox.text = *chosen;
}

std::optional<SignatureRecord> RawSettingDlg::RecordFromFields() {
  if (targetPath.empty()) {
    dialogs_.Inform("Select valid file to save the entries.");
    return std::nullopt;
  }
  SignatureRecord r;
  const std::u16string extension = Utf8ToUtf16(extensionBox.text);
  if (extension.empty()) {
    dialogs_.Inform("extention length is zero..");
    return std::nullopt;
  }
  r.extension = extension.substr(0, signature_format::kExtensionChars);
  // The stored text is cut to kExtensionChars UTF-16 units, while the length keeps the typed count
  // capped at 255; for example, 300 typed units store a length of 255.
  r.extensionLength = static_cast<std::uint8_t>(std::min<std::size_t>(extension.size(), 255));
  const auto start = ParseSignatureText(startSignatureBox.text);
  if (start.empty()) {
    dialogs_.Inform("signature length is zero..");
    return std::nullopt;
  }
  const auto end = ParseSignatureText(endSignatureBox.text);
  // Both lengths are checked before copying, so the copies below stay inside the fixed signature
  // arrays. An empty end signature is allowed.
  if (start.size() > signature_format::kSignatureBytes || end.size() > signature_format::kSignatureBytes) {
    dialogs_.Inform("A signature can hold at most 10 bytes.");
    return std::nullopt;
  }
  std::copy(start.begin(), start.end(), r.startSignature.begin());
  r.startSignatureLength = static_cast<std::uint8_t>(start.size());
  std::copy(end.begin(), end.end(), r.endSignature.begin());
  r.endSignatureLength = static_cast<std::uint8_t>(end.size());

  const std::int64_t sizeOffset = NumberIn(sizeOffsetBox);
  // Zero, which also covers text that is not a number, leaves the record's default offset.
  if (sizeOffset != 0) r.sizeFieldOffset = static_cast<std::int32_t>(sizeOffset);
  const std::int64_t startOffset = NumberIn(startOffsetBox);
  // The accepted range is 0 up to kMaxStartOffset minus one. "-5" is refused, while "abc" reads as
  // 0 and passes.
  if (startOffset < 0 || startOffset >= signature_format::kMaxStartOffset) {
    dialogs_.Inform("Starting Signature Offset should be less than 512.");
    return std::nullopt;
  }
  r.startSignatureOffset = static_cast<std::int16_t>(startOffset);
  // The remaining numbers are stored as typed, without checks; the casts narrow values too large
  // for the 32-bit fields.
  r.skipSize = NumberIn(skipSizeBox);
  r.sizeFieldLength = static_cast<std::int32_t>(NumberIn(sizeLengthBox));
  r.sizeIncludesHeader = sizeIncludesHeader.checked ? 1 : 0;
  r.headerSize = static_cast<std::int32_t>(NumberIn(headerSizeBox));
  r.approximateSize = NumberIn(approxSizeBox);
  // An empty box leaves the default category; otherwise at most 49 UTF-16 units are kept.
  if (!categoryBox.text.empty()) r.category = Utf8ToUtf16(categoryBox.text).substr(0, 49);

  // The reader refuses such records, so they are never written.
  std::string why;
  if (!DecodeSignatureRecord(EncodeSignatureRecord(r).data(), why)) {
    dialogs_.Inform("The entry cannot be used: " + why + ".");
    return std::nullopt;
  }
  return r;
}

void RawSettingDlg::OnSave() {
  auto record = RecordFromFields();
  if (!record) return;
  // Any nonzero result from AppendSignatureRecord counts as a failure.
  if (AppendSignatureRecord(targetPath, *record) != 0) {
    dialogs_.Inform("File can not be created");
    return;
  }
  dialogs_.Inform("everything initialized well.....");
}

}  // namespace velmara
