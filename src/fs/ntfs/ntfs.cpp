// Volume, boot sector and MFT location; record slots and record decoding.
#include "fs/ntfs/ntfs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/endian.h"

namespace velmara {

namespace F = ntfs_format;
using ntfs_detail::RecordBytes;

namespace {

constexpr std::size_t kReadPiece = 4u << 20;  // bytes per bulk request
constexpr std::size_t kProgressEvery = 4096;  // records between progress updates

bool HasNtfsSignature(const std::array<std::uint8_t, F::kBootSectorSize>& boot) {
  return std::memcmp(boot.data() + F::kBootOemId, "NTFS", 4) == 0;
}

bool IsPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Bytes per cluster from the boot sector; 0 when the geometry is not one NTFS allows.
std::uint64_t BootClusterSize(const std::array<std::uint8_t, F::kBootSectorSize>& boot) {
  // The sector size must be a power of two from 256 to 4096, and the cluster size must be a power
  // of two inside the format's cluster limits. A zero sectors-per-cluster byte gives size 0 and
  // fails the check. Example: 512 bytes per sector with code 8 gives 4096.
  const std::uint64_t bytesPerSector = le16(boot.data(), F::kBootBytesPerSector);
  const std::uint8_t code = boot[F::kBootSectorsPerCluster];
  // Values above 0x80 give the count as a negative power of two (clusters of 128 KiB and more).
  const std::uint64_t sectorsPerCluster = code > 0x80 ? (1ULL << (256 - code)) : code;
  if (!IsPowerOfTwo(bytesPerSector) || bytesPerSector < 256 || bytesPerSector > 4096) return 0;
  const std::uint64_t size = bytesPerSector * sectorsPerCluster;
  if (!IsPowerOfTwo(size) || size < F::kMinClusterSize || size > F::kMaxClusterSize) return 0;
  return size;
}

// Volume offset of byte `vcnByte` of an attribute mapped by `runs`.
std::optional<std::uint64_t> MapVcnByte(const std::vector<DataRun>& runs, std::uint64_t vcnByte,
                                        std::uint64_t clusterSize) {
  // Walks the runs while keeping the first VCN of each. Example: cluster size 4096 and vcnByte
  // 10240 give VCN 2 and in-cluster byte 2048. With runs {start 100, length 1} and {start 500,
  // length 4}, VCN 2 falls in the second run at cluster 501, so the result is 501*4096+2048.
  const std::uint64_t vcn = vcnByte / clusterSize;
  std::uint64_t first = 0;
  for (const DataRun& run : runs) {
    if (vcn < first + run.length) {
      if (run.sparse || run.startCluster < 0) return std::nullopt;
      std::uint64_t cluster = 0, offset = 0;
      if (!CheckedAdd(static_cast<std::uint64_t>(run.startCluster), vcn - first, cluster) ||
          !CheckedMul(cluster, clusterSize, offset) || !CheckedAdd(offset, vcnByte % clusterSize, offset))
        return std::nullopt;
      return offset;
    }
    first += run.length;
  }
  // A VCN past the end of every run gives no offset. So do sparse or negative-start runs, and any
  // overflow in the arithmetic.
  return std::nullopt;
}

// Output longer than 127 characters is truncated. The pattern must consume exactly one long long.
std::string Format(const char* pattern, long long value) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

bool DataAttributeInfo::Compressed() const {
  // Counts only for non-resident data that has a compression flag bit and a nonzero compression
  // unit.
  return residency == 'N' && (flags & F::kAttrFlagCompressionMask) != 0 && compressionUnit != 0;
}

std::string DataAttributeInfo::StateText() const {
  // Compressed is tested before Encrypted, so a stream flagged both ways reports Compressed. Any
  // other nonzero flags give an empty text.
  if (residency != 'N') return "";
  if (flags == 0) return "Normal";
  if (Compressed()) return "Compressed";
  if (flags & F::kAttrFlagEncrypted) return "Encrypted";
  return "";
}

ntfs::ntfs(readWriteInterface& reader, const ParseOptions& options)
    : reader_(reader), options_(options) {
  // Stored as an int. ReadDataAttributeInfo compares it against 3 to detect deep mode.
  parseMode = static_cast<int>(options.mode);
  treeRootName = options.treeRootName;
}

ntfs::~ntfs() { FreeNames(); }

void ntfs::SetStatus(const std::string& text) {
  if (progress_) progress_->SetStatus(text);
}

// Callers always receive `length` bytes. If adding the volume offset overflows, nothing is read
// and the whole buffer is zeroed. After a short read, the unread tail is zeroed.
void ntfs::ReadVolume(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  std::uint64_t got = 0, disk = 0;
  if (CheckedAdd(reader_.volumeOffset, offset, disk)) got = reader_.readAt(disk, buffer, length);
  if (got < length) std::memset(buffer + got, 0, length - got);
}

// `fixed` holds the fixed-up bytes even when the result is false. The result only says whether the
// header reads as a FILE record.
bool ntfs::ReadRecordAt(std::uint64_t offset, RecordBytes& fixed) {
  RecordBytes raw;
  ReadVolume(offset, raw.data(), raw.size());
  ntfs_detail::ApplyFixups(raw.data(), fixed);
  return ntfs_detail::ReadRecordHeader(fixed).IsFile();
}

// A record number is an index into `entries`. Placeholder slots marked unreadable fail here
// without any read.
bool ntfs::ReadRecordNumber(std::uint64_t number, RecordBytes& fixed) {
  if (number >= entries.size() || !entries[number].readable) return false;
  return ReadRecordAt(entries[number].recordOffset, fixed);
}

bool ntfs::ReadBootSector() {
  // Without a usable boot sector the volume reaches to the partition's end, or the disk's.
  if (options_.volumeSectorCount != 0) {
    // The fallback assumes 512-byte sectors for the caller-given count. Without that count it uses
    // the reader's size minus the volume's start, clamped at zero.
    fallbackVolumeSize_ = options_.volumeSectorCount * 512;
  } else {
    const std::uint64_t size = reader_.virtualSize();
    fallbackVolumeSize_ = size > reader_.volumeOffset ? size - reader_.volumeOffset : 0;
  }
  std::array<std::uint8_t, F::kBootSectorSize> boot;
  ReadVolume(0, boot.data(), boot.size());
  // The sector is kept even without the NTFS signature, so LocateMft can still test it.
  bootSector = boot;
  volumeSize = 0;
  if (HasNtfsSignature(boot)) {
    // The boot sector counts sectors of its own size (4096-byte sectors exist).
    std::uint64_t bytesPerSector = le16(boot.data(), F::kBootBytesPerSector);
    if (!IsPowerOfTwo(bytesPerSector) || bytesPerSector < 256 || bytesPerSector > 4096) bytesPerSector = 512;
    // Example: 4096-byte sectors and 1,000,000 total sectors give 4,096,000,000 bytes. An
    // overflowing product falls back to the fallback size.
    if (!CheckedMul(le64(boot.data(), F::kBootTotalSectors), bytesPerSector, volumeSize)) volumeSize = 0;
  }
  if (volumeSize == 0) volumeSize = fallbackVolumeSize_;
  const std::uint64_t bootCluster = BootClusterSize(boot);
  clusterSize = bootCluster != 0 ? bootCluster : F::kFallbackClusterSize;
  // Fails only when neither the boot sector nor the fallback yields a nonzero size. The cluster
  // size always ends up nonzero.
  return volumeSize != 0;
}

bool ntfs::LocateMft() {
  // The cluster size is recomputed here because TakeMftFromRecord and ScanForMftRecord map runs
  // with it.
  const std::uint64_t bootCluster = bootSector ? BootClusterSize(*bootSector) : 0;
  clusterSize = bootCluster != 0 ? bootCluster : F::kFallbackClusterSize;
  mftRuns.clear();
  if (bootSector && HasNtfsSignature(*bootSector) && bootCluster != 0) {
    mftReady = true;
    std::uint64_t offset = 0;
    // The MFT's first record must lie wholly inside the volume before it is read. The product is
    // checked for overflow.
    const bool inside = CheckedMul(le64(bootSector->data(), F::kBootMftCluster), clusterSize, offset) &&
                        RangeFits(volumeSize, offset, F::kRecordSize);
    SetStatus("boot sector is fine.Getting run of mft entry...");
    RecordBytes record;
    if (inside && ReadRecordAt(offset, record)) TakeMftFromRecord(record);
    SetStatus("Got run...");
    runsPending = false;
    if (!mftRuns.empty()) return true;
    // The boot sector points at no usable MFT: look for it as if the boot sector were lost.
  }
  SetStatus("boot sector corrupt.Scanning for first mft entry...");
  // `mftReady` may already have been set above. It is reset because the boot sector's MFT gave no
  // runs.
  mftReady = false;
  if (bootCluster == 0) clusterSize = F::kFallbackClusterSize;
  return ScanForMftRecord();
}

bool ntfs::TakeMftFromRecord(const RecordBytes& record) {
  // Extension records of the MFT itself are found through the runs of its first extent.
  std::vector<DataRun> firstExtent;
  // Only the unnamed $DATA extent that starts at VCN 0 is taken. Its runs are all that is known
  // before any extension record is loaded.
  for (const auto& a : ntfs_detail::WalkAttributes(record)) {
    if (a.type == F::kTypeData && a.nonResident && a.nameLength == 0 && a.lowestVcn == 0) {
      firstExtent = ntfs_detail::DecodeRuns(ByteSpan(record).subspan(a.runListOffset, a.runListLength), a.VcnCount());
      break;
    }
  }
  const std::uint64_t size = clusterSize;
  // Maps record `number` to a volume offset through the first extent alone. Extension records of
  // the MFT that lie beyond that extent therefore cannot be read.
  auto readMftRecord = [&](std::uint64_t number, RecordBytes& out) {
    std::uint64_t vcnByte = 0;
    if (!CheckedMul(number, F::kRecordSize, vcnByte)) return false;
    const auto offset = MapVcnByte(firstExtent, vcnByte, size);
    return offset && ReadRecordAt(*offset, out);
  };
  const DataAttributeInfo data = GatherData(LoadFileRecords(record, 0, readMftRecord));
  // A resident $DATA for the MFT yields no runs and counts as failure.
  mftRuns = data.residency == 'N' ? data.runs : std::vector<DataRun>();
  lastClusterCount = ntfs_detail::TotalClusters(mftRuns);
  return !mftRuns.empty();
}

std::uint64_t ntfs::ProbeClusterSize(const std::vector<DataRun>& runs) {
  // The first run's start cluster is the only anchor. Without a usable one, the fallback size is
  // returned untried.
  if (runs.empty() || runs.front().sparse || runs.front().startCluster < 0) return F::kFallbackClusterSize;
  const auto first = static_cast<std::uint64_t>(runs.front().startCluster);
  // The fallback is tried first, then every other power of two within the cluster limits, in
  // ascending order.
  std::vector<std::uint64_t> candidates{F::kFallbackClusterSize};
  for (std::uint64_t c = F::kMinClusterSize; c <= F::kMaxClusterSize; c *= 2)
    if (c != F::kFallbackClusterSize) candidates.push_back(c);
  for (std::uint64_t c : candidates) {
    std::uint64_t offset = 0;
    // Example: with start cluster 16 and candidate 4096, the record is looked for at byte 65536.
    if (!CheckedMul(first, c, offset) || !RangeFits(volumeSize, offset, F::kRecordSize)) continue;
    RecordBytes record;
    if (!ReadRecordAt(offset, record)) continue;
    const auto attributes = ntfs_detail::WalkAttributes(record);
    const auto name = ntfs_detail::ChooseFileName(record, attributes);
    if (!name || name->name != "$MFT") continue;
    for (const auto& a : attributes) {
      if (a.type != F::kTypeData || !a.nonResident || a.nameLength != 0 || a.lowestVcn != 0) continue;
      const auto found = ntfs_detail::DecodeRuns(ByteSpan(record).subspan(a.runListOffset, a.runListLength),
                                                 a.VcnCount());
      // A candidate wins only if the record there is named $MFT and its own first extent starts at
      // the same cluster. That ties the cluster size to a self-consistent MFT.
      if (!found.empty() && found.front().startCluster == runs.front().startCluster) return c;
    }
  }
  return F::kFallbackClusterSize;
}

bool ntfs::ScanForMftRecord() {
  // Progress counts whole chunks. The loop still reads a final partial chunk; ReadVolume
  // zero-fills whatever lies past the volume.
  const std::uint64_t chunks = volumeSize / F::kScanChunkSize;
  if (progress_) progress_->SetRange(0, static_cast<std::int64_t>(chunks));
  std::vector<std::uint8_t> buffer(F::kScanChunkSize);
  // `entries` is scratch space during the scan. It is cleared on success but keeps every decoded
  // candidate when no usable $MFT is found.
  entries.clear();
  std::uint64_t position = 0;
  for (std::uint64_t chunk = 0; position < volumeSize && !Stopped(); ++chunk) {
    if (progress_ && chunk % 100 == 0) progress_->SetPosition(static_cast<std::int64_t>(chunk));
    const std::uint64_t chunkStart = position;
    ReadVolume(chunkStart, buffer.data(), buffer.size());
    for (std::uint64_t inChunk = 0; inChunk < F::kScanChunkSize && !Stopped(); inChunk += F::kScanStep) {
      const std::uint8_t* slot = buffer.data() + inChunk;
      if (std::memcmp(slot, "FILE", 4) != 0) continue;
      const std::uint64_t offset = chunkStart + inChunk;
      RecordBytes raw;
      // A record that crosses the chunk's end is read again from the volume instead of from the
      // buffer.
      if (inChunk + F::kRecordSize <= buffer.size())
        std::memcpy(raw.data(), slot, raw.size());
      else
        ReadVolume(offset, raw.data(), raw.size());
      NtfsFileEntry entry;
      entry.recordOffset = offset;
      entry.selfIndex = entries.size();
      DecodeRecord(raw.data(), entry);
      entries.push_back(std::move(entry));
      inChunk += F::kScanStep;  // a record takes two steps
      const NtfsFileEntry& found = entries.back();
      // Only the MFT's own record: "$MFTMirr" and look-alikes describe other data.
      if (!found.hasName || found.name != "$MFT") continue;
      SetStatus("found mft entry.getting its run ...");
      RecordBytes fixed;
      // DecodeRecord applies fixups only to its own copy, so they are applied again here for the
      // runs.
      ntfs_detail::ApplyFixups(raw.data(), fixed);
      const bool gotRuns = TakeMftFromRecord(fixed);
      SetStatus("got run ...");
      if (!gotRuns) continue;
      // Without a boot sector the cluster size is the one under which the runs lead back to this record.
      const std::uint64_t probed = ProbeClusterSize(mftRuns);
      if (probed != clusterSize) {
        clusterSize = probed;
        // The runs are decoded again because the extension records' offsets, found via MapVcnByte,
        // depend on the cluster size.
        TakeMftFromRecord(fixed);
      }
      mftReady = true;
      runsPending = false;
      entries.clear();
      return true;
    }
    position = chunkStart + F::kScanChunkSize;
  }
  return false;
}

std::vector<DataRun> ntfs::DecodeRunList(std::uint64_t recordOffset, std::uint32_t attributeType) {
  // Stays 0 when no matching attribute exists.
  lastClusterCount = 0;
  RecordBytes record;
  // The read result is ignored. A slot that is not a FILE record normally yields no matching
  // attributes and so an empty list.
  ReadRecordAt(recordOffset, record);
  for (const auto& a : ntfs_detail::WalkAttributes(record)) {
    // Only the unnamed attribute: named data streams never stand in for the file's data.
    if (a.type != attributeType || !a.nonResident || a.nameLength != 0) continue;
    lastClusterCount = a.VcnCount();
    // Only this record's extent is decoded. Extents held in extension records are not merged here,
    // unlike GatherData.
    return ntfs_detail::DecodeRuns(ByteSpan(record).subspan(a.runListOffset, a.runListLength), a.VcnCount());
  }
  return {};
}

void ntfs::AppendSlot(std::uint64_t offset, const std::uint8_t* raw) {
  // Every slot counts toward `slotCount_`, whether or not it becomes an entry.
  ++slotCount_;
  if (raw == nullptr || std::memcmp(raw, "FILE", 4) != 0) {
    const bool readable = raw != nullptr;
    // Non-record slots are batched instead of pushed. A slot joins the last gap only if the
    // readability matches and it directly follows that gap on the volume.
    if (!slotGaps_.empty()) {
      SlotGap& last = slotGaps_.back();
      if (last.readable == readable && last.offset + last.count * F::kRecordSize == offset) {
        ++last.count;
        return;
      }
    }
    slotGaps_.push_back(SlotGap{offset, 1, readable});
    return;
  }
  // Pending gaps become placeholder entries before this record is added. This keeps each entry's
  // index equal to its MFT record number. Example: FILE, junk, junk, FILE gives one gap of two,
  // flushed as entries 1 and 2 before entry 3.
  FlushSlotGaps();
  NtfsFileEntry entry;
  entry.recordOffset = offset;
  entry.selfIndex = entries.size();
  DecodeRecord(raw, entry);
  entries.push_back(std::move(entry));
}

void ntfs::FlushSlotGaps() {
  for (const SlotGap& gap : slotGaps_) {
    for (std::uint64_t k = 0; k < gap.count; ++k) {
      NtfsFileEntry entry;
      entry.recordOffset = gap.offset + k * F::kRecordSize;
      entry.selfIndex = entries.size();
      // A readable placeholder had bytes without the FILE signature. An unreadable one was never
      // read at all.
      entry.readable = gap.readable;
      entries.push_back(std::move(entry));
    }
  }
  slotGaps_.clear();
}

void ntfs::CollectMftRecords() {
  if (!mftReady || Stopped()) return;
  if (clusterSize == 0) clusterSize = F::kFallbackClusterSize;
  entries.clear();
  // The MFT cannot hold more records than the volume has room for.
  const std::uint64_t maxRecords = volumeSize / F::kRecordSize;
  std::uint64_t totalBytes = 0;
  for (const DataRun& run : mftRuns) {
    std::uint64_t bytes = 0;
    // On overflow the total saturates to the largest value, leaving the other two bounds to limit
    // the count.
    if (!CheckedMul(run.length, clusterSize, bytes) || !CheckedAdd(totalBytes, bytes, totalBytes)) totalBytes = ~0ULL;
  }
  // Far beyond any real MFT; bounds the time and memory a hostile run list can cost.
  constexpr std::uint64_t kMaxRecords = 1ULL << 26;
  const std::uint64_t totalRecords = std::min({totalBytes / F::kRecordSize, maxRecords, kMaxRecords});
  slotGaps_.clear();
  slotCount_ = 0;
  if (progress_) progress_->SetRange(0, static_cast<std::int64_t>(totalRecords));

  // The MFT is a byte stream over its runs; records are cut from it 1024 bytes
  // at a time, so a record split across two runs is still put together.
  RecordBytes pending;
  std::size_t pendingFill = 0;
  std::uint64_t pendingOffset = 0;
  bool pendingReadable = true;
  std::vector<std::uint8_t> buffer;
  for (const DataRun& run : mftRuns) {
    if (Stopped() || slotCount_ >= totalRecords) break;
    SetStatus(Format("parsing %lld cluster of MFT run.", run.startCluster));
    std::uint64_t runBytes = 0, runStart = 0;
    // An overflowing run length saturates. The loop still ends through the record cap.
    if (!CheckedMul(run.length, clusterSize, runBytes)) runBytes = ~0ULL;
    // Sparse runs, negative starts and overflowing offsets make the whole run unreadable. Its
    // slots are still counted, keeping later record numbers aligned.
    const bool readable = !run.sparse && run.startCluster >= 0 &&
                          CheckedMul(static_cast<std::uint64_t>(run.startCluster), clusterSize, runStart);
    for (std::uint64_t done = 0; done < runBytes && slotCount_ < totalRecords && !Stopped();) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, runBytes - done));
      const std::uint64_t pieceOffset = runStart + done;
      // Pieces outside the volume are not read: their slots become placeholders.
      const bool pieceReadable = readable && RangeFits(volumeSize, pieceOffset, piece);
      if (pieceReadable) {
        buffer.resize(piece);
        ReadVolume(pieceOffset, buffer.data(), piece);
      }
      std::size_t at = 0;
      while (at < piece && slotCount_ < totalRecords) {
        // A fresh record begins here. Its offset is where its first byte lies, even when its
        // remaining bytes come from the next run.
        if (pendingFill == 0) {
          pendingOffset = pieceOffset + at;
          pendingReadable = true;
        }
        const std::size_t take = std::min(piece - at, F::kRecordSize - pendingFill);
        // One unreadable part spoils the whole record, which is then handed on as nullptr.
        pendingReadable = pendingReadable && pieceReadable;
        // Taken only when a whole record lies inside a readable piece. Records split across pieces
        // or runs go through `pending`.
        if (pieceReadable && pendingFill == 0 && take == F::kRecordSize) {
          AppendSlot(pendingOffset, buffer.data() + at);  // the common case: no copy
        } else {
          if (pieceReadable) std::memcpy(pending.data() + pendingFill, buffer.data() + at, take);
          pendingFill += take;
          if (pendingFill == F::kRecordSize) {
            AppendSlot(pendingOffset, pendingReadable ? pending.data() : nullptr);
            pendingFill = 0;
          }
          at += take;
          continue;
        }
        at += take;
        // Progress is updated only on this fast path, so split records skip the check.
        if (progress_ && slotCount_ % kProgressEvery == 0)
          progress_->SetPosition(static_cast<std::int64_t>(slotCount_));
      }
      done += piece;
    }
  }
  // Because gaps are flushed only when a later FILE slot arrives, `entries.size()` can be smaller
  // than `slotCount_`.
  slotGaps_.clear();  // the empty tail: no entries needed
  if (progress_) progress_->SetPosition(static_cast<std::int64_t>(slotCount_));
}

// Re-decodes one entry in place from its offset and marks it readable, whatever was stored before.
// Out-of-range indexes do nothing.
void ntfs::ParseMftRecord(std::uint64_t recordOffset, std::size_t index) {
  if (index >= entries.size()) return;
  RecordBytes raw;
  ReadVolume(recordOffset, raw.data(), raw.size());
  NtfsFileEntry& entry = entries[index];
  entry.recordOffset = recordOffset;
  entry.readable = true;
  DecodeRecord(raw.data(), entry);
}

void ntfs::DecodeRecord(const std::uint8_t* raw, NtfsFileEntry& entry) {
  // The signature is kept even for non-records, so IsFileRecord can tell them apart.
  std::memcpy(entry.signature.data(), raw, 4);
  if (!entry.IsFileRecord()) return;
  RecordBytes fixed;
  ntfs_detail::ApplyFixups(raw, fixed);
  const ByteSpan record(fixed);
  const auto header = ntfs_detail::ReadRecordHeader(record);
  const auto attributes = ntfs_detail::WalkAttributes(record);
  entry.recordFlags = header.flags;
  // Flags and sequence are kept even for extension records, before the early return below.
  entry.sequence = header.sequence;
  // An extension record belongs to its base record's file and is no entry of its own.
  if (header.baseRecord != 0) return;
  if (auto fn = ntfs_detail::ChooseFileName(record, attributes)) TakeFileName(entry, std::move(*fn));
  // Either the record flag or the file name's attribute bits can mark a directory. Neither ever
  // clears that mark.
  if (header.flags & F::kRecordIsDirectory) entry.kind = 'D';
  if (auto times = ntfs_detail::ReadStandardTimes(record, attributes)) {
    entry.created = times->created;
    entry.modified = times->modified;
    entry.accessed = times->accessed;
  }
  for (const auto& a : attributes) {
    if (a.type == F::kTypeAttributeList) entry.hasAttributeList = true;
    if (a.type != F::kTypeData || a.nameLength != 0) continue;
    if (!a.nonResident) {
      // A resident unnamed $DATA sets the size but does not end the loop, so a later first extent
      // can still override it.
      entry.dataSize = a.valueLength;
    } else if (a.lowestVcn == 0) {
      entry.dataSize = a.dataSize;
      break;  // the first extent carries the sizes and wins over a resident copy
    }
  }
}

ntfs_detail::FileRecords ntfs::LoadFileRecords(const RecordBytes& base, std::uint64_t baseNumber,
                                               const RecordReader& readRecord) {
  ntfs_detail::FileRecords file;
  // The base record is always first. `records` and `attributes` stay parallel, one entry each per
  // record.
  file.records.push_back(base);
  file.attributes.push_back(ntfs_detail::WalkAttributes(base));
  std::vector<std::uint8_t> list;
  // Only the base record's first $ATTRIBUTE_LIST is used. A non-resident list whose lowest VCN is
  // not 0 leaves the list empty.
  for (const auto& a : file.attributes[0]) {
    if (a.type != F::kTypeAttributeList) continue;
    if (!a.nonResident) {
      list.assign(base.begin() + static_cast<std::ptrdiff_t>(a.valueOffset),
                  base.begin() + static_cast<std::ptrdiff_t>(a.valueOffset + a.valueLength));
    } else if (a.lowestVcn == 0) {
      // Real lists stay far below this; a larger claim is damage.
      constexpr std::uint64_t kMaxListBytes = 4u << 20;
      const auto runs =
          ntfs_detail::DecodeRuns(ByteSpan(base).subspan(a.runListOffset, a.runListLength), a.VcnCount());
      list = ReadNonResident(runs, std::min(a.dataSize, kMaxListBytes));
    }
    break;
  }
  constexpr std::size_t kMaxExtensions = 4096;
  // Seeding with the base number skips list entries that point back at the base record. Repeated
  // extension numbers are read only once.
  std::vector<std::uint64_t> seen{baseNumber};
  for (const auto& e : ntfs_detail::ReadAttributeList(list)) {
    // Caps the work at the base plus 4096 distinct extension numbers.
    if (Stopped() || seen.size() > kMaxExtensions) break;
    if (std::find(seen.begin(), seen.end(), e.record) != seen.end()) continue;
    seen.push_back(e.record);
    RecordBytes extension;
    // Unreadable extensions are skipped, and the file is loaded from the records that remain.
    if (!readRecord(e.record, extension)) continue;
    // A slot reused by another file no longer belongs to this one.
    if (ntfs_detail::ReadRecordHeader(extension).baseRecord != baseNumber) continue;
    file.records.push_back(extension);
    file.attributes.push_back(ntfs_detail::WalkAttributes(extension));
  }
  return file;
}

DataAttributeInfo ntfs::GatherData(const ntfs_detail::FileRecords& file) {
  struct Extent {
    std::uint64_t lowestVcn = 0;
    std::vector<DataRun> runs;
    ntfs_detail::Attribute header;
    std::size_t recordIndex = 0;
  };
  const auto& records = file.records;
  std::vector<Extent> extents;
  // Unnamed $DATA extents are gathered from every record, in the order the records were loaded.
  for (std::size_t recordIndex = 0; recordIndex < records.size(); ++recordIndex) {
    for (const auto& a : file.attributes[recordIndex]) {
      if (a.type != F::kTypeData || a.nameLength != 0) continue;
      Extent extent;
      extent.header = a;
      extent.recordIndex = recordIndex;
      extent.lowestVcn = a.nonResident ? a.lowestVcn : 0;
      if (a.nonResident)
        extent.runs = ntfs_detail::DecodeRuns(
            ByteSpan(records[recordIndex]).subspan(a.runListOffset, a.runListLength), a.VcnCount());
      extents.push_back(std::move(extent));
    }
  }

  DataAttributeInfo info;
  const Extent* first = nullptr;
  const Extent* resident = nullptr;
  for (const Extent& e : extents) {
    if (!e.header.nonResident) {
      if (!resident) resident = &e;
    } else if (e.lowestVcn == 0 && !first) {
      first = &e;
    }
  }
  if (first) {
    const auto& a = first->header;
    info.residency = 'N';
    info.flags = a.flags;
    info.compressionUnit = a.compressionUnit;
    info.allocatedSize = a.allocatedSize;
    info.dataSize = a.dataSize;
    // Clamped so the initialized size never exceeds the data size.
    info.initializedSize = std::min(a.initializedSize, a.dataSize);
    std::vector<const Extent*> ordered;
    for (const Extent& e : extents)
      if (e.header.nonResident) ordered.push_back(&e);
    // A stable sort, so extents with equal starting VCNs keep their record order. The first of
    // them wins; the rest are skipped as overlaps.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Extent* x, const Extent* y) { return x->lowestVcn < y->lowestVcn; });
    std::uint64_t expected = 0;
    for (const Extent* e : ordered) {
      if (e->lowestVcn < expected) continue;  // overlaps what is mapped already
      // A missing VCN range becomes a filler run built with start -1. Example: extents at VCN 0
      // with 10 clusters and at VCN 15 with 5 give the first runs, a filler of 5, then the second
      // runs, ending at 20.
      if (e->lowestVcn > expected) info.runs.push_back(DataRun{-1, e->lowestVcn - expected, false});
      for (const DataRun& r : e->runs) info.runs.push_back(r);
      expected = e->lowestVcn + ntfs_detail::TotalClusters(e->runs);
      if (expected < e->lowestVcn) break;  // wrapped: the rest cannot be placed
    }
  } else if (resident) {
    const auto& a = resident->header;
    const RecordBytes& r = records[resident->recordIndex];
    info.residency = 'R';
    info.residentValue.assign(r.begin() + static_cast<std::ptrdiff_t>(a.valueOffset),
                              r.begin() + static_cast<std::ptrdiff_t>(a.valueOffset + a.valueLength));
    info.dataSize = info.initializedSize = info.allocatedSize = a.valueLength;
  }
  return info;
}

std::vector<std::uint8_t> ntfs::ReadNonResident(const std::vector<DataRun>& runs, std::uint64_t length) {
  // The whole length is allocated and zeroed up front, so callers must cap it. LoadFileRecords
  // caps it at 4 MiB.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length), 0);
  std::uint64_t at = 0;
  for (const DataRun& run : runs) {
    if (at >= length) break;
    std::uint64_t bytes = 0, start = 0;
    if (!CheckedMul(run.length, clusterSize, bytes)) bytes = ~0ULL;
    // Each run adds at most what is still missing. Saturated run sizes therefore end the loop once
    // the buffer is full.
    bytes = std::min(bytes, length - at);
    // Sparse runs, negative starts and ranges outside the volume stay zero but still advance the
    // position. Runs that cover too little leave a zero tail.
    if (!run.sparse && run.startCluster >= 0 &&
        CheckedMul(static_cast<std::uint64_t>(run.startCluster), clusterSize, start) &&
        RangeFits(volumeSize, start, bytes))
      ReadVolume(start, out.data() + at, static_cast<std::size_t>(bytes));
    at += bytes;
  }
  return out;
}

void ntfs::TakeFileName(NtfsFileEntry& entry, ntfs_detail::FileNameValue&& fn) {
  entry.name = std::move(fn.name);
  entry.hasName = true;
  entry.parent = fn.parent;
  entry.parentSequence = fn.parentSequence;
  entry.allocatedSize = fn.allocatedSize;
  entry.fileAttributes = fn.fileAttributes;
  // Only sets the directory kind and never resets it. Name, parent and sizes are replaced
  // outright.
  if (fn.fileAttributes & F::kFileAttributeDirectory) entry.kind = 'D';
}

DataAttributeInfo ntfs::ReadDataAttributeInfo(std::size_t index) {
  RecordBytes record;
  // Indexes past the end, placeholder slots and non-FILE slots all yield a default-built info.
  if (index >= entries.size() || !ReadRecordNumber(index, record)) return {};
  // Deep-mode indexes are discovery order, not record numbers: extension records cannot be found.
  return GatherData(LoadFileRecords(record, index, [this](std::uint64_t number, RecordBytes& out) {
    return parseMode != 3 && ReadRecordNumber(number, out);
  }));
}

void ntfs::ResolveExtensions(std::size_t index) {
  RecordBytes base;
  if (!ReadRecordNumber(index, base)) return;
  // Extension numbers are looked up as `entries` indexes, with no deep-mode check here.
  const auto file = LoadFileRecords(base, index, [this](std::uint64_t number, RecordBytes& out) {
    return ReadRecordNumber(number, out);
  });
  NtfsFileEntry& entry = entries[index];
  // ntfs-3g moves even the file name into an extension record when the base fills up.
  if (!entry.hasName)
    if (auto fn = ntfs_detail::ChooseFileName(file)) TakeFileName(entry, std::move(*fn));
  if (entry.created == 0 && entry.modified == 0 && entry.accessed == 0) {
    // Takes the first record, in load order, that has standard times.
    for (std::size_t r = 0; r < file.records.size(); ++r) {
      if (auto times = ntfs_detail::ReadStandardTimes(file.records[r], file.attributes[r])) {
        entry.created = times->created;
        entry.modified = times->modified;
        entry.accessed = times->accessed;
        break;
      }
    }
  }
  // Always replaced by the size merged over all extents. A record whose data is found nowhere
  // therefore gets the default size.
  entry.dataSize = GatherData(file).dataSize;
}

// Releases the name storage but keeps every entry and its other fields. The destructor calls this.
void ntfs::FreeNames() {
  for (NtfsFileEntry& e : entries) {
    e.name.clear();
    e.name.shrink_to_fit();
    e.hasName = false;
  }
}

}  // namespace velmara
