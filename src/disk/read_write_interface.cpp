/*
 * Default readAt for readers without their own: it works through seek and read in pieces of at
 * most 1 MiB, with volumeOffset cleared so offsets are disk-relative, then restored.
 */
#include "disk/read_write_interface.h"

#include <cstring>

namespace velmara {

// Generic fallback through seek/read for readers without a mapping fast path.
std::uint64_t readWriteInterface::readAt(std::uint64_t diskOffset, void* buffer, std::uint64_t length) {
  const std::uint64_t saved = volumeOffset;
  volumeOffset = 0;
  std::uint64_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  const std::uint64_t size = virtualSize();
  // A size of 0 means not known, so no clamp is applied. Example: size 1000, offset 900 and length
  // 500 deliver 100 bytes.
  if (size != 0 && diskOffset >= size) length = 0;
  if (size != 0 && length > size - diskOffset) length = size - diskOffset;
  while (done < length) {
    const std::uint64_t piece = std::min<std::uint64_t>(length - done, 1 << 20);
    if (!seek(static_cast<std::int64_t>(diskOffset + done))) break;
    // Zeroed first, so bytes that read leaves unwritten come back as zeros.
    std::memset(out + done, 0, piece);
    read(out + done, piece);
    done += piece;
  }
  volumeOffset = saved;
  return done;
}

}  // namespace velmara
