// The interface every file-system parser offers to the browser and the
// command line, so both walk any volume the same way.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/progress_sink.h"
#include "common/time_convert.h"
#include "disk/read_write_interface.h"

namespace velmara {

enum class RecoveryMode { Standard = 1, Advanced = 2, Deep = 3 };

// What a parse needs from the application state and the pages before it.
struct ParseOptions {
  RecoveryMode mode = RecoveryMode::Standard;
  bool driveFormatted = false;       // "Is Drive Formated..?"
  std::string treeRootName = "ROOT";
  std::uint64_t volumeStartSector = 0;  // the reader's volumeOffset is this × 512
  std::uint64_t volumeSectorCount = 0;  // 0 when unknown
  // Advanced mode: how many candidates to look for (below 1 means 3), which
  // one to parse, and the geometry chosen with it.
  int maxCandidates = 3;
  std::size_t candidate = 0;
  std::size_t heapCandidate = 0;        // exFAT: which cluster heap start
  std::uint32_t sectorsPerCluster = 0;  // 0: the volume's own; exFAT: a cluster shift
};

// What the advanced-input page lists for a volume: candidate starts of its
// central structure, the cluster choices offered with them and, for exFAT,
// cluster heap starts. Offsets are bytes from the volume start.
struct AdvancedCandidates {
  bool supported = false;
  std::string entryLabel;  // "MFT_ENTRY", "FAT_ENTRY", "FAT32_ENTRY", "FAT64_ENTRY"
  std::vector<std::uint64_t> entries;
  std::vector<std::string> clusterChoices;
  std::vector<std::uint64_t> heapOffsets;
};

// How the file list and the command line see one entry.
struct EntryFacts {
  std::string name;           // UTF-8, as on disk (not yet made safe for the host)
  bool isFolder = false;
  bool isFile = false;        // has content to extract (not a symlink, device, ...)
  bool deleted = false;       // shown red
  std::uint64_t size = 0;     // bytes
  std::optional<UtcTime> created, modified, accessed;
};

// The four texts of the file list: creation, access, modification, attributes.
struct FileTimeTexts {
  std::string created, accessed, modified, attributes;
};

class VolumeParser {
 public:
  using EntryId = std::int64_t;  // the parser's own index; negative means none
  static constexpr EntryId kNoEntry = -1;

  virtual ~VolumeParser() = default;

  // Reads the volume (the reader's volumeOffset is already set). False with
  // `lastError` when the volume cannot be used; a partial tree may remain.
  virtual bool ParseVolume(ProgressSink& progress) = 0;

  // The root record (named by treeRootName) whose children form the first level.
  virtual EntryId RootEntry() const = 0;
  // Children in the order the tree shows them; the synthetic orphan folder is
  // a child of the root.
  virtual std::vector<EntryId> Children(EntryId folder) const = 0;
  virtual EntryFacts Facts(EntryId entry) const = 0;
  virtual FileTimeTexts TimesText(EntryId entry) const = 0;
  virtual std::string SizeTextOf(EntryId entry) const = 0;
  // Writes the entry's content to `hostPath` (created or replaced) and sets
  // its time stamps. False when nothing usable could be written.
  virtual bool ExtractTo(EntryId entry, const std::string& hostPath) = 0;
  // Gives the entry another name in the parser's records (recycle-bin names).
  // False when the parser keeps its names as they are.
  virtual bool RenameEntry(EntryId entry, const std::string& newName) {
    (void)entry;
    (void)newName;
    return false;
  }
  // The advanced mode's candidate search (the reader's volumeOffset is
  // already set); not supported by parsers without an advanced mode.
  virtual AdvancedCandidates FindAdvancedCandidates(ProgressSink& progress) {
    (void)progress;
    return {};
  }

  std::atomic<bool> stopRequested{false};
  std::string lastError;
};

// Makes the parser for a volume type text ("NTFS", "FAT16", "FAT32",
// "FAT64", "extX", "HFS+"), compared without regard to case; null when no
// parser handles that type.
std::unique_ptr<VolumeParser> CreateVolumeParser(const std::string& fsType, readWriteInterface& reader,
                                                 const ParseOptions& options);

}  // namespace velmara
