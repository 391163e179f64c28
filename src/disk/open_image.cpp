/*
 * Chooses a reader for an image by probing its bytes, and OpenImageByContent then opens it while
 * keeping the reader's last message so a failure can say why. The order of the probes decides
 * ties: formats with a leading signature are checked first and the VHD footer check last. A file
 * that no probe accepts gets the raw reader, so MakeReaderByContent returns null only when the
 * file cannot be opened.
 */
#include "disk/open_image.h"

#include "disk/file_read_seek_vhdx.h"
#include "disk/raw_image_reader.h"
#include "disk/vdi_reader.h"
#include "disk/vhd_reader.h"
#include "disk/vhdx_header.h"
#include "disk/vmdk_reader.h"
#include "platform/read_only_file.h"

namespace velmara {

std::unique_ptr<readWriteInterface> MakeReaderByContent(const std::string& path, std::string& error) {
  ReadOnlyFile probe;
  if (const int err = probe.Open(path); err != 0) {
    error = "cannot open '" + path + "' for reading";
    return nullptr;
  }
  // Formats recognised by their signatures come first, before the raw fallback.
  if (HasVhdxSignature(probe)) return std::make_unique<FileReadSeekVHDX>(/*requireVhdxSuffix=*/false);
  if (FileReadSeekVdi::Recognises(probe)) return std::make_unique<FileReadSeekVdi>();
  if (FileReadSeekVmdk::Recognises(probe)) return std::make_unique<FileReadSeekVmdk>();
  // Last: the VHD footer sits at the end of the file, where any image could hold those bytes.
  if (FileReadSeekVHD::Recognises(probe)) return std::make_unique<FileReadSeekVHD>();
  return std::make_unique<RawImageReader>();
}

std::unique_ptr<readWriteInterface> OpenImageByContent(const std::string& path, std::string& error,
                                                       readWriteInterface::MessageSink sink) {
  std::unique_ptr<readWriteInterface> reader = MakeReaderByContent(path, error);
  if (!reader) return nullptr;
  std::string lastMessage;
  // This lambda holds references to locals of this function, so it must not outlive the call.
  reader->messageSink = [&lastMessage, &sink](const std::string& text) {
    lastMessage = text;
    if (sink) sink(text);
  };
  if (!reader->open(path)) {
    error = "cannot read '" + path + "' as a disk image" + (lastMessage.empty() ? "" : ": " + lastMessage);
    return nullptr;
  }
  // Swapped for the caller's sink before returning. On failure the reader is destroyed on return,
  // so the temporary sink never outlives `lastMessage`.
  reader->messageSink = std::move(sink);
  return reader;
}

}  // namespace velmara
