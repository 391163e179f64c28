// LZNT1, the chunked LZ77 format of NTFS compression units.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara::ntfs_detail {

// Decompresses one compression unit. `output` is zero-filled to `capacity`
// first; chunk k lands at k * 4096, so a chunk that decodes short (damage)
// leaves zeros in place instead of moving every later byte. A chunk never
// writes past its own 4096 bytes or past `capacity`. Returns the offset just
// past the last byte produced; decoding stops at the end marker, at the end
// of the input, or at the first damaged chunk.
std::size_t DecompressUnit(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                           std::size_t capacity);

}  // namespace velmara::ntfs_detail
