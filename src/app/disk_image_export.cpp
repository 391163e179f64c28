#include "app/disk_image_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <system_error>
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
// Pieces pending at once: being written on helper threads while the next one is read.
constexpr int kPiecesInFlight = 3;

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

// Writes a piece at `offset`, leaving its all-zero granules as holes.
// Returns 0 or the system error.
int WritePieceAt(const OutputFile& out, std::uint64_t offset, const unsigned char* data, std::size_t length) {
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
    if (!zero) {
      if (const int error = out.WriteAt(offset + at, data + at, end - at); error != 0) return error;
    }
    at = end;
  }
  return 0;
}

// A piece on its way to the output file; pieces complete in disk order.
struct PieceInFlight {
  std::future<int> result;  // 0 or the system error of the write
  std::uint64_t end;        // disk offset just past the piece
  int buffer;               // -1: nothing to write (a hole)
};

std::future<int> Ready(int value) {
  std::promise<int> p;
  p.set_value(value);
  return p.get_future();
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

  // 7. A few pieces are written on helper threads while the next ones are
  // read; they complete in order, so every step below sees them one by one.
  controls.ShowProgress(true);
  // While fewer than kPiecesInFlight pieces are pending, one buffer is always free to read into.
  std::vector<std::vector<unsigned char>> buffers(kPiecesInFlight, std::vector<unsigned char>(kExportChunkSize));
  std::vector<int> freeBuffers;
  for (int i = 0; i < kPiecesInFlight; ++i) freeBuffers.push_back(i);
  const std::string totalMb = MegabytesText(totalBytes);
  const std::string totalGb = GigabytesText(totalBytes);
  progress.SetRange(0, static_cast<std::int64_t>(totalSectors));
  progress.SetPosition(0);
  // Sized up front like the finished image; cut back to what was saved at the end.
  out.Truncate(totalBytes);

  // 8.
  std::uint64_t written = 0, issued = 0;
  bool readFailed = false;
  std::deque<PieceInFlight> inFlight;
  while (true) {
    if (!readFailed && issued < totalBytes && inFlight.size() < static_cast<std::size_t>(kPiecesInFlight)) {
      const std::uint64_t piece = std::min(kExportChunkSize, totalBytes - issued);
      if (!reader.rangeAllocated(issued, piece)) {
        inFlight.push_back({Ready(0), issued + piece, -1});
      } else {
        const int b = freeBuffers.back();
        unsigned char* data = buffers[static_cast<std::size_t>(b)].data();
        if (reader.readAt(issued, data, piece) != piece) {
          readFailed = true;
          continue;
        }
        freeBuffers.pop_back();
        const auto write = [&out, offset = issued, data, piece] {
          return WritePieceAt(out, offset, data, static_cast<std::size_t>(piece));
        };
        std::future<int> result;
        try {
          result = std::async(std::launch::async, write);
        } catch (const std::system_error&) {
          result = Ready(write());  // no thread to be had: write it here
        }
        inFlight.push_back({std::move(result), issued + piece, b});
      }
      issued += piece;
      continue;
    }
    if (inFlight.empty()) break;
    PieceInFlight done = std::move(inFlight.front());
    inFlight.pop_front();
    const int error = done.result.get();
    if (done.buffer >= 0) freeBuffers.push_back(done.buffer);
    if (error != 0) {
      if (IsDiskFull(error))
        dialogs.Inform("Insufficient Disk Space in saving Location");
      else
        dialogs.Inform("Error" + std::to_string(error) + " while writing in File");
      break;
    }
    written = done.end;
    if (stopFlag.exchange(false)) break;
    if (written % kExportProgressStep == 0) progress.SetPosition(static_cast<std::int64_t>(written / kSectorSize));
    progress.SetStatus(MegabytesText(written) + " MB of" + totalMb + " MB or" + GigabytesText(written) + " GB of" +
                       totalGb + " GB Saved");
  }

  // 9. Pieces issued past a stop or a failure are cut off again.
  for (PieceInFlight& p : inFlight) p.result.wait();
  inFlight.clear();
  buffers.clear();
  out.Truncate(written);
  out.Close();
  progress.SetStatus("Image Saved, click next to continue recovery proess.");

  // 11.
  cleanUp();
}

}  // namespace velmara
