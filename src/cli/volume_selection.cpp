/*
 * Turns command-line arguments into a parsed volume in two calls. SelectVolume opens the image
 * named by the first positional argument and takes the file system type, start sector and size
 * from either a listed volume name or an explicit start sector and type. It then points the reader
 * at that offset. ParseSelectedVolume reads the recovery mode and candidate options, builds a
 * parser for the type and runs it, showing progress on a terminal's stderr.
 */
#include "cli/volume_selection.h"

#include <cstdio>
#include <type_traits>
#include <unistd.h>

#include "browser/recycle_bin.h"
#include "common/text_compare.h"
#include "disk/open_image.h"

namespace velmara::cli {

namespace {

// Status goes to stderr only when stderr is a terminal, so redirected output gets no carriage
// returns. Each status overwrites the last one, padded or cut to 78 columns, and the destructor
// blanks that line.
class StderrProgress final : public ProgressSink {
 public:
  StderrProgress() : enabled_(::isatty(2) == 1) {}
  void SetStatus(const std::string& text) override {
    if (enabled_) std::fprintf(stderr, "\r%-78.78s", text.c_str());
  }
  ~StderrProgress() override {
    if (enabled_) std::fprintf(stderr, "\r%78s\r", "");
  }

 private:
  bool enabled_;
};

}  // namespace

bool ReadCandidateOptions(Arguments& args, ParseOptions& options, std::string& error) {
  // Reads one optional integer option into a field of any type after checking that it lies in
  // [low, high]. An absent option keeps the field's default. A value that did not parse keeps the
  // argument reader's own error instead of the range message.
  auto read = [&](const char* name, std::int64_t low, std::int64_t high, auto& field) {
    if (!args.value(name)) return true;
    const auto n = args.number(name);
    if (!n || *n < low || *n > high) {
      error = args.ok() ? std::string(name) + " must be a number from " + std::to_string(low) + " to " +
                              std::to_string(high)
                        : args.error();
      return false;
    }
    field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
    return true;
  };
  // The chain stops at the first bad option, so error names only that one.
  return read("--max", 1, 1000000, options.maxCandidates) && read("--candidate", 0, 1000000, options.candidate) &&
         read("--heap", 0, 1000000, options.heapCandidate) && read("--cluster", 1, 65536, options.sectorsPerCluster);
}

const char* const kVolumeSelectionHelp =
    "volume selection:\n"
    "  --volume NAME          a volume as `velmara-cli volumes` lists it (takes the same\n"
    "                         --gpt / --advanced / --no-skip / --start / --end options)\n"
    "  --start-sector N --type TYPE\n"
    "                         a custom volume starting at sector N; TYPE is NTFS, FAT16,\n"
    "                         FAT32, FAT64 (exFAT), EXTX, HFS+ or RAW (any case)\n"
    "  --mode standard|advanced|deep   recovery mode (default standard)\n"
    "  --candidate K --cluster V [--heap K] [--max N]\n"
    "                         advanced mode: parse candidate K of `velmara-cli candidates`\n"
    "                         (default 0) with V sectors per cluster (exFAT: a cluster\n"
    "                         shift; default the volume's own), heap start K (exFAT),\n"
    "                         searching for N candidates (default 3)\n";

void AddVolumeSelectionOptions(std::set<std::string>& flags, std::set<std::string>& options) {
  flags.insert({"--gpt", "--advanced", "--no-skip"});
  options.insert({"--volume", "--start-sector", "--type", "--start", "--end", "--mode", "--candidate", "--cluster",
                  "--heap", "--max"});
}

std::optional<SelectedVolume> SelectVolume(Arguments& args, std::string& error) {
  if (args.positional().empty()) {
    error = "no IMAGE given";
    return std::nullopt;
  }
  SelectedVolume volume;
  volume.reader = OpenImageByContent(args.positional()[0], error,
                                     [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
  if (!volume.reader) return std::nullopt;

  // When --volume is given it wins, and --start-sector and --type are ignored.
  if (auto name = args.value("--volume")) {
    auto found = FindNamedVolume(*volume.reader, args, *name, error);
    if (!found) return std::nullopt;
    volume.name = *name;
    volume.fsType = found->fsType;
    volume.startSector = found->startSector;
    volume.sectorCount = found->sectorCount;
  } else if (args.value("--start-sector") || args.value("--type")) {
    auto start = args.number("--start-sector");
    auto type = args.value("--type");
    // Both halves are required and the start may not be negative, so the unsigned cast below
    // cannot wrap.
    if (!start || *start < 0 || !type) {
      error = args.ok() ? "--start-sector N and --type TYPE go together" : args.error();
      return std::nullopt;
    }
    static const char* const kTypes[] = {"NTFS", "FAT16", "FAT32", "FAT64", "EXTX", "HFS+", "RAW"};
    bool known = false;
    for (const char* t : kTypes) known = known || EqualsIgnoreCase(*type, t);
    if (!known) {
      error = "unknown --type '" + *type + "' (NTFS, FAT16, FAT32, FAT64, EXTX, HFS+ or RAW)";
      return std::nullopt;
    }
    volume.name = "custom";
    // Types are stored in lower case except EXTX, which becomes extX: 'Fat32' gives fat32 and
    // 'hfs+' stays hfs+.
    volume.fsType = EqualsIgnoreCase(*type, "EXTX") ? "extX" : ToLowerAscii(*type);
    // A custom volume leaves sectorCount at 0, its unknown size.
    volume.startSector = static_cast<std::uint64_t>(*start);
  } else {
    error = "choose a volume with --volume NAME or --start-sector N --type TYPE";
    return std::nullopt;
  }
  // Sectors count as 512 bytes, so start sector 2048 puts the volume at byte 1048576.
  volume.reader->volumeOffset = volume.startSector * 512;
  return volume;
}

std::unique_ptr<VolumeParser> ParseSelectedVolume(Arguments& args, SelectedVolume& volume, std::string& error) {
  ParseOptions options;
  const std::string mode = args.value("--mode").value_or("standard");
  if (mode == "standard") {
    options.mode = RecoveryMode::Standard;
  } else if (mode == "advanced") {
    options.mode = RecoveryMode::Advanced;
  } else if (mode == "deep") {
    options.mode = RecoveryMode::Deep;
  } else {
    error = "unknown --mode '" + mode + "' (standard, advanced or deep)";
    return nullptr;
  }
  options.volumeStartSector = volume.startSector;
  options.volumeSectorCount = volume.sectorCount;
  if (!ReadCandidateOptions(args, options, error)) return nullptr;
  // Candidate options are range-checked before the mode test, and --max is accepted in any mode.
  if (options.mode != RecoveryMode::Advanced &&
      (args.value("--candidate") || args.value("--cluster") || args.value("--heap"))) {
    error = "--candidate, --cluster and --heap go with --mode advanced";
    return nullptr;
  }
  auto parser = CreateVolumeParser(volume.fsType, *volume.reader, options);
  if (!parser) {
    error = "no parser for file system type '" + volume.fsType + "'";
    return nullptr;
  }
  // This lives only while the function runs, so the status line is cleared on every return after
  // it.
  StderrProgress progress;
  if (!parser->ParseVolume(progress)) {
    error = parser->lastError.empty() ? "the volume could not be parsed" : parser->lastError;
    return nullptr;
  }
  // The recycle bin shows its files under their former names, as the browser does.
  if (RestoresRecycleBinNames(FamilyOfType(volume.fsType))) RestoreRecycleBinNames(*parser);
  return parser;
}

}  // namespace velmara::cli
