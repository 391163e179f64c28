/*
 * Claims a name in the abstract Unix socket namespace by binding a socket to it. The name stays
 * taken as long as this object holds the descriptor.
 */
#include "platform/single_instance_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmara {

SingleInstanceLock::SingleInstanceLock(const std::string& name) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: a leading NUL byte, then the name.
  const std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), length);
  // The address length ends right after the name, so the unused zero bytes of sun_path are not
  // part of it.
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    alreadyExisted_ = (errno == EADDRINUSE);
    ::close(fd_);
    fd_ = -1;
  }
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmara
