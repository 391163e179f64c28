// Cluster-level reading shared by the FAT family: volume-relative reads in
// large requests, cycle guards for untrusted chains, runs of consecutive
// clusters, and streaming a file's clusters to the host.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk/read_write_interface.h"
#include "platform/output_file.h"

namespace velmara::fat {

// Volume-relative reads through the reader's fast path; what the disk cannot
// deliver reads as zeros so that offsets never shift.
class VolumeBytes {
 public:
  explicit VolumeBytes(readWriteInterface& reader) : reader_(reader) {}
  std::uint64_t Read(std::uint64_t offset, void* buffer, std::uint64_t length) const;
  // Bytes from the volume start to the end of the virtual disk; max when unknown.
  std::uint64_t BytesToDiskEnd() const;
  readWriteInterface& reader() const { return reader_; }

 private:
  readWriteInterface& reader_;
};

// Remembers the clusters of one chain walk; a cluster seen twice is a cycle.
// The bitmap is allocated lazily (calloc keeps untouched pages free).
class ChainGuard {
 public:
  explicit ChainGuard(std::uint32_t clusterLimit = 0) { Resize(clusterLimit); }
  void Resize(std::uint32_t clusterLimit);
  // True when `cluster` was not seen since the last Reset.
  bool Mark(std::uint32_t cluster);
  void Reset();

 private:
  struct FreeDeleter {
    void operator()(std::uint64_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint64_t, FreeDeleter> bits_;
  std::uint32_t limit_ = 0;
  std::vector<std::uint32_t> touched_;
};

// Whole clusters needed for `bytes` (no overflow near the top of the range).
inline std::uint64_t CeilDiv(std::uint64_t bytes, std::uint64_t unit) { return bytes / unit + (bytes % unit != 0); }

struct ClusterRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};
std::vector<ClusterRun> ToRuns(const std::vector<std::uint32_t>& clusters);

// Where cluster c starts, in volume bytes.
using ClusterOffset = std::function<std::uint64_t(std::uint32_t cluster)>;

// Reads the runs one after another into one buffer (big contiguous requests).
std::vector<std::uint8_t> ReadRuns(const VolumeBytes& volume, const std::vector<ClusterRun>& runs,
                                   const ClusterOffset& offsetOf, std::uint32_t clusterSize);

// Writes up to `size` bytes taken from the runs in order to `out`; bytes at or
// past `validLength` are written as zeros. Returns the bytes written.
std::uint64_t CopyRuns(const VolumeBytes& volume, const std::vector<ClusterRun>& runs, const ClusterOffset& offsetOf,
                       std::uint32_t clusterSize, std::uint64_t size, std::uint64_t validLength, OutputFile& out,
                       int& writeError);

}  // namespace velmara::fat
