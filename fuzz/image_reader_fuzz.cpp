// Every image reader on arbitrary bytes: recognition, open, then reads
// through both the sector interface and the fast path.
#include <vector>

#include "disk/open_image.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmara;
  fuzz::InputFile input(data, size);
  std::string error;
  auto reader = OpenImageByContent(input.path(), error);
  if (!reader) return 0;
  const std::uint64_t disk = reader->virtualSize();
  std::vector<std::uint8_t> buffer(64 * 1024);
  // A few positions chosen by the input's first bytes, plus the disk's ends.
  std::uint64_t probes[] = {0, 512, disk / 2, disk > 4096 ? disk - 4096 : 0, disk, disk + 512};
  for (std::size_t i = 0; i < 8 && i < size; ++i) probes[i % 6] ^= static_cast<std::uint64_t>(data[i]) << (9 + i);
  for (std::uint64_t at : probes) {
    reader->readAt(at, buffer.data(), buffer.size());
    reader->rangeAllocated(at, buffer.size());
    if (reader->seek(static_cast<std::int64_t>(at))) reader->read(buffer.data(), 4096);
  }
  reader->facts();
  return 0;
}
