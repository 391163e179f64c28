// Common ground of the block-mapped image readers (VHD, VDI, VMDK): the
// virtual disk is a sequence of runs, each zeros, a stretch of an image file,
// a compressed grain or, in a differencing image, the parent's bytes. A subclass maps one disk offset to its run; this
// class turns that into the sector-stepping seek/read and the fast readAt,
// which issues one pread per file-contiguous stretch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/parent_chain.h"
#include "disk/read_write_interface.h"
#include "platform/read_only_file.h"

namespace velmara {

struct DiskRun {
  enum class Kind { kZeros, kFile, kCompressedGrain, kParent };
  Kind kind = Kind::kZeros;
  std::uint64_t length = 0;       // bytes from the mapped offset to the end of the run (> 0)
  std::size_t source = 0;         // image file index
  std::uint64_t fileOffset = 0;   // kFile: where the mapped byte lies; kCompressedGrain: the grain's marker
  std::uint64_t grainOffset = 0;  // kCompressedGrain: the mapped byte's offset inside the grain
};

class MappedImageReader : public readWriteInterface {
 public:
  bool read(void* buffer, std::uint64_t length) override;
  bool seek(std::int64_t offset, int origin = kSeekFromVolumeStart) override;
  std::uint64_t virtualSize() const override { return diskSize_; }
  std::uint64_t readAt(std::uint64_t diskOffset, void* buffer, std::uint64_t length) override;
  bool rangeAllocated(std::uint64_t diskOffset, std::uint64_t length) const override;

  // Volume-relative position given to the last seek (advanced by read).
  std::int64_t position = 0;

 protected:
  // The run that holds disk byte `offset` (< virtualSize()).
  virtual DiskRun MapRun(std::uint64_t offset) const = 0;
  // Delivers `length` bytes of a compressed run; only the VMDK reader has them.
  virtual bool ReadCompressed(const DiskRun& run, std::uint8_t* out, std::uint64_t length) const;

  // Registers an image file; returns its index. `file` may already be open.
  std::size_t AddSource(const std::string& path, ReadOnlyFile file, std::uint64_t size);
  std::uint64_t SourceSize(std::size_t source) const { return sources_[source].size; }
  // Reads from an image file; bytes past its end read as zeros (a truncated
  // image keeps what it has). False on a read error.
  bool ReadSource(std::size_t source, std::uint64_t offset, void* buffer, std::uint64_t length) const;
  // False when the file holds only holes (or nothing) in the range.
  bool SourceMayHoldData(std::size_t source, std::uint64_t offset, std::uint64_t length) const;
  // Forgets every image file (a failed open starts again clean).
  void ResetSources();

  std::uint64_t diskSize_ = 0;
  // VDI and flat VMDK extents position inside a sector; the others at its start.
  bool seekKeepsByteOffset_ = false;
  // A differencing image's parent (kParent runs read zeros without one).
  ParentLink parentLink_;

 private:
  struct Source {
    std::string path;
    mutable ReadOnlyFile file;
    std::uint64_t size = 0;
    mutable std::uint64_t lastUse = 0;
  };
  bool OpenSource(const Source& source) const;
  bool HasData(const DiskRun& run) const;

  std::vector<Source> sources_;
  mutable std::uint64_t useClock_ = 0;
  mutable std::size_t openCount_ = 0;
  std::uint64_t cursor_ = 0;
  bool cursorValid_ = false;
};

}  // namespace velmara
