// Saving the whole virtual disk as a flat image file, sector by sector.
// Toolkit-free: the scan-mode page and the command line both run it.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/dunmere_app.h"
#include "app/user_dialogs.h"
#include "common/progress_sink.h"
#include "disk/read_write_interface.h"

namespace velmara {

inline constexpr std::uint64_t kExportChunkSize = 5242880;      // 5 MiB: unit of reading and writing
inline constexpr std::uint64_t kExportProgressStep = 10485760;  // 10 MiB: the progress bar moves on multiples
inline constexpr const char* kExportDefaultName = "Recovered_diskimg.img";
inline constexpr const char* kExportExtension = ".img";

// Step 3-4 naming: folder (trailing separator added) + name + ".img", then n + name + ".img"; "Recovered_diskimg.img" when the image path has no folder part. On Linux the separator is '/'.
// Returns "" only when no free name is found.
std::string ExportOutputPath(const std::string& imagePath, const std::string& folder);

struct ExportControls {            // what the export thread touches on its page (called through the page's dispatcher by the caller's implementation)
  virtual ~ExportControls() = default;
  virtual void SetNavigationEnabled(bool enabled) = 0;   // Next, Back, "Save Image", "Save Disk Image"
  virtual void ShowProgress(bool visible) = 0;           // progress bar and "Stop"
};

// The export thread body (steps 1-11). Messages through `dialogs` (Inform), progress range/position/status through `progress`.
// `makeReader` gives a fresh, unopened reader (a FileReadSeekVHDX in the wizard); it is installed
// as app.diskReader, opened on `imagePath`, and destroyed again at the end. An existing file at
// `outputPath` is never replaced. Unallocated stretches of the disk become holes in the output.
void RunDiskImageExport(CDunmereApp& app, const std::string& imagePath, const std::string& outputPath,
                        std::atomic<bool>& stopFlag, UserDialogs& dialogs, ProgressSink& progress,
                        ExportControls& controls, std::function<std::unique_ptr<readWriteInterface>()> makeReader);

}  // namespace velmara
