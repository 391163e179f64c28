// The record of one FAT16/FAT32 directory entry reached by the walk, and
// what the first tree level is made of.
#pragma once
#include <cstdint>
#include <string>

namespace velmara::fat {

struct FatFileEntry {
  std::uint8_t attributes = 0;
  std::uint8_t createTimeTenth = 0;
  std::uint16_t createTime = 0;
  std::uint16_t createDate = 0;
  std::uint16_t accessDate = 0;
  std::uint16_t firstClusterHigh = 0;
  std::uint16_t writeTime = 0;
  std::uint16_t writeDate = 0;
  std::uint16_t firstClusterLow = 0;
  std::uint32_t fileSize = 0;
  std::uint8_t deleted = 0;
  std::string name;  // UTF-8
  std::int32_t parent = 0;
  std::int32_t selfIndex = 0;
  std::int32_t firstChild = -1;   // index in the list, -1 when none
  std::int32_t nextSibling = -1;  // index in the list, -1 when none

  std::uint32_t FirstCluster() const { return (static_cast<std::uint32_t>(firstClusterHigh) << 16) | firstClusterLow; }
};

// One item of the first tree level: which record, folder or file, red or not.
struct TreeSeed {
  std::int32_t index = 0;
  bool folder = false;
  bool red = false;
};

inline constexpr const char* kDummyEntryName = "DUMMY ENTRY";
inline constexpr const char* kOrphanEntryName = "ORPHAN ENTRY";

}  // namespace velmara::fat
