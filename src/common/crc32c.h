// CRC-32C (Castagnoli), the checksum of VHDX headers, region tables and log entries.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara {

// Continues a checksum: start with state 0xFFFFFFFF, feed the bytes, and the
// checksum is the final state XOR 0xFFFFFFFF.
std::uint32_t Crc32cUpdate(std::uint32_t state, const void* data, std::size_t length);

// The checksum of one buffer.
inline std::uint32_t Crc32c(const void* data, std::size_t length) {
  return Crc32cUpdate(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

}  // namespace velmara
