// The advanced scan: every 512-byte sector from the start sector to the end
// of the disk is tested in place for an NTFS, FAT-family or HFS+ boot record,
// reading the disk in 1 MiB pieces.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "common/byte_span.h"
#include "volumes/boot_record.h"
#include "volumes/partition.h"
#include "volumes/partition_format.h"

namespace velmara {

namespace pf = partition_format;

namespace {

constexpr std::uint64_t kPieceBytes = 1048576;
constexpr std::uint64_t kPieceSectors = kPieceBytes / pf::kSectorSize;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return CheckedAdd(a, b, out) ? out : std::numeric_limits<std::uint64_t>::max();
}

// Only these first bytes can start a record the scan knows; most sectors end here.
inline bool MayHoldRecord(std::uint8_t first) {
  return first == pf::kJumpShort || first == pf::kJumpNear || first == pf::kHfsSignature[0];
}

}  // namespace

int Partition::advancedScan(readWriteInterface& reader) {
  if (ownerPage) ownerPage->EnableFilterEntries(false);
  Status("Scanning partition.....");

  // A negative start is treated as the disk's start rather than as "past the end".
  const std::uint64_t startSector = customStartSector > 0 ? static_cast<std::uint64_t>(customStartSector) : 0;
  const bool hasEndLimit = customEndSector > 0;
  const std::uint64_t endLimit = hasEndLimit ? static_cast<std::uint64_t>(customEndSector) : 0;
  if (progressTarget) progressTarget->SetRange(0, 1000);

  std::vector<std::uint8_t> buffer(kPieceBytes);
  std::uint64_t pieceSector = startSector;  // disk sector of the buffer's first byte
  int nameCounter = 0;
  unsigned ntfsCounter = 1;
  bool stopped = false;

  while (pieceSector < diskSectorCount && !stopped) {
    const std::uint64_t onDisk = std::min(kPieceSectors, diskSectorCount - pieceSector);
    const std::uint64_t wanted = onDisk * pf::kSectorSize;
    // A final piece counts as read when every sector of it on the disk was delivered.
    if (reader.readAt(pieceSector * pf::kSectorSize, buffer.data(), wanted) < wanted) {
      char text[96];
      std::snprintf(text, sizeof text, "the disk could not be read at sector %llu",
                    static_cast<unsigned long long>(pieceSector));
      Problem(text);
      return kScanReadFailed;
    }
    // Pieces are examined whole; the first one that starts past the end sector ends the scan.
    if (hasEndLimit && endLimit < pieceSector) break;

    std::uint64_t i = 0;
    for (; i < onDisk; ++i) {
      if (StopRequested()) {
        stopped = true;
        break;
      }
      const std::uint8_t* sector = buffer.data() + i * pf::kSectorSize;
      if (!MayHoldRecord(sector[0])) continue;
      const std::uint64_t here = pieceSector + i;

      BootRecord record = RecogniseBootSector(sector, /*ntfsNeedsOemName=*/true);
      std::uint64_t volumeStart = here;
      VolumeEntry entry;
      std::uint64_t megabytes = record.sizeBytes / 1048576;
      bool listed = false;
      switch (record.type) {
        case BootRecordType::Ntfs:
          entry.fsType = "NTFS";
          entry.sizeText = MegabytesText3(megabytes);
          listed = megabytes > 0;
          if (listed) Status("found NTFS " + std::to_string(ntfsCounter++) + "...");
          break;
        case BootRecordType::Fat32:
        case BootRecordType::Fat16:
        case BootRecordType::ExFat:
          entry.fsType = record.type == BootRecordType::Fat32 ? "FAT32"
                         : record.type == BootRecordType::Fat16 ? "FAT16"
                                                                : "FAT64";
          Status(record.type == BootRecordType::Fat32   ? "found FAT 32..."
                 : record.type == BootRecordType::Fat16 ? "found FAT 16..."
                                                        : "found FAT 64...");
          entry.sizeText = MegabytesText2(megabytes);
          listed = megabytes > 0;
          break;
        default:
          // The HFS+ header lies 1024 bytes into its volume.
          record = RecogniseHfsHeader(sector);
          if (record.type != BootRecordType::HfsPlus || here < pf::kHfsHeaderSector) break;
          megabytes = record.sizeBytes / 1048576;
          volumeStart = here - pf::kHfsHeaderSector;
          entry.fsType = "HFS+";
          entry.sizeText = MegabytesText2(megabytes);
          listed = megabytes >= 1 && megabytes <= pf::kHfsMaxListedMb;
          if (listed) Status("found HFS+...");
          break;
      }
      if (!listed) continue;

      entry.name = std::to_string(nameCounter++);
      entry.startSector = static_cast<std::int64_t>(volumeStart);
      entry.sectorCount = record.lengthSectors;
      Found(entry);

      if (skipVolumeSize) {
        // The next sector tested is the first one after the volume, so an
        // adjacent volume's boot record is never passed over.
        const std::uint64_t next = SaturatingAdd(volumeStart, record.lengthSectors);
        if (next > here) i = next - pieceSector - 1;
      }
      if (StopRequested()) {
        stopped = true;
        break;
      }
    }
    if (stopped) {
      Status("Scanned Partitions");
      break;
    }
    pieceSector = SaturatingAdd(pieceSector, i);
    if (progressTarget && diskSectorCount > 0) {
      const double ratio = static_cast<double>(std::min(pieceSector, diskSectorCount)) /
                           static_cast<double>(diskSectorCount);
      progressTarget->SetPosition(static_cast<std::int64_t>(ratio * 1000));
    }
  }

  if (ownerPage) ownerPage->EnableFilterEntries(true);
  return kScanEnded;
}

}  // namespace velmara
