/*
 * Decodes raw 1024-byte MFT records. ApplyFixups restores the sector-end words into a copy, and
 * WalkAttributes splits that fixed copy into bounds-checked attribute descriptors with
 * record-relative offsets. The readers for the header, file names, standard times and attribute
 * lists then pull fields out through those descriptors. ChooseFileName ranks names by namespace,
 * either within one record or across the records of a FileRecords. Each parser stops at the first
 * malformed item and returns what it gathered before it.
 */
#include "fs/ntfs/ntfs_record.h"

#include <cstring>

#include "common/endian.h"
#include "common/utf16.h"

namespace velmara::ntfs_detail {

namespace F = ntfs_format;

// Copies the whole record before any check, so copy holds the raw bytes even when false is
// returned. Example: usaCount 3 puts array entries 1 and 2 into bytes 510-511 and 1022-1023.
// Entries past the record's two sectors are ignored.
bool ApplyFixups(const std::uint8_t* raw, RecordBytes& copy) {
  std::memcpy(copy.data(), raw, F::kRecordSize);
  const std::size_t usaOffset = le16(raw, F::kRecordUsaOffset);
  const std::size_t usaCount = le16(raw, F::kRecordUsaCount);
  // Entry 0 is the sequence number; entries 1.. hold each sector's last word.
  if (usaCount < 1 || !RangeFits(F::kRecordSize, usaOffset, 2 * static_cast<std::uint64_t>(usaCount))) return false;
  const std::size_t sectors = F::kRecordSize / F::kFixupSectorSize;
  for (std::size_t s = 1; s < usaCount && s <= sectors; ++s) {
    const std::size_t end = s * F::kFixupSectorSize - 2;
    copy[end] = raw[usaOffset + 2 * s];
    copy[end + 1] = raw[usaOffset + 2 * s + 1];
  }
  return true;
}

// A highest VCN below the lowest, or one with all bits set (-1), counts as no clusters. Example:
// VCNs 0 to 15 give 16.
std::uint64_t Attribute::VcnCount() const {
  if (highestVcn < lowestVcn || highestVcn == ~0ULL) return 0;
  return highestVcn - lowestVcn + 1;
}

// Stops at the end marker, or at the first attribute whose length, name, value or run-list offset
// does not fit, and keeps the attributes before it.
std::vector<Attribute> WalkAttributes(ByteSpan record) {
  std::vector<Attribute> out;
  if (record.size() < F::kRecordHeaderSize) return out;
  const std::uint8_t* b = record.data();
  // Starts at the header's first-attribute offset. An offset within 16 bytes of the end stops the
  // walk at once.
  std::size_t pos = le16(b, F::kRecordFirstAttribute);
  // Each attribute takes at least 16 bytes, so this also bounds the count.
  while (RangeFits(record.size(), pos, 16)) {
    Attribute a;
    a.type = le32(b, pos + F::kAttrType);
    if (a.type == F::kTypeEnd) break;
    const std::uint32_t length = le32(b, pos + F::kAttrLength);
    if (length < 16 || !RangeFits(record.size(), pos, length)) break;
    a.start = pos;
    a.length = length;
    a.nonResident = b[pos + F::kAttrNonResident] != 0;
    a.nameLength = b[pos + F::kAttrNameLength];
    a.flags = le16(b, pos + F::kAttrFlags);
    const std::size_t nameOffset = le16(b, pos + F::kAttrNameOffset);
    // The name range is checked against the attribute's own length, measured from its header.
    if (a.nameLength != 0 && !RangeFits(length, nameOffset, 2u * a.nameLength)) break;
    if (!a.nonResident) {
      if (length < F::kAttrResidentHeaderSize) break;
      const std::uint32_t valueLength = le32(b, pos + F::kAttrValueLength);
      const std::size_t valueOffset = le16(b, pos + F::kAttrValueOffset);
      if (!RangeFits(length, valueOffset, valueLength)) break;
      a.valueOffset = pos + valueOffset;
      a.valueLength = valueLength;
    } else {
      if (length < F::kAttrNonResidentHeaderSize) break;
      a.lowestVcn = le64(b, pos + F::kAttrLowestVcn);
      a.highestVcn = le64(b, pos + F::kAttrHighestVcn);
      const std::size_t runOffset = le16(b, pos + F::kAttrRunListOffset);
      if (runOffset > length) break;
      a.runListOffset = pos + runOffset;
      // The run list is taken to extend to the end of the attribute.
      a.runListLength = length - runOffset;
      a.compressionUnit = le16(b, pos + F::kAttrCompressionUnit);
      a.allocatedSize = le64(b, pos + F::kAttrAllocatedSize);
      a.dataSize = le64(b, pos + F::kAttrDataSize);
      a.initializedSize = le64(b, pos + F::kAttrInitializedSize);
    }
    out.push_back(a);
    pos += length;
  }
  return out;
}

// A record shorter than the header returns a default header.
RecordHeader ReadRecordHeader(ByteSpan record) {
  RecordHeader h;
  if (record.size() < F::kRecordHeaderSize) return h;
  const std::uint8_t* b = record.data();
  std::memcpy(h.signature.data(), b + F::kRecordSignature, 4);
  h.flags = le16(b, F::kRecordFlags);
  h.sequence = le16(b, F::kRecordSequence);
  h.baseRecord = le64(b, F::kRecordBaseReference) & F::kReferenceRecordMask;
  return h;
}

std::optional<FileNameValue> ReadFileName(ByteSpan record, const Attribute& a) {
  // Only a resident file name holding at least the 66 fixed bytes is read.
  if (a.type != F::kTypeFileName || a.nonResident || a.valueLength < F::kFnName) return std::nullopt;
  const std::uint8_t* v = record.data() + a.valueOffset;
  FileNameValue fn;
  const std::uint64_t reference = le64(v, F::kFnParentReference);
  std::uint64_t number = reference & F::kReferenceRecordMask;
  // Example: a record number with all 48 bits set becomes -1.
  if (number & (1ULL << 47)) number |= ~F::kReferenceRecordMask;  // sign-extend from bit 47
  fn.parent = static_cast<std::int64_t>(number);
  fn.parentSequence = static_cast<std::uint16_t>(reference >> 48);
  fn.allocatedSize = le64(v, F::kFnAllocatedSize);
  fn.fileAttributes = le32(v, F::kFnFileAttributes);
  fn.nameSpace = v[F::kFnNamespace];
  // A name that claims more characters than the value holds is cut there.
  std::size_t units = v[F::kFnNameLength];
  // Example: valueLength 70 leaves room for 2 UTF-16 units, so a stated length of 10 reads only 2.
  const std::size_t room = (a.valueLength - F::kFnName) / 2;
  if (units > room) units = room;
  fn.name = Utf16ToUtf8(v + F::kFnName, units);
  return fn;
}

// Lower is preferred: Win32 names first, POSIX next, DOS after, and unknown namespaces last.
int FileNameRank(std::uint8_t nameSpace) {
  switch (nameSpace) {
    case F::kNamespaceWin32:
    case F::kNamespaceWin32AndDos:
      return 0;
    case F::kNamespacePosix:
      return 1;
    case F::kNamespaceDos:
      return 2;
    default:
      return 3;
  }
}

std::optional<FileNameValue> ChooseFileName(ByteSpan record, const std::vector<Attribute>& attributes) {
  std::optional<FileNameValue> best;
  for (const Attribute& a : attributes) {
    if (a.type != F::kTypeFileName) continue;
    auto fn = ReadFileName(record, a);
    if (!fn) continue;
    // The strict comparison keeps the earlier name on a tie.
    if (!best || FileNameRank(fn->nameSpace) < FileNameRank(best->nameSpace)) best = std::move(fn);
  }
  return best;
}

std::optional<FileNameValue> ChooseFileName(const FileRecords& file) {
  std::optional<FileNameValue> best;
  for (std::size_t r = 0; r < file.records.size(); ++r) {
    // records and attributes are parallel, with attributes[r] describing records[r]. On equal rank
    // the name from the lower r is kept.
    auto fn = ChooseFileName(file.records[r], file.attributes[r]);
    if (fn && (!best || FileNameRank(fn->nameSpace) < FileNameRank(best->nameSpace))) best = std::move(fn);
  }
  return best;
}

// Returns the times of the first resident standard information at least 32 bytes long. Shorter or
// non-resident ones are skipped; nullopt means none qualified.
std::optional<StandardTimes> ReadStandardTimes(ByteSpan record, const std::vector<Attribute>& attributes) {
  for (const Attribute& a : attributes) {
    if (a.type != F::kTypeStandardInformation || a.nonResident || a.valueLength < F::kSiMinimumSize) continue;
    const std::uint8_t* v = record.data() + a.valueOffset;
    return StandardTimes{le64(v, F::kSiCreationTime), le64(v, F::kSiModificationTime), le64(v, F::kSiAccessTime)};
  }
  return std::nullopt;
}

// The letters follow the table's order, not bit order. Example: 0x21 gives "-R-A".
std::string AttributeLetters(std::uint32_t fileAttributes) {
  static const struct {
    std::uint32_t bit;
    const char* text;
  } kLetters[] = {{F::kFileReadOnly, "-R"},  {F::kFileHidden, "-H"},     {F::kFileSystem, "-S"},
                  {F::kFileArchive, "-A"},   {F::kFileCompressed, "-C"}, {F::kFileEncrypted, "-E"}};
  std::string text;
  for (const auto& l : kLetters)
    if (fileAttributes & l.bit) text += l.text;
  return text;
}

// A terminating type, or a length under 26 bytes or past the list's end, stops the walk. Entries
// read before it are kept.
std::vector<AttributeListEntry> ReadAttributeList(ByteSpan list) {
  std::vector<AttributeListEntry> out;
  std::size_t pos = 0;
  while (RangeFits(list.size(), pos, F::kAlMinimumSize)) {
    const std::uint8_t* e = list.data() + pos;
    AttributeListEntry entry;
    entry.type = le32(e, F::kAlType);
    if (entry.type == F::kTypeEnd) break;
    const std::uint16_t length = le16(e, F::kAlLength);
    if (length < F::kAlMinimumSize || !RangeFits(list.size(), pos, length)) break;
    entry.nameLength = e[F::kAlNameLength];
    entry.lowestVcn = le64(e, F::kAlLowestVcn);
    entry.record = le64(e, F::kAlReference) & F::kReferenceRecordMask;
    out.push_back(entry);
    pos += length;
  }
  return out;
}

}  // namespace velmara::ntfs_detail
