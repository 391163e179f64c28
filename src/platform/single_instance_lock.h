// A system-wide named lock that marks a running instance. On Linux it is an
// abstract-namespace Unix socket: the kernel releases it when the process
// dies, even by SIGKILL, so it never goes stale.
#pragma once
#include <string>

namespace velmara {

class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(const std::string& name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // True when another process held the name when this lock was made.
  bool alreadyExisted() const { return alreadyExisted_; }

 private:
  int fd_ = -1;
  bool alreadyExisted_ = false;
};

}  // namespace velmara
