// Hand-made VHDX files for the cases no tool writes (region table copies,
// metadata in region 0, tables without GUIDs, hostile values).
#pragma once
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/endian.h"
#include "disk/vhdx_format.h"

namespace velmara::test {

struct VhdxSpec {
  std::uint32_t blockSize = 1 << 20;
  std::uint32_t logicalSectorSize = 512;
  std::uint64_t virtualSize = 8 << 20;
  std::uint32_t fileFlags = 0;
  bool regionGuids = true;     // false: zero GUIDs, regions by position
  bool itemGuids = true;       // false: zero GUIDs, items by position
  bool metadataRegionFirst = false;
  bool breakPrimaryRegionTable = false;  // wrong signature at 0x30000; the copy at 0x40000 is good
  std::uint32_t regionCount = 2;
  std::int32_t metadataCount = -1;       // -1: the real count (5)
  bool omitFileParameters = false;
  std::vector<std::uint64_t> bat;        // raw BAT entries
  std::uint32_t batLength = 0;           // 0: 8 × bat.size()
  std::uint64_t batOffset = 1 << 20;
  std::uint16_t version = 1;
};

inline constexpr std::uint64_t kBuilderMetadataOffset = 2 << 20;
inline constexpr std::uint64_t kBuilderFileSize = 3 << 20;  // data blocks go after this

// A BAT entry for a payload block at file MiB `mib` with state bits `state`.
inline std::uint64_t BatEntry(std::uint64_t mib, std::uint64_t state = 6) { return (mib << 20) | state; }

inline std::vector<std::uint8_t> BuildVhdx(const VhdxSpec& s) {
  std::vector<std::uint8_t> f(kBuilderFileSize, 0);
  std::memcpy(f.data(), "vhdxfile", 8);
  std::memcpy(f.data() + vhdx::kHeader1Offset, "head", 4);
  storeLe16(f.data(), vhdx::kHeader1Offset + vhdx::kHeaderVersionOffset, s.version);

  const std::uint32_t batLength = s.batLength ? s.batLength : static_cast<std::uint32_t>(s.bat.size() * 8);
  if (s.batOffset < f.size() && s.bat.size() * 8 <= f.size() - s.batOffset)
    for (std::size_t i = 0; i < s.bat.size(); ++i) storeLe64(f.data(), s.batOffset + i * 8, s.bat[i]);

  // Region table (first copy and the copy at 0x40000).
  for (std::uint64_t table : {vhdx::kRegionTableOffset, vhdx::kRegionTableCopyOffset}) {
    std::uint8_t* t = f.data() + table;
    storeLe32(t, 0, vhdx::kRegionSignature);
    storeLe32(t, 8, s.regionCount);
    struct Region {
      vhdx::Guid guid;
      std::uint64_t offset;
      std::uint32_t length;
    };
    Region bat{vhdx::kBatRegionGuid, s.batOffset, batLength};
    Region meta{vhdx::kMetadataRegionGuid, kBuilderMetadataOffset, 1 << 20};
    if (s.metadataRegionFirst) std::swap(bat, meta);
    const Region regions[2] = {bat, meta};
    for (int i = 0; i < 2; ++i) {
      std::uint8_t* e = t + 16 + 32 * i;
      if (s.regionGuids) std::memcpy(e, regions[i].guid.data(), 16);
      storeLe64(e, 16, regions[i].offset);
      storeLe32(e, 24, regions[i].length);
    }
  }
  if (s.breakPrimaryRegionTable) storeLe32(f.data(), vhdx::kRegionTableOffset, 0x12345678);

  // Metadata table: file parameters, virtual disk size, page 83, logical and
  // physical sector size — with GUIDs in the order qemu-img writes them; by
  // position: parameters, size, logical sector size first.
  std::uint8_t* m = f.data() + kBuilderMetadataOffset;
  std::memcpy(m, "metadata", 8);
  struct Item {
    vhdx::Guid guid;
    std::uint32_t offset, length;
  };
  std::vector<Item> items;
  if (!s.omitFileParameters) items.push_back({vhdx::kFileParametersGuid, 0x10000, 8});
  items.push_back({vhdx::kVirtualDiskSizeGuid, 0x10008, 8});
  if (s.itemGuids) {
    items.push_back({vhdx::kPage83Guid, 0x10010, 16});
    items.push_back({vhdx::kLogicalSectorSizeGuid, 0x10020, 4});
  } else {
    items.push_back({vhdx::kLogicalSectorSizeGuid, 0x10020, 4});
    items.push_back({vhdx::kPage83Guid, 0x10010, 16});
  }
  items.push_back({vhdx::kPhysicalSectorSizeGuid, 0x10024, 4});
  storeLe16(m, vhdx::kMetadataEntryCountField,
            static_cast<std::uint16_t>(s.metadataCount >= 0 ? s.metadataCount : static_cast<int>(items.size())));
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::uint8_t* e = m + 32 + 32 * i;
    if (s.itemGuids) std::memcpy(e, items[i].guid.data(), 16);
    storeLe32(e, 16, items[i].offset);
    storeLe32(e, 20, items[i].length);
  }
  storeLe32(m, 0x10000, s.blockSize);
  storeLe32(m, 0x10004, s.fileFlags);
  storeLe64(m, 0x10008, s.virtualSize);
  for (int i = 0; i < 16; ++i) m[0x10010 + i] = static_cast<std::uint8_t>(0xA0 + i);  // page 83 id
  storeLe32(m, 0x10020, s.logicalSectorSize);
  storeLe32(m, 0x10024, 4096);
  return f;
}

// Writes `bytes` at `offset` of the file (extending it sparsely).
inline void PatchFile(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  (void)!::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  ::close(fd);
}

// 512-byte sectors stamped with a tag and their index, for checking where data came from.
inline std::vector<std::uint8_t> StampedSectors(std::uint32_t tag, std::uint64_t count) {
  std::vector<std::uint8_t> bytes(count * 512);
  for (std::uint64_t i = 0; i < count; ++i) {
    for (std::uint64_t j = 0; j < 512; j += 8) {
      storeLe32(bytes.data(), i * 512 + j, tag);
      storeLe32(bytes.data(), i * 512 + j + 4, static_cast<std::uint32_t>(i));
    }
  }
  return bytes;
}

}  // namespace velmara::test
