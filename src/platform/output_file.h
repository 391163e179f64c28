// Files the program writes: exported images and recovered files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmara {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates (or truncates) `path` for writing. Returns 0 or the system error number.
  int Create(const std::string& path);
  // Creates `path` only if it does not exist yet.
  int CreateExclusive(const std::string& path);
  // Writes all bytes at the current end; returns 0 or the system error number (ENOSPC when full).
  int Write(const void* data, std::size_t length);
  // Writes all bytes at `offset`, leaving the write position alone; safe to call
  // from several threads at once. Returns 0 or the system error number.
  int WriteAt(std::uint64_t offset, const void* data, std::size_t length) const;
  // Moves the write position forward by `length` bytes, leaving a hole that reads as zeros.
  int Skip(std::uint64_t length);
  // Makes the file exactly `length` bytes long (used after trailing holes).
  int Truncate(std::uint64_t length);
  int Close();
  bool IsOpen() const { return fd_ >= 0; }
  std::uint64_t Position() const { return position_; }

 private:
  int fd_ = -1;
  std::uint64_t position_ = 0;
};

// Proves that `length` bytes fit at `path` by reserving them in a temporary
// file that is removed again. Returns 0, ENOSPC when the disk is too small,
// or another system error number.
int ReserveSpace(const std::string& path, std::uint64_t length);

}  // namespace velmara
