/*
 * Formats DOS packed date and time words into list texts. In the date word, bits 15–9 are years
 * since 1980, bits 8–5 the month and bits 4–0 the day. In the time word, bits 15–11 are the hour
 * and bits 10–5 the minute; seconds are not shown.
 */
#include "fs/fat/fat_texts.h"

#include <cstdio>

#include "common/time_convert.h"
#include "fs/fat/fat_format.h"

namespace velmara::fat {

std::string DosDateTimeText(std::uint16_t date, std::uint16_t time) {
  CivilTime c;
  c.year = (date >> 9) + 1980;
  c.month = (date >> 5) & 0x0F;
  c.day = date & 0x1F;
  // The seconds field (bits 4–0) is ignored.
  c.hour = time >> 11;
  c.minute = (time >> 5) & 0x3F;
  return TimeText(c);
}

std::string DosDateText(std::uint16_t date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%d ", (date >> 5) & 0x0F, date & 0x1F, (date >> 9) + 1980);
  return text;
}

std::string AttributeText(std::uint32_t attributes) {
  std::string text;
  // A mask of 0x21 gives "-R-A"; the label and directory bits add nothing.
  if (attributes & kAttrReadOnly) text += "-R";
  if (attributes & kAttrHidden) text += "-H";
  if (attributes & kAttrSystem) text += "-S";
  if (attributes & kAttrArchive) text += "-A";
  return text;
}

}  // namespace velmara::fat
