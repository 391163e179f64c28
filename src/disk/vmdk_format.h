// VMDK layout: the hosted sparse extent header (magic "KDMV"), its grain
// directory and grain tables of 32-bit sector numbers, stream markers, and
// the keys of the text descriptor. All fields are little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara::vmdk {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::uint32_t kSparseMagic = 0x564D444B;  // "KDMV"
inline constexpr std::uint32_t kCowdMagic = 0x44574F43;    // "COWD" (ESX sparse, not read)

// Sparse extent header.
inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kVersion = 4;
inline constexpr std::size_t kFlags = 8;
inline constexpr std::size_t kCapacity = 12;          // sectors
inline constexpr std::size_t kGrainSize = 20;         // sectors
inline constexpr std::size_t kDescriptorOffset = 28;  // sectors
inline constexpr std::size_t kDescriptorSize = 36;    // sectors
inline constexpr std::size_t kGtEntriesPerGt = 44;
inline constexpr std::size_t kRgdOffset = 48;  // sectors, redundant grain directory
inline constexpr std::size_t kGdOffset = 56;   // sectors, grain directory
inline constexpr std::size_t kOverhead = 64;   // sectors
inline constexpr std::size_t kCompressAlgorithm = 77;

inline constexpr std::uint32_t kFlagRedundantGrainTable = 1U << 1;
inline constexpr std::uint32_t kFlagZeroGrainEntries = 1U << 2;
inline constexpr std::uint32_t kFlagCompressedGrains = 1U << 16;
inline constexpr std::uint32_t kFlagMarkers = 1U << 17;

inline constexpr std::uint16_t kCompressionNone = 0;
inline constexpr std::uint16_t kCompressionDeflate = 1;

// The grain directory lives after the grains: the real header is the footer.
inline constexpr std::uint64_t kGdAtEnd = 0xFFFFFFFFFFFFFFFFULL;

// Stream markers (one sector each): value, size, type.
inline constexpr std::size_t kMarkerValue = 0;  // 64-bit
inline constexpr std::size_t kMarkerSize = 8;   // 32-bit; non-zero for a grain marker
inline constexpr std::size_t kMarkerType = 12;  // 32-bit
inline constexpr std::uint32_t kMarkerEndOfStream = 0;
inline constexpr std::uint32_t kMarkerFooter = 3;
// A compressed grain starts with its disk sector (64-bit) and compressed size (32-bit).
inline constexpr std::size_t kGrainHeaderSize = 12;

// Grain table entries below 2 hold no data: 0 not allocated, 1 reads as zeros.
inline constexpr std::uint32_t kFirstDataSector = 2;

// Limits a hostile header cannot push us past.
inline constexpr std::uint32_t kMaxGtEntries = 512;
inline constexpr std::uint64_t kMaxGrainSectors = 1U << 16;      // 32 MiB grains
inline constexpr std::uint64_t kMaxGdEntries = 1U << 24;         // 512 TiB with the usual grain size
inline constexpr std::uint64_t kMaxDescriptorBytes = 1U << 20;
inline constexpr std::size_t kMaxExtents = 8192;

// Parent CID of a disk without parent.
inline constexpr const char* kNoParentCid = "ffffffff";

}  // namespace velmara::vmdk
