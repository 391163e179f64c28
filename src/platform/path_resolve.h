// Resolving file names that an image names (VMDK extents) without leaving the
// image's folder.
#pragma once
#include <optional>
#include <string>

namespace velmara {

// The folder part of `path` ("." when there is none).
std::string ParentFolder(const std::string& path);

// `relative` resolved below `folder`. Nothing, with `error` set, for an empty
// or absolute name, a ".." step, a missing file, or a symbolic link leading
// out of the folder. Backslashes count as separators (names written on Windows).
std::optional<std::string> ResolveInsideFolder(const std::string& folder, const std::string& relative,
                                               std::string& error);

}  // namespace velmara
