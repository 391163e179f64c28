// Short names, long-name runs and the list texts of the FAT family.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/size_text.h"
#include "fs/fat/fat_names.h"
#include "fs/fat/fat_texts.h"

namespace velmara::fat {
namespace {

std::vector<std::uint8_t> ShortSlot(const char* name11, std::uint8_t attributes = 0x20, std::uint8_t caseFlags = 0) {
  std::vector<std::uint8_t> slot(32, 0);
  std::memcpy(slot.data(), name11, 11);
  slot[11] = attributes;
  slot[12] = caseFlags;
  return slot;
}

// The long-name entries for `name` in on-disk order (last part first).
std::vector<std::vector<std::uint8_t>> LongSlots(const std::u16string& name, const std::uint8_t* shortName,
                                                 bool deleted = false) {
  const std::uint8_t sum = ShortNameChecksum(shortName);
  const std::size_t parts = (name.size() + 12) / 13;
  std::vector<std::vector<std::uint8_t>> slots;
  for (std::size_t k = parts; k >= 1; --k) {
    std::vector<std::uint8_t> slot(32, 0);
    slot[0] = static_cast<std::uint8_t>(k | (k == parts ? 0x40 : 0));
    if (deleted) slot[0] = 0xE5;
    slot[11] = 0x0F;
    slot[13] = sum;
    for (std::size_t i = 0; i < 13; ++i) {
      const std::size_t at = (k - 1) * 13 + i;
      const char16_t unit = at < name.size() ? name[at] : (at == name.size() ? 0 : 0xFFFF);
      slot[kLfnCharOffsets[i]] = static_cast<std::uint8_t>(unit);
      slot[kLfnCharOffsets[i] + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
    slots.push_back(slot);
  }
  return slots;
}

TEST(FatShortNames, TrimJoinAndHonourCaseFlags) {
  struct Row {
    const char* field;
    std::uint8_t flags;
    const char* expected;
  };
  const Row rows[] = {
      {"README  TXT", 0x00, "README.TXT"},
      {"README  TXT", 0x08, "readme.TXT"},
      {"README  TXT", 0x18, "readme.txt"},
      {"NOEXT      ", 0x08, "noext"},
      {"DOCS    D  ", 0x00, "DOCS.D"},
      {"A B     C  ", 0x00, "A B.C"},
      {"\xE5" "EPORT  TXT", 0x00, "\xEF\xBF\xA5" "EPORT.TXT"},  // deletion mark shows as U+FFE5
      {"\x05" "BC     TXT", 0x00, "\xCF\x83" "BC.TXT"},        // 0x05 is a real 0xE5 (code page 437)
      {"\x82" "TE     TXT", 0x00, "\xC3\xA9" "TE.TXT"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ShortName(ShortSlot(row.field, 0x20, row.flags).data()), row.expected) << row.field;
  }
  EXPECT_EQ(LabelName(ShortSlot("MY VOLUME  ", 0x08).data()), "MY VOLUME");
}

TEST(FatLongNames, MatchByChecksumOrderAndDeletionState) {
  const auto shortSlot = ShortSlot("LONGFI~1TXT");
  const std::u16string name = u"Long file name \u00e9\u65e5.txt";
  LongNameRun run;
  for (const auto& slot : LongSlots(name, shortSlot.data())) run.Add(slot.data());
  EXPECT_EQ(run.NameFor(shortSlot.data()).value_or(""), "Long file name \xC3\xA9\xE6\x97\xA5.txt");

  // Another short entry (different checksum) does not take the name.
  EXPECT_FALSE(run.NameFor(ShortSlot("OTHER   TXT").data()).has_value());

  // A leftover deleted run never names a live entry...
  LongNameRun leftover;
  for (const auto& slot : LongSlots(name, shortSlot.data(), true)) leftover.Add(slot.data());
  EXPECT_FALSE(leftover.NameFor(shortSlot.data()).has_value());
  // ...but names the deleted short entry it belongs to, whose first byte the mark replaced.
  auto deletedShort = shortSlot;
  deletedShort[0] = 0xE5;
  EXPECT_EQ(leftover.NameFor(deletedShort.data()).value_or(""), "Long file name \xC3\xA9\xE6\x97\xA5.txt");

  // Entries out of order end the run: the name is not guessed.
  LongNameRun swapped;
  auto slots = LongSlots(name, shortSlot.data());
  std::swap(slots[0], slots[1]);
  for (const auto& slot : slots) swapped.Add(slot.data());
  EXPECT_NE(swapped.NameFor(shortSlot.data()).value_or(""), "Long file name \xC3\xA9\xE6\x97\xA5.txt");
}

TEST(FatLongNames, LongestNamesJoinAndOverlongRunsAreCut) {
  const auto shortSlot = ShortSlot("AAAAAA~1TXT");
  const std::u16string longest(255, u'x');
  LongNameRun run;
  for (const auto& slot : LongSlots(longest, shortSlot.data())) run.Add(slot.data());
  EXPECT_EQ(run.NameFor(shortSlot.data()).value_or("").size(), 255u);

  // 30 entries (beyond any name): the entries next to the short entry are kept, nothing overflows.
  LongNameRun overlong;
  const std::u16string tooLong(30 * 13, u'y');
  for (const auto& slot : LongSlots(tooLong, shortSlot.data())) overlong.Add(slot.data());
  const std::string cut = overlong.NameFor(shortSlot.data()).value_or("");
  EXPECT_EQ(cut.size(), 20u * 13u);
}

TEST(FatTexts, DosTimesSizesAndAttributes) {
  const std::uint16_t date = static_cast<std::uint16_t>(((2021 - 1980) << 9) | (3 << 5) | 4);
  auto time = [](int h, int m) { return static_cast<std::uint16_t>((h << 11) | (m << 5)); };
  EXPECT_EQ(DosDateTimeText(date, time(12, 30)), "03/04/2021  12:30 AM");
  EXPECT_EQ(DosDateTimeText(date, time(13, 5)), "03/04/2021  01:05 PM");
  EXPECT_EQ(DosDateTimeText(date, time(0, 10)), "03/04/2021  00:10 AM");
  EXPECT_EQ(DosDateText(date), "03/04/2021 ");
  EXPECT_EQ(AttributeText(0x27), "-R-H-S-A");
  EXPECT_EQ(AttributeText(0x10), "");
  EXPECT_EQ(SizeText(1024), "1.00 KB");
  EXPECT_EQ(SizeText(1023), "1023 Bytes");
  EXPECT_EQ(SizeText(1048576), "1.00 MB");
  EXPECT_EQ(SizeText(5ULL << 32), "20.00 GB");
}

}  // namespace
}  // namespace velmara::fat

#include "fs/fat/fat64_class.h"

namespace velmara::exfat {
namespace {

std::uint32_t Stamp(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<std::uint32_t>(((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s / 2));
}

TEST(ExFatStamps, EachStampStandsAlone) {
  // Seconds field 29 is 58 s; 199 ten-millisecond steps add 1.99 s.
  auto t = FromExFatStamp(Stamp(2020, 2, 29, 23, 59, 58), 199, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(IsoText(*t), "2020-02-29T23:59:59.990000000Z");
  // UTC offsets: +5:45 (23 quarters) and -8:00 (-32 quarters); without the valid bit none applies.
  EXPECT_EQ(IsoText(*FromExFatStamp(Stamp(2020, 1, 1, 12, 0, 0), 0, 0x80 | 23)), "2020-01-01T06:15:00Z");
  EXPECT_EQ(IsoText(*FromExFatStamp(Stamp(2020, 1, 1, 12, 0, 0), 0, 0x80 | (0x80 - 32))), "2020-01-01T20:00:00Z");
  EXPECT_EQ(IsoText(*FromExFatStamp(Stamp(2020, 1, 1, 12, 0, 0), 0, 23)), "2020-01-01T12:00:00Z");
  // A stamp that is no calendar date gives nothing, and only for itself.
  EXPECT_FALSE(FromExFatStamp(Stamp(2020, 13, 1, 0, 0, 0), 0, 0));
  EXPECT_FALSE(FromExFatStamp(0, 0, 0));
  EXPECT_EQ(ExFatStampText(Stamp(2021, 3, 4, 13, 5, 0)), "03/04/2021  01:05 PM");
}

}  // namespace
}  // namespace velmara::exfat
