// The standard scan: the MBR with its chain of extended boot records, or the
// GPT when "GPT format" is ticked. Every table value is untrusted.
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <vector>

#include "common/byte_span.h"
#include "common/endian.h"
#include "common/utf16.h"
#include "volumes/boot_record.h"
#include "volumes/partition.h"
#include "volumes/partition_format.h"

namespace velmara {

namespace pf = partition_format;

namespace {

using Sector = std::array<std::uint8_t, pf::kSectorSize>;

// Formats one unsigned number into a pattern, and snprintf cuts any text longer than 159
// characters.
std::string Format(const char* pattern, unsigned long long a) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a);
  return text;
}

// One decoded MBR or EBR slot. Both numbers are widened from 32-bit fields, so adding two of them
// later cannot wrap.
struct TableEntry {
  std::uint8_t type = 0;
  std::uint64_t startLba = 0;
  std::uint64_t sectorCount = 0;
};

// Slot k starts at 446 + 16k, so slot 3 starts at 494 and ends at 510, just before the signature.
TableEntry EntryAt(const Sector& table, int index) {
  const std::size_t at = pf::kTableEntriesOffset + static_cast<std::size_t>(index) * pf::kTableEntrySize;
  return {table[at + pf::kEntryType], le32(table.data(), at + pf::kEntryStartLba),
          le32(table.data(), at + pf::kEntrySectorCount)};
}

bool IsExtendedType(std::uint8_t type) { return type == pf::kTypeExtended || type == pf::kTypeExtendedLba; }

}  // namespace

// Holds the state of one standard scan: volume numbering, the NTFS counter and the visited EBR
// sectors. standardScan therefore builds a new object for each call.
class StandardScan {
 public:
  // The disk size comes from the reader, not from Partition::diskSectorCount, and a partial final
  // sector is dropped.
  StandardScan(Partition& owner, readWriteInterface& reader)
      : p_(owner), reader_(reader), diskSectors_(reader.virtualSize() / pf::kSectorSize) {}

  // Reads sectors 0 and 1 together. If that read comes back short, the GPT path is not taken even
  // when ticked, and Mbr retries sector 0 on its own.
  int Run() {
    std::array<std::uint8_t, 2 * pf::kSectorSize> start{};
    const bool readOk = reader_.readAt(0, start.data(), start.size()) == start.size();
    // The tick decides, not the "EFI PART" signature.
    if (p_.gptFormat && readOk) return Gpt(start.data() + pf::kSectorSize);
    return Mbr();
  }

 private:
  // Rejects out-of-range LBAs before the multiplication, so lba × 512 is only computed for sectors
  // inside the disk.
  bool ReadSector(std::uint64_t lba, std::uint8_t* out) {
    if (lba >= diskSectors_) return false;
    return reader_.readAt(lba * pf::kSectorSize, out, pf::kSectorSize) == pf::kSectorSize;
  }

  int ReadFailed(std::uint64_t lba) {
    p_.Problem(Format("sector %llu could not be read", lba));
    return Partition::kScanReadFailed;
  }

  std::string NextName() { return std::to_string(counter_++); }

  // Reports the volume but still lists it. The comparison is written as count > diskSectors_ -
  // start so that start + count is never formed. Example: on a 1000-sector disk, start 900 and
  // count 200 give 200 > 100, which is reported.
  void CheckInsideDisk(const VolumeEntry& entry, std::uint64_t start, std::uint64_t count) {
    if (start > diskSectors_ || count > diskSectors_ - start)
      p_.Problem("volume " + entry.name + " runs past the end of the disk");
  }

  // ---- MBR ----

  int Mbr() {
    Sector table{};
    if (!ReadSector(0, table.data())) {
      // Moves progress to the same position Gpt sets when it finishes, then reports the failed
      // read.
      if (p_.progressTarget) p_.progressTarget->SetPosition(1000);
      return ReadFailed(0);
    }
    // Every primary slot counts: a deleted partition 2 must not hide 3 and 4.
    std::vector<std::uint64_t> extendedBases;
    for (int k = 0; k < pf::kTableEntryCount; ++k) {
      const TableEntry e = EntryAt(table, k);
      if (e.type == pf::kTypeEmpty) continue;
      if (IsExtendedType(e.type)) {
        // Extended entries are collected and walked after all primaries, so primaries are listed
        // first, in slot order.
        extendedBases.push_back(e.startLba);
        continue;
      }
      ListTableEntry(e, e.startLba, /*logical=*/false);
    }
    for (const std::uint64_t base : extendedBases)
      if (const int status = WalkExtended(base); status != Partition::kScanOk) return status;
    return Partition::kScanOk;
  }

  // Each EBR's own volumes start relative to that EBR, while its link is relative to base.
  // visitedRecords_ is shared across chains, so a second primary pointing into an already walked
  // chain reports a loop instead of listing it again.
  int WalkExtended(std::uint64_t base) {
    std::uint64_t recordOffset = 0;
    for (int n = 0;; ++n) {
      const std::uint64_t recordLba = base + recordOffset;
      // Checked before reading, so at most 50 records are read per chain.
      if (n == pf::kMaxExtendedRecords) {
        p_.Problem("the extended partition chain is longer than 50 records; later records are not listed");
        break;
      }
      if (!visitedRecords_.insert(recordLba).second) {
        p_.Problem(Format("the extended partition chain loops back to sector %llu", recordLba));
        break;
      }
      if (recordLba >= diskSectors_) {
        p_.Problem(Format("the extended boot record at sector %llu lies outside the disk", recordLba));
        break;
      }
      Sector record{};
      if (!ReadSector(recordLba, record.data())) return ReadFailed(recordLba);
      bool linked = false;
      std::uint64_t nextOffset = 0;
      for (int k = 0; k < pf::kTableEntryCount; ++k) {
        const TableEntry e = EntryAt(record, k);
        if (e.type == pf::kTypeEmpty) continue;
        if (IsExtendedType(e.type)) {
          // Only the first extended entry of a record links onward, and any later ones are
          // ignored.
          if (!linked) nextOffset = e.startLba;  // relative to the extended partition's start
          linked = true;
          continue;
        }
        // Example: an EBR at sector 10000 with an entry starting at 63 lists a volume at sector
        // 10063.
        ListTableEntry(e, e.startLba + recordLba, /*logical=*/true);
      }
      // A record with no extended entry is the last in the chain.
      if (!linked) break;
      recordOffset = nextOffset;
    }
    return Partition::kScanOk;
  }

  // Picks the type text and status from the type byte, resolving 0x07 by reading the volume's boot
  // sector. The size text is sectorCount / 2048, that is, whole mebibytes of 512-byte sectors; for
  // example, 4194304 sectors become "2048   MB".
  void ListTableEntry(const TableEntry& e, std::uint64_t startSector, bool logical) {
    VolumeEntry entry;
    std::string status;
    switch (e.type) {
      case pf::kTypeFat12:
        entry.fsType = "FAT12";
        break;
      case pf::kTypeFat16Small:
      case pf::kTypeFat16:
      case pf::kTypeFat16Lba:
        entry.fsType = "FAT16";
        status = "found FAT 16...";
        break;
      case pf::kTypeFat32:
      case pf::kTypeFat32Lba:
        entry.fsType = "FAT32";
        status = "found FAT 32...";
        break;
      case pf::kTypeNtfsOrExfat:
        // An unreadable boot sector falls back to NTFS.
        if (IsExfatVolume(startSector)) {
          entry.fsType = "FAT64";
          status = "found FAT64...";
        } else {
          entry.fsType = "NTFS";
          // Only primary NTFS entries advance the numbered counter.
          status = logical ? std::string("found NTFS...") : Format("found NTFS %llu...", ntfsCounter_++);
        }
        break;
      case pf::kTypeDynamic:
        entry.fsType = logical ? "Unknown" : "NTFS";
        status = logical ? "found UNKNOWN..." : "NTFS...";
        break;
      case pf::kTypeLinux:
        entry.fsType = "extX";
        status = logical ? "found extx..." : "found ext2...";
        break;
      default:
        entry.fsType = "Unknown";
        status = "found UNKNOWN...";
        break;
    }
    // FAT12 sets no status, so nothing is shown for it.
    if (!status.empty()) p_.Status(status);
    entry.name = NextName();
    entry.sizeText = MegabytesText3(e.sectorCount / 2048);
    entry.startSector = static_cast<std::int64_t>(startSector);
    entry.sectorCount = e.sectorCount;
    CheckInsideDisk(entry, startSector, e.sectorCount);
    p_.Found(entry);
  }

  bool IsExfatVolume(std::uint64_t startSector) {
    Sector boot{};
    if (!ReadSector(startSector, boot.data())) return false;
    return RecogniseBootSector(boot.data(), /*ntfsNeedsOemName=*/false).type == BootRecordType::ExFat;
  }

  // ---- GPT ----

  int Gpt(const std::uint8_t* header) {
    const std::uint64_t arrayLba = le64(header, pf::kGptEntryArrayLba);
    std::uint32_t count = le32(header, pf::kGptEntryCount);
    std::uint32_t size = le32(header, pf::kGptEntrySize);
    // Out-of-range header values fall back to 128 entries of 128 bytes. The entry size must be a
    // multiple of 128, no larger than 1024.
    if (count == 0 || count > pf::kGptMaxEntryCount) count = pf::kGptDefaultEntryCount;
    if (size < pf::kGptDefaultEntrySize || size > pf::kGptMaxEntrySize || size % pf::kGptDefaultEntrySize != 0)
      size = pf::kGptDefaultEntrySize;

    std::vector<std::uint8_t> entries;
    // An array below sector 2 would overlap the MBR or the header itself.
    if (arrayLba < 2 || arrayLba >= diskSectors_) {
      p_.Problem(Format("the GPT partition entries at sector %llu lie outside the disk", arrayLba));
    } else {
      // The read never goes past the disk's end. For example, 128 × 128 = 16384 bytes are wanted,
      // but with only 10 sectors left, 5120 bytes are read.
      const std::uint64_t wanted = std::min<std::uint64_t>(std::uint64_t{count} * size,
                                                           (diskSectors_ - arrayLba) * pf::kSectorSize);
      entries.resize(static_cast<std::size_t>(wanted));
      const std::uint64_t got = reader_.readAt(arrayLba * pf::kSectorSize, entries.data(), wanted);
      // Trimmed to what the reader returned, so the loop below sees only bytes that were actually
      // read.
      entries.resize(static_cast<std::size_t>(got));
      if (got < std::uint64_t{count} * size) p_.Problem("the GPT partition entries run past the end of the disk");
    }

    // Entries are numbered from 1 in problem texts.
    for (std::size_t at = 0, index = 1; RangeFits(entries.size(), at, size); at += size, ++index) {
      const std::uint8_t* e = entries.data() + at;
      if (std::all_of(e, e + pf::kGptEntryGuidSize, [](std::uint8_t b) { return b == 0; })) continue;  // unused slot
      const auto first = static_cast<std::int64_t>(le64(e, pf::kGptEntryFirstLba));
      const std::uint64_t last = le64(e, pf::kGptEntryLastLba);
      // first is read as signed, so a value with the top bit set becomes negative and also fails
      // the ≤ 2 test.
      if (first <= 2 || static_cast<std::uint64_t>(first) >= diskSectors_) {
        p_.Problem(Format("GPT partition entry %llu starts outside the disk", index));
        continue;
      }
      const std::string gptName = GptName(e);
      Sector boot{};
      // The boot sector is read before the reserved-name check, so a failed read only ends the
      // scan for partitions that are not skipped.
      const bool bootRead = ReadSector(static_cast<std::uint64_t>(first), boot.data());
      if (gptName == pf::kMicrosoftReservedName) continue;
      if (!bootRead) return ReadFailed(static_cast<std::uint64_t>(first));

      // last < first gives a length of 0, which is reported, but the entry is still passed on for
      // listing.
      const std::uint64_t length = last >= static_cast<std::uint64_t>(first) ? last - first + 1 : 0;
      if (length == 0) p_.Problem(Format("GPT partition entry %llu ends before it starts", index));
      const int status = ListGptEntry(boot, first, length, gptName);
      // kStop only comes back after a recognised boot record, so entries that are unrecognised or
      // HFS+ never check Stop.
      if (status == kStop) break;
    }
    if (p_.progressTarget) p_.progressTarget->SetPosition(1000);
    return Partition::kScanOk;
  }

  // Stops at the first zero unit or after 36 units.
  static std::string GptName(const std::uint8_t* e) {
    std::size_t units = 0;
    while (units < pf::kGptEntryNameUnits && le16(e, pf::kGptEntryName + 2 * units) != 0) ++units;
    return Utf16ToUtf8(e + pf::kGptEntryName, units);
  }

  static constexpr int kGoOn = 0, kStop = 1;

  // Recognised boot records take their size text from the record's own stated size and are dropped
  // below 1 MiB. Anything else is probed for HFS+ at first + 2 and listed with the entry's own
  // length, whatever its size.
  int ListGptEntry(const Sector& boot, std::int64_t first, std::uint64_t length, const std::string& gptName) {
    const BootRecord record = RecogniseBootSector(boot.data(), /*ntfsNeedsOemName=*/false);
    VolumeEntry entry;
    entry.startSector = first;
    entry.sectorCount = length;
    // Example: 1073741824 bytes give 1024.
    const std::uint64_t megabytes = record.sizeBytes / 1048576;
    switch (record.type) {
      case BootRecordType::Ntfs:
        entry.fsType = "NTFS";
        entry.sizeText = MegabytesText3(megabytes);
        // The counter advances only for NTFS volumes that will be listed.
        if (megabytes > 0) p_.Status(Format("found NTFS %llu...", ntfsCounter_++));
        break;
      case BootRecordType::Fat32:
        entry.fsType = "FAT32";
        p_.Status("found FAT 32...");
        break;
      case BootRecordType::Fat16:
        entry.fsType = "FAT16";
        p_.Status("found FAT 16...");
        break;
      case BootRecordType::ExFat:
        entry.fsType = "FAT64";
        p_.Status("found FAT 64...");
        break;
      default: {
        Sector third{};
        const bool hfs = ReadSector(static_cast<std::uint64_t>(first) + pf::kHfsHeaderSector, third.data()) &&
                         RecogniseHfsHeader(third.data()).type == BootRecordType::HfsPlus;
        entry.fsType = hfs ? "HFS+" : gptName;
        entry.name = NextName();
        // A bare number, with no MB suffix.
        entry.sizeText = std::to_string(length / 2048);
        CheckInsideDisk(entry, static_cast<std::uint64_t>(first), length);
        p_.Found(entry);
        return kGoOn;
      }
    }
    // NTFS keeps the three-blank text set above.
    if (record.type != BootRecordType::Ntfs) entry.sizeText = MegabytesText2(megabytes);
    // Volumes under one megabyte are not listed.
    if (megabytes > 0) {
      entry.name = NextName();
      CheckInsideDisk(entry, static_cast<std::uint64_t>(first), length);
      p_.Found(entry);
    }
    return p_.StopRequested() ? kStop : kGoOn;
  }

  Partition& p_;
  readWriteInterface& reader_;
  const std::uint64_t diskSectors_;
  int counter_ = 0;
  unsigned long long ntfsCounter_ = 1;
  // Shared by every extended chain of one scan.
  std::set<std::uint64_t> visitedRecords_;
};

int Partition::standardScan(readWriteInterface& reader) { return StandardScan(*this, reader).Run(); }

}  // namespace velmara
