/*
 * Classifies a 512-byte sector as an NTFS, exFAT, FAT16 or FAT32 boot sector, or a volume's third
 * sector as an HFS+ header, and reports the volume's stated size in bytes and in 512-byte sectors.
 * RecogniseBootSector tries NTFS first, then exFAT, then the generic FAT parameter block, and the
 * first match wins. The NTFS, exFAT and HFS+ byte sizes saturate at the 64-bit maximum instead of
 * wrapping.
 */
#include "volumes/boot_record.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "common/byte_span.h"
#include "common/endian.h"
#include "volumes/partition_format.h"

namespace velmara {

namespace pf = partition_format;

namespace {

// Clamps instead of wrapping: a volume claiming 2^62 sectors gives 2^62 × 512, which overflows, so
// the result is UINT64_MAX rather than a small wrapped size.
std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return CheckedMul(a, b, out) ? out : std::numeric_limits<std::uint64_t>::max();
}

bool HasFatJump(const std::uint8_t* s) {
  return s[pf::kJump0] == pf::kJumpShort &&
         std::find(std::begin(pf::kFatJump1), std::end(pf::kFatJump1), s[pf::kJump1]) != std::end(pf::kFatJump1);
}

bool OemIs(const std::uint8_t* s, const std::uint8_t (&oem)[4]) {
  return std::memcmp(s + pf::kOemName, oem, 4) == 0;
}

}  // namespace

bool HasFatBiosParameterBlock(const std::uint8_t* s) {
  // Both the short and the near jump pass here, while HasFatJump accepts only the short one.
  if (s[pf::kJump0] != pf::kJumpShort && s[pf::kJump0] != pf::kJumpNear) return false;
  const std::uint16_t bytesPerSector = le16(s, pf::kBytesPerSector);
  if (bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 && bytesPerSector != 4096)
    return false;
  const std::uint8_t sectorsPerCluster = s[pf::kSectorsPerCluster];
  // has_single_bit rejects 0 as well as values such as 3 or 6, so only 1, 2, 4 and so on up to 128
  // pass.
  if (!std::has_single_bit(sectorsPerCluster)) return false;
  if (le16(s, pf::kReservedSectors) < 1) return false;
  if (s[pf::kFatCount] != 1 && s[pf::kFatCount] != 2) return false;
  // Either total field may carry the count, but a volume with both fields at zero has no size.
  if (le16(s, pf::kTotalSectors16) == 0 && le32(s, pf::kTotalSectors32) == 0) return false;
  return s[pf::kSignatureOffset] == pf::kSignature0 && s[pf::kSignatureOffset + 1] == pf::kSignature1;
}

BootRecord RecogniseBootSector(const std::uint8_t* s, bool ntfsNeedsOemName) {
  BootRecord record;
  // With ntfsNeedsOemName false, NTFS is identified only by its two jump bytes and a 512-byte
  // sector size.
  if (s[pf::kJump0] == pf::kJumpShort && s[pf::kJump1] == pf::kNtfsJump1 && le16(s, pf::kBytesPerSector) == 512 &&
      (!ntfsNeedsOemName || OemIs(s, pf::kNtfsOem))) {
    const std::uint64_t total = le64(s, pf::kNtfsTotalSectors);
    record.type = BootRecordType::Ntfs;
    record.sizeBytes = SaturatingMul(total, 512);
    // The backup boot sector sits just past the counted sectors and belongs to the volume.
    record.lengthSectors = total == std::numeric_limits<std::uint64_t>::max() ? total : total + 1;
    return record;
  }
  // This test runs before the parameter-block test, so the jump and OEM bytes alone identify
  // exFAT.
  if (HasFatJump(s) && OemIs(s, pf::kExfatOem)) {
    const std::uint64_t length = le64(s, pf::kExfatVolumeLength);
    record.type = BootRecordType::ExFat;
    record.sizeBytes = SaturatingMul(length, 512);
    record.lengthSectors = length;
    return record;
  }
  if (HasFatBiosParameterBlock(s)) {
    // mkfs.fat, Windows 9x and cameras write other OEM names and any FAT size:
    // the parameter block decides, and a 16-bit FAT size of 0 means FAT32.
    const std::uint16_t total16 = le16(s, pf::kTotalSectors16);
    const std::uint64_t total = total16 != 0 ? total16 : le32(s, pf::kTotalSectors32);
    record.type = le16(s, pf::kSectorsPerFat16) == 0 ? BootRecordType::Fat32 : BootRecordType::Fat16;
    // Example: total16 is 0 and total32 is 204800 with 512-byte sectors, giving 104857600 bytes
    // and 204800 sectors. With 4096-byte sectors, lengthSectors is eight times the counted
    // sectors.
    record.sizeBytes = total * le16(s, pf::kBytesPerSector);
    record.lengthSectors = record.sizeBytes / 512;
  }
  return record;
}

BootRecord RecogniseHfsHeader(const std::uint8_t* s) {
  BootRecord record;
  if (std::memcmp(s, pf::kHfsSignature, sizeof pf::kHfsSignature) != 0) return record;
  record.type = BootRecordType::HfsPlus;
  // The size is block size times total blocks. For example, 4096 × 262144 gives 1073741824 bytes,
  // which is 2097152 sectors.
  record.sizeBytes = SaturatingMul(be32(s, pf::kHfsBlockSize), be32(s, pf::kHfsTotalBlocks));
  record.lengthSectors = record.sizeBytes / 512;
  return record;
}

}  // namespace velmara
