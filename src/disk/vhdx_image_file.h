// A VHDX image file as its structures should be read: the file itself
// (opened read-only) with its log, if one was left behind, replayed over it
// in memory. Everything the VHDX reader reads (region and metadata tables,
// the BAT, payload blocks) goes through here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/vhdx_log.h"
#include "disk/write_overlay.h"
#include "platform/read_only_file.h"

namespace velmara {

class VhdxImageFile {
 public:
  // 0 on success, else the system error number. Log damage does not fail it.
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // The file's size after the replay (a log may extend the file).
  std::uint64_t Size() const { return size_; }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const;
  bool ReadExactAt(std::uint64_t offset, void* buffer, std::size_t length) const {
    return ReadAt(offset, buffer, length) == length;
  }

  bool hasHeader() const { return hasHeader_; }
  const VhdxHeaderInfo& header() const { return header_; }
  std::size_t entriesReplayed() const { return entriesReplayed_; }
  const std::vector<std::string>& notices() const { return notices_; }

 private:
  ReadOnlyFile file_;
  std::uint64_t physicalSize_ = 0, size_ = 0;
  WriteOverlay overlay_;
  bool hasHeader_ = false;
  VhdxHeaderInfo header_;
  std::size_t entriesReplayed_ = 0;
  std::vector<std::string> notices_;
};

}  // namespace velmara
