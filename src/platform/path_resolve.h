// Resolving file names that an image names (VMDK extents) without leaving the
// image's folder.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace velmara {

// The folder part of `path` ("." when there is none).
std::string ParentFolder(const std::string& path);

// `relative` resolved below `folder`. Nothing, with `error` set, for an empty
// or absolute name, a ".." step, a missing file, or a symbolic link leading
// out of the folder. Backslashes count as separators (names written on Windows).
std::optional<std::string> ResolveInsideFolder(const std::string& folder, const std::string& relative,
                                               std::string& error);

// A key naming the file itself (device and inode), the same for every path
// that leads to it; nothing when `path` is not a regular file (a device or a
// pipe must never be opened as an image).
std::optional<std::string> RegularFileKey(const std::string& path);

// The names in `folder` (not recursive), at most `limit` of them, sorted.
std::vector<std::string> FolderEntries(const std::string& folder, std::size_t limit);

}  // namespace velmara
