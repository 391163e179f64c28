// The file list's texts and the common parser interface over the entries.
#include "common/size_text.h"
#include "fs/ntfs/ntfs.h"

namespace velmara {

namespace {

// FILETIME 0 (no standard information) shows as the FILETIME epoch.
std::string FileTimeText(std::uint64_t fileTime) {
  // Seconds from the FILETIME epoch back to the Unix epoch, so a time that FromFileTime cannot
  // convert shows as the FILETIME epoch.
  constexpr std::int64_t kEpoch1601 = -11644473600LL;
  return TimeText(FromFileTime(fileTime).value_or(UtcTime{kEpoch1601, 0}));
}

}  // namespace

FileTimeTexts ntfs::FileTimesText(const NtfsFileEntry& entry) const {
  FileTimeTexts texts;
  texts.created = FileTimeText(entry.created);
  texts.accessed = FileTimeText(entry.accessed);
  texts.modified = FileTimeText(entry.modified);
  texts.attributes = ntfs_detail::AttributeLetters(entry.fileAttributes);
  return texts;
}

std::string ntfs::FileSizeText(std::size_t index) const {
  return SizeText(index < entries.size() ? entries[index].dataSize : 0);
}

// Sets the reader's byte offset from the start sector, then picks a path by parseMode: 3 scans for
// records and builds the tree, 2 runs the advanced parse, and any other mode locates the MFT and
// collects its records. The progress sink is held only while this call runs.
bool ntfs::ParseVolume(ProgressSink& progress) {
  progress_ = &progress;
  reader_.volumeOffset = options_.volumeStartSector * 512;
  PrepareTreeRoot();
  bool ok = ReadBootSector();
  if (ok && parseMode == 3) {
    SetStatus(" scanning for mft entries in deep mode ....");
    DeepScanMft();
    BuildTree();
  } else if (ok && parseMode == 2) {
    ok = ParseAdvanced();
  } else if (!ok) {
    // A failed boot sector read skips every mode, so no scan or tree build runs.
    lastError = "the volume has no NTFS boot sector and its size is unknown";
  } else {
    const bool located = LocateMft();
    CollectMftRecords();
    BuildTree();
    bool recovered = false;
    for (const NtfsFileEntry& e : entries) recovered = recovered || (e.hasName && e.readable);
    // Standard mode fails only when the MFT was not located and no entry is both named and
    // readable; either one alone keeps the partial tree.
    if (!located && !recovered) {
      lastError = "no MFT was found on this volume";
      ok = false;
    }
  }
  progress_ = nullptr;
  return ok;
}

EntryFacts ntfs::Facts(EntryId id) const {
  EntryFacts facts;
  // An id equal to entries.size() is accepted here: it is the tree root item that RootEntry
  // returns when no root record is used.
  if (id < 0 || static_cast<std::size_t>(id) > entries.size()) return facts;
  if (static_cast<std::size_t>(id) == entries.size()) {
    facts.name = treeRootName;
    facts.isFolder = true;
    return facts;
  }
  const NtfsFileEntry& e = entries[id];
  facts.name = e.name;
  facts.isFolder = e.IsDirectory();
  // Only named, readable file records that are not directories count as files with content to
  // extract.
  facts.isFile = !facts.isFolder && e.IsFileRecord() && e.hasName && e.readable;
  facts.deleted = e.Deleted();
  facts.size = facts.isFolder ? 0 : e.dataSize;
  facts.created = FromFileTime(e.created);
  facts.modified = FromFileTime(e.modified);
  facts.accessed = FromFileTime(e.accessed);
  return facts;
}

FileTimeTexts ntfs::TimesText(EntryId id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= entries.size()) return {};
  return FileTimesText(entries[id]);
}

std::string ntfs::SizeTextOf(EntryId id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= entries.size()) return {};
  return FileSizeText(static_cast<std::size_t>(id));
}

bool ntfs::ExtractTo(EntryId id, const std::string& hostPath) {
  if (id < 0 || static_cast<std::size_t>(id) >= entries.size()) {
    lastError = "no such entry";
    return false;
  }
  return ExtractFileTo(static_cast<std::size_t>(id), hostPath);
}

bool ntfs::RenameEntry(EntryId id, const std::string& newName) {
  if (id < 0 || static_cast<std::size_t>(id) >= entries.size() || newName.empty()) return false;
  entries[static_cast<std::size_t>(id)].name = newName;
  // Setting hasName makes the renamed entry count as named for the tree links and for Facts.
  entries[static_cast<std::size_t>(id)].hasName = true;
  return true;
}

}  // namespace velmara
