// A hosted sparse VMDK extent ("KDMV"): its header, grain directory and
// embedded descriptor, checked against the file that holds them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/read_only_file.h"

namespace velmara {

struct VmdkSparseHeader {
  std::uint32_t version = 0, flags = 0, gtEntries = 0;
  std::uint64_t capacity = 0, grainSize = 0, descriptorOffset = 0, descriptorSize = 0;
  std::uint64_t rgdOffset = 0, gdOffset = 0, overhead = 0;
  std::uint16_t compressAlgorithm = 0;
};

VmdkSparseHeader DecodeVmdkSparseHeader(const std::uint8_t* bytes);

struct VmdkSparseExtent {
  std::array<std::uint8_t, 512> rawHeader{};  // as found at byte 0
  VmdkSparseHeader header;                    // the one in use (the footer's when the directory is at the end)
  std::vector<std::uint32_t> grainDirectory;  // sector of each grain table, 0 = none
  std::uint64_t coverage = 0;                 // sectors per grain table
  bool compressed = false;
  bool markers = false;
  std::string embeddedDescriptor;  // text, empty when the extent has none
};

// Loads and checks an extent; on failure `error` is a sentence for the user.
// Damage that still leaves a readable disk is added to `notices`.
bool LoadVmdkSparseExtent(const ReadOnlyFile& file, VmdkSparseExtent& extent, std::string& error,
                          std::vector<std::string>& notices);

}  // namespace velmara
