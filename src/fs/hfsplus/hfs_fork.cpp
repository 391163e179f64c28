/*
 * Builds and reads HFS+ fork extent lists. DecodeExtentRecord turns a raw eight-slot record into
 * extents. ExtentsOverflowMap stores overflow records by key. CompleteFork joins the first extents
 * to overflow records, clipping them to the volume. ForkReader maps fork offsets onto volume
 * offsets through the finished list.
 */
#include "fs/hfsplus/hfs_fork.h"

#include <algorithm>
#include <cstring>

#include "common/endian.h"
#include "fs/hfsplus/hfsplus_format.h"

namespace velmara::hfsplus {

std::vector<HfsExtent> DecodeExtentRecord(const std::uint8_t* record) {
  std::vector<HfsExtent> extents;
  for (std::uint32_t i = 0; i < kExtentsPerRecord; ++i) {
    HfsExtent e{be32(record, i * kExtentDescriptorSize), be32(record, i * kExtentDescriptorSize + 4)};
    // An empty slot ends the list, so any slots after it are ignored even if they are non-zero.
    if (e.blockCount == 0) break;
    extents.push_back(e);
  }
  return extents;
}

void ExtentsOverflowMap::Add(std::uint32_t fileId, std::uint8_t forkType, std::uint32_t startBlock,
                             std::vector<HfsExtent> extents) {
  // `emplace` leaves an existing entry in place, so a later record with the same key is dropped.
  records_.emplace(std::make_tuple(fileId, forkType, startBlock), std::move(extents));
}

const std::vector<HfsExtent>* ExtentsOverflowMap::Find(std::uint32_t fileId, std::uint8_t forkType,
                                                       std::uint32_t startBlock) const {
  auto it = records_.find(std::make_tuple(fileId, forkType, startBlock));
  // The pointer refers into the map and stays valid only while the map is not changed.
  return it == records_.end() ? nullptr : &it->second;
}

// Each extent is clipped twice, so it neither reaches past the volume's last block nor brings the
// running total above the volume's block count. For example, with volumeBlocks 1000, covered 50
// and an extent starting at 900 with 200 blocks, room is min(100, 950) = 100. The extent is cut to
// 100 blocks and the whole list stops there.
std::vector<HfsExtent> CompleteFork(std::vector<HfsExtent> initial, std::uint32_t totalBlocks, std::uint32_t fileId,
                                    std::uint8_t forkType, const ExtentsOverflowMap& overflow,
                                    std::uint64_t volumeBlocks) {
  std::vector<HfsExtent> out;
  std::uint64_t covered = 0;
  auto take = [&](const std::vector<HfsExtent>& extents) {
    for (HfsExtent e : extents) {
      if (e.startBlock >= volumeBlocks || covered >= volumeBlocks) return false;
      // Neither past the volume's end nor more blocks than the volume has.
      const std::uint64_t room = std::min<std::uint64_t>(volumeBlocks - e.startBlock, volumeBlocks - covered);
      const bool cut = e.blockCount > room;
      if (cut) e.blockCount = static_cast<std::uint32_t>(room);
      out.push_back(e);
      covered += e.blockCount;
      // A clipped extent ends the fork, so no later extent or overflow record is added after it.
      if (cut) return false;
    }
    return true;
  };
  // When totalBlocks is 0 the loop below never runs and only the initial extents are returned.
  if (!take(initial)) return out;
  // Each record must add blocks, so the loop ends after at most one pass
  // over the map's records.
  while (covered < totalBlocks && covered <= UINT32_MAX) {
    // An overflow record is keyed by the file block at which it continues, and that block is the
    // number of blocks covered so far.
    const std::vector<HfsExtent>* next = overflow.Find(fileId, forkType, static_cast<std::uint32_t>(covered));
    if (next == nullptr || next->empty()) break;
    if (!take(*next)) break;
  }
  return out;
}

ForkReader::ForkReader(VolumeReadFn read, std::uint32_t blockSize, std::vector<HfsExtent> extents)
    : read_(std::move(read)), blockSize_(blockSize), extents_(std::move(extents)) {
  // The total is done in 64 bits, so a block count times the block size cannot wrap.
  for (const HfsExtent& e : extents_) covered_ += static_cast<std::uint64_t>(e.blockCount) * blockSize_;
}

void ForkReader::Read(std::uint64_t offset, void* buffer, std::uint64_t length) const {
  auto* out = static_cast<std::uint8_t*>(buffer);
  // The buffer is zeroed first. Gaps between extents, the tail past the last extent and short
  // reads therefore all come back as zeros, because the return value of read_ is not checked.
  std::memset(out, 0, length);
  std::uint64_t extentStart = 0;  // fork offset of the current extent
  for (const HfsExtent& e : extents_) {
    const std::uint64_t extentBytes = static_cast<std::uint64_t>(e.blockCount) * blockSize_;
    const std::uint64_t extentEnd = extentStart + extentBytes;
    const std::uint64_t from = std::max(offset, extentStart);
    const std::uint64_t to = std::min(offset + length, extentEnd);
    if (from < to) {
      // For example, with blockSize 4096 and an extent at startBlock 10 whose fork offset is 8192,
      // fork offset 9000 maps to volume offset 40960 + 808.
      const std::uint64_t volumeOffset = static_cast<std::uint64_t>(e.startBlock) * blockSize_ + (from - extentStart);
      read_(volumeOffset, out + (from - offset), to - from);
    }
    extentStart = extentEnd;
    // Extents lie in fork order, so once one ends at or past the requested end, no later extent
    // can overlap the request.
    if (extentStart >= offset + length) break;
  }
}

}  // namespace velmara::hfsplus
