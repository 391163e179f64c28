// The advanced volume scan over a multi-GiB sparse image and a fully
// allocated one, beside a plain sequential read of the same file
// (`cat image > /dev/null`). Warm page cache: each file is read once first.
//
//   volume_scan_bench [FOLDER] [SPARSE_GIB] [FULL_GIB]     (defaults /tmp 8 2)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/endian.h"
#include "disk/open_image.h"
#include "volumes/volume_listing.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMiB = 1048576, kGiB = 1024 * kMiB;

// A small NTFS boot record (a 2 MiB volume) at `sector`.
void PutNtfs(int fd, std::uint64_t sector) {
  std::uint8_t s[512] = {};
  s[0] = 0xEB, s[1] = 0x52, s[2] = 0x90;
  std::memcpy(s + 3, "NTFS    ", 8);
  velmara::storeLe16(s, 11, 512);
  velmara::storeLe64(s, 40, 4095);
  if (::pwrite(fd, s, 512, static_cast<off_t>(sector * 512)) != 512) std::perror("pwrite");
}

// A few boot records spread over the disk, so the scan has something to find.
void PutRecords(int fd, std::uint64_t size) {
  for (std::uint64_t at = 2048; at * 512 < size; at += (size / 512) / 7) PutNtfs(fd, at);
}

void MakeSparse(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) std::exit(1);
  PutRecords(fd, size);
  ::close(fd);
}

// Every block allocated, filled with pseudo-random bytes (about 1 sector in
// 85 starts with a byte the scan looks at more closely).
void MakeFull(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::exit(1);
  std::vector<std::uint64_t> chunk(8 * kMiB / 8);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t done = 0; done < size; done += 8 * kMiB) {
    for (auto& w : chunk) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      w = x;
    }
    if (::write(fd, chunk.data(), 8 * kMiB) != static_cast<ssize_t>(8 * kMiB)) std::exit(1);
  }
  PutRecords(fd, size);
  ::fsync(fd);
  ::close(fd);
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double CatSeconds(const std::string& path) {
  const auto start = Clock::now();
  if (std::system(("cat '" + path + "' > /dev/null").c_str()) != 0) std::exit(1);
  return Seconds(start);
}

double ScanSeconds(const std::string& path, bool skip, std::size_t& found) {
  std::string error;
  auto reader = velmara::OpenImageByContent(path, error);
  if (!reader) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  velmara::VolumeScanOptions options;
  options.advanced = true;
  options.doNotSkip = !skip;
  velmara::NullProgress quiet;
  const auto start = Clock::now();
  found = velmara::ListVolumes(*reader, options, quiet).rows.size();
  return Seconds(start);
}

void Report(const char* what, const std::string& path, std::uint64_t size) {
  CatSeconds(path);  // warm the page cache
  double cat = 1e9, scan = 1e9, scanSkip = 1e9;
  std::size_t found = 0, foundSkip = 0;
  for (int round = 0; round < 3; ++round) {
    cat = std::min(cat, CatSeconds(path));
    scan = std::min(scan, ScanSeconds(path, false, found));
    scanSkip = std::min(scanSkip, ScanSeconds(path, true, foundSkip));
  }
  const double mib = static_cast<double>(size) / kMiB;
  std::printf("%-26s %6.0f MiB  cat %7.0f MiB/s | scan, every sector %7.0f MiB/s (%.2fx cat time, %zu found)"
              " | scan, skipping volumes %7.0f MiB/s (%zu found)\n",
              what, mib, mib / cat, mib / scan, scan / cat, found, mib / scanSkip, foundSkip);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const std::uint64_t sparseSize = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 8) * kGiB;
  const std::uint64_t fullSize = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2) * kGiB;
  const std::string sparse = folder + "/velmara-scan-sparse.img", full = folder + "/velmara-scan-full.img";
  const std::string vhdx = folder + "/velmara-scan-full.vhdx";

  MakeSparse(sparse, sparseSize);
  MakeFull(full, fullSize);
  Report("raw, sparse", sparse, sparseSize);
  Report("raw, fully allocated", full, fullSize);
  if (std::system(("qemu-img convert -f raw -O vhdx '" + full + "' '" + vhdx + "' 2>/dev/null").c_str()) == 0) {
    Report("VHDX, fully allocated", vhdx, fullSize);
    std::remove(vhdx.c_str());
  }
  std::remove(sparse.c_str());
  std::remove(full.c_str());
  return 0;
}
