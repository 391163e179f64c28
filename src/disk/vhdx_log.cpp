/*
 * Reads both VHDX headers and picks the active one. It then loads the log region into memory as a
 * ring and scans it sector by sector for valid entries, under a checksumming budget. Entries are
 * linked into chains of consecutive sequence numbers at adjacent positions. The newest chain that
 * reaches back to the tail its head names is replayed, oldest first, into a WriteOverlay. The
 * result gives the file size after replay and notices describing any damage; the log is never
 * written back to disk.
 */
#include "disk/vhdx_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/byte_span.h"
#include "common/crc32c.h"
#include "common/endian.h"

namespace velmara {
namespace {

using vhdx::Guid;
// Entries, descriptors' file offsets and zero lengths are all checked against this sector size.
constexpr std::uint64_t kSector = vhdx::kLogSectorSize;
// Checksumming work a hostile log can ask for (every sector claiming to start a long entry).
constexpr std::uint64_t kMaxChecksumBytes = 1ULL << 30;
// No real VHDX file reaches this (64 TiB disks plus their tables).
constexpr std::uint64_t kMaxFileOffset = 1ULL << 47;
constexpr std::uint64_t kMiB = 1ULL << 20;

Guid GuidAt(const std::uint8_t* b, std::size_t offset) {
  Guid g{};
  std::memcpy(g.data(), b + offset, g.size());
  return g;
}

// Returns false only when the header cannot be read or has the wrong signature. A checksum
// mismatch still fills `h`, with checksumValid false.
bool ReadHeader(const ReadOnlyFile& file, std::uint64_t offset, int index, VhdxHeaderInfo& h) {
  std::vector<std::uint8_t> b(vhdx::kHeaderSize);
  if (!file.ReadExactAt(offset, b.data(), b.size())) return false;
  if (le32(b.data(), vhdx::kHeaderSignatureField) != vhdx::kHeaderSignature) return false;
  h.index = index;
  const std::uint32_t stored = le32(b.data(), vhdx::kHeaderChecksumField);
  // The CRC is computed over the header with its own checksum field zeroed, on this local copy.
  storeLe32(b.data(), vhdx::kHeaderChecksumField, 0);
  h.checksumValid = Crc32c(b.data(), b.size()) == stored;
  h.sequence = le64(b.data(), vhdx::kHeaderSequenceField);
  h.fileWriteGuid = GuidAt(b.data(), vhdx::kHeaderFileWriteGuid);
  h.dataWriteGuid = GuidAt(b.data(), vhdx::kHeaderDataWriteGuid);
  h.logGuid = GuidAt(b.data(), vhdx::kHeaderLogGuid);
  h.logVersion = le16(b.data(), vhdx::kHeaderLogVersionField);
  h.version = le16(b.data(), vhdx::kHeaderVersionOffset);
  h.logLength = le32(b.data(), vhdx::kHeaderLogLengthField);
  h.logOffset = le64(b.data(), vhdx::kHeaderLogOffsetField);
  return true;
}

// The log region in memory, read as the ring it is.
class LogRing {
 public:
  explicit LogRing(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const { return bytes_.size(); }
  // `offset` < size(), `length` <= size().
  void Copy(std::uint64_t offset, std::uint64_t length, std::uint8_t* out) const {
    const std::uint64_t first = std::min(length, size() - offset);
    std::memcpy(out, bytes_.data() + offset, static_cast<std::size_t>(first));
    std::memcpy(out + first, bytes_.data(), static_cast<std::size_t>(length - first));
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// `offset` and `tail` are positions in the ring. descriptorSectors is the number of sectors the
// header and descriptors fill, and the data sectors follow right after them.
struct LogEntry {
  std::uint64_t offset = 0, length = 0, tail = 0, sequence = 0;
  std::uint64_t flushedFileOffset = 0, lastFileOffset = 0;
  std::uint32_t descriptorCount = 0;
  std::uint64_t descriptorSectors = 0;
};

enum class EntryCheck { kValid, kNotAnEntry, kDamaged, kOutOfBudget };

// Checks everything about the entry at `offset`; `scratch` receives its bytes.
EntryCheck CheckEntry(const LogRing& log, std::uint64_t offset, const Guid& logGuid, std::uint64_t& budget,
                      std::vector<std::uint8_t>& scratch, LogEntry& e) {
  std::uint8_t h[vhdx::kLogEntryHeaderSize];
  log.Copy(offset, sizeof h, h);
  if (le32(h, vhdx::kLogSignatureField) != vhdx::kLogEntrySignature) return EntryCheck::kNotAnEntry;
  if (GuidAt(h, vhdx::kLogGuidField) != logGuid) return EntryCheck::kNotAnEntry;  // left from an earlier log
  e.offset = offset;
  e.length = le32(h, vhdx::kLogEntryLengthField);
  e.tail = le32(h, vhdx::kLogTailField);
  e.sequence = le64(h, vhdx::kLogSequenceField);
  e.descriptorCount = le32(h, vhdx::kLogDescriptorCountField);
  e.flushedFileOffset = le64(h, vhdx::kLogFlushedFileOffsetField);
  e.lastFileOffset = le64(h, vhdx::kLogLastFileOffsetField);
  // A length of at most the ring's size keeps the later Copy within its precondition.
  if (e.length < kSector || e.length % kSector != 0 || e.length > log.size()) return EntryCheck::kDamaged;
  if (e.tail % kSector != 0 || e.tail >= log.size() || e.sequence == 0) return EntryCheck::kDamaged;
  if (e.lastFileOffset > kMaxFileOffset || e.flushedFileOffset > kMaxFileOffset) return EntryCheck::kDamaged;
  // All descriptors must fit in the entry after its header.
  if (e.descriptorCount > (e.length - vhdx::kLogEntryHeaderSize) / vhdx::kLogDescriptorSize)
    return EntryCheck::kDamaged;
  // Rounds up to whole sectors: a header plus descriptors one byte past a sector boundary takes
  // two sectors.
  e.descriptorSectors =
      (vhdx::kLogEntryHeaderSize + std::uint64_t{e.descriptorCount} * vhdx::kLogDescriptorSize + kSector - 1) / kSector;
  if (budget < e.length) return EntryCheck::kOutOfBudget;
  budget -= e.length;

  scratch.resize(static_cast<std::size_t>(e.length));
  log.Copy(offset, e.length, scratch.data());
  std::uint64_t dataSectors = 0;
  for (std::uint32_t i = 0; i < e.descriptorCount; ++i) {
    const std::uint8_t* d = scratch.data() + vhdx::kLogEntryHeaderSize + std::uint64_t{i} * vhdx::kLogDescriptorSize;
    const std::uint32_t signature = le32(d, vhdx::kDescSignatureField);
    const std::uint64_t fileOffset = le64(d, vhdx::kDescFileOffsetField);
    // Every descriptor must carry the entry's own sequence number and name a sector-aligned file
    // offset.
    if (le64(d, vhdx::kDescSequenceField) != e.sequence || fileOffset % kSector != 0) return EntryCheck::kDamaged;
    std::uint64_t end;
    if (signature == vhdx::kLogZeroSignature) {
      const std::uint64_t length = le64(d, vhdx::kDescZeroLengthField);
      if (length % kSector != 0 || !CheckedAdd(fileOffset, length, end) || end > kMaxFileOffset)
        return EntryCheck::kDamaged;
    } else if (signature == vhdx::kLogDataSignature) {
      if (!CheckedAdd(fileOffset, kSector, end) || end > kMaxFileOffset) return EntryCheck::kDamaged;
      ++dataSectors;
    } else {
      return EntryCheck::kDamaged;
    }
  }
  // Guarantees the data-sector loop below and ReplayEntry stay inside `scratch`.
  if (e.descriptorSectors + dataSectors > e.length / kSector) return EntryCheck::kDamaged;
  for (std::uint64_t j = 0; j < dataSectors; ++j) {
    const std::uint8_t* s = scratch.data() + (e.descriptorSectors + j) * kSector;
    // A data sector stores its sequence number as two 32-bit halves, rebuilt here as high << 32 |
    // low.
    const std::uint64_t sequence =
        std::uint64_t{le32(s, vhdx::kDataSequenceHighField)} << 32 | le32(s, vhdx::kDataSequenceLowField);
    if (le32(s, 0) != vhdx::kLogDataSectorSignature || sequence != e.sequence) return EntryCheck::kDamaged;
  }
  const std::uint32_t stored = le32(scratch.data(), vhdx::kLogChecksumField);
  // The CRC covers the whole entry with the checksum field zeroed, and restoring it afterwards
  // leaves `scratch` holding the entry as stored.
  storeLe32(scratch.data(), vhdx::kLogChecksumField, 0);
  if (Crc32c(scratch.data(), scratch.size()) != stored) return EntryCheck::kDamaged;
  storeLe32(scratch.data(), vhdx::kLogChecksumField, stored);
  return EntryCheck::kValid;
}

// Applies one checked entry (its bytes in `bytes`) to the overlay.
void ReplayEntry(const LogEntry& e, const std::vector<std::uint8_t>& bytes, WriteOverlay& overlay) {
  std::uint64_t dataSector = e.descriptorSectors;
  std::uint8_t page[kSector];
  for (std::uint32_t i = 0; i < e.descriptorCount; ++i) {
    const std::uint8_t* d = bytes.data() + vhdx::kLogEntryHeaderSize + std::uint64_t{i} * vhdx::kLogDescriptorSize;
    const std::uint64_t fileOffset = le64(d, vhdx::kDescFileOffsetField);
    if (le32(d, vhdx::kDescSignatureField) == vhdx::kLogZeroSignature) {
      overlay.Zero(fileOffset, le64(d, vhdx::kDescZeroLengthField));
      continue;
    }
    // The update's first 8 and last 4 bytes travel in the descriptor.
    const std::uint8_t* s = bytes.data() + dataSector * kSector;
    std::memcpy(page, d + vhdx::kDescLeadingBytes, 8);
    std::memcpy(page + 8, s + vhdx::kDataBytesOffset, vhdx::kDataBytesLength);
    std::memcpy(page + 8 + vhdx::kDataBytesLength, d + vhdx::kDescTrailingBytes, 4);
    overlay.WritePage(fileOffset, page);
    ++dataSector;
  }
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// The first three fields are read little-endian and the last eight bytes printed as stored. The
// 40-byte buffer holds the 38 characters plus the terminator.
std::string GuidText(const Guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", le32(g.data(), 0),
                le16(g.data(), 4), le16(g.data(), 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

bool IsNullGuid(const Guid& g) {
  return std::all_of(g.begin(), g.end(), [](std::uint8_t b) { return b == 0; });
}

// Header 1 wins ties in sequence number.
bool ReadActiveVhdxHeader(const ReadOnlyFile& file, VhdxHeaderInfo& active) {
  VhdxHeaderInfo h1, h2;
  const bool has1 = ReadHeader(file, vhdx::kHeader1Offset, 1, h1);
  const bool has2 = ReadHeader(file, vhdx::kHeader2Offset, 2, h2);
  const bool valid1 = has1 && h1.checksumValid, valid2 = has2 && h2.checksumValid;
  if (valid1 || valid2) {
    // With both checksums valid and sequences 5 and 7, header 2 (sequence 7) is active.
    active = (valid1 && (!valid2 || h1.sequence >= h2.sequence)) ? h1 : h2;
    return true;
  }
  if (!has1 && !has2) return false;
  // With no valid checksum, the readable header with the higher sequence is returned, and its
  // invalid checksum makes ReplayVhdxLog refuse the log.
  active = (has1 && (!has2 || h1.sequence >= h2.sequence)) ? h1 : h2;
  return true;
}

VhdxLogReplay ReplayVhdxLog(const ReadOnlyFile& file, const VhdxHeaderInfo& header, WriteOverlay& overlay) {
  VhdxLogReplay result;
  const std::uint64_t fileSize = file.Size();
  result.fileSizeAfter = fileSize;
  // fileSizeAfter is set before any early return, so every refusal still reports the file's own
  // size.
  if (IsNullGuid(header.logGuid)) return result;  // nothing was left to replay
  // Every refusal happens before any replay, so the overlay is untouched when a notice is
  // returned.
  const auto refuse = [&](const std::string& why) {
    result.notices.push_back("the VHDX log was not replayed: " + why + "; metadata and data may be stale");
    return result;
  };
  if (!header.checksumValid) return refuse("neither VHDX header has a valid checksum");
  if (header.logVersion != 0) return refuse("its version " + Number(header.logVersion) + " is unknown");
  if (header.logLength == 0 || header.logLength % kSector != 0)
    return refuse("its length " + Number(header.logLength) + " is not a whole number of 4 KiB sectors");
  if (header.logLength > kMaxVhdxLogLength) return refuse("it is larger than " + Number(kMaxVhdxLogLength) + " bytes");
  if (!RangeFits(fileSize, header.logOffset, header.logLength))
    return refuse("it lies outside the image file (" + Number(header.logLength) + " bytes at file offset " +
                  Number(header.logOffset) + ")");
  std::vector<std::uint8_t> bytes(header.logLength);
  if (!file.ReadExactAt(header.logOffset, bytes.data(), bytes.size())) return refuse("it cannot be read");
  const LogRing log(std::move(bytes));

  // Every valid entry, scanning sector by sector and stepping over the entries found.
  std::vector<LogEntry> entries;
  std::map<std::uint64_t, std::size_t> atOffset;
  std::vector<std::uint8_t> scratch;
  std::uint64_t budget = kMaxChecksumBytes;
  // A valid entry is stepped over whole, so its inner sectors are not rescanned. An entry that
  // wraps past the ring's end ends the scan.
  for (std::uint64_t offset = 0; offset < log.size();) {
    LogEntry e;
    const EntryCheck check = CheckEntry(log, offset, header.logGuid, budget, scratch, e);
    if (check == EntryCheck::kOutOfBudget) {
      result.notices.push_back("the VHDX log is too damaged to be searched completely");
      break;
    }
    if (check != EntryCheck::kValid) {
      offset += kSector;
      continue;
    }
    // Maps each valid entry's ring offset to its index so successors can be found by position.
    atOffset[offset] = entries.size();
    entries.push_back(e);
    offset += e.length;
  }

  // Sequences: each entry followed, right after it in the ring, by the entry numbered one higher.
  std::vector<std::size_t> previous(entries.size(), SIZE_MAX);
  std::vector<bool> hasNext(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The successor must start where this entry ends, modulo the ring size so chains can wrap.
    const auto next = atOffset.find((entries[i].offset + entries[i].length) % log.size());
    if (next != atOffset.end() && entries[next->second].sequence == entries[i].sequence + 1) {
      previous[next->second] = i;
      hasNext[i] = true;
    }
  }
  std::vector<std::size_t> heads;
  // Entries without a successor end their chains; sorted newest first, the first complete one is
  // chosen.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!hasNext[i]) heads.push_back(i);
  std::sort(heads.begin(), heads.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].sequence > entries[b].sequence; });

  // The active sequence: the newest one that reaches back to the tail its head names.
  std::vector<std::size_t> sequence;
  std::size_t chosen = SIZE_MAX;
  for (std::size_t head : heads) {
    std::vector<std::size_t> walk{head};
    std::size_t at = head;
    // Follows predecessors until the head's tail offset is reached or the chain breaks. The size
    // bound keeps the walk finite.
    while (entries[at].offset != entries[head].tail && previous[at] != SIZE_MAX && walk.size() <= entries.size()) {
      at = previous[at];
      walk.push_back(at);
    }
    // For example, a head at offset 8192 naming tail 0, whose predecessor sits at 0, gives the
    // chain [0, 8192].
    if (entries[at].offset == entries[head].tail) {
      sequence.assign(walk.rbegin(), walk.rend());
      chosen = head;
      break;
    }
  }
  if (chosen == SIZE_MAX) {
    result.notices.push_back("the VHDX log holds no complete sequence of entries; nothing was replayed");
    return result;
  }
  if (chosen != heads.front())
    result.notices.push_back("the newest VHDX log entries do not reach back to their tail; an older sequence was replayed");

  // Each entry is copied again because `scratch` still holds the last entry checked during the
  // scan.
  for (std::size_t index : sequence) {
    const LogEntry& e = entries[index];
    scratch.resize(static_cast<std::size_t>(e.length));
    log.Copy(e.offset, e.length, scratch.data());
    ReplayEntry(e, scratch, overlay);
  }
  const LogEntry& head = entries[chosen];
  result.entriesReplayed = sequence.size();
  // The file grows to the last offset the log names, in whole MiB as VHDX files do.
  const std::uint64_t lastFileOffset = (head.lastFileOffset + kMiB - 1) / kMiB * kMiB;
  result.fileSizeAfter = std::max({fileSize, lastFileOffset, overlay.dataEnd()});
  result.notices.push_back("log replayed: " + Number(sequence.size()) + " entries");

  // A torn write: the entry after the head was begun but does not check out.
  const std::uint64_t after = (head.offset + head.length) % log.size();
  std::uint8_t h[vhdx::kLogEntryHeaderSize];
  log.Copy(after, sizeof h, h);
  if (le32(h, vhdx::kLogSignatureField) == vhdx::kLogEntrySignature && GuidAt(h, vhdx::kLogGuidField) == header.logGuid &&
      le64(h, vhdx::kLogSequenceField) == head.sequence + 1)
    result.notices.push_back("log entry " + Number(head.sequence + 1) + " at log offset " + Number(after) +
                             " is damaged (a torn write) and was ignored");
  // flushedFileOffset is compared with the physical size, before any growth from the replay.
  if (head.flushedFileOffset > fileSize)
    result.notices.push_back("the image file (" + Number(fileSize) + " bytes) is shorter than when its log was written (" +
                             Number(head.flushedFileOffset) + " bytes); its end is missing");
  return result;
}

}  // namespace velmara
