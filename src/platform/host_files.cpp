/*
 * POSIX helpers for the host side: stat-based existence and folder tests, creating a folder path
 * one component at a time, setting file times with utimensat, and finding the executable's folder
 * and the temporary folder. None of them keeps state.
 */
#include "platform/host_files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace velmara {

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    // Each prefix is tried in turn, so "a/b" tries "a" and then "a/b". The empty prefix from a
    // leading slash is skipped, and EEXIST does not count as a failure.
    if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  return IsFolder(path);
}

bool SetFileTimes(const std::string& path, const std::optional<UtcTime>& accessed,
                  const std::optional<UtcTime>& modified) {
  struct timespec times[2];
  auto fill = [](struct timespec& ts, const std::optional<UtcTime>& t) {
    if (t) {
      ts.tv_sec = static_cast<time_t>(t->seconds);
      ts.tv_nsec = static_cast<long>(t->nanoseconds);
    } else {
      ts.tv_sec = 0;
      // UTIME_OMIT tells utimensat to leave this time unchanged; tv_sec is then ignored.
      ts.tv_nsec = UTIME_OMIT;
    }
  };
  fill(times[0], accessed);
  fill(times[1], modified);
  // AT_SYMLINK_NOFOLLOW sets the times of a symbolic link itself, not of its target.
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string ExecutableFolder() {
  char buffer[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length n.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? tmp : "/tmp";
}

}  // namespace velmara
