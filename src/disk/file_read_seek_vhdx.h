// The VHDX image reader: maps virtual-disk sectors onto the image file
// through the block allocation table.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/parent_chain.h"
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

  // The data write GUID a child names its parent by; nothing for a file that is not a VHDX.
  static std::optional<std::string> ChainIdentityOf(const ReadOnlyFile& file);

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

  // Where a stretch of the disk comes from, up to the end of its block.
  struct Piece {
    enum class Kind { kBeyondMap, kZeros, kFile, kParent } kind = Kind::kBeyondMap;
    std::uint64_t length = 0;
    std::uint64_t fileOffset = 0;
  };
  Piece PieceAt(std::uint64_t diskOffset, std::uint64_t maxLength) const;
  // A partially present block: the run of logical sectors with the same bitmap bit.
  Piece BitmapPiece(std::uint64_t diskOffset, std::uint64_t length, std::uint64_t blockFileOffset) const;
  const std::vector<std::uint8_t>* SectorBitmap(std::uint64_t chunk) const;
  bool ReadThroughChain(unsigned char* out, std::uint64_t length);
  void ResolveParent(const std::string& path);

  bool requireVhdxSuffix_;
  VhdxImageFile file_;  // the image with its log replayed in memory
  VhdxLayout layout_;
  std::uint64_t filePosition_ = 0;  // position of the image file, as positioned by seek and advanced by reads

  // Differencing disks: each payload block's state, each chunk's sector bitmap
  // (file offset, 0 when absent) and the parent read where the child holds nothing.
  std::string path_;
  std::vector<std::uint8_t> blockStates_;
  std::vector<std::uint64_t> bitmapOffsets_;
  ParentLink parentLink_;
  mutable std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> bitmaps_;
};

}  // namespace velmara
