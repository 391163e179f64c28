// Picks the volume a command works on: `--volume NAME` (as `volumes` lists
// it, with the same scan options) or `--start-sector N --type TYPE`.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "cli/arguments.h"
#include "disk/read_write_interface.h"
#include "fs/volume_parser.h"

namespace velmara::cli {

struct SelectedVolume {
  std::unique_ptr<readWriteInterface> reader;
  std::string name;
  std::string fsType;
  std::uint64_t startSector = 0;
  std::uint64_t sectorCount = 0;  // 0 when unknown
};

// The flags and options every volume-level command accepts.
void AddVolumeSelectionOptions(std::set<std::string>& flags, std::set<std::string>& options);
extern const char* const kVolumeSelectionHelp;

// Opens the image (first positional argument) and finds the volume; nothing
// with `error` set on failure. The reader's volumeOffset is set.
std::optional<SelectedVolume> SelectVolume(Arguments& args, std::string& error);

// --max, --candidate, --heap and --cluster into the parse options.
bool ReadCandidateOptions(Arguments& args, ParseOptions& options, std::string& error);

// Opens the selected volume and parses it in the mode the arguments ask for.
std::unique_ptr<VolumeParser> ParseSelectedVolume(Arguments& args, SelectedVolume& volume, std::string& error);

// Finds a volume by its listed name; filled in by the volume scan.
struct NamedVolume {
  std::string fsType;
  std::uint64_t startSector = 0;
  std::uint64_t sectorCount = 0;
};
std::optional<NamedVolume> FindNamedVolume(readWriteInterface& reader, Arguments& args, const std::string& name,
                                           std::string& error);

}  // namespace velmara::cli
