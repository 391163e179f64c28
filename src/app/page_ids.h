// Resource ids of the wizard pages; a page records its creator's id in the
// page it creates, and later pages test it.
#pragma once
#include "app/dunmere_app.h"

namespace velmara {

inline constexpr int kScanModePageId = 152;
inline constexpr int kVolumeListPageId = 134;
inline constexpr int kRecoveryModePageId = 136;
inline constexpr int kRawRecoveryPageId = 151;
inline constexpr int kAdvancedInputPageId = 153;
inline constexpr int kBrowserPageId = 139;

}  // namespace velmara
