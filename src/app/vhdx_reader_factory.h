// The wizard's readers are VHDX readers whose own messages become message
// boxes titled with the program's file name.
#pragma once
#include <memory>

#include "app/user_dialogs.h"
#include "disk/read_write_interface.h"

namespace velmara {

inline constexpr const char* kProgramFileName = "velmara";

// A fresh, unopened FileReadSeekVHDX. `dialogs` must outlive the reader.
std::unique_ptr<readWriteInterface> NewVhdxReader(UserDialogs& dialogs);

}  // namespace velmara
