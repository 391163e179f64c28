/*
 * Wraps a write-only descriptor together with its own write position. Write puts bytes at that
 * position through WriteAt and advances the position only when every byte landed. Skip advances
 * the position without writing, and Truncate sets the final length. Create or CreateExclusive must
 * come first; after Close, writes, Skip and Truncate return EBADF.
 */
#include "platform/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmara {

OutputFile::~OutputFile() { Close(); }

int OutputFile::Create(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  position_ = 0;
  return fd_ < 0 ? errno : 0;
}

int OutputFile::CreateExclusive(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  position_ = 0;
  return fd_ < 0 ? errno : 0;
}

int OutputFile::Write(const void* data, std::size_t length) {
  const int error = WriteAt(position_, data, length);
  if (error == 0) position_ += length;
  return error;
}

int OutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t length) const {
  if (fd_ < 0) return EBADF;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
    // An interrupted pwrite is retried, and a short write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A pwrite of zero bytes would repeat without progress, so it is reported as a full disk.
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int OutputFile::Skip(std::uint64_t length) {
  if (fd_ < 0) return EBADF;
  // Nothing is written here. The file grows only when a later write lands past its end, or when
  // Truncate sets the length.
  position_ += length;
  return 0;
}

int OutputFile::Truncate(std::uint64_t length) {
  if (fd_ < 0) return EBADF;
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int OutputFile::Close() {
  int result = 0;
  // The descriptor is forgotten even when close fails, so a second Close does nothing.
  if (fd_ >= 0 && ::close(fd_) != 0) result = errno;
  fd_ = -1;
  return result;
}

int ReserveSpace(const std::string& path, std::uint64_t length) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int result = 0;
  if (length > 0) {
    // posix_fallocate returns its error number instead of setting errno.
    result = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
    // Some file systems cannot preallocate; fall back to the size check alone.
    if (result == EOPNOTSUPP || result == EINVAL)
      result = ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
  }
  ::close(fd);
  ::unlink(path.c_str());
  return result;
}

}  // namespace velmara
