#include "fs/ntfs/lznt1.h"

#include <cstring>

#include "common/endian.h"
#include "fs/ntfs/ntfs_format.h"

namespace velmara::ntfs_detail {

namespace F = ntfs_format;

namespace {

// Decodes one compressed chunk's token stream into out[0..limit); returns
// the bytes produced, or the count up to the damage.
std::size_t DecodeChunk(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t limit) {
  std::size_t pos = 0, produced = 0;
  while (pos < length) {
    const std::uint8_t flags = in[pos++];
    for (int bit = 0; bit < 8 && pos < length; ++bit) {
      if (!(flags & (1u << bit))) {
        if (produced >= limit) return produced;
        out[produced++] = in[pos++];
        continue;
      }
      if (pos + 2 > length || produced == 0) return produced;
      const std::uint16_t token = le16(in, pos);
      pos += 2;
      // The split between length and displacement bits moves as the chunk fills.
      unsigned lengthBits = 12;
      for (std::size_t d = produced - 1; d >= 0x10; d >>= 1) --lengthBits;
      const std::size_t count = (token & ((1u << lengthBits) - 1)) + 3;
      const std::size_t displacement = (token >> lengthBits) + 1;
      if (displacement > produced) return produced;
      // A copy that would run past the chunk's output is cut there, and the chunk ends.
      const std::size_t copy = count < limit - produced ? count : limit - produced;
      for (std::size_t i = 0; i < copy; ++i, ++produced) out[produced] = out[produced - displacement];
      if (copy < count) return produced;
    }
  }
  return produced;
}

}  // namespace

std::size_t DecompressUnit(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                           std::size_t capacity) {
  std::memset(output, 0, capacity);
  std::size_t pos = 0, end = 0;
  for (std::size_t chunk = 0; pos + 2 <= inputLength; ++chunk) {
    const std::uint16_t header = le16(input, pos);
    if ((header & F::kLzntChunkSizeMask) == 0) break;  // end marker
    const std::size_t dataLength = (header & F::kLzntChunkSizeMask) + 1u;
    pos += 2;
    if (dataLength > inputLength - pos) break;
    const std::size_t start = chunk * F::kLzntChunkSize;
    if (start >= capacity) break;
    const std::size_t limit = capacity - start < F::kLzntChunkSize ? capacity - start : F::kLzntChunkSize;
    std::size_t produced;
    if (header & F::kLzntChunkCompressed) {
      produced = DecodeChunk(input + pos, dataLength, output + start, limit);
    } else {
      produced = dataLength < limit ? dataLength : limit;
      std::memcpy(output + start, input + pos, produced);
    }
    if (produced > 0) end = start + produced;
    pos += dataLength;
  }
  return end;
}

}  // namespace velmara::ntfs_detail
