// One converter per on-disk time format into a common UTC time, and the
// display and ISO texts made from it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace velmara {

struct UtcTime {
  std::int64_t seconds = 0;      // since 1970-01-01 00:00:00 UTC
  std::uint32_t nanoseconds = 0;  // 0 .. 999 999 999
  friend bool operator==(const UtcTime&, const UtcTime&) = default;
};

struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Windows FILETIME: 100 ns units since 1601-01-01 UTC.
std::optional<UtcTime> FromFileTime(std::uint64_t fileTime);
// DOS date and time words (local time stored as is; 2-second resolution).
// `tenMilliseconds` adds the FAT/exFAT fine resolution (0..199).
std::optional<UtcTime> FromDosDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenMilliseconds = 0);
// Seconds since 1970-01-01 UTC (ext), with optional nanoseconds.
UtcTime FromUnixTime(std::int64_t seconds, std::uint32_t nanoseconds = 0);
// HFS+: unsigned seconds since 1904-01-01 UTC.
UtcTime FromHfsTime(std::uint32_t seconds);

CivilTime ToCivil(const UtcTime& t);
std::int64_t DaysFromCivil(int year, int month, int day);

// "MM/DD/YYYY  hh:mm AM" / "... PM" as the file list shows times.
std::string TimeText(const UtcTime& t);
std::string TimeText(const CivilTime& c);
// ISO 8601 UTC, e.g. "2024-03-01T12:00:05Z" (fractional seconds when non-zero).
std::string IsoText(const UtcTime& t);

}  // namespace velmara
