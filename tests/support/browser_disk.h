// One VHDX disk holding a volume of each file system the browser reads,
// composed from the parser fixtures: sfdisk writes an MBR with three
// primaries and an extended partition with three logical volumes, the
// volumes are copied in, and qemu-img wraps the result as a dynamic VHDX.
// Built once per build folder (in the fixture cache).
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace velmara::test {

struct BrowserDiskVolume {
  std::string fixture;      // tests/fixtures/<fixture>.zst, a bare volume
  std::string fsType;       // the type the standard scan lists ("Unknown" for HFS+ on an MBR)
  std::string parserType;   // the type to parse it as
  std::uint64_t startSector = 0;
  std::uint64_t sectorCount = 0;
};

inline void PrintTo(const BrowserDiskVolume& volume, std::ostream* out) { *out << volume.parserType; }

const std::vector<BrowserDiskVolume>& BrowserDiskVolumes();

// The VHDX path, or "" when a tool (sfdisk, qemu-img, zstd) is missing.
std::string BrowserDiskVhdx();

}  // namespace velmara::test
