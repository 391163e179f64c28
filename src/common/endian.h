// Little- and big-endian loads from byte buffers. Callers check bounds first
// (see byte_span.h); these never cast packed structs over raw bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara {

// The byte at off is the least significant one, so bytes 0x34 0x12 give 0x1234. It reads b[off]
// and b[off + 1] without a bounds check.
inline std::uint16_t le16(const std::uint8_t* b, std::size_t off) {
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* b, std::size_t off) {
  // Each byte is widened to 32 bits before shifting, so a byte of 0x80 or more shifted by 24
  // cannot overflow a signed int.
  return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
         (static_cast<std::uint32_t>(b[off + 2]) << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}
// Two 32-bit halves, the low one first in memory, are combined into 64 bits.
inline std::uint64_t le64(const std::uint8_t* b, std::size_t off) {
  return static_cast<std::uint64_t>(le32(b, off)) | (static_cast<std::uint64_t>(le32(b, off + 4)) << 32);
}
// The byte at off is the most significant one, so bytes 0x12 0x34 give 0x1234.
inline std::uint16_t be16(const std::uint8_t* b, std::size_t off) {
  return static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
}
inline std::uint32_t be32(const std::uint8_t* b, std::size_t off) {
  return (static_cast<std::uint32_t>(b[off]) << 24) | (static_cast<std::uint32_t>(b[off + 1]) << 16) |
         (static_cast<std::uint32_t>(b[off + 2]) << 8) | static_cast<std::uint32_t>(b[off + 3]);
}
inline std::uint64_t be64(const std::uint8_t* b, std::size_t off) {
  // The first four bytes form the high half.
  return (static_cast<std::uint64_t>(be32(b, off)) << 32) | be32(b, off + 4);
}

// Writes the low byte first, the inverse of le16, with no check that off + 2 fits.
inline void storeLe16(std::uint8_t* b, std::size_t off, std::uint16_t v) {
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeLe32(std::uint8_t* b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void storeLe64(std::uint8_t* b, std::size_t off, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Writes the most significant byte first, so be32 at the same offset reads v back.
inline void storeBe32(std::uint8_t* b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
inline void storeBe64(std::uint8_t* b, std::size_t off, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * (7 - i)));
}

}  // namespace velmara
