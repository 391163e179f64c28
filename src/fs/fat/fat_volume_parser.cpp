/*
 * Adapts FatClassBase to the VolumeParser interface. The constructor picks Fat16Class or
 * Fat32Class and keeps the advanced-mode options. ParseVolume runs either the normal path (boot
 * sector, table, root directory, recursive walk, linking and first tree level) or, in advanced
 * mode, a search for table candidates followed by a slot scan. After a parse, each entry id is an
 * index into the record list, with id 0 as the root. rootChildren_ caches the first level from
 * FillTree. The other queries look records up through Record, which gives null for any id outside
 * the list.
 */
#include "fs/fat/fat_volume_parser.h"

#include "fs/fat/fat_class.h"

namespace velmara::fat {

namespace {

class FatVolumeParser final : public VolumeParser {
 public:
  // advanced_ is true only for RecoveryMode::Advanced; the candidate index and sectors per cluster
  // are used only on that path.
  FatVolumeParser(FatKind kind, readWriteInterface& reader, const ParseOptions& options)
      : advanced_(options.mode == RecoveryMode::Advanced),
        maxCandidates_(options.maxCandidates),
        candidate_(options.candidate),
        sectorsPerCluster_(options.sectorsPerCluster) {
    if (kind == FatKind::Fat16)
      fat_ = std::make_unique<Fat16Class>(reader, options);
    else
      fat_ = std::make_unique<Fat32Class>(reader, options);
  }

  AdvancedCandidates FindAdvancedCandidates(ProgressSink& progress) override {
    const bool fat16 = fat_->kind() == FatKind::Fat16;
    fat_->PrepareTreeRoot();
    // The boot sector is read even when it is invalid. Its result here only decides whether its
    // own cluster value is offered.
    const bool boot = fat_->ReadBootSector();
    progress.SetStatus("Finding Fat entries....");
    AdvancedCandidates out;
    out.supported = true;
    out.entryLabel = fat16 ? "FAT_ENTRY" : "FAT32_ENTRY";
    out.entries = fat_->FindFatCandidates(maxCandidates_, &progress);
    // The boot sector's own value is offered first when it is a usable one.
    const unsigned own = boot ? fat_->sectorsPerCluster() * (fat_->bytesPerSector() / 512u) : 0;
    if (own != 0 && own % 2 == 0) out.clusterChoices.push_back(std::to_string(own));
    const std::vector<std::string> fixed = fat16 ? std::vector<std::string>{"4", "8", "16", "2", "32", "64", "128"}
                                                 : std::vector<std::string>{"2", "4", "16", "32", "64", "8"};
    out.clusterChoices.insert(out.clusterChoices.end(), fixed.begin(), fixed.end());
    return out;
  }

  bool ParseAdvanced(ProgressSink& progress) {
    fat_->PrepareTreeRoot();
    // The boot sector's validity is not checked here; UseFatCandidate relies on its layout only
    // when it was recognised.
    fat_->ReadBootSector();
    const auto found = fat_->FindFatCandidates(maxCandidates_, &progress);
    if (found.empty()) {
      lastError = "no file allocation table was found on this volume";
      return false;
    }
    // For example, candidate 3 with two tables found gives "candidate 3 does not exist (2 found)".
    if (candidate_ >= found.size()) {
      lastError = "candidate " + std::to_string(candidate_) + " does not exist (" + std::to_string(found.size()) +
                  " found)";
      return false;
    }
    fat_->UseFatCandidate(found[candidate_], sectorsPerCluster_);
    fat_->ScanDirectoryEntries(&progress);
    progress.SetStatus("Maintaining directory Structure in AdvanceScanning");
    fat_->ParseCandidates();
    progress.SetStatus("Maintaining Tree Structure for Tree Control");
    fat_->LinkEntries(&progress);
    // Cleared on each parse so that ids from an earlier parse do not linger.
    rootChildren_.clear();
    for (const TreeSeed& seed : fat_->FillTree()) rootChildren_.push_back(seed.index);
    return true;
  }

  bool ParseVolume(ProgressSink& progress) override {
    const bool fat16 = fat_->kind() == FatKind::Fat16;
    // Advanced mode never fails on an unrecognised boot sector.
    if (advanced_) return ParseAdvanced(progress);
    fat_->PrepareTreeRoot();
    if (!fat_->ReadBootSector()) {
      lastError = fat_->NotFormatMessage();
      return false;
    }
    fat_->LoadTable();
    fat_->LoadRootDirectory();
    progress.SetStatus(fat16 ? "Finding Fat16 File And Directory entries recursively...."
                             : "Finding Fat32 File And Directory entries recursively....");
    fat_->ParseRootDirectory();
    progress.SetStatus("maintaining tree Structure in vector...");
    fat_->LinkEntries(&progress);
    progress.SetStatus("Creating Tree Structure....");
    rootChildren_.clear();
    for (const TreeSeed& seed : fat_->FillTree()) rootChildren_.push_back(seed.index);
    progress.SetStatus("Tree Structure Created.");
    return true;
  }

  EntryId RootEntry() const override { return 0; }

  std::vector<EntryId> Children(EntryId folder) const override {
    std::vector<EntryId> children;
    const auto& entries = fat_->entries();
    // Id 0 is answered from the cache before any bounds check, so before a parse the list is
    // empty.
    if (folder == 0) return rootChildren_;
    if (folder < 0 || static_cast<std::size_t>(folder) >= entries.size()) return children;
    if (!FatClassBase::IsFolder(entries[static_cast<std::size_t>(folder)])) return children;
    // Children always follow their parent in the list, so the chain only moves forward.
    for (std::int32_t i = entries[static_cast<std::size_t>(folder)].firstChild;
         i > folder && static_cast<std::size_t>(i) < entries.size(); i = entries[static_cast<std::size_t>(i)].nextSibling) {
      // Volume labels are kept out of the tree.
      if (!FatClassBase::IsLabel(entries[static_cast<std::size_t>(i)])) children.push_back(i);
    }
    return children;
  }

  EntryFacts Facts(EntryId entry) const override {
    EntryFacts facts;
    const FatFileEntry* record = Record(entry);
    if (record == nullptr) return facts;
    facts.name = record->name;
    // The root record only gives a name and the folder flag; no times or size.
    if (entry == 0) {
      facts.isFolder = true;
      return facts;
    }
    facts.isFolder = FatClassBase::IsFolder(*record);
    facts.isFile = !facts.isFolder && !FatClassBase::IsLabel(*record);
    facts.deleted = record->deleted != 0;
    // Folders report size 0 whatever their fileSize field holds.
    facts.size = facts.isFolder ? 0 : record->fileSize;
    facts.created = FromDosDateTime(record->createDate, record->createTime, record->createTimeTenth);
    facts.modified = FromDosDateTime(record->writeDate, record->writeTime);
    // FAT16/FAT32 keep only a date for access, so the time is 0.
    facts.accessed = FromDosDateTime(record->accessDate, 0);
    return facts;
  }

  FileTimeTexts TimesText(EntryId entry) const override {
    const FatFileEntry* record = Record(entry);
    return record ? fat_->FileTimesText(*record) : FileTimeTexts{};
  }

  std::string SizeTextOf(EntryId entry) const override {
    const FatFileEntry* record = Record(entry);
    return record ? fat_->FileSizeText(*record) : std::string();
  }

  bool ExtractTo(EntryId entry, const std::string& hostPath) override {
    const FatFileEntry* record = Record(entry);
    // The root and folders are refused; only file and label records reach ExtractFile.
    if (record == nullptr || entry == 0 || FatClassBase::IsFolder(*record)) {
      lastError = "not a file";
      return false;
    }
    const bool ok = fat_->ExtractFile(hostPath, *record);
    // The class's message is copied so that callers of this parser see it.
    if (!ok) lastError = fat_->lastError;
    return ok;
  }

  bool RenameEntry(EntryId entry, const std::string& newName) override {
    // The root, negative ids, unknown ids and empty names are refused. The rename changes only the
    // in-memory record, not the disk.
    if (entry <= 0 || Record(entry) == nullptr || newName.empty()) return false;
    fat_->RenameEntry(static_cast<std::size_t>(entry), newName);
    return true;
  }

 private:
  const FatFileEntry* Record(EntryId entry) const {
    const auto& entries = fat_->entries();
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(entry)];
  }

  bool advanced_;
  int maxCandidates_;
  std::size_t candidate_;
  std::uint32_t sectorsPerCluster_;
  std::unique_ptr<FatClassBase> fat_;
  std::vector<EntryId> rootChildren_;
};

}  // namespace

std::unique_ptr<VolumeParser> MakeFat16Parser(readWriteInterface& reader, const ParseOptions& options) {
  return std::make_unique<FatVolumeParser>(FatKind::Fat16, reader, options);
}

std::unique_ptr<VolumeParser> MakeFat32Parser(readWriteInterface& reader, const ParseOptions& options) {
  return std::make_unique<FatVolumeParser>(FatKind::Fat32, reader, options);
}

}  // namespace velmara::fat
