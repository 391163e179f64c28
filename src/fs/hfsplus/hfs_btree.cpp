/*
 * Decodes pieces of HFS+ B-tree nodes from a byte span, all values big-endian. It reads the node
 * descriptor and the record offset table stored backwards from the node's end. It also reads the
 * header record's node size and node count, and keeps a bitmap of used nodes built from appended
 * bytes. NodeRecords bounds every record between the descriptor and the offset table and stops at
 * the first record that falls outside those bounds.
 */
#include "fs/hfsplus/hfs_btree.h"

#include <cstring>

#include "common/endian.h"
#include "fs/hfsplus/hfsplus_format.h"

namespace velmara::hfsplus {

NodeDescriptor DecodeNodeDescriptor(ByteSpan node) {
  NodeDescriptor d;
  // A span too short for a descriptor yields the default, all-zero descriptor.
  if (node.size() < kNodeDescriptorSize) return d;
  d.forwardLink = be32(node.data(), kNodeForwardLink);
  d.kind = static_cast<std::int8_t>(node[kNodeKind]);
  d.height = node[kNodeHeight];
  d.recordCount = be16(node.data(), kNodeRecordCount);
  return d;
}

std::vector<RecordSlice> NodeRecords(ByteSpan node) {
  std::vector<RecordSlice> records;
  const NodeDescriptor d = DecodeNodeDescriptor(node);
  if (node.size() < kNodeDescriptorSize + 2) return records;
  // The table holds count + 1 offsets (the last marks the free space).
  const std::uint64_t maxCount = (node.size() - kNodeDescriptorSize) / 2 - 1;
  const std::uint64_t count = d.recordCount < maxCount ? d.recordCount : maxCount;
  // Offset i sits at size − 2(i+1). With 3 records, the table takes the last 8 bytes.
  const std::uint64_t tableStart = node.size() - 2 * (count + 1);
  auto offset = [&](std::uint64_t i) { return be16(node.data(), node.size() - 2 * (i + 1)); };
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint16_t begin = offset(i);
    std::uint16_t end = offset(i + 1);
    // A damaged free-space offset still leaves the last record up to the table.
    if (i + 1 == count && (end <= begin || end > tableStart)) end = static_cast<std::uint16_t>(tableStart);
    // The first bad record ends the list; later records are dropped even if they look sound.
    if (begin < kNodeDescriptorSize || end <= begin || end > tableStart) break;
    records.push_back({begin, end});
  }
  return records;
}

bool DecodeHeaderRecord(ByteSpan node, HeaderRecord& out) {
  if (node.size() < kHeaderTotalNodes + 4) return false;
  const std::uint32_t nodeSize = be16(node.data(), kHeaderNodeSize);
  // The node size must be a power of two within the limits, so 4096 passes and 3000 fails.
  if (nodeSize < kMinNodeSize || nodeSize > kMaxNodeSize || (nodeSize & (nodeSize - 1)) != 0) return false;
  out.nodeSize = nodeSize;
  out.totalNodes = be32(node.data(), kHeaderTotalNodes);
  return true;
}

void NodeUseMap::Append(ByteSpan bits) {
  const std::size_t at = bits_.size();
  bits_.resize(at + bits.size());
  // The copy is skipped for an empty span, whose data pointer need not be usable.
  if (!bits.empty()) std::memcpy(bits_.data() + at, bits.data(), bits.size());
}

bool NodeUseMap::InUse(std::uint64_t node) const {
  // Nodes past the map count as used. Bits run most significant first: node 0 is bit 0x80 of byte
  // 0, and node 9 is bit 0x40 of byte 1.
  if (node / 8 >= bits_.size()) return true;
  return (bits_[node / 8] & (0x80 >> (node % 8))) != 0;
}

}  // namespace velmara::hfsplus
