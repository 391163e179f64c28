/*
 * Maps a volume type text to its parser. The text is lower-cased before comparing, so "NTFS" and
 * "ntfs" both select the same parser.
 */
#include "common/text_compare.h"
#include "fs/ntfs/ntfs.h"
#include "fs/volume_parser.h"
#include "fs/fat/fat_volume_parser.h"
#include "fs/ext/ext2_class.h"
#include "fs/hfsplus/hfsp.h"

namespace velmara {

std::unique_ptr<VolumeParser> CreateVolumeParser(const std::string& fsType, readWriteInterface& reader,
                                                 const ParseOptions& options) {
  const std::string type = ToLowerAscii(fsType);
  (void)type;
  (void)reader;
  (void)options;
  // Each file-system family adds its line here.
  if (type == "fat16") return fat::MakeFat16Parser(reader, options);
  if (type == "fat32") return fat::MakeFat32Parser(reader, options);
  // Both the "fat64" and "exfat" spellings make the exFAT parser.
  if (type == "fat64" || type == "exfat") return fat::MakeExFatParser(reader, options);
  if (type == "extx") return std::make_unique<ext2Class>(reader, options);
  if (type == "hfs+") return std::make_unique<HFSP>(reader, options);
  if (type == "ntfs") return std::make_unique<ntfs>(reader, options);
  // Any other type gives null, which callers must check before parsing.
  return nullptr;
}

}  // namespace velmara
