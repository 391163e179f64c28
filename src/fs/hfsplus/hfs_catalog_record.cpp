/*
 * Decodes one catalog leaf record: the key's parent ID and name first, then the folder or file
 * body that follows it. Every field offset is checked against the record slice before it is read.
 */
#include "fs/hfsplus/hfs_catalog_record.h"

#include "common/endian.h"
#include "common/utf16.h"
#include "fs/hfsplus/hfsplus_format.h"

namespace velmara::hfsplus {

std::optional<CatalogRecord> DecodeCatalogRecord(ByteSpan node, RecordSlice slice) {
  // A slice that lies outside the node, or one too short to reach the name field, gives no record.
  const auto record = CheckedSlice(node, slice.begin, slice.end - slice.begin);
  if (!record || record->size() < kCatKeyName) return std::nullopt;
  const std::uint8_t* r = record->data();
  const std::uint64_t keyLength = be16(r, kKeyLength);
  // The body follows the key, on an even offset.
  std::uint64_t body = 2 + keyLength;
  // Rounds an odd offset up by one. For example, keyLength 7 gives body 9, which becomes 10;
  // keyLength 6 gives 8 and stays 8.
  body += body & 1;
  // The key must reach at least to the name field, and the two-byte record type must fit after it.
  if (keyLength < kCatKeyName - 2 || body + 2 > record->size()) return std::nullopt;

  CatalogRecord out;
  out.type = static_cast<std::int16_t>(be16(r, body + kRecordType));
  if (out.type != kFolderRecord && out.type != kFileRecord) return std::nullopt;  // threads and the unknown
  const std::uint64_t need = out.type == kFolderRecord ? kFolderRecordSize : kFileRecordSize;
  // Folder and file bodies differ in size, so the bound is checked only after the type is known.
  if (!RangeFits(record->size(), body, need)) return std::nullopt;

  out.parent = be32(r, kCatKeyParent);
  const std::uint32_t nameLength = be16(r, kCatKeyNameLength);
  // The name is kept only when its UTF-16 units lie inside the key; otherwise `name` stays empty
  // and the record is still returned.
  if (nameLength >= 1 && nameLength <= kMaxNameLength && kCatKeyName + 2ULL * nameLength <= 2 + keyLength)
    out.name = Utf16ToUtf8(r + kCatKeyName, nameLength, ByteOrder::Big);

  const std::uint8_t* b = r + body;
  out.cnid = be32(b, kRecCnid);
  out.createDate = be32(b, kRecCreateDate);
  out.contentModDate = be32(b, kRecContentModDate);
  out.accessDate = be32(b, kRecAccessDate);
  out.fileMode = be16(b, kRecFileMode);
  if (out.type == kFileRecord) {
    const std::uint8_t* fork = b + kFileDataFork;
    out.logicalSize = be64(fork, kForkLogicalSize);
    out.totalBlocks = be32(fork, kForkTotalBlocks);
    out.extents = DecodeExtentRecord(fork + kForkExtents);
  }
  return out;
}

}  // namespace velmara::hfsplus
