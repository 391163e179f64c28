// Names taken from an image become host path components only through here.
#pragma once
#include <string>

namespace velmara {

// A single safe path component: no '/', '\\', NUL or control characters,
// never "." or "..", never empty (then `fallback`), at most 255 bytes of
// whole UTF-8 characters.
std::string SafeHostName(const std::string& name, const std::string& fallback = "unnamed");

// `folder`/`name` if nothing exists there yet, else "name (2).ext", "name (3).ext", ...
// so that recovered files never replace each other or existing host files.
std::string UniqueChildPath(const std::string& folder, const std::string& name);

}  // namespace velmara
