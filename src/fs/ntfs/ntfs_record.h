// Decoding of one 1024-byte MFT record: update-sequence fix-up, the bounded
// attribute walk, and the attribute values the parser uses. Everything here
// works on bytes already in memory; nothing reads the disk.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_span.h"
#include "fs/ntfs/ntfs_format.h"

namespace velmara::ntfs_detail {

using RecordBytes = std::array<std::uint8_t, ntfs_format::kRecordSize>;

// Copies `raw` and puts the update sequence array's saved words back at the
// end of each 512-byte sector. An array that does not fit in the record
// leaves the copy unfixed (false).
bool ApplyFixups(const std::uint8_t* raw, RecordBytes& copy);

// One attribute header, checked against the record: every offset below is
// inside the record and inside the attribute.
struct Attribute {
  std::uint32_t type = 0;
  std::size_t start = 0;   // in the record
  std::size_t length = 0;  // header plus value or run list
  bool nonResident = false;
  std::uint8_t nameLength = 0;  // 0 for the unnamed attribute
  std::uint16_t flags = 0;
  // Resident.
  std::size_t valueOffset = 0;  // in the record
  std::size_t valueLength = 0;
  // Non-resident.
  std::uint64_t lowestVcn = 0, highestVcn = 0;
  std::size_t runListOffset = 0;  // in the record
  std::size_t runListLength = 0;
  std::uint16_t compressionUnit = 0;
  std::uint64_t allocatedSize = 0, dataSize = 0, initializedSize = 0;

  // Clusters this extent maps (0 for an empty or inverted range).
  std::uint64_t VcnCount() const;
};

// Walks the attributes from the record's first-attribute offset to the end
// marker. A header that does not fit, or whose value or run list lies
// outside it, ends the walk; at most a record's worth of attributes.
std::vector<Attribute> WalkAttributes(ByteSpan record);

// The record header fields the parser keeps.
struct RecordHeader {
  std::array<char, 4> signature{};
  std::uint16_t flags = 0;
  std::uint16_t sequence = 0;
  std::uint64_t baseRecord = 0;  // 0 for a base record
  bool IsFile() const { return signature == std::array<char, 4>{'F', 'I', 'L', 'E'}; }
};
RecordHeader ReadRecordHeader(ByteSpan record);

struct FileNameValue {
  std::int64_t parent = -1;  // record number, sign-extended from bit 47
  std::uint16_t parentSequence = 0;
  std::uint64_t allocatedSize = 0;
  std::uint32_t fileAttributes = 0;
  std::uint8_t nameSpace = 0;
  std::string name;  // UTF-8
};
// The $FILE_NAME value of a resident attribute; nothing when it is too short.
std::optional<FileNameValue> ReadFileName(ByteSpan record, const Attribute& attribute);

// The records one file occupies: its base record first, then the extension
// records its attribute list names that still point back to it.
struct FileRecords {
  std::vector<RecordBytes> records;
  std::vector<std::vector<Attribute>> attributes;  // the walk of each record
};

// Name spaces in order of preference: Win32 or Win32&DOS, then POSIX, then DOS.
int FileNameRank(std::uint8_t nameSpace);
// Picks the one name of a file; the first of the best rank wins.
std::optional<FileNameValue> ChooseFileName(ByteSpan record, const std::vector<Attribute>& attributes);
std::optional<FileNameValue> ChooseFileName(const FileRecords& file);

struct StandardTimes {
  std::uint64_t created = 0, modified = 0, accessed = 0;  // FILETIME
};
std::optional<StandardTimes> ReadStandardTimes(ByteSpan record, const std::vector<Attribute>& attributes);

// The "-R-H-S-A-C-E" letters of the file list.
std::string AttributeLetters(std::uint32_t fileAttributes);

// One entry of an attribute list that places part of an attribute in a record.
struct AttributeListEntry {
  std::uint32_t type = 0;
  std::uint8_t nameLength = 0;
  std::uint64_t lowestVcn = 0;
  std::uint64_t record = 0;  // low 48 bits of the reference
};
// Walks list entries until the bytes end, an end marker, or an entry whose
// length is too small to be one or runs past the list.
std::vector<AttributeListEntry> ReadAttributeList(ByteSpan list);

}  // namespace velmara::ntfs_detail
