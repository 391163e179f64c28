// Run lists: the mapping of an attribute's clusters (VCNs) to volume clusters.
#pragma once
#include <cstdint>
#include <vector>

#include "common/byte_span.h"

namespace velmara {

// One element of a decoded run list. Sparse runs carry their own flag
// (cluster 0 is a real cluster, the boot sector's). A run whose start
// cluster came out negative cannot be read and yields zeros.
struct DataRun {
  std::int64_t startCluster = 0;
  std::uint64_t length = 0;  // clusters
  bool sparse = false;
};

namespace ntfs_detail {

// Decodes the run list bytes of one attribute extent. Runs are kept only up
// to `vcnCount` clusters (the extent's VCN range); the last one is cut to fit.
// Ends at a zero header, at a field size beyond 8 bytes, or at the bytes' end.
std::vector<DataRun> DecodeRuns(ByteSpan runList, std::uint64_t vcnCount);

// Sum of run lengths.
std::uint64_t TotalClusters(const std::vector<DataRun>& runs);

}  // namespace ntfs_detail
}  // namespace velmara
