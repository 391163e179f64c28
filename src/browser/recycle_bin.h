// Recycle-bin name restoration: "$R" entries of the volume's recycle bin get
// the names their "$I" partners recorded before deletion.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "browser/fs_family.h"
#include "common/byte_span.h"
#include "fs/volume_parser.h"

namespace velmara {

// The file name (after the last backslash) a "$I" file records, already made
// safe for a host path; nothing for unknown versions, bad lengths or no name.
std::optional<std::string> FormerNameOfInfoFile(ByteSpan bytes);

// NTFS, FAT32 and exFAT volumes get their recycle-bin names back.
bool RestoresRecycleBinNames(FsFamily family);

// Finds "$RECYCLE.BIN"/"$RECYCLEBIN" among the root's folders and renames the
// "$R" entries of it and of its user folders. Returns the number renamed.
std::size_t RestoreRecycleBinNames(VolumeParser& parser);

}  // namespace velmara
