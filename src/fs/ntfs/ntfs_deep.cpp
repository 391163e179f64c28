// The deep mode (every record found on the volume) and the advanced mode's
// search for copies of MFT record 0.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "common/endian.h"
#include "fs/ntfs/ntfs.h"

namespace velmara {

namespace F = ntfs_format;
using ntfs_detail::RecordBytes;

namespace {

// Stricter than the damaged-boot-sector scan: the header offsets must lie in
// the record's first sector.
bool PassesStrictRecordTest(const std::uint8_t* slot) {
  // Reads only the slot's first 22 bytes. A slot that fails is skipped, and the scan tries the
  // next 512-byte boundary.
  return std::memcmp(slot, "FILE", 4) == 0 && le16(slot, F::kRecordUsaOffset) < 512 &&
         le16(slot, F::kRecordUsaCount) < 512 && le16(slot, F::kRecordFirstAttribute) < 512;
}

// Formats one unsigned number into a printf pattern. snprintf cuts any text past 127 characters.
std::string Format(const char* pattern, unsigned long long value) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// rfind starting at position 0 can match only at the start, so this is a prefix test. An empty
// head always matches.
bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

}  // namespace

// Example: limit 1000, offset 900 and length 512 read 100 bytes and zero the other 412. An offset
// at or past the limit yields all zeros.
void ntfs::ReadVolumeWithin(std::uint64_t limit, std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  // Past the end of what is scanned lies another volume's data: zeros instead.
  const std::uint64_t inside = offset < limit ? std::min<std::uint64_t>(length, limit - offset) : 0;
  if (inside > 0) ReadVolume(offset, buffer, static_cast<std::size_t>(inside));
  if (inside < length) std::memset(buffer + inside, 0, length - static_cast<std::size_t>(inside));
}

void ntfs::ScanStrictRecords(std::uint64_t scanSize, const std::function<bool()>& keepGoing,
                             const std::function<void(std::uint64_t, const std::uint8_t*)>& onRecord) {
  // Rounds up, so a last partial chunk is still scanned. Example: a 25 MiB scan is 3 chunks, and
  // the third reads 5 MiB of volume and 5 MiB of zeros.
  const std::uint64_t chunks = (scanSize + F::kScanChunkSize - 1) / F::kScanChunkSize;
  if (progress_) progress_->SetRange(0, static_cast<std::int64_t>(chunks));
  std::vector<std::uint8_t> buffer(F::kScanChunkSize);
  std::uint64_t chunk = 0;
  // keepGoing is checked before every chunk and after every record, so the scan ends within one
  // record of a stop.
  for (std::uint64_t chunkStart = 0; chunkStart < scanSize && keepGoing(); chunkStart += F::kScanChunkSize, ++chunk) {
    if (progress_) progress_->SetPosition(static_cast<std::int64_t>(chunk));
    ReadVolumeWithin(scanSize, chunkStart, buffer.data(), buffer.size());
    for (std::size_t at = 0; at < buffer.size(); at += F::kScanStep) {
      const std::uint8_t* slot = buffer.data() + at;
      if (!PassesStrictRecordTest(slot)) continue;
      const std::uint64_t offset = chunkStart + at;
      // A record starting in the chunk's last 512 bytes runs past the buffer. It is read again
      // whole from the volume, so onRecord always gets kRecordSize bytes.
      if (at + F::kRecordSize <= buffer.size()) {
        onRecord(offset, slot);
      } else {
        RecordBytes raw;
        ReadVolumeWithin(scanSize, offset, raw.data(), raw.size());
        onRecord(offset, raw.data());
      }
      at += F::kScanStep;  // the record's second half holds no other record
      if (!keepGoing()) break;
    }
  }
  if (progress_) progress_->SetPosition(static_cast<std::int64_t>(chunks));
}

// Clears any earlier MFT state first. Records without a file name are dropped. selfIndex is set
// before the push, so it equals the entry's position in entries, and every kept entry is marked
// orphan.
bool ntfs::DeepScanMft() {
  mftReady = false;
  mftRuns.clear();
  entries.clear();
  ScanStrictRecords(
      volumeSize, [this] { return !Stopped(); },
      [this](std::uint64_t offset, const std::uint8_t* raw) {
        NtfsFileEntry entry;
        entry.recordOffset = offset;
        entry.selfIndex = entries.size();
        DecodeRecord(raw, entry);
        if (!entry.hasName) return;  // nothing to show for it
        entry.orphan = 1;
        entries.push_back(std::move(entry));
        SetStatus(Format("MFT ENTRY %llu Found.Parsing it ..", entries.size()));
      });
  return false;
}

std::size_t ntfs::FindMftCandidates(int maxCount) {
  // A maxCount below 1 becomes 3 before the scan's limit check uses it.
  if (maxCount < 1) maxCount = 3;
  mftReady = false;
  mftCandidates.clear();
  // Uses the fallback size when one is set, else the size from the boot sector. With neither known
  // there is nothing to scan.
  const std::uint64_t scanSize = fallbackVolumeSize_ != 0 ? fallbackVolumeSize_ : volumeSize;
  if (scanSize == 0) return 0;
  // Record 0 of an MFT is known by the system records 1 to 7 right behind it.
  std::deque<NtfsFileEntry> recent;
  std::string status;
  ScanStrictRecords(
      scanSize,
      [&] {
        if (Stopped()) {
          // The stop request is consumed here. The flag is cleared, so the scan ends early,
          // Stopped() reads false afterwards, and the candidates found so far are kept.
          stopRequested.store(false);
          return false;
        }
        return mftCandidates.size() < static_cast<std::size_t>(maxCount);
      },
      [&](std::uint64_t offset, const std::uint8_t* raw) {
        NtfsFileEntry entry;
        entry.recordOffset = offset;
        DecodeRecord(raw, entry);
        recent.push_back(std::move(entry));
        // Holds at most 8 decoded records. The front is the possible record 0 and the back is the
        // seventh record found after it.
        if (recent.size() > 8) recent.pop_front();
        const std::string& first = recent.front().name;
        // The fifth-character test keeps a name like $MFTMirr from counting as $MFT. Only the
        // order in which valid records were found matters; their record numbers are not checked.
        if (recent.size() == 8 && StartsWith(recent.back().name, "$Boot") && StartsWith(first, "$MFT") &&
            (first.size() < 5 || first[4] != 'M')) {
          mftCandidates.push_back(recent.front());
          status = Format("MFT ENTRY %d Found.Parsing it ...", mftCandidates.size());
        }
        // Once a candidate exists, its status text is posted again after every later record.
        if (!status.empty()) SetStatus(status);
      });
  return mftCandidates.size();
}

// An index past the candidates leaves mftRuns unchanged. Otherwise mftRuns is replaced even when
// the decoded list is empty, and runsPending is cleared only on success.
bool ntfs::UseMftCandidate(std::size_t k) {
  mftReady = false;
  if (k < mftCandidates.size()) {
    mftRuns = DecodeRunList(mftCandidates[k].recordOffset, F::kTypeData);
    if (!mftRuns.empty()) {
      mftReady = true;
      runsPending = false;
    }
  }
  return mftReady;
}

AdvancedCandidates ntfs::FindAdvancedCandidates(ProgressSink& progress) {
  progress_ = &progress;
  // The volume start is counted in 512-byte sectors (sector 2048 is byte 1048576). It is set
  // before the boot sector is read, because that read can set the sizes the scan uses.
  reader_.volumeOffset = options_.volumeStartSector * 512;
  ReadBootSector();
  FindMftCandidates(options_.maxCandidates);
  progress_ = nullptr;
  AdvancedCandidates out;
  out.supported = true;
  out.entryLabel = "MFT_ENTRY";
  // Candidates are reported by their byte offset from the volume start.
  for (const NtfsFileEntry& c : mftCandidates) out.entries.push_back(c.recordOffset);
  out.clusterChoices = {"8", "4", "2", "16", "32", "64"};
  return out;
}

bool ntfs::ParseAdvanced() {
  const std::size_t found = FindMftCandidates(options_.maxCandidates);
  entries.clear();
  if (found == 0) {
    lastError = "no copy of MFT record 0 was found on this volume";
    return false;
  }
  // candidate is a zero-based index into the list just found. With 2 found, only 0 and 1 are
  // accepted.
  if (options_.candidate >= found) {
    lastError = "candidate " + std::to_string(options_.candidate) + " does not exist (" + std::to_string(found) +
                " found)";
    return false;
  }
  if (!UseMftCandidate(options_.candidate)) {
    lastError = "the chosen MFT record 0 has no run list";
    return false;
  }
  // A nonzero sectorsPerCluster overrides the cluster size (8 gives 4096 bytes), and this happens
  // before CollectMftRecords and BuildTree run.
  if (options_.sectorsPerCluster > 0) clusterSize = std::uint64_t{options_.sectorsPerCluster} * 512;
  CollectMftRecords();
  BuildTree();
  return true;
}

}  // namespace velmara
