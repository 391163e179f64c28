/*
 * Decodes one attribute extent's run list into cluster runs. Each header byte gives the widths of
 * a length field and a signed offset field. Each offset is added to the previous run's start, and
 * runs are clipped so their lengths never add up to more than the extent's VCN count.
 */
#include "fs/ntfs/ntfs_runs.h"

namespace velmara::ntfs_detail {

std::vector<DataRun> DecodeRuns(ByteSpan runList, std::uint64_t vcnCount) {
  std::vector<DataRun> runs;
  std::size_t pos = 0;
  std::int64_t current = 0;
  std::uint64_t total = 0;
  while (pos < runList.size() && total < vcnCount) {
    const std::uint8_t header = runList[pos];
    // The low nibble is the length field's width and the high nibble the offset field's, so header
    // 0x21 means one length byte followed by two offset bytes.
    const unsigned lengthSize = header & 0x0F, offsetSize = header >> 4;
    if (lengthSize == 0) break;
    if (lengthSize > 8 || offsetSize > 8 || !RangeFits(runList.size(), pos + 1, lengthSize + offsetSize)) break;
    ++pos;
    std::uint64_t length = 0;
    for (unsigned i = 0; i < lengthSize; ++i) length |= static_cast<std::uint64_t>(runList[pos + i]) << (8 * i);
    pos += lengthSize;
    DataRun run;
    if (offsetSize == 0) {
      run.sparse = true;
    } else {
      std::uint64_t delta = 0;
      for (unsigned i = 0; i < offsetSize; ++i) delta |= static_cast<std::uint64_t>(runList[pos + i]) << (8 * i);
      // Sign-extends the little-endian delta from its top byte: offset bytes F0 FF give −16, which
      // moves the start back 16 clusters.
      if (offsetSize < 8 && (runList[pos + offsetSize - 1] & 0x80)) delta |= ~0ULL << (8 * offsetSize);
      pos += offsetSize;
      // Wrapping arithmetic: a hostile list may overflow; the result is then simply unreadable.
      current = static_cast<std::int64_t>(static_cast<std::uint64_t>(current) + delta);
      run.startCluster = current;
    }
    // A zero-length run is dropped, but its offset has already moved `current`, so the next run
    // starts from it.
    if (length == 0) continue;
    if (length > vcnCount - total) length = vcnCount - total;
    run.length = length;
    total += length;
    runs.push_back(run);
  }
  return runs;
}

std::uint64_t TotalClusters(const std::vector<DataRun>& runs) {
  std::uint64_t total = 0;
  for (const DataRun& r : runs) total += r.length;
  return total;
}

}  // namespace velmara::ntfs_detail
