// The one overflow-safe bounds check for offsets and lengths read from disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmara {

using ByteSpan = std::span<const std::uint8_t>;

// True when [offset, offset + length) lies inside a buffer of `size` bytes,
// without overflowing on hostile values.
constexpr bool RangeFits(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

// The checked slice of `bytes`, or nothing when it does not fit.
inline std::optional<ByteSpan> CheckedSlice(ByteSpan bytes, std::uint64_t offset, std::uint64_t length) {
  if (!RangeFits(bytes.size(), offset, length)) return std::nullopt;
  return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// a * b and a + b that report overflow instead of wrapping.
inline bool CheckedMul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}
inline bool CheckedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}

}  // namespace velmara
