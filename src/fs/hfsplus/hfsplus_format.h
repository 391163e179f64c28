// On-disk layout of HFS+ (big-endian): volume header, fork data, B-tree
// nodes, catalog and extents-overflow keys and records.
#pragma once
#include <cstdint>

namespace velmara::hfsplus {

// Volume header, 512 bytes at volume byte 1024.
inline constexpr std::uint64_t kVolumeHeaderOffset = 1024;
inline constexpr std::uint32_t kVolumeHeaderSize = 512;
inline constexpr std::uint32_t kVhSignature = 0;
inline constexpr std::uint32_t kVhBlockSize = 40;
inline constexpr std::uint32_t kVhTotalBlocks = 44;
inline constexpr std::uint32_t kVhExtentsFile = 192;  // fork data of the extents-overflow file
inline constexpr std::uint32_t kVhCatalogFile = 272;  // fork data of the catalog file
inline constexpr std::uint32_t kMinBlockSize = 512;
inline constexpr std::uint32_t kMaxBlockSize = 1 << 16;

// Fork data (80 bytes): sizes, then eight extent descriptors.
inline constexpr std::uint32_t kForkLogicalSize = 0;
inline constexpr std::uint32_t kForkTotalBlocks = 12;
inline constexpr std::uint32_t kForkExtents = 16;
inline constexpr std::uint32_t kForkDataSize = 80;
inline constexpr std::uint32_t kExtentsPerRecord = 8;
inline constexpr std::uint32_t kExtentDescriptorSize = 8;  // start block u32, block count u32
inline constexpr std::uint32_t kExtentRecordSize = kExtentsPerRecord * kExtentDescriptorSize;

// B-tree node descriptor (14 bytes at the node's start).
inline constexpr std::uint32_t kNodeForwardLink = 0;
inline constexpr std::uint32_t kNodeBackwardLink = 4;
inline constexpr std::uint32_t kNodeKind = 8;
inline constexpr std::uint32_t kNodeHeight = 9;
inline constexpr std::uint32_t kNodeRecordCount = 10;
inline constexpr std::uint32_t kNodeDescriptorSize = 14;
inline constexpr std::int8_t kLeafNode = -1;
inline constexpr std::int8_t kIndexNode = 0;
inline constexpr std::int8_t kHeaderNode = 1;
inline constexpr std::int8_t kMapNode = 2;
inline constexpr std::uint32_t kMinNodeSize = 512;
inline constexpr std::uint32_t kMaxNodeSize = 32768;

// Header record (the first record of node 0), offsets from the node's start.
inline constexpr std::uint32_t kHeaderNodeSize = 32;
inline constexpr std::uint32_t kHeaderTotalNodes = 36;
inline constexpr std::uint32_t kHeaderMapRecord = 2;  // record index of the node-use bitmap

// Catalog key and records.
inline constexpr std::uint32_t kKeyLength = 0;
inline constexpr std::uint32_t kCatKeyParent = 2;
inline constexpr std::uint32_t kCatKeyNameLength = 6;
inline constexpr std::uint32_t kCatKeyName = 8;
inline constexpr std::uint32_t kMaxNameLength = 255;

inline constexpr std::uint32_t kRecordType = 0;
inline constexpr std::int16_t kFolderRecord = 1;
inline constexpr std::int16_t kFileRecord = 2;
inline constexpr std::uint32_t kRecCnid = 8;
inline constexpr std::uint32_t kRecCreateDate = 12;
inline constexpr std::uint32_t kRecContentModDate = 16;
inline constexpr std::uint32_t kRecAccessDate = 24;
inline constexpr std::uint32_t kRecFileMode = 42;
inline constexpr std::uint32_t kFileDataFork = 88;
inline constexpr std::uint32_t kFolderRecordSize = 88;
inline constexpr std::uint32_t kFileRecordSize = 248;

inline constexpr std::uint16_t kModeTypeMask = 0xF000;
inline constexpr std::uint16_t kModeRegular = 0x8000;

// Extents-overflow key (12 bytes) and its record of eight extents.
inline constexpr std::uint32_t kExtKeyForkType = 2;
inline constexpr std::uint32_t kExtKeyFileId = 4;
inline constexpr std::uint32_t kExtKeyStartBlock = 8;
inline constexpr std::uint32_t kExtKeySize = 12;
inline constexpr std::uint8_t kDataFork = 0x00;

// Catalog node IDs with fixed meaning.
inline constexpr std::uint32_t kRootParentId = 1;
inline constexpr std::uint32_t kRootFolderId = 2;
inline constexpr std::uint32_t kCatalogFileId = 4;

}  // namespace velmara::hfsplus
