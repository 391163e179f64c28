/*
 * Shared cluster reading for the FAT family parsers. VolumeBytes adds the reader's volume offset
 * to every read and zero-fills what the disk does not return. ChainGuard is a visited bitmap
 * reused across chain walks, cleared between them by Reset. ToRuns merges consecutive cluster
 * numbers into runs. ReadRuns and CopyRuns turn those runs into large reads, using a
 * caller-supplied function that maps a cluster to its volume offset.
 */
#include "fs/fat/cluster_io.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velmara::fat {

namespace {
constexpr std::uint64_t kPiece = 1u << 20;  // large requests, yet small enough to stay in the cache between read and write
}

std::uint64_t VolumeBytes::Read(std::uint64_t offset, void* buffer, std::uint64_t length) const {
  std::uint64_t disk = 0;
  std::uint64_t got = 0;
  // If the volume offset plus `offset` overflows, nothing is read and the whole buffer is zeroed.
  // The return value is the count actually read, so callers compare it with `length` to spot short
  // reads.
  if (!__builtin_add_overflow(reader_.volumeOffset, offset, &disk)) got = reader_.readAt(disk, buffer, length);
  if (got > length) got = length;
  if (got < length) std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, length - got);
  return got;
}

std::uint64_t VolumeBytes::BytesToDiskEnd() const {
  const std::uint64_t size = reader_.virtualSize();
  // A size of 0 means unknown. Returning the maximum keeps std::min-based limits from cutting
  // anything.
  if (size == 0) return std::numeric_limits<std::uint64_t>::max();
  return size > reader_.volumeOffset ? size - reader_.volumeOffset : 0;
}

void ChainGuard::Resize(std::uint32_t clusterLimit) {
  // Dropping the bitmap lets the next Mark allocate one sized for the new limit.
  bits_.reset();
  touched_.clear();
  limit_ = clusterLimit;
}

bool ChainGuard::Mark(std::uint32_t cluster) {
  if (cluster >= limit_) return false;
  if (!bits_) {
    // limit_/64+1 words cover clusters 0 to limit_-1. A limit of 130 takes 3 words. If allocation
    // fails, Mark returns false and a walk ends as if it had met a cycle.
    bits_.reset(static_cast<std::uint64_t*>(std::calloc(limit_ / 64 + 1, sizeof(std::uint64_t))));
    if (!bits_) return false;
  }
  std::uint64_t& word = bits_.get()[cluster / 64];
  const std::uint64_t bit = 1ULL << (cluster % 64);
  if (word & bit) return false;
  word |= bit;
  // Records each set bit so that Reset can clear just those bits.
  touched_.push_back(cluster);
  return true;
}

void ChainGuard::Reset() {
  if (bits_) {
    // Past limit_/256 marks, one memset is cheaper than clearing bit by bit. With a limit of
    // 1,000,000 that happens beyond 3906 marks.
    if (touched_.size() > limit_ / 256) {
      std::memset(bits_.get(), 0, (limit_ / 64 + 1) * sizeof(std::uint64_t));
    } else {
      for (std::uint32_t c : touched_) bits_.get()[c / 64] &= ~(1ULL << (c % 64));
    }
  }
  touched_.clear();
}

std::vector<ClusterRun> ToRuns(const std::vector<std::uint32_t>& clusters) {
  std::vector<ClusterRun> runs;
  for (std::uint32_t c : clusters) {
    // Cluster 0 never extends a run. For example, {5,6,7,9} becomes {5,3} and {9,1}.
    if (!runs.empty() && runs.back().first + runs.back().count == c && c != 0)
      ++runs.back().count;
    else
      runs.push_back({c, 1});
  }
  return runs;
}

std::vector<std::uint8_t> ReadRuns(const VolumeBytes& volume, const std::vector<ClusterRun>& runs,
                                   const ClusterOffset& offsetOf, std::uint32_t clusterSize) {
  std::uint64_t total = 0;
  for (const ClusterRun& run : runs) total += static_cast<std::uint64_t>(run.count) * clusterSize;
  // Sized to whole clusters. Short reads come back zero-filled, so each run stays at its fixed
  // position in the buffer.
  std::vector<std::uint8_t> bytes(total);
  std::uint64_t at = 0;
  for (const ClusterRun& run : runs) {
    const std::uint64_t length = static_cast<std::uint64_t>(run.count) * clusterSize;
    volume.Read(offsetOf(run.first), bytes.data() + at, length);
    at += length;
  }
  return bytes;
}

std::uint64_t CopyRuns(const VolumeBytes& volume, const std::vector<ClusterRun>& runs, const ClusterOffset& offsetOf,
                       std::uint32_t clusterSize, std::uint64_t size, std::uint64_t validLength, OutputFile& out,
                       int& writeError) {
  std::vector<std::uint8_t> buffer;
  std::uint64_t written = 0;
  writeError = 0;
  for (const ClusterRun& run : runs) {
    const std::uint64_t runBytes = static_cast<std::uint64_t>(run.count) * clusterSize;
    std::uint64_t done = 0;
    while (done < runBytes && written < size) {
      // A piece is bounded by 1 MiB, by what remains of the run and by what remains of `size`.
      // Output can therefore stop in the middle of a cluster.
      const std::uint64_t piece = std::min({kPiece, runBytes - done, size - written});
      buffer.resize(piece);
      if (written >= validLength) {
        std::memset(buffer.data(), 0, piece);  // past the valid data length nothing was written
      } else {
        volume.Read(offsetOf(run.first) + done, buffer.data(), piece);
        // With validLength 1000, written 0 and a piece of 4096, bytes 1000 to 4095 are zeroed.
        if (validLength - written < piece)
          std::memset(buffer.data() + (validLength - written), 0, piece - (validLength - written));
      }
      // On a failed write, returns the bytes completed before that piece and leaves the code in
      // writeError.
      if ((writeError = out.Write(buffer.data(), piece)) != 0) return written;
      done += piece;
      written += piece;
    }
    // Once `size` is reached, any remaining runs are ignored.
    if (written >= size) break;
  }
  return written;
}

}  // namespace velmara::fat
