// Saving a folder of a volume with everything below it into a host folder:
// the one walk behind the browser's Save and `velmara-cli save`. The folder
// itself is not created; its children land directly in the target folder.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "browser/fs_family.h"
#include "fs/volume_parser.h"

namespace velmara {

// Where the families' walks differ.
struct SaveRules {
  bool skipDotFolder = false;  // NTFS: a folder named exactly "." is not entered
  std::string countOnlyName;   // NTFS: "$BadClus" is counted and shown, never written
};
SaveRules SaveRulesFor(FsFamily family);

// What the walk reports while it runs.
class SaveObserver {
 public:
  virtual ~SaveObserver() = default;
  // Before each child: the number of files reached so far.
  virtual void Position(std::uint64_t filesSoFar) { (void)filesSoFar; }
  virtual void SavingFile(const std::string& targetPath, VolumeParser::EntryId entry, const EntryFacts& facts) {
    (void)targetPath, (void)entry, (void)facts;
  }
  virtual void FileDone() {}
  // A file or folder that could not be written; the walk goes on.
  virtual void Failed(const std::string& targetPath, const std::string& reason) { (void)targetPath, (void)reason; }
};

struct SaveReport {
  std::uint64_t files = 0;    // file entries reached: written, failed or count-only
  std::uint64_t written = 0;
  std::uint64_t failed = 0;   // files that could not be written
  std::uint64_t folderFailures = 0;  // folders that could not be created
  bool stopped = false;
};

// The files below `folder` that a save reaches (every folder entered once).
std::uint64_t CountFilesBelow(const VolumeParser& parser, VolumeParser::EntryId folder, const SaveRules& rules);

// Writes everything below `folder` into `targetFolder` (which must exist).
// Names are trimmed and made safe; a name already taken on the host gets a
// " (2)" style suffix, so nothing is replaced and nothing lands outside
// `targetFolder`. Ends early when `stop` is set.
SaveReport SaveFolderTree(VolumeParser& parser, VolumeParser::EntryId folder, const std::string& targetFolder,
                          const SaveRules& rules, SaveObserver& observer, const std::atomic<bool>* stop = nullptr);

// White space cut at both ends.
std::string TrimmedName(const std::string& name);

}  // namespace velmara
