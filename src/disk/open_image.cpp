#include "disk/open_image.h"

#include "disk/raw_image_reader.h"
#include "platform/read_only_file.h"

namespace velmara {

std::unique_ptr<readWriteInterface> OpenImageByContent(const std::string& path, std::string& error,
                                                       readWriteInterface::MessageSink sink) {
  ReadOnlyFile probe;
  if (const int err = probe.Open(path); err != 0) {
    error = "cannot open '" + path + "' for reading";
    return nullptr;
  }
  // Formats recognised by their signatures are added here, before the raw fallback.
  std::unique_ptr<readWriteInterface> reader = std::make_unique<RawImageReader>();
  reader->messageSink = std::move(sink);
  if (!reader->open(path)) {
    error = "cannot read '" + path + "' as a disk image";
    return nullptr;
  }
  return reader;
}

}  // namespace velmara
