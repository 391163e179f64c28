// Folders and time stamps on the host side of a recovery.
#pragma once
#include <optional>
#include <string>

#include "common/time_convert.h"

namespace velmara {

bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
// Creates `path` and its missing parents; true when the folder exists afterwards.
bool CreateFolders(const std::string& path);
// Sets access and modification times; an absent time leaves that one as is.
bool SetFileTimes(const std::string& path, const std::optional<UtcTime>& accessed,
                  const std::optional<UtcTime>& modified);
// The folder that holds the running executable (data files ship beside it).
std::string ExecutableFolder();
// The folder for temporary files.
std::string TemporaryFolder();

}  // namespace velmara
