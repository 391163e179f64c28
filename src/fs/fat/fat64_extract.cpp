// Time stamps, texts and file extraction of Fat64Class.
#include "common/size_text.h"
#include "fs/fat/fat64_class.h"
#include "fs/fat/fat_texts.h"
#include "platform/host_files.h"
#include "platform/output_file.h"

namespace velmara::exfat {

// Splits the packed stamp into its date (high 16 bits) and time (low 16 bits) for the DOS
// conversion. When the offset byte carries the valid flag, it then moves the local time to UTC.
// For example, low seven bits of 0x7C give quarters = 0x7C - 0x80 = -4, so 4 * 15 * 60 = 3600
// seconds are added.
std::optional<UtcTime> FromExFatStamp(std::uint32_t stamp, std::uint8_t tenMilliseconds, std::uint8_t utcOffset) {
  std::optional<UtcTime> t = FromDosDateTime(static_cast<std::uint16_t>(stamp >> 16),
                                             static_cast<std::uint16_t>(stamp & 0xFFFF), tenMilliseconds);
  if (t && (utcOffset & kUtcOffsetValid)) {
    // Seven-bit signed count of quarter hours east of UTC; the stamp is local time there.
    int quarters = utcOffset & 0x7F;
    if (quarters >= 0x40) quarters -= 0x80;
    t->seconds -= static_cast<std::int64_t>(quarters) * 15 * 60;
  }
  return t;
}

std::string ExFatStampText(std::uint32_t stamp) {
  return fat::DosDateTimeText(static_cast<std::uint16_t>(stamp >> 16), static_cast<std::uint16_t>(stamp & 0xFFFF));
}

FileTimeTexts Fat64Class::FileTimesText(const ExFatFileEntry& record) const {
  return {ExFatStampText(record.createTimestamp), ExFatStampText(record.accessTimestamp),
          ExFatStampText(record.modifyTimestamp), fat::AttributeText(record.attributes & 0xFF)};
}

std::string Fat64Class::FileSizeText(const ExFatFileEntry& record) const { return SizeText(record.dataLength); }

// The host file is created before anything is read, so a folder or an unreadable record still
// leaves a file behind.
bool Fat64Class::ExtractFile(const std::string& destinationPath, const ExFatFileEntry& record) {
  OutputFile out;
  if (out.Create(destinationPath) != 0) {
    lastError = "cannot create " + destinationPath;
    return false;
  }
  // A folder record is written as an empty file.
  const std::uint64_t size = IsFolder(record) ? 0 : record.dataLength;
  std::uint64_t written = 0;
  int writeError = 0;
  if (size > 0 && bootSectorValid_) {
    const bool noFatChain = (record.secondaryFlags & kFlagNoFatChain) != 0;
    const std::vector<fat::ClusterRun> runs = DataRuns(record.firstCluster, size, noFatChain);
    // Past the valid data length the clusters hold nothing written: zeros.
    written = fat::CopyRuns(volume_, runs, [this](std::uint32_t c) { return ClusterOffset(c); }, clusterSize_, size,
                            std::min(record.validDataLength, size), out, writeError);
  }
  out.Close();
  // Times are set after Close and before the error checks, so a failed copy still gets them. The
  // access stamp has no ten-millisecond part passed.
  SetFileTimes(destinationPath, FromExFatStamp(record.accessTimestamp, 0, record.accessUtcOffset),
               FromExFatStamp(record.modifyTimestamp, record.modify10ms, record.modifyUtcOffset));
  if (writeError != 0) {
    lastError = "cannot write " + destinationPath;
    return false;
  }
  // A copy counts as missing data only when it wrote nothing at all. A short copy that wrote some
  // bytes still returns true.
  if (size > 0 && written == 0) {
    lastError = "no data of " + record.name + " could be found";
    return false;
  }
  return true;
}

}  // namespace velmara::exfat
