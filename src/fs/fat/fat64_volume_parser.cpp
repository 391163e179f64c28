/*
 * Adapts Fat64Class to the generic VolumeParser interface. ParseVolume drives the exFAT steps in a
 * fixed order: prepare the root, read the boot sector, load the root directory, parse it, link
 * entries and fill the tree. Every later query treats an EntryId as an index into fat64_'s entries
 * list, with 0 as the root. The root's children are cached from FillTree in rootChildren_. Other
 * folders are listed by following their firstChild/nextSibling fields. Failures of fat64_ are
 * copied into this parser's lastError.
 */
#include "fs/fat/fat64_class.h"
#include "fs/fat/fat_volume_parser.h"

namespace velmara::fat {

namespace {

using exfat::ExFatFileEntry;
using exfat::Fat64Class;

class ExFatVolumeParser final : public VolumeParser {
 public:
  ExFatVolumeParser(readWriteInterface& reader, const ParseOptions& options)
      : advanced_(options.mode == RecoveryMode::Advanced), fat64_(reader, options) {}

  // Returns false before touching the volume when advanced mode was requested. The boot sector
  // must be read before the root directory can be loaded, and a failure in either stops the parse.
  bool ParseVolume(ProgressSink& progress) override {
    if (advanced_) {
      // Parsing a standard tree instead would pass the user's candidate choice by silently.
      lastError = "the advanced mode is not available for exFAT volumes yet";
      return false;
    }
    fat64_.PrepareTreeRoot();
    if (!fat64_.ReadBootSector() || !fat64_.LoadRootDirectory()) {
      lastError = fat64_.lastError;
      return false;
    }
    progress.SetStatus("processing file and directory entries...");
    progress.SetStatus("Finding Fat64 File And Directory entries recursively....");
    fat64_.ParseRootDirectory();
    fat64_.LinkEntries();
    progress.SetStatus("creating tree Structure...");
    // Cleared first so that a second parse does not append the root's children twice.
    rootChildren_.clear();
    for (const TreeSeed& seed : fat64_.FillTree()) rootChildren_.push_back(seed.index);
    return true;
  }

  EntryId RootEntry() const override { return 0; }

  // Returns an empty list for ids out of range and for non-folders. The loop requires each next
  // index to be greater than the folder's own index. This ends the walk at a -1 link and stops any
  // backward link from looping forever.
  std::vector<EntryId> Children(EntryId folder) const override {
    if (folder == 0) return rootChildren_;
    std::vector<EntryId> children;
    const auto& entries = fat64_.entries();
    if (folder < 0 || static_cast<std::size_t>(folder) >= entries.size()) return children;
    if (!Fat64Class::IsFolder(entries[static_cast<std::size_t>(folder)])) return children;
    // Children always follow their parent in the list, so the chain only moves forward.
    for (std::int32_t i = entries[static_cast<std::size_t>(folder)].firstChild;
         i > folder && static_cast<std::size_t>(i) < entries.size(); i = entries[static_cast<std::size_t>(i)].nextSibling)
      children.push_back(i);
    return children;
  }

  // An unknown id returns default facts. The root reports only its name and the folder flag, and
  // its stamps are ignored.
  EntryFacts Facts(EntryId entry) const override {
    EntryFacts facts;
    const ExFatFileEntry* record = Record(entry);
    if (record == nullptr) return facts;
    facts.name = record->name;
    if (entry == 0) {
      facts.isFolder = true;
      return facts;
    }
    facts.isFolder = Fat64Class::IsFolder(*record);
    facts.isFile = !facts.isFolder;
    facts.deleted = Fat64Class::IsDeleted(*record);
    facts.size = facts.isFolder ? 0 : record->dataLength;
    facts.created = exfat::FromExFatStamp(record->createTimestamp, record->create10ms, record->createUtcOffset);
    facts.modified = exfat::FromExFatStamp(record->modifyTimestamp, record->modify10ms, record->modifyUtcOffset);
    facts.accessed = exfat::FromExFatStamp(record->accessTimestamp, 0, record->accessUtcOffset);
    return facts;
  }

  FileTimeTexts TimesText(EntryId entry) const override {
    const ExFatFileEntry* record = Record(entry);
    return record ? fat64_.FileTimesText(*record) : FileTimeTexts{};
  }

  std::string SizeTextOf(EntryId entry) const override {
    const ExFatFileEntry* record = Record(entry);
    return record ? fat64_.FileSizeText(*record) : std::string();
  }

  // The root and folders are refused, so only file records reach ExtractFile.
  bool ExtractTo(EntryId entry, const std::string& hostPath) override {
    const ExFatFileEntry* record = Record(entry);
    if (record == nullptr || entry == 0 || Fat64Class::IsFolder(*record)) {
      lastError = "not a file";
      return false;
    }
    const bool ok = fat64_.ExtractFile(hostPath, *record);
    if (!ok) lastError = fat64_.lastError;
    return ok;
  }

  // Returns false for the root (0), unknown ids and empty names. Otherwise the rename cannot fail
  // here.
  bool RenameEntry(EntryId entry, const std::string& newName) override {
    if (entry <= 0 || Record(entry) == nullptr || newName.empty()) return false;
    fat64_.RenameEntry(static_cast<std::size_t>(entry), newName);
    return true;
  }

 private:
  // This is the single bounds check behind every query: it gives nullptr for negative or too-large
  // ids.
  const ExFatFileEntry* Record(EntryId entry) const {
    const auto& entries = fat64_.entries();
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(entry)];
  }

  bool advanced_;
  Fat64Class fat64_;
  std::vector<EntryId> rootChildren_;
};

}  // namespace

std::unique_ptr<VolumeParser> MakeExFatParser(readWriteInterface& reader, const ParseOptions& options) {
  return std::make_unique<ExFatVolumeParser>(reader, options);
}

}  // namespace velmara::fat
