// The process-wide state the pages and parsers share.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "disk/read_write_interface.h"

namespace velmara {

inline constexpr const char* kInstanceMutexName = "Global\\{VELMARA.0_EXE_RUNNING1}";
inline constexpr int kImagePageId = 142;

class CDunmereApp {
 public:
  bool driveFormatted = false;
  std::uint64_t diskSectorCount = 0;
  std::unique_ptr<readWriteInterface> diskReader;
  std::int32_t imageSourcePage = 0;
  std::string searchPattern;
  std::string treeRootName = "ROOT";
};

// The one application object of the process.
CDunmereApp& theApp();

}  // namespace velmara
