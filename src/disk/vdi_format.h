// VDI layout (header version 1.1): a 72-byte preamble with the signature, the
// header proper, a block map of 32-bit entries and the block data. All fields
// are little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara::vdi {

inline constexpr std::size_t kHeaderBytes = 472;  // preamble + the largest header we read
inline constexpr std::size_t kInfoText = 0;       // 64 bytes of text
inline constexpr std::size_t kSignature = 64;
inline constexpr std::uint32_t kSignatureValue = 0xBEDA107F;
inline constexpr std::size_t kVersion = 68;  // major << 16 | minor
inline constexpr std::size_t kHeaderSize = 72;  // bytes of header after the preamble
inline constexpr std::size_t kPreambleSize = 72;
inline constexpr std::size_t kImageType = 76;
inline constexpr std::size_t kImageFlags = 80;
inline constexpr std::size_t kDescription = 84;  // 256 bytes of text
inline constexpr std::size_t kDescriptionSize = 256;
inline constexpr std::size_t kBlockMapOffset = 340;
inline constexpr std::size_t kDataOffset = 344;
inline constexpr std::size_t kDiskSize = 368;  // 64-bit, bytes
inline constexpr std::size_t kBlockSize = 376;
inline constexpr std::size_t kBlockExtra = 380;  // extra bytes in front of each block's data
inline constexpr std::size_t kBlockCount = 384;
inline constexpr std::size_t kBlocksAllocated = 388;
inline constexpr std::size_t kUuidCreate = 392;  // 16 bytes each
inline constexpr std::size_t kUuidModify = 408;
inline constexpr std::size_t kUuidLinkage = 424;  // the parent's UUID; all zero for a base image
inline constexpr std::size_t kUuidParentModify = 440;
inline constexpr std::size_t kLchsCylinders = 456;
inline constexpr std::size_t kLchsHeads = 460;
inline constexpr std::size_t kLchsSectors = 464;

// Header fields up to the allocated block count must be present.
inline constexpr std::size_t kMinHeaderEnd = kBlocksAllocated + 4;

inline constexpr std::uint32_t kTypeNormal = 1;  // dynamic
inline constexpr std::uint32_t kTypeFixed = 2;
inline constexpr std::uint32_t kTypeUndo = 3;
inline constexpr std::uint32_t kTypeDiff = 4;

// Block map entries.
inline constexpr std::uint32_t kBlockFree = 0xFFFFFFFF;
inline constexpr std::uint32_t kBlockZero = 0xFFFFFFFE;
// 16 TiB in 1 MiB blocks: bounds the memory a hostile header can claim.
inline constexpr std::uint64_t kMaxMapEntries = 1U << 24;

}  // namespace velmara::vdi
