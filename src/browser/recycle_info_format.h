// Layout of a recycle-bin "$I" metadata file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara::recycle_format {

inline constexpr std::size_t kVersionOffset = 0;       // u64: 1 or 2
inline constexpr std::size_t kOriginalSizeOffset = 8;  // u64
inline constexpr std::size_t kDeletionTimeOffset = 16;  // u64 FILETIME
// Version 1: a fixed field of 260 UTF-16 units at 24.
inline constexpr std::size_t kV1PathOffset = 24;
inline constexpr std::size_t kV1PathBytes = 520;
// Version 2 (Windows 10 and later): u32 unit count (with the NUL) at 24, path at 28.
inline constexpr std::size_t kV2LengthOffset = 24;
inline constexpr std::size_t kV2PathOffset = 28;
inline constexpr std::uint32_t kMaxPathUnits = 32768;
// The largest "$I" file we read: a version 2 record of the longest path.
inline constexpr std::uint64_t kMaxInfoFileSize = kV2PathOffset + 2 * kMaxPathUnits;

}  // namespace velmara::recycle_format
