/*
 * WriteTinyVhdx lays out a minimal dynamic VHDX at fixed offsets: the file identifier at 0, two
 * headers at 64 KiB and 128 KiB, and two identical region tables at 192 KiB and 256 KiB. The BAT
 * follows at 1 MiB, metadata at 2 MiB and payload blocks from 3 MiB, each block filled with one
 * byte value. TinyVhdxDiskBytes builds the flat disk contents the same TinyVhdx should read back
 * as, so a test can compare a reader's output with it.
 */
#include "tiny_vhdx.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "common/endian.h"

namespace velmara::test {

namespace {

using Guid = std::array<std::uint8_t, 16>;

// Text form "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"; the first three fields are stored little-endian.
Guid ParseGuid(const char* text) {
  unsigned a, b, c, d[8];
  // The last two groups are read as eight single bytes and copied in text order; only the first
  // three fields are byte-swapped.
  std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
              &d[6], &d[7]);
  Guid g{};
  storeLe32(g.data(), 0, a);
  storeLe16(g.data(), 4, static_cast<std::uint16_t>(b));
  storeLe16(g.data(), 6, static_cast<std::uint16_t>(c));
  for (int i = 0; i < 8; ++i) g[8 + i] = static_cast<std::uint8_t>(d[i]);
  return g;
}

constexpr std::uint64_t kBatOffset = 1ULL << 20;
constexpr std::uint64_t kMetadataOffset = 2ULL << 20;
constexpr std::uint64_t kRegionLength = 1ULL << 20;
constexpr std::uint64_t kFirstBlockOffset = 3ULL << 20;

bool WriteAt(int fd, std::uint64_t offset, const void* data, std::size_t length) {
  return ::pwrite(fd, data, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

std::uint64_t ChunkRatio(const TinyVhdx& image) {
  // With 512-byte logical sectors and 1 MiB blocks, 2^23 × 512 / 2^20 = 4096 payload blocks per
  // chunk.
  return ((1ULL << 23) * image.logicalSectorSize) / image.blockSize;
}

}  // namespace

bool WriteTinyVhdx(const std::string& path, const TinyVhdx& image) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAt(fd, 0, "vhdxfile", 8);

  std::vector<std::uint8_t> header(4096, 0);
  std::memcpy(header.data(), "head", 4);
  storeLe64(header.data(), 8, 1);  // sequence number
  storeLe16(header.data(), 66, image.formatVersion);
  ok = ok && WriteAt(fd, 0x10000, header.data(), header.size());
  // The same buffer is reused for the second copy, which differs only by its sequence number of 0.
  storeLe64(header.data(), 8, 0);
  ok = ok && WriteAt(fd, 0x20000, header.data(), header.size());

  std::vector<std::uint8_t> regions(64 * 1024, 0);
  std::memcpy(regions.data(), "regi", 4);
  // The entry count comes from the image, so a test can write a count that disagrees with the two
  // entries below.
  storeLe32(regions.data(), 8, image.regionEntryCount);
  const Guid batGuid = ParseGuid("2DC27766-F623-4200-9D64-115E9BFD4A08");
  const Guid metadataGuid = ParseGuid("8B7CA206-4790-4B9A-B8FE-575F050F886E");
  // Entries are 32 bytes each, from offset 16: GUID, file offset, length and a required flag of 1.
  std::memcpy(regions.data() + 16, batGuid.data(), 16);
  storeLe64(regions.data(), 16 + 16, kBatOffset);
  storeLe32(regions.data(), 16 + 24, static_cast<std::uint32_t>(kRegionLength));
  storeLe32(regions.data(), 16 + 28, 1);
  std::memcpy(regions.data() + 48, metadataGuid.data(), 16);
  storeLe64(regions.data(), 48 + 16, kMetadataOffset);
  storeLe32(regions.data(), 48 + 24, static_cast<std::uint32_t>(kRegionLength));
  storeLe32(regions.data(), 48 + 28, 1);
  ok = ok && WriteAt(fd, 0x30000, regions.data(), regions.size());
  ok = ok && WriteAt(fd, 0x40000, regions.data(), regions.size());

  // Metadata table: file parameters, virtual disk size, logical sector size,
  // physical sector size, page 83 data, and a parent locator for a child disk.
  std::vector<std::uint8_t> metadata(64 * 1024 + 4096, 0);
  std::memcpy(metadata.data(), "metadata", 8);
  struct Item {
    const char* guid;
    std::uint32_t length;
  };
  std::vector<Item> items = {{"CAA16737-FA36-4D43-B3B6-33F0AA44E76B", 8},
                             {"2FA54224-CD1B-4876-B211-5DBED83BF4B8", 8},
                             {"8141BF1D-A96F-4709-BA47-F233A8FAAB5F", 4},
                             {"CDA348C7-445D-4471-9CC9-E9885251C556", 4},
                             {"BECA12AB-B2E6-4523-93EF-C309E000C746", 16}};
  if (image.hasParent) items.push_back({"A8D35F2D-B30B-454D-ABF7-D3D84834AB0C", 20});
  storeLe16(metadata.data(), 10, static_cast<std::uint16_t>(items.size()));
  // Item data starts 64 KiB into the metadata region, one 32-byte slot per item (0x10000, 0x10020
  // and so on), well inside the 64 KiB + 4 KiB buffer.
  std::uint32_t itemOffset = 0x10000;
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::uint8_t* entry = metadata.data() + 32 + 32 * i;
    const Guid guid = ParseGuid(items[i].guid);
    std::memcpy(entry, guid.data(), 16);
    storeLe32(entry, 16, itemOffset);
    storeLe32(entry, 20, items[i].length);
    storeLe32(entry, 24, i == 4 ? 0x6 : 0x4);  // required; page 83 is also a virtual-disk item
    offsets.push_back(itemOffset);
    itemOffset += 32;
  }
  storeLe32(metadata.data(), offsets[0], image.blockSize);
  // The second word of the first item is 2 for a child disk and 0 otherwise.
  storeLe32(metadata.data(), offsets[0] + 4, image.hasParent ? 2U : 0U);
  storeLe64(metadata.data(), offsets[1], image.virtualSize);
  storeLe32(metadata.data(), offsets[2], image.logicalSectorSize);
  storeLe32(metadata.data(), offsets[3], 4096);
  if (image.hasParent) {
    const Guid locator = ParseGuid("B04AEFB7-D19E-4A81-B789-25B8E9445913");
    // Only the locator's leading GUID is written; the rest of that item stays zero, as does the
    // whole page 83 item.
    std::memcpy(metadata.data() + offsets[5], locator.data(), 16);
  }
  ok = ok && WriteAt(fd, kMetadataOffset, metadata.data(), metadata.size());

  // BAT: one entry per block, a sector-bitmap entry after each chunk.
  const std::uint64_t ratio = ChunkRatio(image);
  std::uint64_t nextData = kFirstBlockOffset;
  std::uint64_t fileEnd = kFirstBlockOffset;
  std::vector<std::uint8_t> block(image.blockSize);
  for (const auto& [number, fill] : image.filledBlocks) {
    // A sector-bitmap entry follows every ratio payload entries, so with a ratio of 4096, block
    // 4096 sits at BAT index 4097.
    const std::uint64_t batIndex = number + number / ratio;
    std::uint8_t entry[8];
    // Payload lands at the next free offset in the order filledBlocks yields them, not by block
    // number; unlisted blocks keep zero BAT entries.
    storeLe64(entry, 0, (nextData >> 20) << 20 | 6);  // fully present
    ok = ok && WriteAt(fd, kBatOffset + batIndex * 8, entry, 8);
    std::memset(block.data(), fill, block.size());
    ok = ok && WriteAt(fd, nextData, block.data(), block.size());
    nextData += image.blockSize;
    fileEnd = nextData;
  }
  // The file ends at the last block, or at 3 MiB when no block is filled, which still covers the
  // metadata.
  ok = ok && ::ftruncate(fd, static_cast<off_t>(fileEnd)) == 0;
  // A failed close also fails the call; a partly written file is left in place.
  return ::close(fd) == 0 && ok;
}

std::string TinyVhdxDiskBytes(const TinyVhdx& image) {
  std::string bytes(image.virtualSize, '\0');
  for (const auto& [number, fill] : image.filledBlocks) {
    const std::uint64_t start = number * image.blockSize;
    // Blocks starting past the virtual size are skipped and the last one is clipped. With a
    // virtualSize of 3 MiB and 2 MiB blocks, block 1 fills only bytes 2 MiB to 3 MiB.
    if (start >= bytes.size()) continue;
    const std::uint64_t length = std::min<std::uint64_t>(image.blockSize, bytes.size() - start);
    std::memset(bytes.data() + start, fill, length);
  }
  return bytes;
}

}  // namespace velmara::test
