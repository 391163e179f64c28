// Recognises the boot records the volume scans look for: NTFS, the FAT
// family (FAT16, FAT32, exFAT) and the HFS+ volume header.
#pragma once
#include <cstdint>

namespace velmara {

enum class BootRecordType { None, Ntfs, Fat16, Fat32, ExFat, HfsPlus };

struct BootRecord {
  BootRecordType type = BootRecordType::None;
  std::uint64_t sizeBytes = 0;      // as the record states it (saturating)
  std::uint64_t lengthSectors = 0;  // 512-byte sectors the volume covers from its first sector
};

// `sector` holds 512 readable bytes. The partition-table scan does not ask
// for the "NTFS" OEM name; the sector scan does.
BootRecord RecogniseBootSector(const std::uint8_t* sector, bool ntfsNeedsOemName);
// The volume header in the third sector of an HFS+ volume.
BootRecord RecogniseHfsHeader(const std::uint8_t* sector);
// A valid FAT BIOS parameter block (the jump, sector and cluster sizes,
// reserved sectors, FAT count, a total sector count and the 0x55AA mark).
bool HasFatBiosParameterBlock(const std::uint8_t* sector);

}  // namespace velmara
