// Reading a VHDX image's header, region table and metadata: the one place
// shared by the image page's header display and FileReadSeekVHDX::open.
#pragma once
#include <cstdint>
#include <string>

#include "disk/vhdx_image_file.h"
#include "platform/read_only_file.h"

namespace velmara {

inline constexpr const char* kVhdxRegionEntryCorrupt = "Region entry corrupt";

struct VhdxHeaderFacts {
  std::uint16_t formatVersion = 0;      // first header (0x10000), offset 66
  std::uint64_t virtualSize = 0;        // bytes
  std::uint32_t blockSize = 0;          // bytes
  std::uint32_t logicalSectorSize = 0;  // 512 or 4096
  bool hasParent = false;               // file-parameters flag bit 1: a differencing disk
  std::uint32_t regionEntryCount = 0;   // region entries read
};

// Reads the facts; false with `error` set ("Region entry corrupt" when fewer
// than two region entries are found, a description for any other rejected value).
bool ReadVhdxHeaderFacts(const VhdxImageFile& file, VhdxHeaderFacts& facts, std::string& error);

// The parent locator item of a differencing disk: its key/value pairs.
struct VhdxParentLocator {
  std::string linkage, linkage2;                     // the parent's data write GUID as text
  std::string relativePath, volumePath, absolutePath;  // as stored (Windows paths)
};

// Everything FileReadSeekVHDX::open needs besides the facts.
struct VhdxLayout {
  VhdxHeaderFacts facts;
  std::uint64_t batOffset = 0;       // file offset of the block allocation table
  std::uint32_t batLength = 0;       // bytes
  std::uint64_t metadataOffset = 0;  // file offset of the metadata region
  bool regionsByGuid = false;        // false: regions taken by position
  bool itemsByGuid = false;          // false: metadata items taken by position
  bool hasParentLocator = false;
  std::string parentPath;            // from the parent locator, when it names one
  VhdxParentLocator parentLocator;
};

bool ReadVhdxLayout(const VhdxImageFile& file, VhdxLayout& layout, std::string& error);

// True when the file starts with the "vhdxfile" identifier.
bool HasVhdxSignature(const ReadOnlyFile& file);

}  // namespace velmara
