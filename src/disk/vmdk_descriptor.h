// The VMDK text descriptor: header keys, extent lines and the disk database.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmara {

struct VmdkExtentLine {
  std::string access;         // RW, RDONLY, NOACCESS
  std::uint64_t sectors = 0;  // 64-bit: "RW 4294967296 SPARSE" is a 2 TiB extent
  std::string type;           // SPARSE, FLAT, ZERO, VMFS, ...
  std::string fileName;       // empty for ZERO
  std::uint64_t offset = 0;   // sectors into the file (FLAT)
};

struct VmdkDescriptor {
  std::string version, cid, parentCid, createType, parentFileNameHint;
  std::string cylinders, heads, sectors;  // ddb.geometry.*
  std::vector<VmdkExtentLine> extents;

  bool hasParent() const;
  std::uint64_t totalSectors() const;  // saturates instead of wrapping
};

// Parses descriptor text (it ends at the first NUL). Nothing, with `error`
// set, when there is no createType or an extent line is malformed.
std::optional<VmdkDescriptor> ParseVmdkDescriptor(std::string_view text, std::string& error);

// Whether the start of a file looks like a text descriptor.
bool LooksLikeVmdkDescriptor(std::string_view head);

}  // namespace velmara
