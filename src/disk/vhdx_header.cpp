/*
 * Reads a VHDX image's region table and metadata table through the log-replayed view that
 * VhdxImageFile provides, and fills a VhdxLayout. ReadVhdxLayout drives the whole path. It reads
 * the first header's version and then the region table, falling back to the copy. It picks the BAT
 * and metadata regions by GUID or by position, reads the metadata table, and finds the
 * file-parameters, size, sector-size and parent-locator items the same two ways. It checks block
 * size, sector size and the BAT's extent last, so on failure `layout` still holds whatever was
 * read. ReadVhdxHeaderFacts runs the same path and keeps only the facts; HasVhdxSignature reads
 * the raw file instead of the replayed view.
 */
#include "disk/vhdx_header.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "common/byte_span.h"
#include "common/endian.h"
#include "common/utf16.h"
#include "disk/vhdx_format.h"

namespace velmara {
namespace {

using vhdx::Guid;

// One decoded region table entry: the region's GUID, its absolute file offset and its length in
// bytes.
struct RegionEntry {
  Guid guid{};
  std::uint64_t fileOffset = 0;
  std::uint32_t length = 0;
};

struct MetadataEntry {
  Guid guid{};
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// Copies the GUID's bytes exactly as stored, with no byte-order change; the caller must have
// g.size() bytes at `offset`.
Guid GuidAt(const std::uint8_t* bytes, std::size_t offset) {
  Guid g{};
  std::memcpy(g.data(), bytes + offset, g.size());
  return g;
}

// Region table at 0x30000, or its copy at 0x40000 when the first one has a
// wrong signature or fewer than two entries (the copy is taken as it is).
bool ReadRegionTable(const VhdxImageFile& file, std::vector<RegionEntry>& regions, std::string& error) {
  std::uint8_t header[vhdx::kRegionHeaderSize] = {};
  std::uint64_t tableOffset = vhdx::kRegionTableOffset;
  // When the first read fails, or its count or signature is wrong, the copy is read instead. If
  // the copy cannot be read either, the header is zeroed, so the count becomes 0 and the table
  // ends as "Region entry corrupt".
  const bool firstRead = file.ReadExactAt(tableOffset, header, sizeof header);
  if (!firstRead || le32(header, vhdx::kRegionEntryCountField) < 2 ||
      le32(header, vhdx::kRegionSignatureField) != vhdx::kRegionSignature) {
    tableOffset = vhdx::kRegionTableCopyOffset;
    if (!file.ReadExactAt(tableOffset, header, sizeof header)) std::memset(header, 0, sizeof header);
  }
  const std::uint32_t count = le32(header, vhdx::kRegionEntryCountField);
  // The count is bounded before it sizes the allocation, so a hostile count cannot demand a huge
  // buffer.
  if (count > vhdx::kMaxRegionEntries) {
    error = "VHDX region table claims " + std::to_string(count) + " entries; the format allows at most " +
            std::to_string(vhdx::kMaxRegionEntries);
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * vhdx::kRegionEntrySize);
  // ReadAt may come back short, and only whole entries are kept: with a count of 4 and enough
  // bytes for 2.5 entries, two entries are decoded.
  const std::size_t got = file.ReadAt(tableOffset + vhdx::kRegionHeaderSize, bytes.data(), bytes.size());
  const std::size_t entries = got / vhdx::kRegionEntrySize;
  regions.clear();
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = bytes.data() + i * vhdx::kRegionEntrySize;
    regions.push_back({GuidAt(e, vhdx::kRegionEntryGuid), le64(e, vhdx::kRegionEntryFileOffset),
                       le32(e, vhdx::kRegionEntryLength)});
  }
  // At least two entries must exist because ChooseRegions indexes regions[0] and regions[1]
  // without checking.
  if (regions.size() < 2) {
    error = kVhdxRegionEntryCorrupt;
    return false;
  }
  return true;
}

// Entry count of the metadata table header at `offset`; 0 when unreadable.
std::uint16_t MetadataCountAt(const VhdxImageFile& file, std::uint64_t offset) {
  // The buffer is left uninitialised but is only decoded after ReadExactAt has filled it.
  std::uint8_t header[vhdx::kMetadataHeaderSize];
  if (!file.ReadExactAt(offset, header, sizeof header)) return 0;
  return le16(header, vhdx::kMetadataEntryCountField);
}

// BAT and metadata regions by their GUIDs. Images without them fall back to
// position: region 1 is the metadata region unless its table looks wrong and
// region 0's table holds exactly five entries; the BAT is the other one.
void ChooseRegions(const VhdxImageFile& file, const std::vector<RegionEntry>& regions, VhdxLayout& layout,
                   RegionEntry& bat, RegionEntry& metadata) {
  const auto find = [&](const Guid& g) {
    return std::find_if(regions.begin(), regions.end(), [&](const RegionEntry& r) { return r.guid == g; });
  };
  // Both GUIDs must be present to use them. If only one is found, the positional rule applies to
  // both regions.
  const auto batIt = find(vhdx::kBatRegionGuid), metaIt = find(vhdx::kMetadataRegionGuid);
  if (batIt != regions.end() && metaIt != regions.end()) {
    layout.regionsByGuid = true;
    bat = *batIt;
    metadata = *metaIt;
    return;
  }
  layout.regionsByGuid = false;
  std::size_t metaIndex = 1;
  // The positional rule looks only at the metadata entry counts stored at the first two regions'
  // offsets. Region 0 is taken as metadata only when region 1's count is zero (or unreadable) or
  // too large, and region 0's count matches exactly.
  const std::uint16_t count1 = MetadataCountAt(file, regions[1].fileOffset);
  if ((count1 == 0 || count1 > vhdx::kPositionRuleMetadataCount) &&
      MetadataCountAt(file, regions[0].fileOffset) == vhdx::kPositionRuleMetadataCount)
    metaIndex = 0;
  metadata = regions[metaIndex];
  // 1 - metaIndex selects the other of the first two entries, so any region after index 1 is never
  // used here.
  bat = regions[1 - metaIndex];
}

bool ReadMetadataTable(const VhdxImageFile& file, std::uint64_t offset, std::vector<MetadataEntry>& entries,
                       std::string& error) {
  // A table header that cannot be read gives a count of 0, which passes the bound below and leads
  // to an empty table rather than an error at this point.
  const std::uint16_t count = MetadataCountAt(file, offset);
  if (count > vhdx::kMaxMetadataEntries) {
    error = "VHDX metadata table claims " + std::to_string(count) + " entries; the format allows at most " +
            std::to_string(vhdx::kMaxMetadataEntries);
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * vhdx::kMetadataEntrySize);
  std::uint64_t start;
  // CheckedAdd keeps offset plus header size from wrapping around before the entries are read.
  if (!CheckedAdd(offset, vhdx::kMetadataHeaderSize, start) || !file.ReadExactAt(start, bytes.data(), bytes.size())) {
    error = "VHDX metadata table at file offset " + std::to_string(offset) + " cannot be read";
    return false;
  }
  entries.clear();
  // The entry offsets stay relative to the metadata region; ReadItem adds the region's file
  // offset.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = bytes.data() + i * vhdx::kMetadataEntrySize;
    entries.push_back({GuidAt(e, vhdx::kMetadataEntryGuid), le32(e, vhdx::kMetadataEntryOffset),
                       le32(e, vhdx::kMetadataEntryLength)});
  }
  return true;
}

// Reads `length` bytes of a metadata item; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadItem(const VhdxImageFile& file, std::uint64_t regionOffset,
                                                  const MetadataEntry* entry, std::size_t length) {
  if (entry == nullptr) return std::nullopt;
  std::uint64_t at;
  if (!CheckedAdd(regionOffset, entry->offset, at)) return std::nullopt;
  std::vector<std::uint8_t> bytes(length);
  if (!file.ReadExactAt(at, bytes.data(), length)) return std::nullopt;
  return bytes;
}

// The key/value pairs of a parent locator item (UTF-16LE texts).
VhdxParentLocator ParentLocatorFrom(const std::vector<std::uint8_t>& item) {
  VhdxParentLocator locator;
  const ByteSpan all(item);
  const auto header = CheckedSlice(all, 0, vhdx::kLocatorHeaderSize);
  if (!header) return locator;
  const std::uint16_t count = le16(header->data(), vhdx::kLocatorCountField);
  for (std::uint16_t i = 0; i < count; ++i) {
    const auto e = CheckedSlice(all, vhdx::kLocatorHeaderSize + std::uint64_t{i} * vhdx::kLocatorEntrySize,
                                vhdx::kLocatorEntrySize);
    if (!e) break;
    const auto key = CheckedSlice(all, le32(e->data(), vhdx::kLocatorKeyOffset), le16(e->data(), vhdx::kLocatorKeyLength));
    const auto value =
        CheckedSlice(all, le32(e->data(), vhdx::kLocatorValueOffset), le16(e->data(), vhdx::kLocatorValueLength));
    if (!key || !value) continue;
    const std::string k = Utf16ToUtf8(key->data(), key->size() / 2);
    const std::string v = Utf16ToUtf8(value->data(), value->size() / 2);
    if (k == vhdx::kKeyParentLinkage) locator.linkage = v;
    else if (k == vhdx::kKeyParentLinkage2) locator.linkage2 = v;
    else if (k == vhdx::kKeyRelativePath) locator.relativePath = v;
    else if (k == vhdx::kKeyAbsolutePath) locator.absolutePath = v;
    else if (k == vhdx::kKeyVolumePath) locator.volumePath = v;
  }
  return locator;
}

// Clearing the lowest set bit leaves zero only for a single set bit: 4096 & 4095 = 0, while 4095 &
// 4094 = 4094. Zero is excluded explicitly.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// Reads the raw file, not a replayed view, so it can be used before any VHDX parsing.
bool HasVhdxSignature(const ReadOnlyFile& file) {
  char id[8];
  return file.ReadExactAt(vhdx::kFileTypeOffset, id, sizeof id) && std::memcmp(id, vhdx::kFileTypeSignature, 8) == 0;
}

bool ReadVhdxLayout(const VhdxImageFile& file, VhdxLayout& layout, std::string& error) {
  // Clears any earlier result so nothing from a previous call survives a failure partway through.
  layout = VhdxLayout{};
  VhdxHeaderFacts& facts = layout.facts;
  std::uint8_t version[2];
  // The version comes from the first header at its fixed place, not from the active header. A
  // failed read leaves 0 and is not treated as an error.
  if (file.ReadExactAt(vhdx::kHeader1Offset + vhdx::kHeaderVersionOffset, version, sizeof version))
    facts.formatVersion = le16(version, 0);

  std::vector<RegionEntry> regions;
  if (!ReadRegionTable(file, regions, error)) return false;
  facts.regionEntryCount = static_cast<std::uint32_t>(regions.size());
  RegionEntry bat, metadata;
  // Depends on ReadRegionTable having returned at least two entries.
  ChooseRegions(file, regions, layout, bat, metadata);
  layout.batOffset = bat.fileOffset;
  layout.batLength = bat.length;
  layout.metadataOffset = metadata.fileOffset;

  std::vector<MetadataEntry> entries;
  if (!ReadMetadataTable(file, metadata.fileOffset, entries, error)) return false;
  // The returned pointer points into `entries`, which must not change while it is used.
  const auto byGuid = [&](const Guid& g) -> const MetadataEntry* {
    for (const auto& e : entries)
      if (e.guid == g) return &e;
    return nullptr;
  };
  const auto byPosition = [&](std::size_t i) -> const MetadataEntry* { return i < entries.size() ? &entries[i] : nullptr; };
  const MetadataEntry* params = byGuid(vhdx::kFileParametersGuid);
  const MetadataEntry* size = byGuid(vhdx::kVirtualDiskSizeGuid);
  const MetadataEntry* sector = byGuid(vhdx::kLogicalSectorSizeGuid);
  // Finding any one of the four standard GUIDs switches to lookup by GUID. Items still missing
  // then stay null and are not filled by position.
  layout.itemsByGuid = params || size || sector || byGuid(vhdx::kPage83Guid);
  if (!layout.itemsByGuid) {
    // Tables without the standard item GUIDs: file parameters, size, sector size in this order.
    params = byPosition(0);
    size = byPosition(1);
    sector = byPosition(2);
  }
  // Eight bytes hold the block size and flags fields. Without them the block size is unknown, so
  // this is the only item whose absence fails at once.
  const auto paramBytes = ReadItem(file, metadata.fileOffset, params, 8);
  if (!paramBytes) {
    error = "VHDX file parameters are missing: the block size is unknown";
    return false;
  }
  facts.blockSize = le32(paramBytes->data(), vhdx::kFileParamsBlockSize);
  facts.hasParent = (le32(paramBytes->data(), vhdx::kFileParamsFlags) & vhdx::kFileParamsHasParent) != 0;
  // A missing size or sector item leaves 0. A zero sector size is then rejected by the sector-size
  // check below.
  if (const auto b = ReadItem(file, metadata.fileOffset, size, 8)) facts.virtualSize = le64(b->data(), 0);
  if (const auto b = ReadItem(file, metadata.fileOffset, sector, 4)) facts.logicalSectorSize = le32(b->data(), 0);

  // The parent locator is sought only by GUID. It is read up to the cap; an unreadable or
  // malformed item leaves the locator empty while hasParentLocator stays true.
  if (const MetadataEntry* locator = layout.itemsByGuid ? byGuid(vhdx::kParentLocatorGuid) : nullptr) {
    layout.hasParentLocator = true;
    constexpr std::uint32_t kMaxLocator = 64 * 1024;  // far beyond any real locator
    if (const auto b = ReadItem(file, metadata.fileOffset, locator, std::min(locator->length, kMaxLocator)))
      layout.parentLocator = ParentLocatorFrom(*b);
    const VhdxParentLocator& l = layout.parentLocator;
    // Prefers the relative path, then the absolute path, then the volume path. The result may be
    // empty when none was stored.
    layout.parentPath = !l.relativePath.empty() ? l.relativePath : !l.absolutePath.empty() ? l.absolutePath : l.volumePath;
  }

  // Validation comes after every item is read, so a rejected image still shows its read values in
  // `layout`.
  if (facts.blockSize < 512 || !IsPowerOfTwo(facts.blockSize)) {
    error = "VHDX block size " + std::to_string(facts.blockSize) +
            " is invalid: it must be a power of two of at least 512 bytes";
    return false;
  }
  if (facts.logicalSectorSize != 512 && facts.logicalSectorSize != 4096) {
    error = "VHDX logical sector size " + std::to_string(facts.logicalSectorSize) + " is invalid: it must be 512 or 4096";
    return false;
  }
  // Rounds the BAT length up to whole entries: a length one byte past a multiple of kBatEntrySize
  // grows to the next multiple.
  const std::uint64_t batBytes = (std::uint64_t{bat.length} + vhdx::kBatEntrySize - 1) / vhdx::kBatEntrySize * vhdx::kBatEntrySize;
  const std::uint64_t fileSize = file.Size();
  // The check uses the replayed size, so a BAT in the area the log extended still fits.
  if (!RangeFits(fileSize, bat.fileOffset, batBytes)) {
    error = "VHDX block allocation table (" + std::to_string(batBytes) + " bytes at file offset " +
            std::to_string(bat.fileOffset) + ") does not fit the image file of " + std::to_string(fileSize) + " bytes";
    return false;
  }
  return true;
}

bool ReadVhdxHeaderFacts(const VhdxImageFile& file, VhdxHeaderFacts& facts, std::string& error) {
  VhdxLayout layout;
  if (!ReadVhdxLayout(file, layout, error)) return false;
  facts = layout.facts;
  return true;
}

}  // namespace velmara
