// VHD layout: a 512-byte footer at the end of the file (a dynamic disk keeps a
// copy at byte 0), a dynamic disk header and a block allocation table. All
// fields are big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara::vhd {

inline constexpr std::size_t kFooterSize = 512;
inline constexpr char kFooterCookie[] = "conectix";  // 8 bytes, no NUL on disk

// Footer fields.
inline constexpr std::size_t kCookie = 0;
inline constexpr std::size_t kFileFormatVersion = 12;
inline constexpr std::size_t kDataOffset = 16;  // 64-bit, file offset of the dynamic header
inline constexpr std::size_t kCreatorApp = 28;  // 4 characters
inline constexpr std::size_t kOriginalSize = 40;
inline constexpr std::size_t kCurrentSize = 48;  // virtual disk size, bytes
inline constexpr std::size_t kGeometryCylinders = 56;  // 16-bit
inline constexpr std::size_t kGeometryHeads = 58;      // 8-bit
inline constexpr std::size_t kGeometrySectors = 59;    // 8-bit
inline constexpr std::size_t kDiskType = 60;
inline constexpr std::size_t kChecksum = 64;  // one's complement of the byte sum without this field
inline constexpr std::size_t kTimeStamp = 24;  // seconds since 2000-01-01
inline constexpr std::size_t kUniqueId = 68;  // 16 bytes; a child names its parent by it

inline constexpr std::uint32_t kDiskTypeFixed = 2;
inline constexpr std::uint32_t kDiskTypeDynamic = 3;
inline constexpr std::uint32_t kDiskTypeDifferencing = 4;

// Dynamic disk header.
inline constexpr std::size_t kDynamicHeaderSize = 1024;
inline constexpr char kDynamicCookie[] = "cxsparse";
inline constexpr std::size_t kDynTableOffset = 16;  // 64-bit, file offset of the block allocation table
inline constexpr std::size_t kDynHeaderVersion = 24;
inline constexpr std::size_t kDynMaxTableEntries = 28;
inline constexpr std::size_t kDynBlockSize = 32;  // bytes of data per block
inline constexpr std::size_t kDynChecksum = 36;
inline constexpr std::size_t kDynParentUniqueId = 40;  // 16 bytes
inline constexpr std::size_t kDynParentName = 64;      // UTF-16 big-endian
inline constexpr std::size_t kDynParentNameUnits = 256;
inline constexpr std::size_t kDynParentTimeStamp = 56;

// Parent locator entries (8 of 24 bytes): where the parent's path is kept.
inline constexpr std::size_t kDynLocators = 576;
inline constexpr std::size_t kLocatorCount = 8;
inline constexpr std::size_t kLocatorSize = 24;
inline constexpr std::size_t kLocatorCode = 0;        // platform code
inline constexpr std::size_t kLocatorDataLength = 8;  // bytes
inline constexpr std::size_t kLocatorDataOffset = 16; // 64-bit file offset
inline constexpr std::uint32_t kPlatformW2ru = 0x57327275;  // relative Windows path, UTF-16LE
inline constexpr std::uint32_t kPlatformW2ku = 0x57326B75;  // absolute Windows path, UTF-16LE
inline constexpr std::uint32_t kPlatformWi2r = 0x57693272;  // relative, narrow text (deprecated)
inline constexpr std::uint32_t kPlatformWi2k = 0x5769326B;  // absolute, narrow text (deprecated)
inline constexpr std::uint32_t kPlatformMacX = 0x4D616358;  // file URL, UTF-8
inline constexpr std::uint32_t kMaxLocatorBytes = 64 * 1024;

// A sector bitmap bit is set when the child holds the sector; sector 0 is
// the most significant bit of the first byte.

// Block allocation table entry: the file sector of the block's sector bitmap.
inline constexpr std::uint32_t kUnusedEntry = 0xFFFFFFFF;
// More entries than any real disk needs (2040 GiB in 512 KiB blocks is 4 Mi):
// bounds the memory a hostile header can claim.
inline constexpr std::uint64_t kMaxTableEntries = 1U << 24;

}  // namespace velmara::vhd
