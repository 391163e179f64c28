// A file opened read-only; positioned reads only. Images are never written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmara {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;

  // Returns 0 on success, else the system error number.
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  std::uint64_t Size() const;

  // Reads up to `length` bytes at `offset`; returns the number of bytes read
  // (short only at the end of the file or on an error).
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const;
  // True only when all `length` bytes were read.
  bool ReadExactAt(std::uint64_t offset, void* buffer, std::size_t length) const {
    return ReadAt(offset, buffer, length) == length;
  }
  // Whether [offset, offset + length) may hold data: false only when the file
  // system reports the whole range as a hole of a sparse file (reads as zeros).
  bool MayHoldData(std::uint64_t offset, std::uint64_t length) const;

 private:
  int fd_ = -1;
};

// Size of a file in bytes, or 0 when it cannot be examined.
std::uint64_t FileSizeOf(const std::string& path);

}  // namespace velmara
