// One discovered volume, as the volume list shows it and later pages use it.
#pragma once
#include <cstdint>
#include <string>

namespace velmara {

struct VolumeEntry {
  std::string fsType;  // "NTFS", "FAT16", "FAT32", "FAT64", "extX", "HFS+", "UNKNOWN", "Unknown", a GPT name, ...
  std::string label;   // empty after discovery
  std::string name;    // decimal number
  std::string sizeText;  // megabytes: "N   MB", "N  MB" or a bare "N"
  std::int64_t startSector = 0;
  // Not shown: the exact length in 512-byte sectors when the scan knows it, else 0.
  std::uint64_t sectorCount = 0;
};

// Megabyte texts of the scans: three blanks (partition tables, NTFS) or two (FAT family, HFS+).
std::string MegabytesText3(std::uint64_t megabytes);
std::string MegabytesText2(std::uint64_t megabytes);

}  // namespace velmara
