// The scan options `volumes` and `--volume NAME` share; they map one to one
// onto the scan-mode page's controls.
#pragma once
#include <string>

#include "cli/arguments.h"
#include "volumes/volume_listing.h"

namespace velmara::cli {

// False with `error` set on wrong usage.
bool ReadVolumeScanOptions(Arguments& args, VolumeScanOptions& options, std::string& error);

}  // namespace velmara::cli
