// The file list's texts for DOS-style time stamps and FAT attribute bits.
#pragma once
#include <cstdint>
#include <string>

namespace velmara::fat {

// "MM/DD/YYYY  hh:mm AM|PM" from the raw date and time words (no validation:
// the fields are shown as stored).
std::string DosDateTimeText(std::uint16_t date, std::uint16_t time);
// "MM/DD/YYYY " (the access column of FAT16/FAT32 has no time).
std::string DosDateText(std::uint16_t date);
// "-R", "-H", "-S", "-A" for bits 0x01, 0x02, 0x04, 0x20, in that order.
std::string AttributeText(std::uint32_t attributes);

}  // namespace velmara::fat
