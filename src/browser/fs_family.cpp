/*
 * Maps a volume's type text to a browser family, ignoring case, and maps a family back to the type
 * text the parser factory takes. It also holds three per-family switches the browser consults. The
 * round trip is not always the identity: "fat" and "fat16" both give Fat16, and "exFat" gives
 * ExFat, whose parser text is "FAT64".
 */
#include "browser/fs_family.h"

#include "common/text_compare.h"

namespace velmara {

FsFamily FamilyOfType(const std::string& fsType) {
  // The order of the tests is the page's: "fat" alone means FAT16.
  if (EqualsIgnoreCase(fsType, "ntfs")) return FsFamily::Ntfs;
  if (EqualsIgnoreCase(fsType, "fat32")) return FsFamily::Fat32;
  if (EqualsIgnoreCase(fsType, "fat16") || EqualsIgnoreCase(fsType, "fat")) return FsFamily::Fat16;
  if (EqualsIgnoreCase(fsType, "extX")) return FsFamily::Ext;
  if (EqualsIgnoreCase(fsType, "fat64") || EqualsIgnoreCase(fsType, "exFat")) return FsFamily::ExFat;
  if (EqualsIgnoreCase(fsType, "HFS+")) return FsFamily::Hfs;
  // Any other text, the empty one included, gives None.
  return FsFamily::None;
}

std::string ParserTypeOf(FsFamily family) {
  switch (family) {
    case FsFamily::Ntfs: return "NTFS";
    case FsFamily::Fat16: return "FAT16";
    case FsFamily::Fat32: return "FAT32";
    case FsFamily::ExFat: return "FAT64";
    case FsFamily::Ext: return "extX";
    case FsFamily::Hfs: return "HFS+";
    case FsFamily::None: break;
  }
  // None has no parser type, so the result is empty.
  return std::string();
}

bool ShowsDeletedInRed(FsFamily family) {
  return family == FsFamily::Ntfs || family == FsFamily::Fat16 || family == FsFamily::Fat32 ||
         family == FsFamily::ExFat;
}

bool PopulatesOnEveryDoubleClick(FsFamily family) { return family == FsFamily::Ntfs; }

bool CopiesFolderCheckToChildren(FsFamily family) { return family == FsFamily::Ntfs; }

}  // namespace velmara
