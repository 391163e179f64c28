// exFAT on-disk layout: boot sector fields, allocation table values and the
// 32-byte directory entries of a file entry set.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara::exfat {

// Boot sector.
inline constexpr std::size_t kBootSectorSize = 512;
inline constexpr std::size_t kFileSystemNameOffset = 3;  // "EXFAT   "
inline constexpr std::size_t kVolumeLengthOffset = 72;    // u64, sectors
inline constexpr std::size_t kFatOffsetOffset = 80;       // u32, sectors
inline constexpr std::size_t kFatLengthOffset = 84;       // u32, sectors
inline constexpr std::size_t kClusterHeapOffsetOffset = 88;  // u32, sectors
inline constexpr std::size_t kClusterCountOffset = 92;       // u32
inline constexpr std::size_t kRootClusterOffset = 96;        // u32
inline constexpr std::size_t kBytesPerSectorShiftOffset = 108;
inline constexpr std::size_t kSectorsPerClusterShiftOffset = 109;
inline constexpr std::uint8_t kMinBytesPerSectorShift = 9;
inline constexpr std::uint8_t kMaxBytesPerSectorShift = 12;
inline constexpr std::uint8_t kMaxClusterShift = 25;  // both shifts together: 32 MiB clusters

// Allocation table.
inline constexpr std::uint32_t kFirstDataCluster = 2;
inline constexpr std::uint32_t kBadCluster = 0xFFFFFFF7;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFF8;  // this and above
inline constexpr std::uint32_t kEndValue = 0xFFFFFFFF;

// Directory entries.
inline constexpr std::size_t kEntrySize = 32;
inline constexpr std::uint8_t kTypeInUse = 0x80;
inline constexpr std::uint8_t kTypeSecondary = 0x40;  // category bit
inline constexpr std::uint8_t kTypeEndOfDirectory = 0x00;
inline constexpr std::uint8_t kTypeBitmap = 0x81;
inline constexpr std::uint8_t kTypeFile = 0x85;
inline constexpr std::uint8_t kTypeFileDeleted = 0x05;
inline constexpr std::uint8_t kTypeStream = 0xC0;
inline constexpr std::uint8_t kTypeStreamDeleted = 0x40;
inline constexpr std::uint8_t kTypeName = 0xC1;
inline constexpr std::uint8_t kTypeNameDeleted = 0x41;

// File entry.
inline constexpr std::size_t kSecondaryCountOffset = 1;
inline constexpr std::size_t kSetChecksumOffset = 2;
inline constexpr std::size_t kFileAttributesOffset = 4;  // u16
inline constexpr std::size_t kCreateTimestampOffset = 8;
inline constexpr std::size_t kModifyTimestampOffset = 12;
inline constexpr std::size_t kAccessTimestampOffset = 16;
inline constexpr std::size_t kCreate10msOffset = 20;
inline constexpr std::size_t kModify10msOffset = 21;
inline constexpr std::size_t kCreateUtcOffsetOffset = 22;
inline constexpr std::size_t kModifyUtcOffsetOffset = 23;
inline constexpr std::size_t kAccessUtcOffsetOffset = 24;
inline constexpr std::uint8_t kUtcOffsetValid = 0x80;  // low 7 bits: signed quarter hours
inline constexpr std::uint16_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kMinSecondaryCount = 2;
inline constexpr std::uint8_t kMaxSecondaryCount = 18;  // a stream and 17 names

// Stream extension.
inline constexpr std::size_t kStreamFlagsOffset = 1;
inline constexpr std::uint8_t kFlagAllocationPossible = 0x01;
inline constexpr std::uint8_t kFlagNoFatChain = 0x02;
inline constexpr std::size_t kNameLengthOffset = 3;
inline constexpr std::size_t kNameHashOffset = 4;
inline constexpr std::size_t kValidDataLengthOffset = 8;  // u64
inline constexpr std::size_t kFirstClusterOffset = 20;    // u32
inline constexpr std::size_t kDataLengthOffset = 24;      // u64

// File-name entry.
inline constexpr std::size_t kNameCharsOffset = 2;
inline constexpr std::size_t kNameCharsPerEntry = 15;
inline constexpr std::size_t kMaxNameEntries = 17;  // 255 characters

// A directory holds at most 256 MiB of entries.
inline constexpr std::uint64_t kMaxDirectoryBytes = 256ULL << 20;

}  // namespace velmara::exfat
