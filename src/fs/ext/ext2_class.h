// ext2/ext3/ext4 volumes: superblock, group descriptors and inode tables;
// directory blocks give inodes their names and parents.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fs/ext/ext_block_list.h"
#include "fs/ext/ext_directory.h"
#include "fs/ext/ext_inode.h"
#include "fs/ext/ext_superblock.h"
#include "fs/volume_parser.h"

namespace velmara {

// One inode that is in use; `index` (inode number - 1) is its key.
struct ExtInodeRecord {
  std::uint64_t nameOffset = 0;  // the name from a directory entry, in the parser's name buffer
  std::uint64_t size = 0;
  std::uint64_t tableBlock = 0;
  std::int64_t parent = -1;
  std::int64_t firstChild = -1;
  std::int64_t nextSibling = -1;
  // Kept from the inode so that the list needs no second read.
  UtcTime accessed, changed, modified;
  std::uint32_t index = 0;
  std::uint32_t indexInGroup = 0;
  std::uint16_t nameLength = 0;
  std::uint16_t mode = 0;  // type from the directory entry where it gives one
  std::uint16_t inodeMode = 0;
  bool named = false;     // a directory entry gave it its name
  bool hasInode = false;  // false for the synthetic ROOT record
};

class ext2Class final : public VolumeParser {
 public:
  static constexpr std::int64_t kRootKey = 2;

  ext2Class(readWriteInterface& reader, const ParseOptions& options);

  // VolumeParser
  bool ParseVolume(ProgressSink& progress) override;
  EntryId RootEntry() const override { return kRootKey; }
  std::vector<EntryId> Children(EntryId folder) const override;
  EntryFacts Facts(EntryId entry) const override;
  FileTimeTexts TimesText(EntryId entry) const override;
  std::string SizeTextOf(EntryId entry) const override;
  bool ExtractTo(EntryId entry, const std::string& hostPath) override;

  // The steps of a parse, in order.
  bool PrepareVolume();
  bool FindSuperblock();
  bool ReadGroupDescriptors();
  void ReadInodeTables();
  void NameInodes();
  void BuildRecordMap();
  void LinkChildren();
  void FillRootLevel();

  bool ExtractFile(const std::string& path, const ExtInodeRecord& record);
  FileTimeTexts FileTimesText(const ExtInodeRecord& record) const;
  std::string FileSizeText(const ExtInodeRecord& record) const;
  // The data runs of one inode, placed at their logical blocks.
  std::vector<ext::BlockRun> BlockList(const ext::ExtInode& inode);

  // Map records in key order (the keys are `index`, ROOT takes key 2).
  const std::vector<ExtInodeRecord>& recordMap() const { return recordMap_; }
  const ExtInodeRecord* FindRecord(std::int64_t key) const;
  std::string_view NameOf(const ExtInodeRecord& record) const;
  const ext::ExtSuperblock& superblock() const { return sb_; }
  std::uint64_t superblockOffset() const { return superblockOffset_; }
  std::uint64_t groupCount() const { return groups_.size(); }

 private:
  struct GroupInfo {
    std::uint64_t inodeTable = 0;
    std::uint32_t usedInodes = 0;  // leading slots of the table that may hold inodes
  };
  struct DirectoryInode {
    std::uint32_t inode = 0;
    ext::ExtInode decoded;
    std::vector<std::uint8_t> inlineData;  // only with inline data
  };

  std::uint64_t ReadVolume(std::uint64_t offset, void* buffer, std::uint64_t length) const;
  bool ReadBlock(std::uint64_t block, std::vector<std::uint8_t>& out) const;
  std::optional<ext::ExtInode> ReadInode(const ExtInodeRecord& record, std::vector<std::uint8_t>* slot) const;
  std::uint64_t LogicalBlocks(std::uint64_t size) const;
  ExtInodeRecord* MutableRecord(std::uint32_t inodeNumber);
  void NameFromEntry(std::uint32_t directoryInode, const ext::DirectoryEntry& entry);
  void WalkDirectory(const DirectoryInode& directory);
  bool Stopping();
  static std::vector<std::uint32_t> SlotTable(const std::vector<ExtInodeRecord>& sorted);

  readWriteInterface& reader_;
  ParseOptions options_;
  ProgressSink* progress_ = nullptr;
  NullProgress nullProgress_;
  std::uint64_t volumeSize_ = 0;
  std::uint64_t diskBytes_ = 0;  // from the volume's start to the disk's end
  std::uint64_t superblockOffset_ = 0;
  ext::ExtSuperblock sb_;
  std::uint64_t volumeBlocks_ = 0;
  std::vector<GroupInfo> groups_;
  std::vector<ExtInodeRecord> records_;  // in-use inodes in inode order
  std::vector<DirectoryInode> directories_;
  std::unordered_set<std::uint64_t> walkedBlocks_;  // directory blocks already read
  std::vector<ExtInodeRecord> recordMap_;
  std::string names_;  // every name, back to back (one buffer instead of one allocation each)
  // Position by key (inode number - 1) of records_ while naming, then of
  // recordMap_; empty when the keys are too sparse for a table.
  std::vector<std::uint32_t> slotOfKey_;
  bool stopped_ = false;
};

}  // namespace velmara
