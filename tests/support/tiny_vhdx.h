// Writes small, sparse VHDX files byte by byte for tests that need exact
// header values (sizes, flags, broken region tables) that no tool makes on
// demand. The layout follows the format: identifier, two headers, two region
// tables, a BAT region, a metadata region with items found by their GUIDs
// and in the usual positions, and 1 MiB-aligned payload blocks.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace velmara::test {

struct TinyVhdx {
  std::uint64_t virtualSize = 16ULL << 20;
  std::uint32_t blockSize = 1U << 20;
  std::uint32_t logicalSectorSize = 512;
  std::uint16_t formatVersion = 1;
  bool hasParent = false;
  std::uint32_t regionEntryCount = 2;  // below 2 makes a corrupt region table
  // Allocated blocks: block number -> the byte every byte of the block holds.
  std::map<std::uint64_t, std::uint8_t> filledBlocks;
};

// Writes the image; returns false on an I/O error.
bool WriteTinyVhdx(const std::string& path, const TinyVhdx& image);

// The bytes of the virtual disk the image describes (for comparisons).
std::string TinyVhdxDiskBytes(const TinyVhdx& image);

}  // namespace velmara::test
