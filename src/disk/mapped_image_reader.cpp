/*
 * Serves a virtual disk whose layout MapRun describes as runs of file extents, zeros, compressed
 * grains or parent data, read from many source files. Sources are registered with AddSource and
 * referred to by index. At most kMaxOpenSources stay open, and the least recently used is closed
 * to make room, tracked by useClock_. readAt walks the runs, merging adjacent runs of the same
 * file into one read, while seek and read keep a sector cursor on top of readAt. rangeAllocated
 * answers from the same runs without reading data.
 */
#include "disk/mapped_image_reader.h"

#include <algorithm>
#include <cstring>

#include "common/byte_span.h"

namespace velmara {

namespace {
// Split images may name hundreds of extent files; keep only this many open.
constexpr std::size_t kMaxOpenSources = 64;

}  // namespace

// Whether the run holds data (a parent's run when there is a parent to read).
bool MappedImageReader::HasData(const DiskRun& run) const {
  // A parent run has data only when a parent has actually been linked.
  if (run.kind == DiskRun::Kind::kParent) return parentLink_.parent() != nullptr;
  return run.kind != DiskRun::Kind::kZeros;
}

std::size_t MappedImageReader::AddSource(const std::string& path, ReadOnlyFile file, std::uint64_t size) {
  Source source;
  source.path = path;
  source.size = size;
  // Files beyond the open-file budget are closed now and opened again on use.
  if (file.IsOpen() && openCount_ < kMaxOpenSources) {
    source.file = std::move(file);
    ++openCount_;
  }
  sources_.push_back(std::move(source));
  return sources_.size() - 1;
}

void MappedImageReader::ResetSources() {
  sources_.clear();
  openCount_ = 0;
  parentLink_.Reset();
}

bool MappedImageReader::OpenSource(const Source& source) const {
  // At the budget, the open source with the smallest lastUse is closed before another is opened.
  if (openCount_ >= kMaxOpenSources) {
    const Source* oldest = nullptr;
    for (const auto& s : sources_)
      if (s.file.IsOpen() && (oldest == nullptr || s.lastUse < oldest->lastUse)) oldest = &s;
    if (oldest != nullptr) {
      oldest->file.Close();
      --openCount_;
    }
  }
  if (source.file.Open(source.path) != 0) return false;
  ++openCount_;
  return true;
}

bool MappedImageReader::ReadSource(std::size_t index, std::uint64_t offset, void* buffer,
                                   std::uint64_t length) const {
  if (index >= sources_.size()) return false;
  const Source& source = sources_[index];
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint64_t inFile = 0;
  // Bytes past a source's size read as zeros. For example, size 1000, offset 900 and length 300
  // gives 100 file bytes and 200 zeros.
  if (offset < source.size) inFile = std::min(length, source.size - offset);
  if (inFile > 0) {
    if (!source.file.IsOpen() && !OpenSource(source)) return false;
    source.lastUse = ++useClock_;
    if (!source.file.ReadExactAt(offset, out, static_cast<std::size_t>(inFile))) return false;
  }
  if (inFile < length) std::memset(out + inFile, 0, static_cast<std::size_t>(length - inFile));
  return true;
}

bool MappedImageReader::SourceMayHoldData(std::size_t index, std::uint64_t offset, std::uint64_t length) const {
  const Source& source = sources_[index];
  if (offset >= source.size) return false;  // past the end: zeros
  length = std::min(length, source.size - offset);
  // If a source cannot be opened, its range is assumed to hold data.
  if (!source.file.IsOpen() && !OpenSource(source)) return true;
  source.lastUse = ++useClock_;
  return source.file.MayHoldData(offset, length);
}

// Compressed runs are never decoded here, so readAt stops at the first one.
bool MappedImageReader::ReadCompressed(const DiskRun&, std::uint8_t*, std::uint64_t) const { return false; }

std::uint64_t MappedImageReader::readAt(std::uint64_t diskOffset, void* buffer, std::uint64_t length) {
  if (diskOffset >= diskSize_) return 0;
  length = std::min(length, diskSize_ - diskOffset);
  auto* out = static_cast<std::uint8_t*>(buffer);

  // A stretch of file runs that follow each other in the same file, read at once.
  struct Pending {
    bool active = false;
    std::size_t source = 0;
    std::uint64_t fileOffset = 0, bufferOffset = 0, length = 0;
  } pending;
  auto flush = [&]() {
    if (!pending.active) return true;
    pending.active = false;
    return ReadSource(pending.source, pending.fileOffset, out + pending.bufferOffset, pending.length);
  };

  std::uint64_t done = 0;
  while (done < length) {
    const DiskRun run = MapRun(diskOffset + done);
    // A zero-length run means the mapping has no answer, so the read ends with the bytes done so
    // far.
    if (run.length == 0) break;
    const std::uint64_t piece = std::min(run.length, length - done);
    if (run.kind == DiskRun::Kind::kFile) {
      if (pending.active && pending.source == run.source &&
          pending.fileOffset + pending.length == run.fileOffset) {
        pending.length += piece;
      } else {
        // On a failed flush, the start of the failed stretch is returned as the count of good
        // bytes.
        if (!flush()) return pending.bufferOffset;
        pending = Pending{true, run.source, run.fileOffset, done, piece};
      }
    } else {
      // The pending run is flushed before any non-file piece, so the returned counts stay in
      // order.
      if (!flush()) return pending.bufferOffset;
      if (run.kind == DiskRun::Kind::kZeros) {
        std::memset(out + done, 0, static_cast<std::size_t>(piece));
      } else if (run.kind == DiskRun::Kind::kParent) {
        if (!parentLink_.ReadParent(diskOffset + done, out + done, piece)) return done;
      } else if (!ReadCompressed(run, out + done, piece)) {
        return done;
      }
    }
    done += piece;
  }
  if (!flush()) return pending.bufferOffset;
  return done;
}

bool MappedImageReader::rangeAllocated(std::uint64_t diskOffset, std::uint64_t length) const {
  if (diskOffset >= diskSize_) return false;
  const std::uint64_t end = diskOffset + std::min(length, diskSize_ - diskOffset);
  for (std::uint64_t at = diskOffset; at < end;) {
    const DiskRun run = MapRun(at);
    // A zero-length run is also treated as allocated, so the caller still reads it.
    if (run.length == 0) return true;  // cannot tell: assume data
    const std::uint64_t piece = std::min(run.length, end - at);
    if (run.kind == DiskRun::Kind::kCompressedGrain) return true;
    if (run.kind == DiskRun::Kind::kParent && parentLink_.ParentHasData(at, piece)) return true;
    // Stretches of a flat or preallocated image file that the host file system
    // keeps as holes read as zeros: they need not be read.
    if (run.kind == DiskRun::Kind::kFile && SourceMayHoldData(run.source, run.fileOffset, piece)) return true;
    at += piece;
  }
  return false;
}

bool MappedImageReader::seek(std::int64_t offset, int) {
  position = offset;
  cursorValid_ = false;
  std::int64_t absolute = 0;
  // An overflowing or negative absolute offset fails the seek and leaves the cursor invalid.
  if (__builtin_add_overflow(offset, static_cast<std::int64_t>(volumeOffset), &absolute) || absolute < 0) return false;
  std::uint64_t at = static_cast<std::uint64_t>(absolute);
  // Unless seekKeepsByteOffset_ is set, the cursor snaps to a 512-byte boundary.
  if (!seekKeepsByteOffset_) at -= at % 512;
  if (at >= diskSize_) return false;
  cursor_ = at;
  cursorValid_ = true;
  blockAllocated = HasData(MapRun(at));
  return true;
}

bool MappedImageReader::read(void* buffer, std::uint64_t length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  // With no valid cursor the whole buffer is zero-filled and the read fails.
  const std::uint64_t got = cursorValid_ ? readAt(cursor_, out, length) : 0;
  if (got < length) std::memset(out + got, 0, static_cast<std::size_t>(length - got));
  if (!cursorValid_) return false;
  // Only whole sectors advance the cursor. For example, a 1000-byte read moves it by 512.
  const std::uint64_t whole = length - length % 512;
  cursor_ += whole;
  position += static_cast<std::int64_t>(whole);
  // blockAllocated is refreshed only while the cursor is still inside the disk.
  if (cursor_ < diskSize_) blockAllocated = HasData(MapRun(cursor_));
  return got == length;
}

}  // namespace velmara
