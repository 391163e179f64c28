/*
 * Loads what reading a hosted sparse VMDK extent needs: its header, its grain directory and any
 * embedded descriptor. LoadVmdkSparseExtent decodes the first sector and switches to the footer
 * copy when the header puts the directory at the end. It then checks the header with CheckGeometry
 * and reads the directory, zeroing entries whose tables fall outside the file and recording
 * notices. DirectoryFits is the shared bounds test for every region addressed in sectors.
 */
#include "disk/vmdk_sparse_extent.h"

#include <algorithm>

#include "common/byte_span.h"
#include "common/endian.h"
#include "disk/vmdk_format.h"

namespace velmara {

// Fields sit at fixed little-endian byte offsets; the last one read ends at byte 79, and callers
// pass a whole 512-byte sector.
VmdkSparseHeader DecodeVmdkSparseHeader(const std::uint8_t* b) {
  VmdkSparseHeader h;
  h.version = le32(b, vmdk::kVersion);
  h.flags = le32(b, vmdk::kFlags);
  h.capacity = le64(b, vmdk::kCapacity);
  h.grainSize = le64(b, vmdk::kGrainSize);
  h.descriptorOffset = le64(b, vmdk::kDescriptorOffset);
  h.descriptorSize = le64(b, vmdk::kDescriptorSize);
  h.gtEntries = le32(b, vmdk::kGtEntriesPerGt);
  h.rgdOffset = le64(b, vmdk::kRgdOffset);
  h.gdOffset = le64(b, vmdk::kGdOffset);
  h.overhead = le64(b, vmdk::kOverhead);
  h.compressAlgorithm = le16(b, vmdk::kCompressAlgorithm);
  return h;
}

namespace {

// Stream-optimised extents written in one pass keep the real header in a
// footer: footer marker, header copy, end-of-stream marker in the last three sectors.
bool ReadFooterHeader(const ReadOnlyFile& file, std::uint64_t size, VmdkSparseHeader& header, std::string& error) {
  std::uint8_t tail[3 * vmdk::kSectorSize];
  // The file must hold at least 3 * 512 + 512 = 2048 bytes: a header sector plus the three footer
  // sectors.
  if (size < sizeof tail + vmdk::kHeaderSize || !file.ReadExactAt(size - sizeof tail, tail, sizeof tail)) {
    error = "The stream-optimised VMDK has no footer.";
    return false;
  }
  const std::uint8_t* marker = tail;
  const std::uint8_t* footer = tail + vmdk::kSectorSize;
  const std::uint8_t* end = tail + 2 * vmdk::kSectorSize;
  // The footer marker must have size 0 and the footer type, the copy must carry the sparse magic,
  // and the end marker must have value 0, size 0 and the end-of-stream type.
  if (le32(marker, vmdk::kMarkerSize) != 0 || le32(marker, vmdk::kMarkerType) != vmdk::kMarkerFooter ||
      le32(footer, vmdk::kMagic) != vmdk::kSparseMagic || le64(end, vmdk::kMarkerValue) != 0 ||
      le32(end, vmdk::kMarkerSize) != 0 || le32(end, vmdk::kMarkerType) != vmdk::kMarkerEndOfStream) {
    error = "The footer of the stream-optimised VMDK is missing or damaged.";
    return false;
  }
  header = DecodeVmdkSparseHeader(footer);
  // A footer that again puts the directory at the end would leave no place to read it from.
  if (header.gdOffset == vmdk::kGdAtEnd) {
    error = "The footer of the stream-optimised VMDK does not locate its grain directory.";
    return false;
  }
  return true;
}

bool CheckGeometry(const VmdkSparseHeader& h, std::string& error) {
  // Only versions 1 to 3 are accepted.
  if (h.version == 0 || h.version > 3) {
    error = "The VMDK sparse extent version " + std::to_string(h.version) + " is not supported.";
    return false;
  }
  if (h.gtEntries == 0 || h.gtEntries > vmdk::kMaxGtEntries) {
    error = "The VMDK grain tables have " + std::to_string(h.gtEntries) +
            " entries; tables of 1 to 512 entries are supported.";
    return false;
  }
  if (h.grainSize == 0 || h.grainSize > vmdk::kMaxGrainSectors) {
    error = "The VMDK grain size of " + std::to_string(h.grainSize) + " sectors is not usable.";
    return false;
  }
  // This bound lets later code compute capacity * 512 without overflow.
  if (h.capacity > UINT64_MAX / vmdk::kSectorSize) {
    error = "The VMDK capacity is out of range.";
    return false;
  }
  if (h.compressAlgorithm != vmdk::kCompressionNone && h.compressAlgorithm != vmdk::kCompressionDeflate) {
    error = "The VMDK compression method " + std::to_string(h.compressAlgorithm) + " is not supported.";
    return false;
  }
  return true;
}

// Sector 0 never counts as a location, and sector * 512 must not overflow before the range test.
bool DirectoryFits(std::uint64_t sector, std::uint64_t bytes, std::uint64_t size) {
  std::uint64_t offset = 0;
  return sector != 0 && CheckedMul(sector, vmdk::kSectorSize, offset) && RangeFits(size, offset, bytes);
}

}  // namespace

bool LoadVmdkSparseExtent(const ReadOnlyFile& file, VmdkSparseExtent& extent, std::string& error,
                          std::vector<std::string>& notices) {
  const std::uint64_t size = file.Size();
  if (!file.ReadExactAt(0, extent.rawHeader.data(), extent.rawHeader.size()) ||
      le32(extent.rawHeader.data(), vmdk::kMagic) != vmdk::kSparseMagic) {
    error = "The file is not a sparse VMDK extent.";
    return false;
  }
  VmdkSparseHeader h = DecodeVmdkSparseHeader(extent.rawHeader.data());
  // When the footer is used, its header replaces the decoded one entirely.
  if (h.gdOffset == vmdk::kGdAtEnd && !ReadFooterHeader(file, size, h, error)) return false;
  if (!CheckGeometry(h, error)) return false;
  extent.header = h;
  extent.compressed = h.compressAlgorithm == vmdk::kCompressionDeflate;
  extent.markers = (h.flags & vmdk::kFlagMarkers) != 0;
  // coverage is at least 1 because CheckGeometry rejects zero entries and zero grain size, so the
  // division below is defined.
  extent.coverage = std::uint64_t{h.gtEntries} * h.grainSize;

  // The count rounds up: with coverage 65536, a capacity of 2097152 sectors needs 32 entries and
  // 2097153 needs 33.
  const std::uint64_t entries = h.capacity / extent.coverage + (h.capacity % extent.coverage != 0 ? 1 : 0);
  // The cap of 2^24 entries limits the raw directory to 64 MiB.
  if (entries > vmdk::kMaxGdEntries) {
    error = "The VMDK capacity needs a grain directory larger than supported.";
    return false;
  }
  const std::uint64_t bytes = entries * 4;
  // The primary directory is authoritative; the redundant copy only stands in
  // when the header says there is one and the primary is unusable.
  std::uint64_t directory = h.gdOffset;
  if (!DirectoryFits(directory, bytes, size)) {
    // The redundant directory is used only when the header flag announces it and the primary does
    // not fit the file.
    if ((h.flags & vmdk::kFlagRedundantGrainTable) != 0 && DirectoryFits(h.rgdOffset, bytes, size)) {
      directory = h.rgdOffset;
      notices.push_back("the grain directory lies outside the file; its redundant copy was used");
    } else if (entries != 0) {
      error = "The VMDK grain directory lies outside the file.";
      return false;
    }
  }
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
  if (!raw.empty() && !file.ReadExactAt(directory * vmdk::kSectorSize, raw.data(), raw.size())) {
    error = "The VMDK grain directory cannot be read.";
    return false;
  }
  extent.grainDirectory.resize(static_cast<std::size_t>(entries));
  std::uint64_t outside = 0;
  for (std::size_t i = 0; i < extent.grainDirectory.size(); ++i) {
    std::uint32_t table = le32(raw.data(), i * 4);
    // A table outside the file becomes entry 0, which MapSparse treats as unwritten.
    if (table != 0 && !DirectoryFits(table, std::uint64_t{h.gtEntries} * 4, size)) {
      table = 0;
      ++outside;
    }
    extent.grainDirectory[i] = table;
  }
  if (outside != 0)
    notices.push_back(std::to_string(outside) + " grain tables lie outside the file; their grains read as zeros");

  // The embedded descriptor is optional and bounded to 2048 sectors; any failure just leaves
  // embeddedDescriptor empty.
  if (h.descriptorOffset != 0 && h.descriptorSize != 0 && h.descriptorSize <= vmdk::kMaxDescriptorBytes / 512 &&
      DirectoryFits(h.descriptorOffset, h.descriptorSize * vmdk::kSectorSize, size)) {
    std::string text(static_cast<std::size_t>(h.descriptorSize * vmdk::kSectorSize), '\0');
    if (file.ReadExactAt(h.descriptorOffset * vmdk::kSectorSize, text.data(), text.size())) {
      // find returns npos when there is no NUL, and std::min then keeps the full size.
      text.resize(std::min(text.size(), text.find('\0')));
      // All-blank text is dropped, so OpenSparseFile takes the no-descriptor path.
      if (text.find_first_not_of(" \t\r\n") != std::string::npos) extent.embeddedDescriptor = std::move(text);
    }
  }
  return true;
}

}  // namespace velmara
