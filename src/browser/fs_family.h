// The file-system families the browser knows, picked from a volume's type
// text, and the few ways in which the browser treats them differently.
#pragma once
#include <string>

namespace velmara {

enum class FsFamily { None, Ntfs, Fat16, Fat32, ExFat, Ext, Hfs };

// "ntfs", "fat32", "fat16"/"fat", "extX", "fat64"/"exFat", "HFS+" in any case;
// None for anything else.
FsFamily FamilyOfType(const std::string& fsType);
// The type text the parser factory takes for the family.
std::string ParserTypeOf(FsFamily family);

// Deleted entries are shown red (NTFS and the FAT family; ext and HFS+ never).
bool ShowsDeletedInRed(FsFamily family);
// A folder's children are inserted at the first double-click even when the
// folder still shows its placeholder (NTFS); the others leave that to the
// expanding that follows the double-click.
bool PopulatesOnEveryDoubleClick(FsFamily family);
// New items take over their folder's check box state (NTFS).
bool CopiesFolderCheckToChildren(FsFamily family);

}  // namespace velmara
