// Writing one file's data out: resident, run by run, or LZNT1 unit by unit.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "common/safe_name.h"
#include "fs/ntfs/lznt1.h"
#include "fs/ntfs/ntfs.h"
#include "platform/host_files.h"
#include "platform/output_file.h"

namespace velmara {

namespace {

// Largest single read and write for plain runs, so memory stays bounded whatever the run length.
constexpr std::size_t kWritePiece = 4u << 20;
// Caps one compression unit's buffers. With 4096-byte clusters this allows units of up to 4096
// clusters.
constexpr std::uint64_t kMaxUnitBytes = 16u << 20;  // NTFS itself uses 64 KiB units

// With front false only trailing white space is removed; the end is always trimmed.
std::string Trim(const std::string& text, bool front) {
  std::size_t begin = 0, end = text.size();
  while (front && begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::optional<UtcTime> Time(std::uint64_t fileTime) { return FromFileTime(fileTime); }

// Where each cluster of a compression unit lives.
constexpr std::int64_t kSparseCluster = -2;
// Both markers are negative, so any value of 0 or more is a real cluster number.
constexpr std::int64_t kUnreadableCluster = -1;

// Walks a run list cluster by cluster without expanding it.
class RunCursor {
 public:
  // Keeps a reference to runs, so the vector must outlive the cursor.
  explicit RunCursor(const std::vector<DataRun>& runs) : runs_(runs) {}
  bool Exhausted() const { return index_ >= runs_.size(); }
  // The next cluster: its number, kSparseCluster, or kUnreadableCluster; sparse past the runs' end.
  std::int64_t Next() {
    // Moves past fully used runs, including runs of length 0, before handing out a cluster.
    while (index_ < runs_.size() && used_ >= runs_[index_].length) {
      ++index_;
      used_ = 0;
    }
    // Past the last run every cluster reads as sparse, so units after the runs end become holes.
    if (index_ >= runs_.size()) return kSparseCluster;
    const DataRun& run = runs_[index_];
    const std::uint64_t k = used_++;
    if (run.sparse) return kSparseCluster;
    // A negative start, or an offset that would pass INT64_MAX, gives an unreadable cluster
    // instead of overflowing. Example: a run at 100 of length 3 yields 100, 101 and 102, then the
    // next run begins.
    if (run.startCluster < 0 || k > static_cast<std::uint64_t>(INT64_MAX - run.startCluster)) return kUnreadableCluster;
    return run.startCluster + static_cast<std::int64_t>(k);
  }

 private:
  const std::vector<DataRun>& runs_;
  std::size_t index_ = 0;
  std::uint64_t used_ = 0;
};

}  // namespace

// Accepts decimal text with surrounding white space, such as " 42 ". A sign, any other character,
// or an index past entries fails.
bool ntfs::ExtractFile(const std::string& indexText) {
  const std::string digits = Trim(indexText, true);
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size() || index >= entries.size()) return false;
  const NtfsFileEntry& e = entries[index];
  if (!e.hasName || !e.IsFileRecord()) return false;
  const std::string name = Trim(e.name, true);
  // The name loses leading and trailing spaces but the folder only trailing ones. A '/' is
  // appended when missing, so "out" and "out/" give the same path.
  std::string folder = Trim(outputFolder, false);
  if (folder.empty()) return false;  // never write outside a folder the user chose
  if (folder.back() != '/') folder.push_back('/');
  return ExtractFileTo(index, folder + SafeHostName(name));
}

// Fails for a placeholder slot or a non-FILE record. A directory gets an empty data summary, so an
// empty file is created for it.
bool ntfs::ExtractFileTo(std::size_t index, const std::string& hostPath) {
  if (index >= entries.size() || !entries[index].readable || !entries[index].IsFileRecord()) {
    lastError = "entry " + std::to_string(index) + " is not a file record";
    return false;
  }
  const NtfsFileEntry& e = entries[index];
  const DataAttributeInfo data = e.IsDirectory() ? DataAttributeInfo{} : ReadDataAttributeInfo(index);
  OutputFile out;
  if (const int err = out.Create(hostPath); err != 0) {
    lastError = "cannot create " + hostPath + ": " + std::strerror(err);
    return false;
  }
  bool ok = true;
  // Residency 0 means no unnamed data, and nothing is written.
  if (data.residency == 'R')
    ok = WriteResident(data, out);
  else if (data.residency == 'N')
    ok = data.Compressed() ? WriteCompressed(data, out) : WriteRuns(data, out);
  // Sets the file to exactly dataSize, so a hole skipped at the end, or data whose runs stop
  // early, still reads back as zeros up to that size.
  if (ok && data.residency == 'N') {
    if (const int err = out.Truncate(data.dataSize); err != 0) {
      lastError = "cannot write " + hostPath + ": " + std::strerror(err);
      ok = false;
    }
  }
  // A close error is reported only when nothing failed before, so the first error message is kept.
  if (const int err = out.Close(); err != 0 && ok) {
    lastError = "cannot write " + hostPath + ": " + std::strerror(err);
    ok = false;
  }
  // Times are set even when writing failed; no creation time is passed.
  SetFileTimes(hostPath, Time(e.accessed), Time(e.modified));
  return ok;
}

bool ntfs::WriteResident(const DataAttributeInfo& data, OutputFile& out) {
  if (const int err = out.Write(data.residentValue.data(), data.residentValue.size()); err != 0) {
    lastError = std::string("cannot write: ") + std::strerror(err);
    return false;
  }
  return true;
}

bool ntfs::WriteRuns(const DataAttributeInfo& data, OutputFile& out) {
  std::vector<std::uint8_t> buffer;
  // vcnByte is the file offset of the current run's first byte. It grows over sparse and
  // unreadable runs too, because the runs start at VCN 0 and come in order.
  std::uint64_t vcnByte = 0;
  for (const DataRun& run : data.runs) {
    if (Stopped()) return false;
    if (vcnByte >= data.dataSize) break;
    std::uint64_t runBytes = 0, diskStart = 0;
    // An overflowing run length becomes the largest value, and the next line cuts it to the bytes
    // left before dataSize.
    if (!CheckedMul(run.length, clusterSize, runBytes)) runBytes = ~0ULL;
    runBytes = std::min(runBytes, data.dataSize - vcnByte);
    // A sparse run, a negative start cluster, or a start whose byte offset overflows is written as
    // zeros.
    const bool readable = !run.sparse && run.startCluster >= 0 &&
                          CheckedMul(static_cast<std::uint64_t>(run.startCluster), clusterSize, diskStart);
    for (std::uint64_t done = 0; done < runBytes;) {
      const std::uint64_t piece = std::min<std::uint64_t>(kWritePiece, runBytes - done);
      const std::uint64_t fileOffset = vcnByte + done;
      // Past the initialized size the file reads as zeros; outside the volume nothing can be read.
      std::uint64_t real = fileOffset < data.initializedSize ? std::min(piece, data.initializedSize - fileOffset) : 0;
      std::uint64_t source = 0;
      // Example: with initializedSize 5000, a 4096-byte piece at file offset 4096 reads 904 bytes
      // and skips 3192. A piece starting at or past the volume end reads nothing, and one crossing
      // the end reads only up to it.
      if (!readable || !CheckedAdd(diskStart, done, source) || source >= volumeSize) real = 0;
      real = std::min(real, volumeSize - std::min(volumeSize, source));
      if (real > 0) {
        buffer.resize(static_cast<std::size_t>(real));
        ReadVolume(source, buffer.data(), buffer.size());
        if (const int err = out.Write(buffer.data(), buffer.size()); err != 0) {
          lastError = std::string("cannot write: ") + std::strerror(err);
          return false;
        }
      }
      out.Skip(piece - real);  // a hole reads back as zeros
      done += piece;
    }
    vcnByte += runBytes;
  }
  return true;
}

// A unit spans 2^compressionUnit clusters; unit 4 with 4096-byte clusters is 16 clusters, or 65536
// bytes. A shift over 31, an overflowing product, or a unit above kMaxUnitBytes is refused before
// any buffer is sized.
bool ntfs::WriteCompressed(const DataAttributeInfo& data, OutputFile& out) {
  const unsigned shift = data.compressionUnit;
  std::uint64_t unitBytes = 0;
  if (shift > 31 || !CheckedMul(1ULL << shift, clusterSize, unitBytes) || unitBytes > kMaxUnitBytes) {
    lastError = "the compression unit of this file is not one NTFS uses";
    return false;
  }
  const std::size_t perUnit = std::size_t{1} << shift;
  const std::size_t cluster = static_cast<std::size_t>(clusterSize);
  std::vector<std::uint8_t> input(static_cast<std::size_t>(unitBytes)), output(static_cast<std::size_t>(unitBytes));
  std::vector<std::int64_t> clusters(perUnit);

  // Reads clusters [from, to) of the unit into `dest`, one request per contiguous stretch.
  auto readClusters = [&](std::size_t from, std::size_t to, std::uint8_t* dest) {
    std::size_t k = from;
    while (k < to) {
      std::size_t stretch = 1;
      // Only a real cluster starts a stretch of consecutive numbers; sparse and unreadable
      // clusters go one at a time. Example: 100, 101, 102, 50 gives a 3-cluster read and then a
      // 1-cluster read.
      if (clusters[k] >= 0)
        while (k + stretch < to && clusters[k + stretch] == clusters[k] + static_cast<std::int64_t>(stretch))
          ++stretch;
      std::uint8_t* at = dest + (k - from) * cluster;
      std::uint64_t disk = 0;
      const std::uint64_t bytes = stretch * cluster;
      // A stretch lying even partly outside the volume is zeroed instead of read.
      if (clusters[k] >= 0 && CheckedMul(static_cast<std::uint64_t>(clusters[k]), clusterSize, disk) &&
          RangeFits(volumeSize, disk, bytes))
        ReadVolume(disk, at, bytes);
      else
        std::memset(at, 0, bytes);
      k += stretch;
    }
  };

  RunCursor cursor(data.runs);
  // The cursor hands out perUnit clusters per unit, so each unit's clusters line up with its file
  // offset unitStart.
  for (std::uint64_t unitStart = 0; unitStart < data.dataSize; unitStart += unitBytes) {
    if (Stopped()) return false;
    if (cursor.Exhausted()) break;  // the rest is a hole; the final size covers it
    std::size_t allocated = 0, lastReal = 0;
    // allocated counts the clusters that are not sparse, unreadable ones included. lastReal is one
    // past the last such cluster.
    for (std::size_t k = 0; k < perUnit; ++k) {
      clusters[k] = cursor.Next();
      if (clusters[k] != kSparseCluster) {
        ++allocated;
        lastReal = k + 1;
      }
    }
    const std::uint64_t length = std::min(unitBytes, data.dataSize - unitStart);
    // An all-sparse unit is a hole: it is skipped and reads back as zeros.
    if (allocated == 0) {
      out.Skip(length);
      continue;
    }
    if (allocated == perUnit) {
      readClusters(0, perUnit, output.data());  // a unit that did not compress is stored as is
    } else {
      // Compressed data fills the unit's first clusters; sparse ones end it.
      readClusters(0, lastReal, input.data());
      // Example: 16-cluster units of 4096 bytes with 5 real clusters decompress 20480 input bytes
      // into the 65536-byte output buffer.
      ntfs_detail::DecompressUnit(input.data(), lastReal * cluster, output.data(), output.size());
    }
    // Zeroes the bytes from initializedSize to the unit's end. Example: unitStart 65536, length
    // 65536 and initializedSize 70000 keep 4464 bytes.
    if (unitStart + length > data.initializedSize) {
      const std::uint64_t keep = data.initializedSize > unitStart ? data.initializedSize - unitStart : 0;
      std::memset(output.data() + keep, 0, static_cast<std::size_t>(length - keep));
    }
    // Only length bytes are written, so the last unit is cut at dataSize.
    if (const int err = out.Write(output.data(), static_cast<std::size_t>(length)); err != 0) {
      lastError = std::string("cannot write: ") + std::strerror(err);
      return false;
    }
  }
  return true;
}

}  // namespace velmara
