// Texts and file extraction of Fat16Class and Fat32Class.
#include <algorithm>

#include "common/size_text.h"
#include "fs/fat/fat_class.h"
#include "fs/fat/fat_texts.h"
#include "platform/host_files.h"
#include "platform/output_file.h"

namespace velmara::fat {

// The access column has a date only; creation and write carry both date and time.
FileTimeTexts FatClassBase::FileTimesText(const FatFileEntry& record) const {
  return {DosDateTimeText(record.createDate, record.createTime), DosDateText(record.accessDate),
          DosDateTimeText(record.writeDate, record.writeTime), AttributeText(record.attributes)};
}

std::string FatClassBase::FileSizeText(const FatFileEntry& record) const { return SizeText(record.fileSize); }

bool FatClassBase::ExtractFile(const std::string& destinationPath, const FatFileEntry& record) {
  OutputFile out;
  if (out.Create(destinationPath) != 0) {
    lastError = "cannot create " + destinationPath;
    return false;
  }
  // Folders extract as empty files, whatever their size field holds.
  const std::uint64_t size = IsFolder(record) ? 0 : record.fileSize;
  std::uint64_t written = 0;
  int writeError = 0;
  // Without a recognised boot sector nothing is copied, and a non-empty file then ends in the "no
  // data" error below.
  if (size > 0 && bootSectorValid_) {
    const std::uint32_t first = record.FirstCluster();
    // Clusters needed to cover the size, e.g. 5000 bytes in 4096-byte clusters need 2.
    const std::uint64_t needed = CeilDiv(size, clusterSize_);
    std::vector<ClusterRun> runs;
    if (ValidCluster(first)) {
      // An entry of 0 means the first cluster is free.
      if (options_.driveFormatted || table_.Entry(first) == 0) {
        // No chain to follow (formatted volume, or a deleted file whose chain
        // was freed): take consecutive clusters, never past the volume or disk end.
        std::uint64_t count = std::min<std::uint64_t>(needed, clusterLimit_ - first);
        const std::uint64_t diskEnd = volume_.BytesToDiskEnd();
        const std::uint64_t start = ClusterOffset(first);
        // Counts clusters that start before the disk end, rounding up so a partial last cluster
        // still counts.
        const std::uint64_t onDisk = diskEnd > start ? CeilDiv(diskEnd - start, clusterSize_) : 0;
        count = std::min(count, onDisk);
        if (count > 0) runs.push_back({first, static_cast<std::uint32_t>(count)});
      } else {
        runs = ToRuns(FollowChain(first, needed));
      }
    }
    written = CopyRuns(volume_, runs, [this](std::uint32_t c) { return ClusterOffset(c); }, clusterSize_, size,
                       size, out, writeError);
  }
  out.Close();
  // Times are set after Close, and also when the copy failed.
  SetFileTimes(destinationPath, FromDosDateTime(record.accessDate, 0),
               FromDosDateTime(record.writeDate, record.writeTime));
  if (writeError != 0) {
    lastError = "cannot write " + destinationPath;
    return false;
  }
  // The created file stays on the host even when this reports failure.
  if (size > 0 && written == 0) {
    lastError = "no data of " + record.name + " could be found";
    return false;
  }
  return true;
}

}  // namespace velmara::fat
