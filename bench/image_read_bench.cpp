// Reading a whole virtual disk through the image readers, without writing it
// anywhere: the fast path (readAt, as the export uses it) and the sector
// interface (seek + read of the same pieces). Compare with
// `qemu-img bench -f FMT -t writeback -d 1 -s 5M -c N IMAGE` (reader_export_bench.sh does).
//
//   image_read_bench IMAGE [PIECE_MIB]      (default 5; warm the page cache first)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/open_image.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  if (argc < 2) {
    std::fprintf(stderr, "usage: image_read_bench IMAGE [PIECE_MIB]\n");
    return 2;
  }
  const std::uint64_t piece = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5) << 20;
  std::string error;
  auto reader = velmara::OpenImageByContent(argv[1], error);
  if (!reader || piece == 0) {
    std::fprintf(stderr, "image_read_bench: %s\n", error.c_str());
    return 1;
  }
  const std::uint64_t size = reader->virtualSize();
  std::vector<unsigned char> buffer(piece);
  unsigned checksum = 0;  // keeps the reads from being optimised away

  auto start = Clock::now();
  for (std::uint64_t at = 0; at < size; at += piece) {
    const std::uint64_t n = std::min(piece, size - at);
    if (reader->readAt(at, buffer.data(), n) != n) return std::fprintf(stderr, "read error at %llu\n", (unsigned long long)at), 1;
    checksum += buffer[n / 2];
  }
  const double fast = std::chrono::duration<double>(Clock::now() - start).count();

  start = Clock::now();
  for (std::uint64_t at = 0; at < size; at += piece) {
    const std::uint64_t n = std::min(piece, size - at);
    reader->seek(static_cast<std::int64_t>(at));
    reader->read(buffer.data(), n);
    checksum += buffer[n / 2];
  }
  const double sectors = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%s: %llu MiB  readAt %.3f s (%.0f MiB/s)  seek+read %.3f s  [%u]\n", reader->facts().format.c_str(),
              static_cast<unsigned long long>(size >> 20), fast, static_cast<double>(size >> 20) / fast, sectors,
              checksum & 1);
  return 0;
}
