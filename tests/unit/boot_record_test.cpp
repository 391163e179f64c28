// Which sectors the volume scans take for NTFS, FAT-family and HFS+ records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "common/endian.h"
#include "volumes/boot_record.h"

namespace velmara {
namespace {

using Sector = std::array<std::uint8_t, 512>;

// A FAT boot sector as mkfs.fat writes one (FAT16, 20 MiB, 1 sector per cluster).
Sector MkfsFat16() {
  // Only the parameter-block fields the cases check are set and the rest stays zero, so each
  // damage lambda breaks one rule at a time; 40960 sectors of 512 bytes make the 20 MiB in the
  // name (20971520 bytes).
  Sector s{};
  s[0] = 0xEB, s[1] = 0x3C, s[2] = 0x90;
  std::memcpy(s.data() + 3, "mkfs.fat", 8);
  storeLe16(s.data(), 11, 512);
  s[13] = 1;
  storeLe16(s.data(), 14, 1);
  s[16] = 2;
  storeLe16(s.data(), 19, 40960);
  storeLe16(s.data(), 22, 160);
  s[510] = 0x55, s[511] = 0xAA;
  return s;
}

// One row of the FAT table: a lambda that alters a fresh copy of MkfsFat16(), and the type and
// byte size that must then come out; rows expecting None expect a size of 0.
struct FatCase {
  const char* what;
  void (*damage)(Sector&);
  BootRecordType type;
  std::uint64_t sizeBytes;
};

TEST(BootRecordTest, FatFamilyIsRecognisedByItsParameterBlock) {
  const FatCase cases[] = {
      {"mkfs.fat, 40960 sectors in the 16-bit field", [](Sector&) {}, BootRecordType::Fat16, 40960ull * 512},
      {"Windows 9x OEM name", [](Sector& s) { std::memcpy(s.data() + 3, "MSWIN4.1", 8); }, BootRecordType::Fat16,
       40960ull * 512},
      {"camera OEM name, 128 sectors per FAT",
       [](Sector& s) {
         std::memcpy(s.data() + 3, "EASTMAN ", 8);
         storeLe16(s.data(), 22, 128);
       },
       BootRecordType::Fat16, 40960ull * 512},
      {"near jump", [](Sector& s) { s[0] = 0xE9; }, BootRecordType::Fat16, 40960ull * 512},
      {"FAT32: no 16-bit FAT size, 32-bit total",
       [](Sector& s) {
         // Zeroing both 16-bit fields is what moves the count to the 32-bit field at offset 32, so
         // 73728 sectors give 73728 * 512 bytes and the Fat32 type.
         storeLe16(s.data(), 22, 0);
         storeLe16(s.data(), 19, 0);
         storeLe32(s.data(), 32, 73728);
       },
       BootRecordType::Fat32, 73728ull * 512},
      {"4096-byte sectors count in bytes",
       [](Sector& s) { storeLe16(s.data(), 11, 4096); }, BootRecordType::Fat16, 40960ull * 4096},
      {"no jump", [](Sector& s) { s[0] = 0x00; }, BootRecordType::None, 0},
      {"bytes per sector 500", [](Sector& s) { storeLe16(s.data(), 11, 500); }, BootRecordType::None, 0},
      {"3 sectors per cluster", [](Sector& s) { s[13] = 3; }, BootRecordType::None, 0},
      {"0 sectors per cluster", [](Sector& s) { s[13] = 0; }, BootRecordType::None, 0},
      {"no reserved sector", [](Sector& s) { storeLe16(s.data(), 14, 0); }, BootRecordType::None, 0},
      {"three FATs", [](Sector& s) { s[16] = 3; }, BootRecordType::None, 0},
      {"no total sector count", [](Sector& s) { storeLe16(s.data(), 19, 0); }, BootRecordType::None, 0},
      {"no 0x55AA", [](Sector& s) { s[511] = 0; }, BootRecordType::None, 0},
  };
  // Every case is checked with needsOem both false and true and expects the same answer, so FAT
  // recognition must not depend on the OEM name; lengthSectors is expected as sizeBytes / 512,
  // which for the 4096-byte-sector row is 40960 * 8 = 327680.
  for (const FatCase& c : cases) {
    Sector s = MkfsFat16();
    c.damage(s);
    for (bool needsOem : {false, true}) {
      const BootRecord r = RecogniseBootSector(s.data(), needsOem);
      EXPECT_EQ(r.type, c.type) << c.what;
      EXPECT_EQ(r.sizeBytes, c.sizeBytes) << c.what;
      EXPECT_EQ(r.lengthSectors, c.sizeBytes / 512) << c.what;
    }
  }
}

TEST(BootRecordTest, NtfsExfatAndHfsPlus) {
  Sector ntfs{};
  ntfs[0] = 0xEB, ntfs[1] = 0x52, ntfs[2] = 0x90;
  std::memcpy(ntfs.data() + 3, "NTFS    ", 8);
  storeLe16(ntfs.data(), 11, 512);
  storeLe64(ntfs.data(), 40, 16383);
  BootRecord r = RecogniseBootSector(ntfs.data(), true);
  EXPECT_EQ(r.type, BootRecordType::Ntfs);
  EXPECT_EQ(r.sizeBytes, 16383ull * 512);
  // The size field holds 16383 sectors, yet the length is expected as 16384, one sector more than
  // the byte size covers.
  EXPECT_EQ(r.lengthSectors, 16384u) << "the backup boot sector belongs to the volume";

  std::memcpy(ntfs.data() + 3, "XXXX", 4);
  EXPECT_EQ(RecogniseBootSector(ntfs.data(), true).type, BootRecordType::None) << "the sector scan wants the name";
  EXPECT_EQ(RecogniseBootSector(ntfs.data(), false).type, BootRecordType::Ntfs) << "the GPT scan does not";
  // With the name already broken and needsOem false, a 4096-byte sector size turns the NTFS answer
  // to None, while the FAT table accepts 4096.
  storeLe16(ntfs.data(), 11, 4096);
  EXPECT_EQ(RecogniseBootSector(ntfs.data(), false).type, BootRecordType::None);

  Sector exfat{};
  exfat[0] = 0xEB, exfat[1] = 0x76, exfat[2] = 0x90;
  std::memcpy(exfat.data() + 3, "EXFAT   ", 8);
  storeLe64(exfat.data(), 72, 16384);
  // The exFAT sector sets no bytes-per-sector field; the expected length equals the 64-bit count
  // stored at offset 72.
  r = RecogniseBootSector(exfat.data(), true);
  EXPECT_EQ(r.type, BootRecordType::ExFat);
  EXPECT_EQ(r.lengthSectors, 16384u);
  // Only the second jump byte changes here, so the exFAT check must look at the jump bytes as well
  // as the name.
  exfat[1] = 0x52;
  EXPECT_EQ(RecogniseBootSector(exfat.data(), true).type, BootRecordType::None);

  Sector hfs{};
  hfs[0] = 'H', hfs[1] = '+', hfs[2] = 0, hfs[3] = 4;
  storeBe32(hfs.data(), 40, 4096);
  // HFS+ fields are big-endian: block size at offset 40, block count at 44; 0xFFFFFFFF blocks of
  // 4096 bytes go far past 32 bits, so a 32-bit product would wrap.
  storeBe32(hfs.data(), 44, 0xFFFFFFFF);
  r = RecogniseHfsHeader(hfs.data());
  EXPECT_EQ(r.type, BootRecordType::HfsPlus);
  EXPECT_EQ(r.sizeBytes, 4096ull * 0xFFFFFFFFull) << "the product is taken in 64 bits";
  hfs[1] = 'X';
  EXPECT_EQ(RecogniseHfsHeader(hfs.data()).type, BootRecordType::None);
}

TEST(BootRecordTest, HugeCountsSaturateInsteadOfWrapping) {
  Sector ntfs{};
  ntfs[0] = 0xEB, ntfs[1] = 0x52;
  std::memcpy(ntfs.data() + 3, "NTFS", 4);
  storeLe16(ntfs.data(), 11, 512);
  storeLe64(ntfs.data(), 40, ~0ull);
  // 512 bytes per sector times a sector count of 2^64 - 1 overflows 64 bits; both the byte size
  // and the length must stop at the largest value instead of wrapping.
  const BootRecord r = RecogniseBootSector(ntfs.data(), true);
  EXPECT_EQ(r.sizeBytes, ~0ull);
  EXPECT_EQ(r.lengthSectors, ~0ull);
}

}  // namespace
}  // namespace velmara
