/*
 * Decodes a raw inode slot into an ExtInode: mode, links, flags, the 64-bit size, the 60-byte
 * block area and the four times, with ext4's extra time words used only where i_extra_isize covers
 * them. InlineData rebuilds a small file's contents from the block area, followed by the value of
 * the in-inode system "data" attribute, cut to the file's size.
 */
#include "fs/ext/ext_inode.h"

#include <algorithm>
#include <cstring>

#include "common/endian.h"
#include "fs/ext/ext_format.h"

namespace velmara::ext {

std::uint16_t ExtInode::type() const { return mode & kModeTypeMask; }
bool ExtInode::isDirectory() const { return type() == kModeDirectory; }
bool ExtInode::isRegular() const { return type() == kModeRegular; }
bool ExtInode::usesExtents() const { return (flags & kInodeFlagExtents) != 0; }
bool ExtInode::hasInlineData() const { return (flags & kInodeFlagInlineData) != 0; }

namespace {

// Seconds are signed 32-bit; ext4's extra word adds two epoch bits above
// them and the nanoseconds in its upper 30 bits.
UtcTime DecodeTime(const std::uint8_t* b, std::uint32_t secondsOffset, std::optional<std::uint32_t> extra) {
  std::int64_t seconds = static_cast<std::int32_t>(le32(b, secondsOffset));
  std::uint32_t nanoseconds = 0;
  if (extra) {
    // An extra word of 0x5 adds 1 << 32 seconds from its low two bits and gives 1 nanosecond from
    // the bits above them.
    seconds += static_cast<std::int64_t>(*extra & 3) << 32;
    nanoseconds = *extra >> 2;
    // Nanosecond values past one second are treated as 0.
    if (nanoseconds > 999999999U) nanoseconds = 0;
  }
  return FromUnixTime(seconds, nanoseconds);
}

}  // namespace

ExtInode DecodeInode(ByteSpan slot) {
  ExtInode inode;
  // Slots shorter than 128 bytes give a default-constructed ExtInode.
  if (slot.size() < kGoodOldInodeSize) return inode;
  const std::uint8_t* b = slot.data();
  inode.mode = le16(b, kInodeMode);
  inode.linksCount = le16(b, kInodeLinksCount);
  inode.flags = le32(b, kInodeFlags);
  inode.size = le32(b, kInodeSizeLo) | (static_cast<std::uint64_t>(le32(b, kInodeSizeHigh)) << 32);
  std::memcpy(inode.blockArea.data(), b + kInodeBlock, kInodeBlockBytes);

  // The extra fields exist only as far as i_extra_isize reaches.
  std::uint32_t extraEnd = kGoodOldInodeSize;
  if (slot.size() >= kGoodOldInodeSize + 2) {
    const std::uint32_t extraIsize = le16(b, kInodeExtraIsize);
    // A 256-byte slot with extra isize 32 gives extraEnd 160, which covers every extra time word
    // up to crtime's at 0x94.
    extraEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(kGoodOldInodeSize + extraIsize, slot.size()));
  }
  auto extraField = [&](std::uint32_t offset) -> std::optional<std::uint32_t> {
    if (offset + 4 > extraEnd) return std::nullopt;
    return le32(b, offset);
  };
  inode.accessed = DecodeTime(b, kInodeAtime, extraField(kInodeAtimeExtra));
  inode.changed = DecodeTime(b, kInodeCtime, extraField(kInodeCtimeExtra));
  inode.modified = DecodeTime(b, kInodeMtime, extraField(kInodeMtimeExtra));
  // Without room for crtime the creation time keeps its default.
  if (kInodeCrtime + 4 <= extraEnd) inode.created = DecodeTime(b, kInodeCrtime, extraField(kInodeCrtimeExtra));
  return inode;
}

std::vector<std::uint8_t> InlineData(ByteSpan slot, const ExtInode& inode) {
  std::vector<std::uint8_t> data(inode.blockArea.begin(), inode.blockArea.end());
  // Attributes are searched only when the size exceeds the 60 bytes of the block area.
  if (inode.size > data.size() && slot.size() > kGoodOldInodeSize + 2) {
    // In-inode attributes: magic, then entries up to a zero name length;
    // value offsets count from the first entry.
    const std::uint8_t* b = slot.data();
    const std::uint64_t start = kGoodOldInodeSize + le16(b, kInodeExtraIsize);
    if (RangeFits(slot.size(), start, 4) && le32(b, start) == kXattrMagic) {
      const std::uint64_t entries = start + 4;
      std::uint64_t at = entries;
      // A zero first word ends the entry list.
      while (RangeFits(slot.size(), at, kXattrEntryName) && le32(b, at) != 0) {
        const std::uint8_t nameLen = b[at + kXattrEntryNameLen];
        const auto name = CheckedSlice(slot, at + kXattrEntryName, nameLen);
        if (!name) break;
        const std::uint32_t valueSize = le32(b, at + kXattrEntryValueSize);
        if (b[at + kXattrEntryNameIndex] == kXattrIndexSystem && nameLen == 4 &&
            std::memcmp(name->data(), "data", 4) == 0 && le32(b, at + kXattrEntryValueInum) == 0) {
          // The value offset counts from the first entry; a value that does not fit the slot adds
          // nothing, and the search still stops.
          if (auto value = CheckedSlice(slot, entries + le16(b, at + kXattrEntryValueOffs), valueSize))
            data.insert(data.end(), value->begin(), value->end());
          break;
        }
        // Entries are rounded up to 4 bytes: a 4-byte name takes 20 bytes, a 5-byte name takes 24.
        at += (kXattrEntryName + nameLen + 3) & ~std::uint64_t{3};
      }
    }
  }
  // Cuts the result to the file's size, so a 10-byte file returns 10 bytes even though the block
  // area has 60.
  if (data.size() > inode.size) data.resize(static_cast<std::size_t>(inode.size));
  return data;
}

}  // namespace velmara::ext
