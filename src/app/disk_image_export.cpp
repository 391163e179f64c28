#include "app/disk_image_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host_files.h"
#include "platform/output_file.h"

namespace velmara {
namespace {

constexpr std::uint64_t kSectorSize = 512;
constexpr std::uint64_t kMiB = 1048576;
constexpr long double kGiB = 1073741824.0L;
// Zero runs of at least this size become holes instead of writes.
constexpr std::size_t kHoleGranule = 4096;
constexpr int kMaxNameAttempts = 1000000;

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string MegabytesText(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(bytes / kMiB));
  return text;
}

std::string GigabytesText(std::uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%Lf", static_cast<long double>(bytes) / kGiB);
  return text;
}

bool AllZero(const unsigned char* data, std::size_t length) {
  std::uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    acc |= word;
  }
  for (; i < length; ++i) acc |= data[i];
  return acc == 0;
}

// Writes a piece, leaving its all-zero granules as holes. Returns 0 or the system error.
int WritePiece(OutputFile& out, const unsigned char* data, std::size_t length) {
  std::size_t at = 0;
  while (at < length) {
    const std::size_t granule = std::min(kHoleGranule, length - at);
    const bool zero = AllZero(data + at, granule);
    std::size_t end = at + granule;
    while (end < length) {
      const std::size_t next = std::min(kHoleGranule, length - end);
      if (AllZero(data + end, next) != zero) break;
      end += next;
    }
    const int error = zero ? out.Skip(end - at) : out.Write(data + at, end - at);
    if (error != 0) return error;
    at = end;
  }
  return 0;
}

}  // namespace

std::string ExportOutputPath(const std::string& imagePath, const std::string& folder) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  const std::size_t slash = imagePath.rfind('/');
  const std::string name = slash == std::string::npos
                               ? std::string(kExportDefaultName)
                               : imagePath.substr(slash + 1) + kExportExtension;
  std::string candidate = base + name;
  for (int n = 1; PathExists(candidate); ++n) {
    if (n > kMaxNameAttempts) return "";
    candidate = base + std::to_string(n) + name;
  }
  return candidate;
}

void RunDiskImageExport(CDunmereApp& app, const std::string& imagePath, const std::string& outputPath,
                        std::atomic<bool>& stopFlag, UserDialogs& dialogs, ProgressSink& progress,
                        ExportControls& controls, std::function<std::unique_ptr<readWriteInterface>()> makeReader) {
  // 1. A fresh reader replaces the current one.
  std::unique_ptr<readWriteInterface> fresh = makeReader ? makeReader() : nullptr;
  if (!fresh) {
    dialogs.Inform("Information lost, Click Back button and parse again");
    return;
  }
  app.diskReader = std::move(fresh);
  readWriteInterface& reader = *app.diskReader;

  const auto cleanUp = [&] {
    app.diskReader.reset();
    app.diskSectorCount = 0;
    controls.ShowProgress(false);
    controls.SetNavigationEnabled(true);
  };

  // 2-3.
  controls.SetNavigationEnabled(false);
  if (!reader.open(imagePath)) {
    cleanUp();
    return;
  }
  // Opening an image sets the application's sector count.
  app.diskSectorCount = reader.virtualSize() / kSectorSize;

  // 4.
  std::uint64_t totalSectors = app.diskSectorCount;
  if (totalSectors == 0) totalSectors = reader.imageSize / kSectorSize;
  const std::uint64_t totalBytes = totalSectors * kSectorSize;

  // 5. Space check: reserve the whole size once, then give it back. An existing
  // file of that name is never replaced.
  {
    OutputFile probe;
    if (probe.CreateExclusive(outputPath) != 0) {
      dialogs.Inform("File cannot be Created");
      cleanUp();
      return;
    }
    probe.Close();
    const int reserved = ReserveSpace(outputPath, totalBytes);
    if (PathExists(outputPath)) std::remove(outputPath.c_str());
    if (IsDiskFull(reserved)) {
      dialogs.Inform("Insufficient Disk Space in saving Location");
      cleanUp();
      return;
    }
  }

  // 6.
  OutputFile out;
  if (out.CreateExclusive(outputPath) != 0) {
    dialogs.Inform("Disk Image file cannot be created");
    cleanUp();
    return;
  }

  // 7.
  controls.ShowProgress(true);
  std::vector<unsigned char> buffer(kExportChunkSize);
  const std::string totalMb = MegabytesText(totalBytes);
  const std::string totalGb = GigabytesText(totalBytes);
  progress.SetRange(0, static_cast<std::int64_t>(totalSectors));
  progress.SetPosition(0);

  // 8.
  std::uint64_t written = 0;
  while (written < totalBytes) {
    const std::uint64_t piece = std::min(kExportChunkSize, totalBytes - written);
    int error = 0;
    if (!reader.rangeAllocated(written, piece)) {
      error = out.Skip(piece);
    } else {
      std::memset(buffer.data(), 0, static_cast<std::size_t>(piece));
      if (reader.readAt(written, buffer.data(), piece) != piece) break;
      error = WritePiece(out, buffer.data(), static_cast<std::size_t>(piece));
    }
    if (error != 0) {
      if (IsDiskFull(error))
        dialogs.Inform("Insufficient Disk Space in saving Location");
      else
        dialogs.Inform("Error" + std::to_string(error) + " while writing in File");
      break;
    }
    written += piece;
    if (stopFlag.exchange(false)) break;
    if (written % kExportProgressStep == 0) progress.SetPosition(static_cast<std::int64_t>(written / kSectorSize));
    progress.SetStatus(MegabytesText(written) + " MB of" + totalMb + " MB or" + GigabytesText(written) + " GB of" +
                       totalGb + " GB Saved");
  }

  // 9. Trailing holes need the file's end set explicitly.
  buffer.clear();
  buffer.shrink_to_fit();
  if (const int error = out.Truncate(out.Position()); error != 0 && IsDiskFull(error))
    dialogs.Inform("Insufficient Disk Space in saving Location");
  out.Close();
  progress.SetStatus("Image Saved, click next to continue recovery proess.");

  // 11.
  cleanUp();
}

}  // namespace velmara
