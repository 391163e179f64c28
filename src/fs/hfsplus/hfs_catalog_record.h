// One folder or file record of a catalog leaf node, with its key.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_span.h"
#include "fs/hfsplus/hfs_btree.h"
#include "fs/hfsplus/hfs_fork.h"

namespace velmara::hfsplus {

struct CatalogRecord {
  std::int16_t type = 0;  // kFolderRecord or kFileRecord
  std::uint32_t parent = 0;
  std::uint32_t cnid = 0;
  std::string name;  // UTF-8; empty when the key's name length is 0 or above 255
  std::uint32_t createDate = 0, contentModDate = 0, accessDate = 0;  // seconds since 1904
  std::uint16_t fileMode = 0;
  // Data fork (files only).
  std::uint64_t logicalSize = 0;
  std::uint32_t totalBlocks = 0;
  std::vector<HfsExtent> extents;
};

// Decodes the record in `slice`; nothing for thread records and records
// whose key or body does not fit the slice.
std::optional<CatalogRecord> DecodeCatalogRecord(ByteSpan node, RecordSlice slice);

}  // namespace velmara::hfsplus
