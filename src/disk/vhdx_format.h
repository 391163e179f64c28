// VHDX on-disk layout: offsets, signatures and GUIDs (all little-endian).
#pragma once
#include <array>
#include <cstdint>

namespace velmara::vhdx {

using Guid = std::array<std::uint8_t, 16>;  // as stored on disk (mixed-endian GUID layout)

// File type identifier at offset 0.
inline constexpr std::uint64_t kFileTypeOffset = 0;
inline constexpr char kFileTypeSignature[] = "vhdxfile";  // 8 bytes, no terminator on disk

// First header (4 KiB) and its format version field.
inline constexpr std::uint64_t kHeader1Offset = 0x10000;
inline constexpr std::uint64_t kHeaderSize = 4096;
inline constexpr std::uint64_t kHeaderVersionOffset = 66;  // u16

// The two headers (4 KiB each, at 64 KiB and 128 KiB); the valid one with
// the higher sequence number is active. CRC-32C over the 4 KiB with the
// checksum field zero.
inline constexpr std::uint64_t kHeader2Offset = 0x20000;
inline constexpr std::uint32_t kHeaderSignature = 0x64616568;  // "head"
inline constexpr std::uint64_t kHeaderSignatureField = 0;      // u32
inline constexpr std::uint64_t kHeaderChecksumField = 4;       // u32
inline constexpr std::uint64_t kHeaderSequenceField = 8;       // u64
inline constexpr std::uint64_t kHeaderFileWriteGuid = 16;
inline constexpr std::uint64_t kHeaderDataWriteGuid = 32;
inline constexpr std::uint64_t kHeaderLogGuid = 48;
inline constexpr std::uint64_t kHeaderLogVersionField = 64;    // u16, 0
inline constexpr std::uint64_t kHeaderLogLengthField = 68;     // u32
inline constexpr std::uint64_t kHeaderLogOffsetField = 72;     // u64

// Log: a circular buffer of 4 KiB sectors. An entry is a 64-byte header and
// 32-byte descriptors (rounded up to whole sectors), then one data sector per
// data descriptor. CRC-32C over the whole entry with the checksum field zero.
inline constexpr std::uint64_t kLogSectorSize = 4096;
inline constexpr std::uint32_t kLogEntrySignature = 0x65676F6C;  // "loge"
inline constexpr std::uint64_t kLogEntryHeaderSize = 64;
inline constexpr std::uint64_t kLogSignatureField = 0;        // u32
inline constexpr std::uint64_t kLogChecksumField = 4;         // u32
inline constexpr std::uint64_t kLogEntryLengthField = 8;      // u32
inline constexpr std::uint64_t kLogTailField = 12;            // u32, offset of the sequence's first entry
inline constexpr std::uint64_t kLogSequenceField = 16;        // u64
inline constexpr std::uint64_t kLogDescriptorCountField = 24; // u32
inline constexpr std::uint64_t kLogGuidField = 32;
inline constexpr std::uint64_t kLogFlushedFileOffsetField = 48;  // u64
inline constexpr std::uint64_t kLogLastFileOffsetField = 56;     // u64

inline constexpr std::uint64_t kLogDescriptorSize = 32;
inline constexpr std::uint32_t kLogZeroSignature = 0x6F72657A;  // "zero"
inline constexpr std::uint32_t kLogDataSignature = 0x63736564;  // "desc"
inline constexpr std::uint64_t kDescSignatureField = 0;       // u32
inline constexpr std::uint64_t kDescTrailingBytes = 4;        // data: the update's last 4 bytes
inline constexpr std::uint64_t kDescLeadingBytes = 8;         // data: the update's first 8 bytes
inline constexpr std::uint64_t kDescZeroLengthField = 8;      // zero: u64
inline constexpr std::uint64_t kDescFileOffsetField = 16;     // u64
inline constexpr std::uint64_t kDescSequenceField = 24;       // u64

inline constexpr std::uint32_t kLogDataSectorSignature = 0x61746164;  // "data"
inline constexpr std::uint64_t kDataSequenceHighField = 4;    // u32
inline constexpr std::uint64_t kDataBytesOffset = 8;          // 4084 bytes of the update
inline constexpr std::uint64_t kDataBytesLength = 4084;
inline constexpr std::uint64_t kDataSequenceLowField = 4092;  // u32

// Region table: 16-byte header, then 32-byte entries; a copy follows 64 KiB later.
inline constexpr std::uint64_t kRegionTableOffset = 0x30000;
inline constexpr std::uint64_t kRegionTableCopyOffset = 0x40000;
inline constexpr std::uint32_t kRegionSignature = 0x69676572;  // "regi"
inline constexpr std::uint64_t kRegionHeaderSize = 16;
inline constexpr std::uint64_t kRegionSignatureField = 0;     // u32
inline constexpr std::uint64_t kRegionEntryCountField = 8;    // u32
inline constexpr std::uint64_t kRegionEntrySize = 32;
inline constexpr std::uint64_t kRegionEntryGuid = 0;          // 16 bytes
inline constexpr std::uint64_t kRegionEntryFileOffset = 16;   // u64
inline constexpr std::uint64_t kRegionEntryLength = 24;       // u32
inline constexpr std::uint32_t kMaxRegionEntries = 2047;

// Metadata table: 32-byte header, then 32-byte entries.
inline constexpr std::uint64_t kMetadataHeaderSize = 32;
inline constexpr std::uint64_t kMetadataEntryCountField = 10;  // u16
inline constexpr std::uint64_t kMetadataEntrySize = 32;
inline constexpr std::uint64_t kMetadataEntryGuid = 0;         // 16 bytes
inline constexpr std::uint64_t kMetadataEntryOffset = 16;      // u32, from the region start
inline constexpr std::uint64_t kMetadataEntryLength = 20;      // u32
inline constexpr std::uint32_t kMaxMetadataEntries = 2047;
// A table that holds exactly this many entries is taken as the metadata
// table when the table of region 1 looks wrong (position rule only).
inline constexpr std::uint16_t kPositionRuleMetadataCount = 5;

// File parameters item: block size (u32) then flags (u32).
inline constexpr std::uint64_t kFileParamsBlockSize = 0;
inline constexpr std::uint64_t kFileParamsFlags = 4;
inline constexpr std::uint32_t kFileParamsHasParent = 1u << 1;

// Parent locator item: type GUID, reserved u16, key/value count u16, then 12-byte entries.
inline constexpr std::uint64_t kLocatorHeaderSize = 20;
inline constexpr std::uint64_t kLocatorCountField = 18;     // u16
inline constexpr std::uint64_t kLocatorEntrySize = 12;
inline constexpr std::uint64_t kLocatorKeyOffset = 0;       // u32, from the item start
inline constexpr std::uint64_t kLocatorValueOffset = 4;     // u32
inline constexpr std::uint64_t kLocatorKeyLength = 8;       // u16, bytes of UTF-16LE
inline constexpr std::uint64_t kLocatorValueLength = 10;    // u16

// Payload block states (bits 0-2 of a BAT entry).
inline constexpr std::uint64_t kBatStateMask = 7;
inline constexpr std::uint8_t kBlockNotPresent = 0;
inline constexpr std::uint8_t kBlockUndefined = 1;
inline constexpr std::uint8_t kBlockZero = 2;
inline constexpr std::uint8_t kBlockUnmapped = 3;
inline constexpr std::uint8_t kBlockFullyPresent = 6;
inline constexpr std::uint8_t kBlockPartiallyPresent = 7;
// Sector bitmap blocks (the entry after every chunk): 1 MiB, one bit per
// logical sector, bit 0 of byte 0 first; state 6 when present.
inline constexpr std::uint8_t kBitmapPresent = 6;
inline constexpr std::uint64_t kBitmapBlockSize = 1 << 20;

// BAT entry: bits 0-2 state, bits 20-63 file offset in MiB.
inline constexpr unsigned kBatOffsetShift = 20;
inline constexpr std::uint64_t kBatEntrySize = 8;
inline constexpr std::uint64_t kSectorsPerMiB = 2048;
// Payload blocks per chunk = kChunkRatioNumerator * logical sector size / block size.
inline constexpr std::uint64_t kChunkRatioNumerator = 1ULL << 23;

// GUID text {AABBCCDD-EEFF-GGHH-...} stored with the first three groups little-endian.
constexpr Guid MakeGuid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint64_t d) {
  Guid g{};
  for (int i = 0; i < 4; ++i) g[i] = static_cast<std::uint8_t>(a >> (8 * i));
  for (int i = 0; i < 2; ++i) g[4 + i] = static_cast<std::uint8_t>(b >> (8 * i));
  for (int i = 0; i < 2; ++i) g[6 + i] = static_cast<std::uint8_t>(c >> (8 * i));
  for (int i = 0; i < 8; ++i) g[8 + i] = static_cast<std::uint8_t>(d >> (8 * (7 - i)));
  return g;
}

// Parent locator type of a VHDX parent, and its keys.
inline constexpr Guid kVhdxParentLocatorType = MakeGuid(0xB04AEFB7, 0xD19E, 0x4A81, 0xB78925B8E9445913ULL);
inline constexpr const char* kKeyParentLinkage = "parent_linkage";
inline constexpr const char* kKeyParentLinkage2 = "parent_linkage2";
inline constexpr const char* kKeyRelativePath = "relative_path";
inline constexpr const char* kKeyVolumePath = "volume_path";
inline constexpr const char* kKeyAbsolutePath = "absolute_win32_path";

inline constexpr Guid kBatRegionGuid = MakeGuid(0x2DC27766, 0xF623, 0x4200, 0x9D64115E9BFD4A08ULL);
inline constexpr Guid kMetadataRegionGuid = MakeGuid(0x8B7CA206, 0x4790, 0x4B9A, 0xB8FE575F050F886EULL);

inline constexpr Guid kFileParametersGuid = MakeGuid(0xCAA16737, 0xFA36, 0x4D43, 0xB3B633F0AA44E76BULL);
inline constexpr Guid kVirtualDiskSizeGuid = MakeGuid(0x2FA54224, 0xCD1B, 0x4876, 0xB2115DBED83BF4B8ULL);
inline constexpr Guid kPage83Guid = MakeGuid(0xBECA12AB, 0xB2E6, 0x4523, 0x93EFC309E000C746ULL);
inline constexpr Guid kLogicalSectorSizeGuid = MakeGuid(0x8141BF1D, 0xA96F, 0x4709, 0xBA47F233A8FAAB5FULL);
inline constexpr Guid kPhysicalSectorSizeGuid = MakeGuid(0xCDA348C7, 0x445D, 0x4471, 0x9CC9E9885251C556ULL);
inline constexpr Guid kParentLocatorGuid = MakeGuid(0xA8D35F2D, 0xB30B, 0x454D, 0xABF7D3D84834AB0CULL);

}  // namespace velmara::vhdx
