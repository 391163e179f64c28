// The VHDX headers and log: choosing the active header, finding the log's
// active sequence and replaying it into an in-memory overlay.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disk/vhdx_format.h"
#include "disk/write_overlay.h"
#include "platform/read_only_file.h"

namespace velmara {

struct VhdxHeaderInfo {
  bool checksumValid = false;
  int index = 0;  // 1 or 2: which of the two headers
  std::uint64_t sequence = 0;
  vhdx::Guid fileWriteGuid{}, dataWriteGuid{}, logGuid{};
  std::uint16_t logVersion = 0, version = 0;
  std::uint32_t logLength = 0;
  std::uint64_t logOffset = 0;
};

// The active header: of the headers whose signature and CRC-32C are right,
// the one with the higher sequence number. When neither is right, the
// readable "head" with the higher sequence number is returned with
// checksumValid false (its log is not trusted). False when neither header
// has a signature.
bool ReadActiveVhdxHeader(const ReadOnlyFile& file, VhdxHeaderInfo& active);

struct VhdxLogReplay {
  std::size_t entriesReplayed = 0;
  std::uint64_t fileSizeAfter = 0;  // the size the replayed file has (>= the file's own)
  std::vector<std::string> notices;
};

// Logs larger than this are not read (a log is usually 1 MiB).
inline constexpr std::uint64_t kMaxVhdxLogLength = 64ULL << 20;

// Replays the log named by `header` into `overlay` when its log GUID is not
// zero. Damage never fails the open: it is described in the notices.
VhdxLogReplay ReplayVhdxLog(const ReadOnlyFile& file, const VhdxHeaderInfo& header, WriteOverlay& overlay);

std::string GuidText(const vhdx::Guid& guid);  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, lower case
bool IsNullGuid(const vhdx::Guid& guid);

}  // namespace velmara
