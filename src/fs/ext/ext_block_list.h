// Where an inode's data lies: runs of blocks placed at their logical block,
// from the classic block map (direct and indirect blocks) or an extent tree
// of any depth. Everything read from the image is bounded; holes stay holes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace velmara::ext {

struct BlockRun {
  std::uint64_t logical = 0;   // first file block of the run
  std::uint64_t physical = 0;  // first volume block (unused when `zeros`)
  std::uint64_t count = 0;
  bool zeros = false;  // unwritten extent or a run beyond the volume: reads as zeros
  friend bool operator==(const BlockRun&, const BlockRun&) = default;
};

struct BlockListLimits {
  std::uint32_t blockSize = 0;
  std::uint64_t volumeBlocks = 0;  // blocks the volume has; runs past it read as zeros
  std::uint64_t logicalBlocks = 0; // blocks the file's size covers; nothing past it is listed
};

// Reads one volume block into `out` (blockSize bytes); false when it cannot.
using ReadBlockFn = std::function<bool(std::uint64_t block, std::vector<std::uint8_t>& out)>;

// Sorted by logical block, never overlapping. Unmapped blocks are holes.
std::vector<BlockRun> ListBlocks(const std::array<std::uint8_t, 60>& blockArea, bool usesExtents,
                                 const BlockListLimits& limits, const ReadBlockFn& readBlock);

}  // namespace velmara::ext
