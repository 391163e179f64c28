// FAT12/16/32 on-disk layout: boot sector (BIOS parameter block), table
// entries and 32-byte directory entries.
#pragma once
#include <cstdint>

namespace velmara::fat {

// Boot sector / BIOS parameter block.
inline constexpr std::size_t kBootSectorSize = 512;
inline constexpr std::size_t kOemNameOffset = 3;
inline constexpr std::size_t kBytesPerSectorOffset = 11;     // u16
inline constexpr std::size_t kSectorsPerClusterOffset = 13;  // u8
inline constexpr std::size_t kReservedSectorsOffset = 14;    // u16
inline constexpr std::size_t kFatCountOffset = 16;           // u8
inline constexpr std::size_t kRootEntryCountOffset = 17;     // u16
inline constexpr std::size_t kTotalSectors16Offset = 19;     // u16
inline constexpr std::size_t kSectorsPerFat16Offset = 22;    // u16
inline constexpr std::size_t kTotalSectors32Offset = 32;     // u32
inline constexpr std::size_t kSectorsPerFat32Offset = 36;    // u32 (FAT32)
inline constexpr std::size_t kRootClusterOffset = 44;        // u32 (FAT32)
inline constexpr std::size_t kSignatureOffset = 510;         // 0x55 0xAA
inline constexpr std::uint8_t kSignature0 = 0x55;
inline constexpr std::uint8_t kSignature1 = 0xAA;

// Table entries.
inline constexpr std::uint32_t kFat16EndOfChain = 0xFFF8;  // this and above
inline constexpr std::uint32_t kFat16Bad = 0xFFF7;
inline constexpr std::uint32_t kFat16EndValue = 0xFFFF;
inline constexpr std::uint32_t kFat32Mask = 0x0FFFFFFF;  // the top four bits are reserved
inline constexpr std::uint32_t kFat32EndOfChain = 0x0FFFFFF8;
inline constexpr std::uint32_t kFat32Bad = 0x0FFFFFF7;
inline constexpr std::uint32_t kFat32EndValue = 0x0FFFFFFF;
inline constexpr std::uint32_t kFirstDataCluster = 2;
inline constexpr std::uint32_t kFat16MaxEntries = 0x10000;
inline constexpr std::uint32_t kFat32MaxEntries = 0x10000000;

// Directory entries.
inline constexpr std::size_t kDirEntrySize = 32;
inline constexpr std::size_t kNameOffset = 0;  // 8 + 3 bytes
inline constexpr std::size_t kBaseLength = 8;
inline constexpr std::size_t kExtensionLength = 3;
inline constexpr std::size_t kAttributesOffset = 11;
inline constexpr std::size_t kCaseFlagsOffset = 12;  // lower-case flags (NT, mtools)
inline constexpr std::size_t kCreateTimeTenthOffset = 13;
inline constexpr std::size_t kCreateTimeOffset = 14;
inline constexpr std::size_t kCreateDateOffset = 16;
inline constexpr std::size_t kAccessDateOffset = 18;
inline constexpr std::size_t kFirstClusterHighOffset = 20;
inline constexpr std::size_t kWriteTimeOffset = 22;
inline constexpr std::size_t kWriteDateOffset = 24;
inline constexpr std::size_t kFirstClusterLowOffset = 26;
inline constexpr std::size_t kFileSizeOffset = 28;

inline constexpr std::uint8_t kDeletedMark = 0xE5;
inline constexpr std::uint8_t kKanjiE5Mark = 0x05;  // a real first byte 0xE5
inline constexpr std::uint8_t kEndOfDirectory = 0x00;
inline constexpr std::uint8_t kCaseLowerBase = 0x08;
inline constexpr std::uint8_t kCaseLowerExtension = 0x10;

inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrLongName = 0x0F;

// Long-name entries.
inline constexpr std::size_t kLfnOrdinalOffset = 0;
inline constexpr std::uint8_t kLfnLastFlag = 0x40;
inline constexpr std::uint8_t kLfnOrdinalMask = 0x1F;
inline constexpr std::size_t kLfnChecksumOffset = 13;
inline constexpr std::size_t kLfnCharsPerEntry = 13;
inline constexpr std::size_t kLfnMaxEntries = 20;  // 255 characters
// Byte offsets of the 13 UTF-16 characters of one long-name entry.
inline constexpr std::size_t kLfnCharOffsets[kLfnCharsPerEntry] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// A directory holds at most 65536 entries.
inline constexpr std::uint64_t kMaxDirectoryBytes = 65536 * kDirEntrySize;

}  // namespace velmara::fat
