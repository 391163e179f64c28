/*
 * Copies carved files from the disk into host files, grouped in one sub-folder per category.
 * SaveFoundFiles walks the chosen indexes, taking the byte range from foundFiles() and the name
 * and category from foundItems() at the same index. It creates each category folder on first use
 * and has WriteOne stream the bytes through one shared 1 MiB buffer. A failure is counted, its
 * path is kept, and the loop goes on.
 */
#include "raw/found_file_saver.h"

#include <algorithm>
#include <cstring>

#include "common/safe_name.h"
#include "platform/host_files.h"
#include "platform/output_file.h"

namespace velmara {

namespace {

// Creates the file exclusively, then copies it in buffer-sized pieces. For example, a 2.5 MiB file
// with the 1 MiB buffer takes pieces of 1, 1 and 0.5 MiB.
bool WriteOne(readWriteInterface& reader, std::uint64_t diskOffset, std::uint64_t size, const std::string& path,
              std::vector<std::uint8_t>& buffer) {
  OutputFile out;
  if (out.CreateExclusive(path) != 0) return false;
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    const std::uint64_t got = reader.readAt(diskOffset + done, buffer.data(), piece);
    if (got < piece) std::memset(buffer.data() + got, 0, piece - static_cast<std::size_t>(got));
    if (out.Write(buffer.data(), piece) != 0) return false;
    done += piece;
  }
  return out.Close() == 0;
}

}  // namespace

CarveSaveResult SaveFoundFiles(const myJpg& engine, readWriteInterface& reader, std::uint64_t volumeStart,
                               const std::vector<std::size_t>& selection, const std::string& outputFolder,
                               ProgressSink& progress) {
  CarveSaveResult result;
  std::vector<std::size_t> chosen = selection;
  if (chosen.empty())
    for (std::size_t i = 0; i < engine.foundFiles().size(); ++i) chosen.push_back(i);
  std::vector<std::string> folders(engine.categories().size());
  std::vector<std::uint8_t> buffer(1 << 20);
  progress.SetRange(0, static_cast<std::int64_t>(chosen.size()));
  std::int64_t position = 0;
  for (std::size_t index : chosen) {
    progress.SetPosition(position++);
    // An out-of-range index is neither saved nor failed, but it still advances the progress.
    if (index >= engine.foundFiles().size()) continue;
    const FoundFile& file = engine.foundFiles()[index];
    const myJpg::FoundItem& item = engine.foundItems()[index];
    std::string& folder = folders[item.category];
    // An empty slot means the category folder is not made yet. After a failed creation the slot is
    // cleared again, so the next file of that category retries and counts as another failure.
    if (folder.empty()) {
      folder = UniqueChildPath(outputFolder, SafeHostName(engine.categories()[item.category].name, "Uncategorized"));
      if (!CreateFolders(folder)) {
        folder.clear();
        ++result.failed;
        result.failures.push_back(outputFolder + "/" + engine.categories()[item.category].name);
        continue;
      }
    }
    const std::string path = UniqueChildPath(folder, item.name);
    // Found offsets are volume-relative, so the volume's disk offset is added.
    if (WriteOne(reader, volumeStart + file.start, file.size, path, buffer)) {
      ++result.saved;
    } else {
      ++result.failed;
      result.failures.push_back(path);
    }
  }
  progress.SetPosition(position);
  return result;
}

}  // namespace velmara
