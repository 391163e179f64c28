// Opens an image by its content (VHDX, VHD, VDI, VMDK; anything else is raw).
#pragma once
#include <memory>
#include <string>

#include "disk/read_write_interface.h"

namespace velmara {

// The reader for the file's format, not opened yet; null with `error` set
// when the file cannot be read at all.
std::unique_ptr<readWriteInterface> MakeReaderByContent(const std::string& path, std::string& error);

// Null with `error` set when the file cannot be read as a disk image.
std::unique_ptr<readWriteInterface> OpenImageByContent(const std::string& path, std::string& error,
                                                       readWriteInterface::MessageSink sink = {});

}  // namespace velmara
