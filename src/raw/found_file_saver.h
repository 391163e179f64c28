// Writes carved files into the chosen folder, one sub-folder per category.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/progress_sink.h"
#include "raw/carving_engine.h"

namespace velmara {

struct CarveSaveResult {
  std::uint64_t saved = 0, failed = 0;
  std::vector<std::string> failures;  // host paths that could not be written
};

// Writes the found files whose indexes are in `selection` (all when empty).
// Each is `size` bytes from its volume-relative `start`; unreadable pieces
// become zeros so that sizes and offsets stay exact.
CarveSaveResult SaveFoundFiles(const myJpg& engine, readWriteInterface& reader, std::uint64_t volumeStart,
                               const std::vector<std::size_t>& selection, const std::string& outputFolder,
                               ProgressSink& progress);

}  // namespace velmara
