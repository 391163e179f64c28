// On-disk layout of partition tables and of the boot records the volume scans
// recognise. All little-endian except the HFS+ volume header.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara::partition_format {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kSignatureOffset = 510;  // 0x55 0xAA
inline constexpr std::uint8_t kSignature0 = 0x55;
inline constexpr std::uint8_t kSignature1 = 0xAA;

// MBR and extended boot record: four 16-byte entries.
inline constexpr std::size_t kTableEntriesOffset = 446;
inline constexpr std::size_t kTableEntrySize = 16;
inline constexpr int kTableEntryCount = 4;
inline constexpr std::size_t kEntryType = 4;
inline constexpr std::size_t kEntryStartLba = 8;     // u32
inline constexpr std::size_t kEntrySectorCount = 12;  // u32

inline constexpr std::uint8_t kTypeEmpty = 0x00;
inline constexpr std::uint8_t kTypeFat12 = 0x01;
inline constexpr std::uint8_t kTypeFat16Small = 0x04;
inline constexpr std::uint8_t kTypeExtended = 0x05;
inline constexpr std::uint8_t kTypeFat16 = 0x06;
inline constexpr std::uint8_t kTypeNtfsOrExfat = 0x07;
inline constexpr std::uint8_t kTypeFat32 = 0x0B;
inline constexpr std::uint8_t kTypeFat32Lba = 0x0C;
inline constexpr std::uint8_t kTypeFat16Lba = 0x0E;
inline constexpr std::uint8_t kTypeExtendedLba = 0x0F;
inline constexpr std::uint8_t kTypeDynamic = 0x42;
inline constexpr std::uint8_t kTypeLinux = 0x83;

// The longest extended chain walked.
inline constexpr int kMaxExtendedRecords = 50;

// GPT header (sector 1) and partition entries.
inline constexpr std::uint64_t kGptHeaderLba = 1;
inline constexpr std::size_t kGptEntryArrayLba = 72;   // u64
inline constexpr std::size_t kGptEntryCount = 80;      // u32
inline constexpr std::size_t kGptEntrySize = 84;       // u32
inline constexpr std::size_t kGptEntryTypeGuid = 0;    // 16 bytes
inline constexpr std::size_t kGptEntryGuidSize = 16;
inline constexpr std::size_t kGptEntryFirstLba = 32;   // i64
inline constexpr std::size_t kGptEntryLastLba = 40;    // u64
inline constexpr std::size_t kGptEntryName = 56;       // 36 UTF-16 units
inline constexpr std::size_t kGptEntryNameUnits = 36;
inline constexpr std::uint32_t kGptDefaultEntryCount = 128;
inline constexpr std::uint32_t kGptDefaultEntrySize = 128;
inline constexpr std::uint32_t kGptMaxEntryCount = 1024;
inline constexpr std::uint32_t kGptMaxEntrySize = 1024;
inline constexpr const char* kMicrosoftReservedName = "Microsoft reserved partition";

// Boot sector (first sector of a volume).
inline constexpr std::size_t kJump0 = 0;
inline constexpr std::size_t kJump1 = 1;
inline constexpr std::size_t kOemName = 3;  // 4 bytes tested
inline constexpr std::size_t kBytesPerSector = 11;     // u16
inline constexpr std::size_t kSectorsPerCluster = 13;  // u8
inline constexpr std::size_t kReservedSectors = 14;    // u16
inline constexpr std::size_t kFatCount = 16;           // u8
inline constexpr std::size_t kTotalSectors16 = 19;     // u16
inline constexpr std::size_t kSectorsPerFat16 = 22;    // u16
inline constexpr std::size_t kTotalSectors32 = 32;     // u32
inline constexpr std::size_t kNtfsTotalSectors = 40;   // u64
inline constexpr std::size_t kExfatVolumeLength = 72;  // u64

inline constexpr std::uint8_t kJumpShort = 0xEB;
inline constexpr std::uint8_t kJumpNear = 0xE9;
inline constexpr std::uint8_t kNtfsJump1 = 0x52;
inline constexpr std::uint8_t kFatJump1[] = {0x3C, 0x58, 0x76};
inline constexpr std::uint8_t kNtfsOem[] = {'N', 'T', 'F', 'S'};
inline constexpr std::uint8_t kExfatOem[] = {'E', 'X', 'F', 'A'};

// HFS+ volume header: 1024 bytes into the volume, i.e. its third sector (big-endian).
inline constexpr std::uint64_t kHfsHeaderSector = 2;
inline constexpr std::uint8_t kHfsSignature[] = {0x48, 0x2B, 0x00};  // "H+" and the high version byte
inline constexpr std::size_t kHfsBlockSize = 40;    // u32
inline constexpr std::size_t kHfsTotalBlocks = 44;  // u32
inline constexpr std::uint64_t kHfsMaxListedMb = 20971519;

}  // namespace velmara::partition_format
