/*
 * Turns names taken from an image into single host path components and picks a free path for each
 * one. Existence is checked with lstat, so a dangling symbolic link also counts as taken.
 */
#include "common/safe_name.h"

#include <sys/stat.h>

namespace velmara {

std::string SafeHostName(const std::string& name, const std::string& fallback) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
      out.push_back('_');
    else
      out.push_back(static_cast<char>(c));
  }
  constexpr std::size_t kMaxBytes = 255;
  if (out.size() > kMaxBytes) {
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    out.resize(cut);
  }
  if (out.empty()) return fallback;
  if (out == "." || out == "..") return out == "." ? "_" : "__";
  return out;
}

namespace {
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

std::string UniqueChildPath(const std::string& folder, const std::string& name) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base.push_back('/');
  const std::string safe = SafeHostName(name);
  std::string candidate = base + safe;
  if (!Exists(candidate)) return candidate;
  const std::size_t dot = safe.rfind('.');
  // A leading dot, as in .bashrc, is not treated as an extension, so the second copy becomes
  // '.bashrc (2)'.
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? safe.substr(0, dot) : safe;
  const std::string extension = hasExtension ? safe.substr(dot) : std::string();
  for (unsigned n = 2;; ++n) {
    candidate = base + stem + " (" + std::to_string(n) + ")" + extension;
    if (!Exists(candidate)) return candidate;
  }
}

}  // namespace velmara
