// NTFS on-disk layout as this parser reads it (little-endian throughout).
#pragma once
#include <cstdint>

namespace velmara::ntfs_format {

// Boot sector.
constexpr std::size_t kBootSectorSize = 512;
constexpr std::size_t kBootOemId = 3;  // "NTFS    "
// Boot sector fields are byte offsets into the 512-byte sector.
constexpr std::size_t kBootBytesPerSector = 11;
constexpr std::size_t kBootSectorsPerCluster = 13;
constexpr std::size_t kBootTotalSectors = 40;
constexpr std::size_t kBootMftCluster = 48;

// Cluster sizes a volume may use (Windows allows up to 2 MiB).
constexpr std::uint64_t kMinClusterSize = 512;
constexpr std::uint64_t kMaxClusterSize = 2u << 20;
constexpr std::uint64_t kFallbackClusterSize = 4096;

// MFT record.
constexpr std::size_t kRecordSize = 1024;
// A 1024-byte record spans two 512-byte fixup sectors. The last two bytes of each sector are
// restored from the update sequence array.
constexpr std::size_t kFixupSectorSize = 512;
constexpr std::size_t kRecordSignature = 0;  // "FILE"
// Offset and entry count of the update sequence array. The count includes the leading sequence
// number.
constexpr std::size_t kRecordUsaOffset = 4;
constexpr std::size_t kRecordUsaCount = 6;
constexpr std::size_t kRecordSequence = 16;
constexpr std::size_t kRecordFirstAttribute = 20;
constexpr std::size_t kRecordFlags = 22;
// The low 48 bits hold the base record's number (see kReferenceRecordMask).
constexpr std::size_t kRecordBaseReference = 32;
// Smallest record buffer accepted. It covers every header field read, up to the base reference at
// bytes 32 to 39.
constexpr std::size_t kRecordHeaderSize = 48;
constexpr std::uint16_t kRecordInUse = 0x0001;
constexpr std::uint16_t kRecordIsDirectory = 0x0002;

// Attribute header.
constexpr std::size_t kAttrType = 0;
constexpr std::size_t kAttrLength = 4;
constexpr std::size_t kAttrNonResident = 8;
constexpr std::size_t kAttrNameLength = 9;
constexpr std::size_t kAttrNameOffset = 10;
constexpr std::size_t kAttrFlags = 12;
// Covers the resident value length and value offset at bytes 16 to 21.
constexpr std::size_t kAttrResidentHeaderSize = 24;
constexpr std::size_t kAttrValueLength = 16;  // resident
constexpr std::size_t kAttrValueOffset = 20;  // resident
// Covers the non-resident fields up to the initialized size at bytes 56 to 63.
constexpr std::size_t kAttrNonResidentHeaderSize = 64;
constexpr std::size_t kAttrLowestVcn = 16;  // non-resident
constexpr std::size_t kAttrHighestVcn = 24;
constexpr std::size_t kAttrRunListOffset = 32;
constexpr std::size_t kAttrCompressionUnit = 34;
constexpr std::size_t kAttrAllocatedSize = 40;
constexpr std::size_t kAttrDataSize = 48;
constexpr std::size_t kAttrInitializedSize = 56;

constexpr std::uint16_t kAttrFlagCompressionMask = 0x00FF;
constexpr std::uint16_t kAttrFlagEncrypted = 0x4000;
constexpr std::uint16_t kAttrFlagSparse = 0x8000;

// Attribute types.
constexpr std::uint32_t kTypeStandardInformation = 0x10;
constexpr std::uint32_t kTypeAttributeList = 0x20;
constexpr std::uint32_t kTypeFileName = 0x30;
constexpr std::uint32_t kTypeData = 0x80;
// This type value ends a record's attributes.
constexpr std::uint32_t kTypeEnd = 0xFFFFFFFF;

// $STANDARD_INFORMATION value.
constexpr std::size_t kSiCreationTime = 0;
constexpr std::size_t kSiModificationTime = 8;
constexpr std::size_t kSiAccessTime = 24;
// Long enough for the three times read; the last of them ends at byte 32.
constexpr std::size_t kSiMinimumSize = 32;

// $FILE_NAME value.
constexpr std::size_t kFnParentReference = 0;
constexpr std::size_t kFnAllocatedSize = 40;
constexpr std::size_t kFnFileAttributes = 56;
constexpr std::size_t kFnNameLength = 64;
constexpr std::size_t kFnNamespace = 65;
// The UTF-16 name starts here. A file-name value shorter than 66 bytes is rejected.
constexpr std::size_t kFnName = 66;
constexpr std::uint32_t kFileAttributeDirectory = 0x10000000;
// Namespace codes. FileNameRank prefers Win32 names, then POSIX, then DOS.
constexpr std::uint8_t kNamespacePosix = 0;
constexpr std::uint8_t kNamespaceWin32 = 1;
constexpr std::uint8_t kNamespaceDos = 2;
constexpr std::uint8_t kNamespaceWin32AndDos = 3;

// File attribute letters of the file list, in the order they are shown.
constexpr std::uint32_t kFileReadOnly = 0x0001;
constexpr std::uint32_t kFileHidden = 0x0002;
constexpr std::uint32_t kFileSystem = 0x0200;
constexpr std::uint32_t kFileArchive = 0x0020;
constexpr std::uint32_t kFileCompressed = 0x0800;
constexpr std::uint32_t kFileEncrypted = 0x4000;

// $ATTRIBUTE_LIST entry.
constexpr std::size_t kAlType = 0;
constexpr std::size_t kAlLength = 4;
constexpr std::size_t kAlNameLength = 6;
constexpr std::size_t kAlLowestVcn = 8;
constexpr std::size_t kAlReference = 16;
// Smallest attribute-list entry accepted; the reference at bytes 16 to 23 lies inside it.
constexpr std::size_t kAlMinimumSize = 26;

// Keeps a file reference's 48-bit record number. The top 16 bits, a sequence number, are dropped.
constexpr std::uint64_t kReferenceRecordMask = 0x0000FFFFFFFFFFFFULL;

// LZNT1 compression.
constexpr std::size_t kLzntChunkSize = 4096;
constexpr std::uint16_t kLzntChunkCompressed = 0x8000;
constexpr std::uint16_t kLzntChunkSizeMask = 0x0FFF;

// Record scan of a volume whose boot sector is unusable.
constexpr std::uint64_t kScanChunkSize = 10u << 20;
// Records are looked for at every 512-byte boundary of the scan.
constexpr std::uint64_t kScanStep = 512;

}  // namespace velmara::ntfs_format
