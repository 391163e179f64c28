/*
 * Opens a VHDX file read-only, picks its active header and replays any leftover log into an
 * in-memory overlay. ReadAt then serves bytes with the overlay applied, and reads between the
 * physical end and the larger replayed size as zeros unless the log wrote there. Log damage only
 * adds notices, and Close resets all state.
 */
#include "disk/vhdx_image_file.h"

#include <algorithm>
#include <cstring>

namespace velmara {

int VhdxImageFile::Open(const std::string& path) {
  Close();
  if (const int error = file_.Open(path); error != 0) return error;
  physicalSize_ = size_ = file_.Size();
  hasHeader_ = ReadActiveVhdxHeader(file_, header_);
  if (!hasHeader_) return 0;
  if (!header_.checksumValid && IsNullGuid(header_.logGuid)) return 0;
  VhdxLogReplay replay = ReplayVhdxLog(file_, header_, overlay_);
  entriesReplayed_ = replay.entriesReplayed;
  size_ = std::max(physicalSize_, replay.fileSizeAfter);
  notices_ = std::move(replay.notices);
  return 0;
}

void VhdxImageFile::Close() {
  file_.Close();
  overlay_.Clear();
  physicalSize_ = size_ = 0;
  hasHeader_ = false;
  header_ = VhdxHeaderInfo{};
  entriesReplayed_ = 0;
  notices_.clear();
}

std::size_t VhdxImageFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const {
  // When nothing was replayed and the size is unchanged, reads go straight to the file.
  if (overlay_.empty() && size_ == physicalSize_) return file_.ReadAt(offset, buffer, length);
  if (offset >= size_) return 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t got = file_.ReadAt(offset, out, wanted);
  // Past the file's own end lies what the log extended it by: zeros unless the log wrote there.
  if (got < wanted && offset + got >= physicalSize_) {
    std::memset(out + got, 0, wanted - got);
    got = wanted;
  }
  overlay_.Apply(offset, out, got);
  return got;
}

}  // namespace velmara
