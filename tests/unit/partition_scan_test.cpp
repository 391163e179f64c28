// The standard and advanced scans over hand-built disks in memory: the
// cases no formatting tool makes (type table, chain limits, hostile values,
// read failures, Stop).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/endian.h"
#include "volumes/partition.h"

namespace velmara {
namespace {

// A virtual disk held in memory; reads at or past `failAtByte` fail.
class MemoryDisk final : public readWriteInterface {
 public:
  // Backing bytes are value-initialised, so every sector starts zeroed and an unset table slot
  // reads as type 0. Example: 400000 sectors give 204800000 bytes.
  explicit MemoryDisk(std::uint64_t sectors) : bytes(sectors * 512) {}
  bool open(const std::string&) override { return true; }
  std::uint64_t virtualSize() const override { return bytes.size(); }
  // Returns the count of bytes copied, which is short at the disk end and cut at failAtByte.
  // Example: with failAtByte = 4096*512, a 1024-byte read at sector 4095 copies 512 bytes, and any
  // read at sector 4096 or later copies 0.
  std::uint64_t readAt(std::uint64_t offset, void* buffer, std::uint64_t length) override {
    if (offset >= bytes.size()) return 0;
    std::uint64_t n = std::min<std::uint64_t>(length, bytes.size() - offset);
    if (offset + n > failAtByte) n = offset >= failAtByte ? 0 : failAtByte - offset;
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  }
  // No bounds check: the caller must pass an lba below the sector count given to the constructor.
  std::uint8_t* Sector(std::uint64_t lba) { return bytes.data() + lba * 512; }

  // Writes one 16-byte MBR-style entry at 446 + 16*slot, so slot must be 0..3. Only the type byte,
  // the little-endian start at +8 and the count at +12 are set; the rest stays zero.
  void TableEntry(std::uint64_t tableLba, int slot, std::uint8_t type, std::uint32_t start, std::uint32_t count) {
    std::uint8_t* e = Sector(tableLba) + 446 + 16 * slot;
    e[4] = type;
    storeLe32(e, 8, start);
    storeLe32(e, 12, count);
  }
  // Writes the jump bytes, the "NTFS    " OEM text, 512 bytes per sector at offset 11 and the
  // 64-bit total sector count at 40. No 0x55AA signature is written.
  void Ntfs(std::uint64_t lba, std::uint64_t totalSectors) {
    std::uint8_t* s = Sector(lba);
    s[0] = 0xEB, s[1] = 0x52, s[2] = 0x90;
    std::memcpy(s + 3, "NTFS    ", 8);
    storeLe16(s, 11, 512);
    storeLe64(s, 40, totalSectors);
  }
  // Only the jump bytes, the "EXFAT   " text and the 64-bit volume length at offset 72 are set.
  void Exfat(std::uint64_t lba, std::uint64_t length) {
    std::uint8_t* s = Sector(lba);
    s[0] = 0xEB, s[1] = 0x76, s[2] = 0x90;
    std::memcpy(s + 3, "EXFAT   ", 8);
    storeLe64(s, 72, length);
  }
  // The geometry is fixed: 512 bytes per sector, 4 sectors per cluster, 1 reserved sector and 2
  // FATs. The 16-bit total at 19 is used only when the count fits and a 16-bit FAT size is given;
  // otherwise the 32-bit total at 32 is used. Example: Fat(40000, 40960, 160) stores 40960 at
  // offset 19.
  void Fat(std::uint64_t lba, std::uint32_t totalSectors, std::uint16_t sectorsPerFat16) {
    std::uint8_t* s = Sector(lba);
    s[0] = 0xEB, s[1] = 0x3C, s[2] = 0x90;
    std::memcpy(s + 3, "mkfs.fat", 8);
    storeLe16(s, 11, 512);
    s[13] = 4;
    storeLe16(s, 14, 1);
    s[16] = 2;
    if (totalSectors <= 0xFFFF && sectorsPerFat16 != 0)
      storeLe16(s, 19, static_cast<std::uint16_t>(totalSectors));
    else
      storeLe32(s, 32, totalSectors);
    storeLe16(s, 22, sectorsPerFat16);
    s[510] = 0x55, s[511] = 0xAA;
  }
  // Writes the "H+" signature and version 4, then the block size and block count big-endian at 40
  // and 44. Example: 4096 * 512 blocks make 2 MiB.
  void HfsHeader(std::uint64_t lba, std::uint32_t blockSize, std::uint32_t blocks) {
    std::uint8_t* s = Sector(lba);
    s[0] = 'H', s[1] = '+', s[2] = 0, s[3] = 4;
    storeBe32(s, 40, blockSize);
    storeBe32(s, 44, blocks);
  }

  std::vector<std::uint8_t> bytes;
  // All ones means no read ever reaches the failure point.
  std::uint64_t failAtByte = ~0ull;
};

// Collects every scanner callback so the tests can compare the whole sequence afterwards.
class Recorder final : public VolumeListOwner, public ProgressSink {
 public:
  void VolumeFound(const VolumeEntry& entry) override {
    volumes.push_back(entry);
    // stopAfter 0 turns this off. Otherwise the stop flag is raised on the nth volume, which needs
    // scanner to be set; Scan's constructor does that.
    if (stopAfter != 0 && volumes.size() == stopAfter) scanner->control.stopRequested = true;
  }
  void EnableFilterEntries(bool enabled) override { filterEnabled.push_back(enabled); }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void SetPosition(std::int64_t position) override { positions.push_back(position); }

  // One line per volume as name|fsType|sizeText|startSector, the form used in the expected
  // strings.
  std::string Rows() const {
    std::string text;
    for (const VolumeEntry& v : volumes)
      text += v.name + "|" + v.fsType + "|" + v.sizeText + "|" + std::to_string(v.startSector) + "\n";
    return text;
  }
  bool SawStatus(const std::string& text) const {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }

  std::vector<VolumeEntry> volumes;
  std::vector<bool> filterEnabled;
  std::vector<std::string> statuses;
  std::vector<std::int64_t> positions;
  Partition* scanner = nullptr;
  std::size_t stopAfter = 0;
};

// Wires one Recorder in as owner page, status control and progress target, and gives the scanner
// the disk size in 512-byte sectors.
struct Scan {
  explicit Scan(MemoryDisk& disk) : disk(disk) {
    scanner.ownerPage = &recorder;
    scanner.statusControl = &recorder;
    scanner.progressTarget = &recorder;
    scanner.diskSectorCount = disk.virtualSize() / 512;
    recorder.scanner = &scanner;
  }
  int Standard() { return scanner.standardScan(disk); }
  int Advanced() { return scanner.advancedScan(disk); }
  MemoryDisk& disk;
  Partition scanner;
  Recorder recorder;
};

// Start sectors of logical volumes are relative to their own EBR, and sizes are truncated to whole
// MB. Example: the first logical starts at 100000 + 64 = 100064, and 20480 sectors list as 10 MB.
TEST(StandardScanTest, MbrTypesStatusesAndSizes) {
  MemoryDisk disk(400000);
  disk.TableEntry(0, 0, 0x07, 2048, 20480);  // NTFS (no exFAT boot sector)
  disk.TableEntry(0, 1, 0x00, 0, 0);         // deleted: must not hide the rest
  disk.TableEntry(0, 2, 0x07, 30000, 4096);  // exFAT
  disk.Exfat(30000, 4096);
  disk.TableEntry(0, 3, 0x05, 100000, 200000);
  // Extended chain: every type of the table once, as logical volumes.
  const std::uint8_t types[] = {0x01, 0x04, 0x06, 0x0E, 0x0B, 0x0C, 0x07, 0x42, 0x83, 0xA5};
  std::uint32_t offset = 0;
  for (std::size_t k = 0; k < std::size(types); ++k) {
    // Logical k is 4096*(k+1) sectors, so k=0 lists as 2 MB and k=9 as 20 MB.
    disk.TableEntry(100000 + offset, 0, types[k], 64, 4096 * (k + 1));
    // The link start is relative to the extended partition at 100000, so the EBR at 100000 links
    // to 110000. The last EBR has no link, which ends the chain.
    if (k + 1 < std::size(types)) disk.TableEntry(100000 + offset, 1, 0x05, offset + 10000, 10000);
    offset += 10000;
  }
  Scan scan(disk);
  EXPECT_EQ(scan.Standard(), Partition::kScanOk);
  EXPECT_EQ(scan.recorder.Rows(),
            "0|NTFS|10   MB|2048\n"
            "1|FAT64|2   MB|30000\n"
            "2|FAT12|2   MB|100064\n"
            "3|FAT16|4   MB|110064\n"
            "4|FAT16|6   MB|120064\n"
            "5|FAT16|8   MB|130064\n"
            "6|FAT32|10   MB|140064\n"
            "7|FAT32|12   MB|150064\n"
            "8|NTFS|14   MB|160064\n"
            "9|Unknown|16   MB|170064\n"
            "10|extX|18   MB|180064\n"
            "11|Unknown|20   MB|190064\n");
  // Status texts in the order reported. A primary with type 0x07 and an exFAT boot sector reports
  // "found FAT64...", while the plain NTFS primary reports "found NTFS 1...".
  const std::vector<std::string> expected = {
      "found NTFS 1...", "found FAT64...",   "found FAT 16...", "found FAT 16...", "found FAT 16...",
      "found FAT 32...", "found FAT 32...",  "found NTFS...",   "found UNKNOWN...", "found extx...",
      "found UNKNOWN..."};
  EXPECT_EQ(scan.recorder.statuses, expected);
  EXPECT_TRUE(scan.scanner.problems.empty());
}

// The same type bytes give different texts as primaries: 0x42 lists as NTFS and reports "NTFS...",
// and 0xEE lists as Unknown.
TEST(StandardScanTest, PrimaryTypeTextsDifferFromLogicalOnes) {
  MemoryDisk disk(200000);
  disk.TableEntry(0, 0, 0x42, 2048, 2048);
  disk.TableEntry(0, 1, 0x83, 4096, 2048);
  disk.TableEntry(0, 2, 0xEE, 1, 199999);
  disk.TableEntry(0, 3, 0x07, 8192, 2048);
  Scan scan(disk);
  scan.Standard();
  // 199999 sectors * 512 / 1048576 is 97.6, which shows as 97 MB.
  EXPECT_EQ(scan.recorder.Rows(), "0|NTFS|1   MB|2048\n1|extX|1   MB|4096\n2|Unknown|97   MB|1\n3|NTFS|1   MB|8192\n");
  const std::vector<std::string> expected = {"NTFS...", "found ext2...", "found UNKNOWN...", "found NTFS 1..."};
  EXPECT_EQ(scan.recorder.statuses, expected);
}

// The scan still returns kScanOk for each bad chain. It lists what it reached and records at most
// one problem.
TEST(StandardScanTest, HostileExtendedChainsEndWithAProblem) {
  struct Case {
    const char* what;
    int records;          // chain length built
    std::int64_t linkBack;  // last record links here (relative), -1 for none
    std::size_t listed;
    const char* problem;
  } cases[] = {
      {"chain of 50 records", 50, -1, 50, nullptr},
      {"chain of 60 records is cut after 50", 60, -1, 50, "the extended partition chain is longer than 50 records; later records are not listed"},
      {"last record links to the first", 5, 0, 5, "the extended partition chain loops back to sector 2048"},
      {"last record links to itself", 3, 2 * 100, 3, "the extended partition chain loops back to sector 2248"},
      {"link outside the disk", 2, 1000000, 2, "the extended boot record at sector 1002048 lies outside the disk"},
  };
  for (const Case& c : cases) {
    MemoryDisk disk(20000);
    disk.TableEntry(0, 0, 0x05, 2048, 17000);
    for (int k = 0; k < c.records; ++k) {
      // Record k sits at 2048 + 100k, and its link start 100*(k+1) is relative to the extended
      // start 2048, so it points at the next record. Example: linkBack 200 with 3 records is 2248,
      // the last record itself; linkBack 1000000 is 1002048, past the 20000-sector disk.
      const std::uint64_t record = 2048 + 100u * k;
      disk.TableEntry(record, 0, 0x83, 1, 50);
      if (k + 1 < c.records) disk.TableEntry(record, 1, 0x05, 100u * (k + 1), 100);
      else if (c.linkBack >= 0) disk.TableEntry(record, 1, 0x0F, static_cast<std::uint32_t>(c.linkBack), 100);
    }
    Scan scan(disk);
    EXPECT_EQ(scan.Standard(), Partition::kScanOk) << c.what;
    EXPECT_EQ(scan.recorder.volumes.size(), c.listed) << c.what;
    if (c.problem) {
      ASSERT_EQ(scan.scanner.problems.size(), 1u) << c.what;
      EXPECT_EQ(scan.scanner.problems[0], c.problem) << c.what;
    } else {
      EXPECT_TRUE(scan.scanner.problems.empty()) << c.what;
    }
  }
}

// 0xFFFFFFFF sectors is 2097151.99 MB, shown as 2097151. The volume is still listed, and the
// overrun is kept as a problem.
TEST(StandardScanTest, VolumePastTheDiskEndIsListedWithAProblem) {
  MemoryDisk disk(10000);
  disk.TableEntry(0, 0, 0x83, 2048, 0xFFFFFFFF);
  Scan scan(disk);
  scan.Standard();
  EXPECT_EQ(scan.recorder.Rows(), "0|extX|2097151   MB|2048\n");
  ASSERT_EQ(scan.scanner.problems.size(), 1u);
  EXPECT_EQ(scan.scanner.problems[0], "volume 0 runs past the end of the disk");
}

// The first EBR at 4096 is unreadable, so the scan returns kScanReadFailed. The 0x83 primary
// reported before it stays listed.
TEST(StandardScanTest, UnreadableTableEndsTheScanKeepingWhatWasListed) {
  MemoryDisk disk(10000);
  disk.TableEntry(0, 0, 0x83, 2048, 100);
  disk.TableEntry(0, 1, 0x05, 4096, 1000);
  disk.failAtByte = 4096 * 512;
  Scan scan(disk);
  EXPECT_EQ(scan.Standard(), Partition::kScanReadFailed);
  EXPECT_EQ(scan.recorder.volumes.size(), 1u);
  EXPECT_EQ(scan.scanner.problems.back(), "sector 4096 could not be read");
}

// A GPT built by hand: header in sector 1, entries from sector 2.
void GptEntry(MemoryDisk& disk, int index, std::uint32_t guid0, std::int64_t first, std::uint64_t last,
              const std::u16string& name) {
  // Entries are 128 bytes from sector 2, so index 100 lands in sector 27. The first four bytes of
  // the type GUID, the first LBA at 32, the last LBA at 40 and the UTF-16LE name at 56 are set.
  std::uint8_t* e = disk.Sector(2) + 128 * index;
  storeLe32(e, 0, guid0);
  e[4] = 0x11;
  storeLe64(e, 32, static_cast<std::uint64_t>(first));
  storeLe64(e, 40, last);
  for (std::size_t i = 0; i < name.size(); ++i) storeLe16(e, 56 + 2 * i, name[i]);
}

// The header points at 128 entries of 128 bytes from sector 2. Expected: the reserved and empty
// entries are skipped, and GPT names serve as type text with plain MiB sizes (20480 sectors give
// "10"). The 1024-sector FAT is dropped as under 1 MB. Entries 6 and 7 are reported 1-based as 7
// and 8, and entry 100 is still read.
TEST(StandardScanTest, GptSkipsEmptyAndReservedEntriesAndCountsWholeSectors) {
  MemoryDisk disk(100000);
  storeLe64(disk.Sector(1), 72, 2);
  storeLe32(disk.Sector(1), 80, 128);
  storeLe32(disk.Sector(1), 84, 128);
  GptEntry(disk, 0, 0xE3C9E316, 34, 2047, u"Microsoft reserved partition");
  // entry 1 empty
  GptEntry(disk, 2, 0x30303030, 2048, 2048 + 20479, u"Linux filesystem");  // 10 MiB, 0x30 bytes in its GUID
  GptEntry(disk, 3, 0x48465300, 30000, 30000 + 4095, u"Apple HFS");
  // The HFS+ header goes two sectors after the entry's first LBA.
  disk.HfsHeader(30002, 4096, 512);
  GptEntry(disk, 4, 0xEBD0A0A2, 40000, 40000 + 40959, u"data");
  disk.Fat(40000, 40960, 160);  // FAT16, 20 MiB, 160 sectors per FAT
  GptEntry(disk, 5, 0xEBD0A0A2, 90000, 90000 + 1023, u"tiny");
  disk.Fat(90000, 1024, 4);  // under 1 MB: not listed
  GptEntry(disk, 6, 0xEBD0A0A2, 200000, 200100, u"outside");
  GptEntry(disk, 7, 0xEBD0A0A2, 1, 100, u"overlaps the table");
  GptEntry(disk, 100, 0xEBD0A0A2, 95000, 95000 + 2047, u"late");  // past the first 72 entries
  disk.Ntfs(95000, 4095);
  Scan scan(disk);
  scan.scanner.gptFormat = true;
  EXPECT_EQ(scan.Standard(), Partition::kScanOk);
  EXPECT_EQ(scan.recorder.Rows(),
            "0|Linux filesystem|10|2048\n"
            "1|HFS+|2|30000\n"
            "2|FAT16|20  MB|40000\n"
            "3|NTFS|1   MB|95000\n");
  const std::vector<std::string> problems = {"GPT partition entry 7 starts outside the disk",
                                             "GPT partition entry 8 starts outside the disk"};
  EXPECT_EQ(scan.scanner.problems, problems);
  ASSERT_FALSE(scan.recorder.positions.empty());
  // Progress ends at 1000, the full scale.
  EXPECT_EQ(scan.recorder.positions.back(), 1000);
}

// The entry array at 2^40 lies past the 1000-sector disk. This yields one problem and no volumes,
// but still kScanOk.
TEST(StandardScanTest, GptEntryArrayOutsideTheDisk) {
  MemoryDisk disk(1000);
  storeLe64(disk.Sector(1), 72, 1ull << 40);
  Scan scan(disk);
  scan.scanner.gptFormat = true;
  EXPECT_EQ(scan.Standard(), Partition::kScanOk);
  EXPECT_TRUE(scan.recorder.volumes.empty());
  ASSERT_EQ(scan.scanner.problems.size(), 1u);
  EXPECT_EQ(scan.scanner.problems[0], "the GPT partition entries at sector 1099511627776 lie outside the disk");
}

// The volume start is taken as the header sector minus 2. The header at 1 would give -1 and is not
// listed; the one at 2050 gives 2048 and 2 MiB. 100 blocks of 512 bytes is under 1 MB and is
// dropped.
TEST(AdvancedScanTest, HfsPlusStartsTwoSectorsBeforeItsHeader) {
  MemoryDisk disk(8192);
  disk.HfsHeader(1, 4096, 512);     // would start before the disk
  disk.HfsHeader(2050, 4096, 512);  // 2 MiB volume at 2048
  disk.HfsHeader(6000, 512, 100);   // under 1 MB
  Scan scan(disk);
  scan.scanner.skipVolumeSize = true;
  EXPECT_EQ(scan.Advanced(), Partition::kScanEnded);
  EXPECT_EQ(scan.recorder.Rows(), "0|HFS+|2  MB|2048\n");
  EXPECT_TRUE(scan.recorder.SawStatus("found HFS+..."));
}

// The NTFS at 100 spans 100..4195. With the skip, scanning resumes at 4196, so the copy at 4195 is
// never listed; without it, all four boot sectors are.
TEST(AdvancedScanTest, SkipLandsOnTheNextVolumesFirstSector) {
  for (bool skip : {true, false}) {
    MemoryDisk disk(13000);
    disk.Ntfs(100, 4095);   // 4096 sectors with the backup boot sector last
    disk.Ntfs(4195, 4095);
    disk.Fat(4196, 4096, 16);  // FAT16 right after it, its full length recorded
    disk.Exfat(8292, 4096);    // exFAT right after that
    Scan scan(disk);
    scan.scanner.skipVolumeSize = skip;
    scan.Advanced();
    std::vector<std::int64_t> starts;
    for (const auto& v : scan.recorder.volumes) starts.push_back(v.startSector);
    if (skip)
      EXPECT_EQ(starts, (std::vector<std::int64_t>{100, 4196, 8292}));
    else
      EXPECT_EQ(starts, (std::vector<std::int64_t>{100, 4195, 4196, 8292}));
  }
}

// The disk is 6147 sectors, so the last piece holds only 3 sectors. The FAT in sector 6146 is
// still listed at its recorded 2 MB, and the copy at 4105 falls inside the skipped NTFS volume.
TEST(AdvancedScanTest, ListsEveryVolumeOfAPieceAndTheLastShortPiece) {
  // 3 MiB + 3 sectors: the last piece is short, and a FAT boot record sits in
  // its final sector; Filter Entries is enabled again at the end.
  MemoryDisk disk(3 * 2048 + 3);
  disk.Ntfs(10, 4095);
  disk.Ntfs(4105, 4095);  // backup
  disk.Fat(3 * 2048 + 2, 4096, 16);
  Scan scan(disk);
  scan.scanner.skipVolumeSize = true;
  EXPECT_EQ(scan.Advanced(), Partition::kScanEnded);
  EXPECT_EQ(scan.recorder.Rows(), "0|NTFS|1   MB|10\n1|FAT16|2  MB|6146\n");
  EXPECT_EQ(scan.recorder.filterEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(scan.recorder.statuses.front(), "Scanning partition.....");
  EXPECT_EQ(scan.recorder.positions.back(), 1000);
}

// The failure starts at sector 4097, inside the piece from 4096, and is reported at that piece's
// start. Filter Entries stays disabled because the scan never reaches its end.
TEST(AdvancedScanTest, ReadFailureKeepsEntriesAndFilterDisabled) {
  MemoryDisk disk(4 * 2048);
  disk.Ntfs(10, 4095);
  disk.failAtByte = 2 * 1048576 + 512;
  Scan scan(disk);
  EXPECT_EQ(scan.Advanced(), Partition::kScanReadFailed);
  EXPECT_EQ(scan.recorder.volumes.size(), 1u);
  EXPECT_EQ(scan.recorder.filterEnabled, (std::vector<bool>{false}));
  EXPECT_EQ(scan.scanner.problems.back(), "the disk could not be read at sector 4096");
}

// The stop flag raised after the first volume ends the scan as kScanEnded rather than as a
// failure.
TEST(AdvancedScanTest, StopKeepsWhatWasFound) {
  MemoryDisk disk(4 * 2048);
  disk.Ntfs(10, 4095);
  disk.Ntfs(5000, 4095);
  Scan scan(disk);
  scan.recorder.stopAfter = 1;
  EXPECT_EQ(scan.Advanced(), Partition::kScanEnded);
  EXPECT_EQ(scan.recorder.volumes.size(), 1u);
  EXPECT_EQ(scan.recorder.statuses.back(), "Scanned Partitions");
}

// The range is widened to 2048-sector pieces counted from the start sector, and a start of 0 or
// below means the whole disk. Example: 4096..8191 covers only the pieces from 4096 and 6144, so
// 8300 is missed; a start of 20000 is past the 12288-sector disk.
TEST(AdvancedScanTest, SectorRangeExaminesWholePieces) {
  struct Case {
    std::int64_t start, end;
    std::vector<std::int64_t> found;
  } cases[] = {
      {0, 0, {100, 3000, 4100, 6200, 8300}},
      {4096, 8192, {4100, 6200, 8300}},  // pieces at 4096, 6144 and 8192, whole
      {4096, 8191, {4100, 6200}},
      {3000, 3000, {3000, 4100}},        // the piece from 3000 covers 3000..5047
      {-5, 0, {100, 3000, 4100, 6200, 8300}},
      {20000, 0, {}},
  };
  for (const Case& c : cases) {
    MemoryDisk disk(6 * 2048);
    // Only the boot sectors are written, with no copies, so each call adds one volume whatever the
    // skip setting.
    for (std::uint64_t at : {100, 3000, 4100, 6200, 8300}) disk.Ntfs(at, 4095);
    Scan scan(disk);
    scan.scanner.customStartSector = c.start;
    scan.scanner.customEndSector = c.end;
    scan.Advanced();
    std::vector<std::int64_t> starts;
    for (const auto& v : scan.recorder.volumes) starts.push_back(v.startSector);
    EXPECT_EQ(starts, c.found) << c.start << ".." << c.end;
  }
}

}  // namespace
}  // namespace velmara
