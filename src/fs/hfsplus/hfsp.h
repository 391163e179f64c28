// HFS+ volumes: folder and file records from the catalog B-tree's leaf
// nodes, keyed by catalog node ID; file data from the data fork's extents,
// completed from the extents-overflow B-tree.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/hfsplus/hfs_btree.h"
#include "fs/hfsplus/hfs_fork.h"
#include "fs/volume_parser.h"

namespace velmara {

struct HfsCatalogEntry {
  std::uint16_t kind = 0;  // 1 folder, 2 file
  std::int64_t parent = 0;
  std::int64_t cnid = 0;
  std::int64_t firstChild = -1;
  std::int64_t nextSibling = -1;
  std::uint32_t totalBlocks = 0;
  std::string name;  // UTF-8
  std::uint32_t catalogNode = 0;
  std::uint16_t recordOffset = 0;
  std::uint64_t logicalSize = 0;
  std::vector<hfsplus::HfsExtent> extents;  // the data fork's extents in the catalog record
  // Kept from the record so that the list needs no second read.
  std::uint32_t createDate = 0, contentModDate = 0, accessDate = 0;
  std::uint16_t fileMode = 0;
  bool deleted = false;  // found only in a catalog node the B-tree no longer uses
};

class HFSP final : public VolumeParser {
 public:
  static constexpr EntryId kRootId = 0;  // the tree's root item; no catalog record has CNID 0

  HFSP(readWriteInterface& reader, const ParseOptions& options);

  // VolumeParser
  bool ParseVolume(ProgressSink& progress) override;
  EntryId RootEntry() const override { return kRootId; }
  std::vector<EntryId> Children(EntryId folder) const override;
  EntryFacts Facts(EntryId entry) const override;
  FileTimeTexts TimesText(EntryId entry) const override;
  std::string SizeTextOf(EntryId entry) const override;
  bool ExtractTo(EntryId entry, const std::string& hostPath) override;

  // The steps of a parse, in order.
  bool PrepareVolume();
  bool ReadVolumeHeader();
  bool ReadExtentsOverflow();
  bool ReadCatalogNodes();  // standard mode
  bool ScanCatalogNodes();  // advanced and deep modes
  void ReadCatalogRecords();
  void LinkChildren();
  void FillRootLevel();

  bool ExtractFile(const HfsCatalogEntry& entry, const std::string& path);
  FileTimeTexts FileTimesText(const HfsCatalogEntry& entry) const;
  std::string FileSizeText(const HfsCatalogEntry& entry) const;

  const std::map<std::int64_t, HfsCatalogEntry>& recordMap() const { return recordMap_; }
  std::uint32_t blockSize() const { return blockSize_; }
  std::uint32_t nodeSize() const { return nodeSize_; }
  std::size_t catalogExtentCount() const { return catalogExtents_.size(); }

 private:
  struct ForkData {
    std::uint64_t logicalSize = 0;
    std::uint32_t totalBlocks = 0;
    std::vector<hfsplus::HfsExtent> extents;
  };
  struct CatalogNode {
    std::uint32_t number = 0;
    std::int8_t kind = 0;
    std::uint8_t height = 0;
    std::uint16_t recordCount = 0;
    std::uint64_t position = 0;  // byte offset in the catalog file, or in the volume when scanned
    bool inUse = true;
  };
  struct BTreeInfo {
    std::uint32_t nodeSize = 0;
    std::uint64_t nodeCount = 0;  // nodes the fork really holds
    hfsplus::NodeUseMap use;
  };
  using NodeVisitor = std::function<void(std::uint32_t number, ByteSpan node)>;

  std::uint64_t ReadVolume(std::uint64_t offset, void* buffer, std::uint64_t length) const;
  hfsplus::ForkReader MakeForkReader(std::vector<hfsplus::HfsExtent> extents) const;
  bool OpenBTree(const hfsplus::ForkReader& fork, BTreeInfo& info) const;
  void VisitNodes(const hfsplus::ForkReader& fork, const BTreeInfo& info, std::uint64_t first, std::uint64_t count,
                  const NodeVisitor& visit);
  void TakeLeafRecords(const CatalogNode& node, ByteSpan bytes);
  bool Stopping();

  readWriteInterface& reader_;
  ParseOptions options_;
  ProgressSink* progress_ = nullptr;
  NullProgress nullProgress_;
  std::uint64_t volumeSize_ = 0;
  std::uint64_t diskBytes_ = 0;  // from the volume's start to the disk's end
  std::uint32_t blockSize_ = 0;
  std::uint64_t volumeBlocks_ = 0;
  ForkData extentsFile_, catalogFile_;
  std::vector<hfsplus::HfsExtent> catalogExtents_;
  hfsplus::ExtentsOverflowMap overflow_;
  std::uint32_t nodeSize_ = 0;
  std::uint64_t totalNodes_ = 0;
  std::vector<CatalogNode> nodes_;
  bool advanced_ = false;
  std::map<std::int64_t, HfsCatalogEntry> recordMap_;
  std::vector<EntryId> rootLevel_;
  bool stopped_ = false;
};

}  // namespace velmara
