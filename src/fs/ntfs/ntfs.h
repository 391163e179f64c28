// The NTFS parser: finds the MFT (from the boot sector, or by scanning a
// volume whose boot sector is damaged), lists every record slot, decodes each
// record, links records under their parents without reading any directory
// index, and writes files out with their time stamps.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fs/ntfs/ntfs_record.h"
#include "fs/ntfs/ntfs_runs.h"
#include "fs/volume_parser.h"

namespace velmara {

class OutputFile;

// One MFT record slot. Entry index = MFT record number (standard mode).
// Links are entry indexes; −1 ends a list, so record 0 ($MFT) can be listed.
struct NtfsFileEntry {
  static constexpr std::int64_t kNoLink = -1;

  std::array<char, 4> signature{};  // first four bytes of the slot
  std::uint64_t recordOffset = 0;   // from the volume start
  bool readable = true;             // false: the slot could not be read (placeholder)
  std::string name;                 // UTF-8; empty when hasName is false
  bool hasName = false;
  std::int64_t parent = -1;  // parent record number (48 bits, sign-extended from bit 47)
  std::uint64_t allocatedSize = 0;  // from the chosen file name
  std::uint16_t recordFlags = 0;    // bit 0 clear = deleted
  std::uint8_t kind = 0;            // 'D' for a directory
  std::uint64_t selfIndex = 0;
  std::uint8_t orphan = 0;  // 1 = placed under ORPHAN_ENTRY
  std::int64_t firstChild = kNoLink;
  std::int64_t nextSibling = kNoLink;

  // Kept from the record when it is decoded, so the file list needs no re-read.
  std::uint16_t sequence = 0;
  std::uint16_t parentSequence = 0;
  std::uint32_t fileAttributes = 0;  // of the chosen file name
  std::uint64_t created = 0, modified = 0, accessed = 0;  // FILETIME; 0 without standard information
  std::uint64_t dataSize = 0;  // the unnamed data attribute's size
  bool hasAttributeList = false;

  bool IsFileRecord() const { return signature == std::array<char, 4>{'F', 'I', 'L', 'E'}; }
  bool Deleted() const { return !(recordFlags & 0x0001); }
  bool IsDirectory() const { return kind == 'D'; }
};

// Summary of a record's unnamed data attribute, gathered across extension
// records when the record has an attribute list.
struct DataAttributeInfo {
  char residency = 0;  // 'R', 'N', or 0 when the record has no unnamed data
  std::uint16_t flags = 0;
  std::uint16_t compressionUnit = 0;  // log2 of clusters per unit
  std::uint64_t allocatedSize = 0, dataSize = 0, initializedSize = 0;
  std::vector<std::uint8_t> residentValue;
  std::vector<DataRun> runs;  // in VCN order from VCN 0; gaps become unreadable runs

  bool Compressed() const;
  // "Compressed", "Encrypted", "Normal", or "" for other flag sets.
  std::string StateText() const;
};

// A tree item as the browser's tree will show it (the tree control itself
// belongs to the browser).
struct NtfsTreeItem {
  std::int64_t entry = -1;  // index into entries
  std::string text;
  bool folder = false;
  bool red = false;  // deleted
};

class ntfs final : public VolumeParser {
 public:
  static constexpr const char* kOrphanName = "ORPHAN_ENTRY";

  ntfs(readWriteInterface& reader, const ParseOptions& options);
  ~ntfs() override;

  // --- the steps of a parse ---
  void PrepareTreeRoot();
  bool ReadBootSector();
  bool LocateMft();
  // The runs of the record's unnamed attribute of `attributeType` (0x80 data,
  // 0x20 attribute list); sets lastClusterCount.
  std::vector<DataRun> DecodeRunList(std::uint64_t recordOffset, std::uint32_t attributeType);
  void CollectMftRecords();
  // Reads and decodes one record into entry `index` (links nothing).
  void ParseMftRecord(std::uint64_t recordOffset, std::size_t index);
  void BuildTree();
  void FreeNames();

  // --- deep and advanced modes ---
  // Lists every named record found by scanning the volume, in disk order
  // (entry index = discovery order). Returns false: the result is not used.
  bool DeepScanMft();
  // Looks for copies of MFT record 0; returns how many were found (at most maxCount, 3 when below 1).
  std::size_t FindMftCandidates(int maxCount);
  // Takes the MFT run list from candidate k; true when it has runs.
  bool UseMftCandidate(std::size_t k);
  std::vector<NtfsFileEntry> mftCandidates;

  // --- texts of the file list ---
  FileTimeTexts FileTimesText(const NtfsFileEntry& entry) const;
  std::string FileSizeText(std::size_t index) const;

  // --- file contents ---
  // Writes entry `indexText` (decimal) into outputFolder under its (made
  // safe) name. False for an entry without a name or not a "FILE" record.
  bool ExtractFile(const std::string& indexText);
  bool ExtractFileTo(std::size_t index, const std::string& hostPath);
  DataAttributeInfo ReadDataAttributeInfo(std::size_t index);

  // --- VolumeParser ---
  bool ParseVolume(ProgressSink& progress) override;
  EntryId RootEntry() const override;
  std::vector<EntryId> Children(EntryId folder) const override;
  EntryFacts Facts(EntryId entry) const override;
  FileTimeTexts TimesText(EntryId entry) const override;
  std::string SizeTextOf(EntryId entry) const override;
  bool ExtractTo(EntryId entry, const std::string& hostPath) override;
  bool RenameEntry(EntryId entry, const std::string& newName) override;
  AdvancedCandidates FindAdvancedCandidates(ProgressSink& progress) override;

  // --- state (named as the browser and the scans know it) ---
  std::uint64_t volumeSize = 0;
  std::uint64_t clusterSize = 0;
  std::vector<DataRun> mftRuns;
  bool mftReady = false;
  bool runsPending = true;
  std::vector<NtfsFileEntry> entries;
  std::int64_t orphanIndex = -1;
  std::int64_t rootIndex = 5;
  int parseMode = 1;  // 1 standard, 2 advanced, 3 deep
  std::string outputFolder;
  std::string treeRootName = "ROOT";
  std::uint64_t lastClusterCount = 0;  // of the last DecodeRunList
  std::optional<std::array<std::uint8_t, ntfs_format::kBootSectorSize>> bootSector;
  std::optional<NtfsTreeItem> treeRootItem;  // set by PrepareTreeRoot
  std::vector<NtfsTreeItem> firstLevelItems;  // set by BuildTree

 private:
  // Reads volume bytes; anything the reader does not deliver is zeros.
  void ReadVolume(std::uint64_t offset, std::uint8_t* buffer, std::size_t length);
  bool ReadRecordAt(std::uint64_t offset, ntfs_detail::RecordBytes& fixed);
  bool ReadRecordNumber(std::uint64_t number, ntfs_detail::RecordBytes& fixed);
  void DecodeRecord(const std::uint8_t* raw, NtfsFileEntry& entry);
  static void TakeFileName(NtfsFileEntry& entry, ntfs_detail::FileNameValue&& fn);
  bool ScanForMftRecord();
  void ReadVolumeWithin(std::uint64_t limit, std::uint64_t offset, std::uint8_t* buffer, std::size_t length);
  void ScanStrictRecords(std::uint64_t scanSize, const std::function<bool()>& keepGoing,
                         const std::function<void(std::uint64_t, const std::uint8_t*)>& onRecord);
  bool ParseAdvanced();
  bool TakeMftFromRecord(const ntfs_detail::RecordBytes& record);
  std::uint64_t ProbeClusterSize(const std::vector<DataRun>& runs);
  void AppendSlot(std::uint64_t offset, const std::uint8_t* raw);
  void FlushSlotGaps();
  using RecordReader = std::function<bool(std::uint64_t, ntfs_detail::RecordBytes&)>;
  ntfs_detail::FileRecords LoadFileRecords(const ntfs_detail::RecordBytes& base, std::uint64_t baseNumber,
                                           const RecordReader& readRecord);
  DataAttributeInfo GatherData(const ntfs_detail::FileRecords& file);
  void ResolveExtensions(std::size_t index);
  std::vector<std::uint8_t> ReadNonResident(const std::vector<DataRun>& runs, std::uint64_t length);
  void LinkByParents();
  void PlaceOrphans();
  void PlaceDeepOrphans();
  void FillFirstLevel();
  void SetStatus(const std::string& text);
  bool Stopped() const { return stopRequested.load(std::memory_order_relaxed); }

  bool WriteResident(const DataAttributeInfo& data, OutputFile& out);
  bool WriteRuns(const DataAttributeInfo& data, OutputFile& out);
  bool WriteCompressed(const DataAttributeInfo& data, OutputFile& out);

  readWriteInterface& reader_;
  ParseOptions options_;
  ProgressSink* progress_ = nullptr;
  std::uint64_t fallbackVolumeSize_ = 0;
  // Slots that hold no record are entered only once a record follows them,
  // so a long empty tail of the MFT costs no memory.
  struct SlotGap {
    std::uint64_t offset = 0, count = 0;
    bool readable = true;
  };
  std::vector<SlotGap> slotGaps_;
  std::uint64_t slotCount_ = 0;
};

}  // namespace velmara
