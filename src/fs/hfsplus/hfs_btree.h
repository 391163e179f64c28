// HFS+ B-tree nodes: the descriptor, the records a node holds (checked
// against the node's bounds), the header record and the node-use bitmap.
#pragma once
#include <cstdint>
#include <vector>

#include "common/byte_span.h"

namespace velmara::hfsplus {

struct NodeDescriptor {
  std::uint32_t forwardLink = 0;
  std::int8_t kind = 0;
  std::uint8_t height = 0;
  std::uint16_t recordCount = 0;
};

NodeDescriptor DecodeNodeDescriptor(ByteSpan node);

// Where each record lies: [begin, end) inside the node.
struct RecordSlice {
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
};

// The records of a node, from the offset table at its end. Offsets must rise
// and stay between the descriptor and the table; the list stops at the first
// record that breaks this.
std::vector<RecordSlice> NodeRecords(ByteSpan node);

struct HeaderRecord {
  std::uint32_t nodeSize = 0;
  std::uint32_t totalNodes = 0;
};

// Reads the header record from the start of node 0 (at least 512 bytes).
// False when the node size is not a power of two from 512 to 32768.
bool DecodeHeaderRecord(ByteSpan headerNodeStart, HeaderRecord& out);

// Which nodes are in use, from the header node's map record and the map
// nodes that continue it. Nodes past the bitmap count as in use.
class NodeUseMap {
 public:
  void Append(ByteSpan bits);
  bool InUse(std::uint64_t node) const;
  bool Empty() const { return bits_.empty(); }

 private:
  std::vector<std::uint8_t> bits_;
};

}  // namespace velmara::hfsplus
