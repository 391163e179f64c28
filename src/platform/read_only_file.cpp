/*
 * Owns one read-only descriptor that can be moved but not copied and is closed with its owner.
 * Reads go through pread at explicit offsets and retry interruptions. MayHoldData asks the file
 * system, through SEEK_DATA, whether a range is anything more than a hole.
 */
#include "platform/read_only_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmara {

ReadOnlyFile::~ReadOnlyFile() { Close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int ReadOnlyFile::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return errno;
  struct stat st;
  // A failed fstat is reported as EISDIR as well, and the descriptor is closed either way.
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    return EISDIR;
  }
  return 0;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::uint64_t ReadOnlyFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const {
  if (fd_ < 0) return 0;
  std::size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < length) {
    // Offsets past INT64_MAX do not fit off_t, so the read stops short there.
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // End of file (0) or an error ends the read with the bytes gathered so far.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool ReadOnlyFile::MayHoldData(std::uint64_t offset, std::uint64_t length) const {
  // Without an open file, or with an offset out of off_t range, any non-empty range is assumed to
  // hold data; an empty range never does.
  if (fd_ < 0 || length == 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return length != 0;
  // SEEK_DATA gives the first data at or after offset. For example, offset 4096 and length 4096
  // with the next data at 12288 give 8192, which is not below 4096, so the whole range is a hole.
  const off_t next = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (next < 0) return errno != ENXIO;  // ENXIO: only holes up to the end of the file
  return static_cast<std::uint64_t>(next) - offset < length;
}

std::uint64_t FileSizeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace velmara
