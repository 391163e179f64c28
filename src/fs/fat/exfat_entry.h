// The record of one exFAT file entry set reached by the walk.
#pragma once
#include <cstdint>
#include <string>

namespace velmara::exfat {

struct ExFatFileEntry {
  std::uint8_t entryType = 0;  // 0x85 in use, 0x05 deleted
  std::uint16_t attributes = 0;
  std::uint32_t createTimestamp = 0;
  std::uint32_t modifyTimestamp = 0;
  std::uint32_t accessTimestamp = 0;
  std::uint8_t create10ms = 0;
  std::uint8_t modify10ms = 0;
  std::uint8_t createUtcOffset = 0;
  std::uint8_t modifyUtcOffset = 0;
  std::uint8_t accessUtcOffset = 0;
  std::uint8_t streamEntryType = 0;  // 0 when the set has no stream extension
  std::uint8_t secondaryFlags = 0;
  std::uint8_t nameLength = 0;
  std::uint64_t validDataLength = 0;
  std::uint32_t firstCluster = 0;
  std::uint64_t dataLength = 0;
  std::string name;  // UTF-8
  std::int32_t parent = 0;
  std::int32_t selfIndex = 0;
  std::int32_t firstChild = -1;   // index in the list, -1 when none
  std::int32_t nextSibling = -1;  // index in the list, -1 when none
};

}  // namespace velmara::exfat
