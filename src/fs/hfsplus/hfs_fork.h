// HFS+ forks: extent lists completed from the extents-overflow file, and
// reading a fork's bytes through them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace velmara::hfsplus {

struct HfsExtent {
  std::uint32_t startBlock = 0;
  std::uint32_t blockCount = 0;
};

// The eight descriptors at `record` (64 bytes), up to the first empty one.
std::vector<HfsExtent> DecodeExtentRecord(const std::uint8_t* record);

// Extents-overflow records by {file ID, fork type, first file block}.
class ExtentsOverflowMap {
 public:
  // Keeps the first record seen for a key.
  void Add(std::uint32_t fileId, std::uint8_t forkType, std::uint32_t startBlock, std::vector<HfsExtent> extents);
  const std::vector<HfsExtent>* Find(std::uint32_t fileId, std::uint8_t forkType, std::uint32_t startBlock) const;
  std::size_t Size() const { return records_.size(); }

 private:
  std::map<std::tuple<std::uint32_t, std::uint8_t, std::uint32_t>, std::vector<HfsExtent>> records_;
};

// The fork's extents: the first eight, then overflow records keyed by the
// blocks covered so far until `totalBlocks` are covered or a record is
// missing. The list ends where an extent passes the volume's end or the
// extents would hold more blocks than the volume (`volumeBlocks`) has.
std::vector<HfsExtent> CompleteFork(std::vector<HfsExtent> initial, std::uint32_t totalBlocks, std::uint32_t fileId,
                                    std::uint8_t forkType, const ExtentsOverflowMap& overflow,
                                    std::uint64_t volumeBlocks);

// Reads volume bytes: (volume offset, buffer, length) -> bytes delivered.
using VolumeReadFn = std::function<std::uint64_t(std::uint64_t, void*, std::uint64_t)>;

class ForkReader {
 public:
  ForkReader(VolumeReadFn read, std::uint32_t blockSize, std::vector<HfsExtent> extents);
  // Bytes the extents cover.
  std::uint64_t CoveredBytes() const { return covered_; }
  // Reads [offset, offset + length) of the fork into `buffer`, one request per
  // extent piece; bytes past the extents or unreadable read as zeros.
  void Read(std::uint64_t offset, void* buffer, std::uint64_t length) const;

 private:
  VolumeReadFn read_;
  std::uint32_t blockSize_;
  std::vector<HfsExtent> extents_;
  std::uint64_t covered_ = 0;
};

}  // namespace velmara::hfsplus
