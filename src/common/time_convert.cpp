/*
 * Converts each on-disk time format (FILETIME, DOS date and time, Unix seconds, HFS+ seconds) into
 * UtcTime, which holds seconds and nanoseconds since 1970 UTC, and renders it as list text or ISO
 * 8601. DaysFromCivil and ToCivil are inverse day counts over years that start in March, grouped
 * in eras of 400 years. The From functions use either DaysFromCivil or a fixed epoch offset. Both
 * text functions go through ToCivil. FromFileTime and FromDosDateTime return nullopt for input
 * they treat as no time.
 */
#include "common/time_convert.h"

#include <cstdio>

namespace velmara {

namespace {
constexpr std::int64_t kFileTimeEpochOffset = 11644473600LL;  // 1601 -> 1970, seconds
constexpr std::int64_t kHfsEpochOffset = 2082844800LL;        // 1904 -> 1970, seconds
}  // namespace

// January and February count as months of the previous year, so a leap day falls at the end of the
// year. An era of 400 years holds 146097 days, and 719468 moves day 0 to 1970-01-01. Example:
// 2000-03-01 gives era 5 and doe 0, and 5 * 146097 - 719468 = 11017.
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilTime ToCivil(const UtcTime& t) {
  // Division in C++ rounds toward zero, so a negative remainder moves back one day. Example: -1 s
  // gives days -1, rem 86399, which is 1969-12-31 23:59:59.
  std::int64_t days = t.seconds / 86400;
  std::int64_t rem = t.seconds % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  CivilTime c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (c.month <= 2));
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>((rem % 3600) / 60);
  c.second = static_cast<int>(rem % 60);
  return c;
}

std::optional<UtcTime> FromFileTime(std::uint64_t fileTime) {
  // A FILETIME of 0 means no time was stored.
  if (fileTime == 0) return std::nullopt;
  UtcTime t;
  // Example: 116444736000000000 gives 11644473600 s, minus the offset, which is 0 (1970-01-01).
  // Each remaining 100 ns unit adds 100 ns.
  t.seconds = static_cast<std::int64_t>(fileTime / 10000000ULL) - kFileTimeEpochOffset;
  t.nanoseconds = static_cast<std::uint32_t>((fileTime % 10000000ULL) * 100);
  return t;
}

std::optional<UtcTime> FromDosDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenMs) {
  // Bits of the date word: day 0-4, month 5-8, year since 1980 in 9-15. Bits of the time word:
  // seconds/2 in 0-4, minute 5-10, hour 11-15. Example: date 0x5821 is day 1, month 1, year 1980 +
  // 44 = 2024.
  const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
  const int second = (time & 0x1F) * 2, minute = (time >> 5) & 0x3F, hour = time >> 11;
  if (day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  UtcTime t;
  t.seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // Values above 199 count as 0. Example: 150 adds 1 s and 500 000 000 ns.
  if (tenMs > 199) tenMs = 0;
  t.seconds += tenMs / 100;
  t.nanoseconds = static_cast<std::uint32_t>(tenMs % 100) * 10000000U;
  return t;
}

UtcTime FromUnixTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  // Nanoseconds are reduced modulo one second and are not carried into seconds.
  return UtcTime{seconds, nanoseconds % 1000000000U};
}

UtcTime FromHfsTime(std::uint32_t seconds) {
  // Values below the offset give negative seconds, which are times before 1970.
  return UtcTime{static_cast<std::int64_t>(seconds) - kHfsEpochOffset, 0};
}

std::string TimeText(const CivilTime& c) {
  char text[64];
  if (c.hour <= 12)
    std::snprintf(text, sizeof text, "%02d/%02d/%d  %02d:%02d AM", c.month, c.day, c.year, c.hour, c.minute);
  else
    std::snprintf(text, sizeof text, "%02d/%02d/%d  %02d:%02d PM", c.month, c.day, c.year, c.hour - 12, c.minute);
  return text;
}

std::string TimeText(const UtcTime& t) { return TimeText(ToCivil(t)); }

std::string IsoText(const UtcTime& t) {
  const CivilTime c = ToCivil(t);
  char text[64];
  // The fraction is written with nine digits, and only when it is not zero.
  if (t.nanoseconds == 0)
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09uZ", c.year, c.month, c.day, c.hour,
                  c.minute, c.second, t.nanoseconds);
  return text;
}

}  // namespace velmara
