/*
 * Turns file names written inside an image into host paths that stay below the image's folder.
 * Helpers give the parent folder, an identity key per file and a bounded folder listing.
 * ResolveInsideFolder rejects names by their text, then joins the remaining steps, then compares
 * canonical paths so that symbolic links are checked as well.
 */
#include "platform/path_resolve.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace velmara {

namespace fs = std::filesystem;

std::string ParentFolder(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare name such as "disk.vmdk" has no parent part and gives ".".
  return parent.empty() ? std::string(".") : parent.string();
}

std::optional<std::string> ResolveInsideFolder(const std::string& folder, const std::string& relative,
                                               std::string& error) {
  std::string name = relative;
  for (auto& c : name)
    if (c == '\\') c = '/';
  // Any name whose second character is a colon is treated as starting with a drive letter.
  const bool driveLetter = name.size() >= 2 && name[1] == ':';
  if (name.empty() || name.find('\0') != std::string::npos || name.front() == '/' || driveLetter) {
    error = "the file name \"" + relative + "\" is not a name inside the image's folder";
    return std::nullopt;
  }
  fs::path joined = folder;
  for (const auto& part : fs::path(name)) {
    if (part == "..") {
      error = "the file name \"" + relative + "\" leads outside the image's folder";
      return std::nullopt;
    }
    if (part.empty() || part == "." || part == "/") continue;
    joined /= part;
  }
  std::error_code ec;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) {
    error = "the folder \"" + folder + "\" cannot be examined";
    return std::nullopt;
  }
  // canonical needs the target to exist and follows every link, so a missing file fails here.
  const fs::path target = fs::canonical(joined, ec);
  if (ec) {
    error = "the file \"" + relative + "\" cannot be found beside the image";
    return std::nullopt;
  }
  // A symbolic link may still point elsewhere: the resolved path must stay below the folder.
  const auto mismatch = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  // Every component of the folder must be a prefix of the target's components, and the target must
  // be longer. The folder itself is rejected, and "/img" does not contain "/img2/x" because whole
  // components are compared.
  if (mismatch.first != base.end() || mismatch.second == target.end()) {
    error = "the file name \"" + relative + "\" leads outside the image's folder";
    return std::nullopt;
  }
  return target.string();
}

std::optional<std::string> RegularFileKey(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::vector<std::string> FolderEntries(const std::string& folder, std::size_t limit) {
  std::vector<std::string> names;
  std::error_code ec;
  // The limit is applied while reading, before sorting, so with more entries the kept names are
  // the first ones the directory yields. A read error ends the list quietly.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end && names.size() < limit; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velmara
