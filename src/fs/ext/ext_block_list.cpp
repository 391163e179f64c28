/*
 * Turns an inode's 60-byte block area into a sorted, non-overlapping list of runs that place file
 * blocks on volume blocks. ListBlocks builds one Lister and runs either the classic walk (12
 * direct slots, then single, double and triple indirect blocks) or the extent-tree walk, then
 * calls Finish. Both walks feed Add, which clips each piece to the file's size and the volume's
 * end; Budget caps the total number of volume blocks mapped, and Append merges runs that continue
 * the last one. ReadMapBlock reads each mapping block at most once into the shared buffer_, so
 * every caller copies it before recursing.
 */
#include "fs/ext/ext_block_list.h"

#include <algorithm>
#include <unordered_set>

#include "common/byte_span.h"
#include "common/endian.h"
#include "fs/ext/ext_format.h"

namespace velmara::ext {

namespace {

class Lister {
 public:
  // Caps how many mapping blocks ReadMapBlock may read; a 10-block file may read at most 74.
  Lister(const BlockListLimits& limits, const ReadBlockFn& readBlock) : limits_(limits), readBlock_(readBlock) {
    // A sound file never has more mapping blocks than data blocks; the margin
    // covers the odd empty leaf.
    nodeBudget_ = limits.logicalBlocks + 64;
  }

  void Classic(const std::array<std::uint8_t, 60>& area) {
    for (std::uint32_t i = 0; i < kDirectBlocks; ++i) {
      const std::uint32_t block = le32(area.data(), i * 4);
      if (block != 0) Add(i, block, 1, false);
    }
    // With 4096-byte blocks perBlock is 1024: the single indirect block covers logical 12..1035,
    // the double starts at 1036 and spans 1048576, and the triple starts at 1049612.
    const std::uint64_t perBlock = limits_.blockSize / 4;
    std::uint64_t start = kDirectBlocks;
    std::uint64_t span = perBlock;
    // Slots 12, 13 and 14 are walked as levels 1, 2 and 3, each starting where the previous
    // level's span ends.
    for (std::uint32_t level = 1, slot = kSingleIndirectSlot; slot <= kTripleIndirectSlot; ++level, ++slot) {
      const std::uint32_t block = le32(area.data(), slot * 4);
      if (block != 0) Indirect(block, level, start);
      start += span;
      span *= perBlock;
    }
  }

  void Extents(const std::array<std::uint8_t, 60>& area) {
    // Depth -1 lets the root have any depth up to the maximum, and the range [0, UINT64_MAX)
    // leaves the root's entries unclipped.
    ExtentNode(ByteSpan(area.data(), area.size()), -1, 0, UINT64_MAX);
  }

  std::vector<BlockRun> Finish() {
    // A stable sort keeps discovery order among runs with the same start, so the loop below keeps
    // the first mapping found.
    std::stable_sort(runs_.begin(), runs_.end(),
                     [](const BlockRun& a, const BlockRun& b) { return a.logical < b.logical; });
    std::vector<BlockRun> out;
    std::uint64_t covered = 0;  // first logical block not yet taken
    for (BlockRun run : runs_) {
      // A run already fully covered by earlier runs is dropped.
      if (run.logical + run.count <= covered) continue;
      if (run.logical < covered) {  // overlapping tail of a hostile map: keep the first mapping
        // With covered 10 and a run at logical 8, physical 100, count 5, the cut is 2, leaving
        // logical 10, physical 102, count 3.
        const std::uint64_t cut = covered - run.logical;
        run.logical += cut;
        if (!run.zeros) run.physical += cut;
        run.count -= cut;
      }
      // Sorting can bring runs that were found apart next to each other, so contiguous runs are
      // merged again here.
      if (!out.empty() && out.back().logical + out.back().count == run.logical && out.back().zeros == run.zeros &&
          (run.zeros || out.back().physical + out.back().count == run.physical)) {
        out.back().count += run.count;
      } else {
        out.push_back(run);
      }
      covered = run.logical + run.count;
    }
    return out;
  }

 private:
  // Places [logical, logical + count) at `physical`, clipped to the file's
  // size; the part past the volume's end reads as zeros.
  void Add(std::uint64_t logical, std::uint64_t physical, std::uint64_t count, bool zeros) {
    // Pieces that start at or past the file's last block, or are empty, add nothing.
    if (logical >= limits_.logicalBlocks || count == 0) return;
    count = std::min(count, limits_.logicalBlocks - logical);
    if (!zeros && (physical >= limits_.volumeBlocks || count > limits_.volumeBlocks - physical)) {
      // With 100 volume blocks, physical 95 and count 10 give inside 5: up to 5 data blocks are
      // kept and logical + 5 onward gets a 5-block zero run.
      const std::uint64_t inside = physical >= limits_.volumeBlocks ? 0 : limits_.volumeBlocks - physical;
      const std::uint64_t kept = Budget(inside);
      if (kept > 0) Append({logical, physical, kept, false});
      Append({logical + inside, 0, count - inside, true});
      return;
    }
    // Zero runs occupy no volume blocks, so only data runs draw on the budget.
    if (!zeros) count = Budget(count);
    if (count > 0) Append({logical, zeros ? 0 : physical, count, zeros});
  }

  // A sound file maps no more blocks than the volume has; a forged map that
  // repeats blocks is cut there.
  std::uint64_t Budget(std::uint64_t count) {
    const std::uint64_t room = limits_.volumeBlocks > mapped_ ? limits_.volumeBlocks - mapped_ : 0;
    count = std::min(count, room);
    mapped_ += count;
    return count;
  }

  void Append(const BlockRun& run) {
    // Only the last run appended is checked, so merging here follows walk order; Finish merges
    // again after sorting.
    if (!runs_.empty()) {
      BlockRun& last = runs_.back();
      if (last.logical + last.count == run.logical && last.zeros == run.zeros &&
          (run.zeros || last.physical + last.count == run.physical)) {
        last.count += run.count;
        return;
      }
    }
    runs_.push_back(run);
  }

  // Reads a mapping block once: a sound map never shares one, so a repeat is
  // a cycle or a forgery.
  bool ReadMapBlock(std::uint64_t block) {
    // Block 0 marks an empty slot; out-of-range blocks and an exhausted budget also end the read.
    if (block == 0 || block >= limits_.volumeBlocks || nodeBudget_ == 0) return false;
    if (!visited_.insert(block).second) return false;
    --nodeBudget_;
    // The buffer is reset to block size first, and the read counts only if it still holds exactly
    // blockSize bytes.
    buffer_.assign(limits_.blockSize, 0);
    return readBlock_(block, buffer_) && buffer_.size() == limits_.blockSize;
  }

  void Indirect(std::uint64_t block, std::uint32_t level, std::uint64_t start) {
    if (start >= limits_.logicalBlocks || !ReadMapBlock(block)) return;
    // Copied because recursive calls overwrite buffer_.
    const std::vector<std::uint8_t> entries = buffer_;
    const std::uint64_t perBlock = limits_.blockSize / 4;
    std::uint64_t span = 1;
    // Each entry covers perBlock^(level - 1) logical blocks; at level 2 with 1024 entries per
    // block, each child covers 1024 blocks.
    for (std::uint32_t l = 1; l < level; ++l) span *= perBlock;
    for (std::uint64_t i = 0; i < perBlock; ++i) {
      const std::uint64_t childStart = start + i * span;
      if (childStart >= limits_.logicalBlocks) break;
      const std::uint32_t child = le32(entries.data(), i * 4);
      if (child == 0) continue;  // a hole keeps its place
      if (level == 1)
        Add(childStart, child, 1, false);
      else
        Indirect(child, level - 1, childStart);
    }
  }

  // `expectedDepth` is -1 for the root in the inode; below it every level
  // must be exactly one less than its parent, which bounds the recursion.
  void ExtentNode(ByteSpan node, int expectedDepth, std::uint64_t lo, std::uint64_t hi) {
    // A node that is too short or lacks the extent magic contributes nothing.
    if (node.size() < kExtentHeaderSize || le16(node.data(), kEhMagic) != kExtentMagic) return;
    const std::uint16_t depth = le16(node.data(), kEhDepth);
    if (expectedDepth < 0 ? depth > kMaxExtentDepth : depth != expectedDepth) return;
    const std::uint64_t room = (node.size() - kExtentHeaderSize) / kExtentEntrySize;
    // The stored count is clamped to the entries that fit; the 60-byte root in the inode holds at
    // most (60 - 12) / 12 = 4.
    const std::uint64_t entries = std::min<std::uint64_t>(le16(node.data(), kEhEntries), room);
    auto entry = [&](std::uint64_t i) { return node.data() + kExtentHeaderSize + i * kExtentEntrySize; };
    if (depth == 0) {
      for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = entry(i);
        std::uint64_t first = le32(e, kEeLogical);
        std::uint32_t length = le16(e, kEeLength);
        // A stored length of 32770 marks an unwritten extent of 2 blocks, which is listed as
        // zeros.
        const bool unwritten = length > kExtentInitMaxLength;
        if (unwritten) length -= kExtentInitMaxLength;
        // The physical start is 48 bits: 16 high bits above 32 low bits.
        std::uint64_t physical = (static_cast<std::uint64_t>(le16(e, kEeStartHi)) << 32) | le32(e, kEeStartLo);
        std::uint64_t last = first + length;  // exclusive
        // Leaf entries are clipped to the [lo, hi) range their parent index gave them, and the
        // physical start moves by the same amount.
        if (first < lo) {
          physical += lo - first;
          first = lo;
        }
        last = std::min(last, hi);
        if (first >= last) continue;
        Add(first, physical, last - first, unwritten);
      }
      return;
    }
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = entry(i);
      const std::uint64_t first = std::max<std::uint64_t>(le32(e, kEiLogical), lo);
      // An index entry's range ends where the next entry begins, or at the parent's upper bound
      // for the last one.
      const std::uint64_t next = i + 1 < entries ? le32(entry(i + 1), kEiLogical) : hi;
      const std::uint64_t last = std::min(next, hi);
      if (first >= last || first >= limits_.logicalBlocks) continue;
      const std::uint64_t child = (static_cast<std::uint64_t>(le16(e, kEiLeafHi)) << 32) | le32(e, kEiLeafLo);
      // An unreadable or already visited child is skipped, but its siblings are still walked.
      if (!ReadMapBlock(child)) continue;
      const std::vector<std::uint8_t> childNode = buffer_;
      ExtentNode(ByteSpan(childNode.data(), childNode.size()), depth - 1, first, last);
    }
  }

  const BlockListLimits& limits_;
  const ReadBlockFn& readBlock_;
  std::vector<BlockRun> runs_;
  std::unordered_set<std::uint64_t> visited_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t nodeBudget_ = 0;
  std::uint64_t mapped_ = 0;  // volume blocks mapped so far
};

}  // namespace

std::vector<BlockRun> ListBlocks(const std::array<std::uint8_t, 60>& blockArea, bool usesExtents,
                                 const BlockListLimits& limits, const ReadBlockFn& readBlock) {
  // Block sizes below 1024 and empty files yield no runs.
  if (limits.blockSize < 1024 || limits.logicalBlocks == 0) return {};
  Lister lister(limits, readBlock);
  if (usesExtents)
    lister.Extents(blockArea);
  else
    lister.Classic(blockArea);
  return lister.Finish();
}

}  // namespace velmara::ext
