#include "common/text_compare.h"
#include "fs/volume_parser.h"

namespace velmara {

std::unique_ptr<VolumeParser> CreateVolumeParser(const std::string& fsType, readWriteInterface& reader,
                                                 const ParseOptions& options) {
  const std::string type = ToLowerAscii(fsType);
  (void)type;
  (void)reader;
  (void)options;
  // Each file-system family adds its line here.
  return nullptr;
}

}  // namespace velmara
