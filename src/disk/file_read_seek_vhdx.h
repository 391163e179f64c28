// The VHDX image reader: maps virtual-disk sectors onto the image file
// through the block allocation table.
#pragma once
#include <cstdint>
#include <string>

#include "disk/read_write_interface.h"
#include "disk/vhdx_header.h"
#include "disk/vhdx_image_file.h"

namespace velmara {

class FileReadSeekVHDX final : public readWriteInterface {
 public:
  // The wizard opens only files named *.vhdx; the command line recognises
  // images by content and passes false to accept any name.
  explicit FileReadSeekVHDX(bool requireVhdxSuffix = true) : requireVhdxSuffix_(requireVhdxSuffix) {}

  // Opens the image read-only (replaying a left-over log in memory) and loads the block map. Application state is
  // left alone: the caller sets diskSectorCount = virtualSize() / 512.
  bool open(const std::string& path) override;
  bool read(void* buffer, std::uint64_t length) override;
  bool seek(std::int64_t offset, int origin = kSeekFromVolumeStart) override;

  std::uint64_t virtualSize() const override { return layout_.facts.virtualSize; }
  ImageFacts facts() const override;
  std::uint64_t readAt(std::uint64_t diskOffset, void* buffer, std::uint64_t length) override;
  bool rangeAllocated(std::uint64_t diskOffset, std::uint64_t length) const override;

  const VhdxLayout& layout() const { return layout_; }

  std::int64_t position = 0;          // volume-relative position of the last seek, advanced by read
  std::uint32_t sectorsPerBlock = 0;  // block size / 512

 private:
  // Where the next sector comes from: the state left by the last mapping.
  struct Cursor {
    std::int64_t position;
    bool allocated;
    std::uint64_t filePosition;
  };
  // The mapping of seek applied to a cursor; false beyond the block map.
  bool Map(Cursor& cursor, std::int64_t offset) const;
  // Byte offset in the image file of an allocated block, or nothing.
  bool BlockFileOffset(std::uint64_t block, std::uint64_t& fileOffset) const;
  bool ReadSectorBySector(unsigned char* out, std::uint64_t length);
  bool LoadBlockMap();

  bool requireVhdxSuffix_;
  VhdxImageFile file_;  // the image with its log replayed in memory
  VhdxLayout layout_;
  std::uint64_t filePosition_ = 0;  // position of the image file, as positioned by seek and advanced by reads
};

}  // namespace velmara
