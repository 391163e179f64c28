/*
 * Turns raw 32-byte directory slots into display names. Short 8.3 names are decoded from code page
 * 437 with the lower-case flags applied, and volume labels are trimmed. Long names are rebuilt
 * from a ring buffer of long-name slots. LongNameRun::Add stores slots in the order the walk meets
 * them. NameFor then reads them newest first, checks each against the short entry's checksum and
 * deletion state, and joins their UTF-16 pieces.
 */
#include "fs/fat/fat_names.h"

#include <cstring>

#include "common/endian.h"
#include "common/utf16.h"

namespace velmara::fat {

namespace {

// `length` is at most kBaseLength, so the copy fits `bytes`. The first-byte handling applies only
// to the base field (`from == 0`).
std::string Field(const std::uint8_t* slot, std::size_t from, std::size_t length, bool lower) {
  std::uint8_t bytes[kBaseLength];
  std::memcpy(bytes, slot + from, length);
  while (length > 0 && bytes[length - 1] == ' ') --length;
  std::string out;
  std::size_t i = 0;
  if (from == 0 && length > 0) {
    if (bytes[0] == kDeletedMark) {
      // The mark is not decoded as a character; the rest of the name follows it.
      AppendUtf8(out, 0xFFE5);  // the deletion mark stays visible
      i = 1;
    } else if (bytes[0] == kKanjiE5Mark) {
      // The restored 0xE5 then goes through the code page conversion like any other byte.
      bytes[0] = kDeletedMark;
    }
  }
  for (; i < length; ++i) {
    std::uint8_t c = bytes[i];
    // Only ASCII A–Z is lowered, and this happens before the code page conversion.
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    out += Cp437ToUtf8(&c, 1);
  }
  return out;
}

}  // namespace

std::string ShortName(const std::uint8_t* slot) {
  const std::uint8_t flags = slot[kCaseFlagsOffset];
  // Bit 0x08 lowers the base and bit 0x10 the extension, each on its own.
  std::string name = Field(slot, 0, kBaseLength, flags & kCaseLowerBase);
  const std::string extension = Field(slot, kBaseLength, kExtensionLength, flags & kCaseLowerExtension);
  if (!extension.empty()) name += "." + extension;
  return name;
}

std::string LabelName(const std::uint8_t* slot) {
  std::size_t length = kBaseLength + kExtensionLength;
  while (length > 0 && slot[length - 1] == ' ') --length;
  return Cp437ToUtf8(slot, length);
}

std::uint8_t ShortNameChecksum(const std::uint8_t* name11) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kBaseLength + kExtensionLength; ++i)
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

void LongNameRun::Add(const std::uint8_t* slot) {
  // Runs longer than a name can be keep the entries next to the short entry.
  if (count_ == kLfnMaxEntries) {
    start_ = (start_ + 1) % kLfnMaxEntries;
    --count_;
  }
  std::memcpy(slots_[(start_ + count_) % kLfnMaxEntries], slot, kDirEntrySize);
  ++count_;
}

std::optional<std::string> LongNameRun::NameFor(const std::uint8_t* shortSlot) const {
  if (count_ == 0) return std::nullopt;
  const bool shortDeleted = shortSlot[0] == kDeletedMark;
  // The slot nearest the short entry gives the checksum that the whole run must carry.
  const std::uint8_t wanted = FromNewest(0)[kLfnChecksumOffset];
  if (shortDeleted) {
    // The mark replaced the first character that the checksum covers: any first byte may fit.
    std::uint8_t name[11];
    std::memcpy(name, shortSlot, sizeof name);
    bool fits = false;
    // The run is accepted when any of the 256 possible first bytes yields the wanted checksum.
    for (int first = 0; first < 256 && !fits; ++first) {
      name[0] = static_cast<std::uint8_t>(first);
      fits = ShortNameChecksum(name) == wanted;
    }
    if (!fits) return std::nullopt;
  } else if (ShortNameChecksum(shortSlot) != wanted) {
    return std::nullopt;
  }

  std::u16string text;
  for (std::size_t k = 0; k < count_; ++k) {
    const std::uint8_t* slot = FromNewest(k);
    const bool slotDeleted = slot[kLfnOrdinalOffset] == kDeletedMark;
    // A leftover deleted run never names a live entry, nor a live run a deleted one.
    if (slotDeleted != shortDeleted || slot[kLfnChecksumOffset] != wanted) break;
    // Live ordinals must count 1, 2, 3… outward from the short entry. Deleted slots lost their
    // ordinal byte to the mark, so no order check is made for them.
    if (!shortDeleted && (slot[kLfnOrdinalOffset] & kLfnOrdinalMask) != k + 1) break;
    bool ended = false;
    for (std::size_t offset : kLfnCharOffsets) {
      const char16_t unit = static_cast<char16_t>(le16(slot, offset));
      // 0x0000 ends the name and 0xFFFF is padding after it; either one ends this slot's piece.
      if (unit == 0 || unit == 0xFFFF) {
        ended = true;
        break;
      }
      text.push_back(unit);
    }
    if (!shortDeleted && (slot[kLfnOrdinalOffset] & kLfnLastFlag)) break;
    if (shortDeleted && ended) break;  // the terminated piece is the name's last
  }
  // A run that gave no characters yields no name at all rather than an empty one.
  if (text.empty()) return std::nullopt;
  return Utf16ToUtf8(text);
}

}  // namespace velmara::fat
