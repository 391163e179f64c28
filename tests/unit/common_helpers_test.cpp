/*
 * Table-driven checks of the shared helpers: size and time texts, conversions from FILETIME, HFS,
 * DOS and Unix times, UTF-16 decoding, range checks on byte spans, host-safe file names and child
 * paths that never replace an existing file.
 */
#include <gtest/gtest.h>

#include "common/byte_span.h"
#include "common/safe_name.h"
#include "common/size_text.h"
#include "common/time_convert.h"
#include "common/utf16.h"
#include "test_support.h"

namespace velmara {
namespace {

TEST(SizeText, PicksTheLargestUnitReached) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 Bytes"},         {1023, "1023 Bytes"},        {1024, "1.00 KB"},
               {1536, "1.50 KB"},      {1048576, "1.00 MB"},        {1073741824, "1.00 GB"},
               {5ULL << 40, "5120.00 GB"}};
  // 1536 / 1024 gives 1.50 KB, and GB is the largest unit, so 5 TiB prints as 5120.00 GB.
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(TimeText, UsesTwelveHourClockWithNoonAsAm) {
  const struct {
    int hour;
    const char* text;
  } cases[] = {{0, "03/07/2021  00:05 AM"}, {12, "03/07/2021  12:05 AM"}, {13, "03/07/2021  01:05 PM"},
               {23, "03/07/2021  11:05 PM"}};
  // Hour 0 stays 00 and hour 12 is printed as AM, so only hours 13 to 23 take PM and drop 12.
  for (const auto& c : cases) {
    CivilTime t{2021, 3, 7, c.hour, 5, 0};
    EXPECT_EQ(TimeText(t), c.text);
  }
}

TEST(TimeConvert, EpochsAgree) {
  // 2000-01-01 00:00:00 UTC in each format.
  const std::int64_t unix2000 = 946684800;
  // Each value is the same instant: FILETIME counts 100 ns ticks from 1601, HFS seconds from 1904,
  // and the DOS date packs the year since 1980 (20) from bit 9, the month from bit 5 and the day
  // in the low bits.
  EXPECT_EQ(FromFileTime(125911584000000000ULL)->seconds, unix2000);
  EXPECT_EQ(FromHfsTime(3029529600U).seconds, unix2000);
  EXPECT_EQ(FromDosDateTime((20 << 9) | (1 << 5) | 1, 0)->seconds, unix2000);
  EXPECT_EQ(IsoText(FromUnixTime(unix2000)), "2000-01-01T00:00:00Z");
  EXPECT_FALSE(FromDosDateTime(0, 0));             // day 0 is no date
  EXPECT_FALSE(FromFileTime(0));                   // never set
  EXPECT_EQ(ToCivil(FromUnixTime(-1)).year, 1969);  // before the epoch
}

TEST(Utf16, DecodesPairsAndReplacesLoneSurrogates) {
  const std::uint8_t text[] = {'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 'b', 0};  // A, U+1F600, lone D800, b
  // The length 5 counts UTF-16 units, not bytes; the surrogate pair becomes one 4-byte UTF-8
  // sequence and the lone surrogate becomes U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(text, 5), "A\xF0\x9F\x98\x80\xEF\xBF\xBD" "b");
  const std::uint8_t big[] = {0, 'h', 0, 'i'};
  EXPECT_EQ(Utf16ToUtf8(big, 2, ByteOrder::Big), "hi");
}

TEST(CheckedSlice, RejectsRangesThatOverflowOrOverrun) {
  std::uint8_t buffer[16] = {};
  ByteSpan span(buffer);
  EXPECT_TRUE(CheckedSlice(span, 0, 16));
  EXPECT_TRUE(CheckedSlice(span, 16, 0));
  EXPECT_FALSE(CheckedSlice(span, 8, 9));
  // Offset plus length must stay within 16; an offset or length near 2^64 would wrap to a small
  // sum and must still be rejected.
  EXPECT_FALSE(CheckedSlice(span, ~0ULL, 2));
  EXPECT_FALSE(CheckedSlice(span, 2, ~0ULL));
}

TEST(SafeHostName, NeverLeavesTheFolder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"report.txt", "report.txt"}, {"../../x", ".._.._x"}, {"a\\b", "a_b"}, {"..", "__"},
               {".", "_"},                   {"", "unnamed"},        {"tab\there", "tab_here"}};
  for (const auto& c : cases) EXPECT_EQ(SafeHostName(c.in), c.out) << c.in;
  // Names longer than a host path component allows are cut to at most 255 bytes.
  EXPECT_LE(SafeHostName(std::string(300, 'x')).size(), 255u);
}

TEST(UniqueChildPath, AddsASuffixInsteadOfReplacing) {
  test::TempFolder folder;
  // The first free name is used as is; after that " (2)", " (3)" go before the extension.
  EXPECT_EQ(UniqueChildPath(folder.path(), "a.txt"), folder.file("a.txt"));
  test::WriteWholeFile(folder.file("a.txt"), {1});
  EXPECT_EQ(UniqueChildPath(folder.path(), "a.txt"), folder.file("a (2).txt"));
  test::WriteWholeFile(folder.file("a (2).txt"), {1});
  EXPECT_EQ(UniqueChildPath(folder.path(), "a.txt"), folder.file("a (3).txt"));
}

}  // namespace
}  // namespace velmara
