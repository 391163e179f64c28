/*
 * Builds the wizard's VHDX readers, so that each reader's own messages appear as information boxes
 * titled with the program's file name.
 */
#include "app/vhdx_reader_factory.h"

#include "disk/file_read_seek_vhdx.h"

namespace velmara {

std::unique_ptr<readWriteInterface> NewVhdxReader(UserDialogs& dialogs) {
  auto reader = std::make_unique<FileReadSeekVHDX>();
  reader->messageSink = [&dialogs](const std::string& text) {
    dialogs.ShowMessage(kProgramFileName, text, MessageIcon::Information, MessageButtons::Ok);
  };
  return reader;
}

}  // namespace velmara
