/*
 * Implements the volumes subcommand: it reads the scan choices (--gpt, --advanced, --no-skip,
 * --start, --end) into VolumeScanOptions, opens the image with its messages going to stderr, and
 * lists volumes through ListVolumes. The progress sink draws only while the listing runs and
 * clears its line when destroyed; the inner block forces that before any row is printed. Rows go
 * to stdout as a tab-separated table or as JSON Lines. Problems become warnings on stderr, and
 * after a read failure the last problem becomes the error message.
 */
#include <cstdio>
#include <unistd.h>

#include "cli/command_registry.h"
#include "cli/volume_scan_options.h"
#include "disk/open_image.h"
#include "volumes/volume_listing.h"

namespace velmara::cli {
namespace {

// The advanced scan's progress, on stderr when it is a terminal.
class TerminalProgress final : public ProgressSink {
 public:
  // Drawing stays off unless stderr is a terminal, so redirected stderr gets no control
  // characters.
  TerminalProgress() : enabled_(::isatty(2) == 1) {}
  ~TerminalProgress() override {
    // The 78 spaces cover the widest Draw line: six characters for the percentage, two spaces, and
    // 70 for the status.
    if (enabled_) std::fprintf(stderr, "\r%78s\r", "");
  }
  void SetPosition(std::int64_t position) override {
    position_ = position;
    Draw();
  }
  void SetStatus(const std::string& text) override {
    status_ = text;
    Draw();
  }

 private:
  void Draw() {
    // position_ is in tenths of a percent, so 503 prints " 50.3%". The status is padded or cut to
    // exactly 70 characters.
    if (enabled_) std::fprintf(stderr, "\r%5.1f%%  %-70.70s", position_ / 10.0, status_.c_str());
  }
  bool enabled_;
  std::int64_t position_ = 0;
  std::string status_;
};

int RunVolumes(const std::vector<std::string>& raw) {
  Arguments args(raw, {"--gpt", "--advanced", "--no-skip", "--json"}, {"--start", "--end"});
  if (!args.ok()) return UsageError("volumes", args.error());
  if (args.positional().size() != 1) return UsageError("volumes", "give exactly one IMAGE");
  VolumeScanOptions options;
  std::string error;
  // Bad scan values are a usage error (exit 2), not a failure.
  if (!ReadVolumeScanOptions(args, options, error)) return UsageError("volumes", error);

  auto reader = OpenImageByContent(args.positional()[0], error,
                                   [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
  if (!reader) return Fail(error);

  VolumeListing listing;
  {
    TerminalProgress progress;
    listing = ListVolumes(*reader, options, progress);
  }
  const bool json = args.has("--json");
  if (!json) std::printf("VOLUME\tFILE_SYSTEM\tVOLUME_SIZE\tSTART_SECTOR\n");
  for (const VolumeEntry& row : listing.rows) {
    if (json)
      std::printf("{\"name\":%s,\"fsType\":%s,\"sizeText\":%s,\"startSector\":%lld}\n", JsonString(row.name).c_str(),
                  JsonString(row.fsType).c_str(), JsonString(row.sizeText).c_str(),
                  static_cast<long long>(row.startSector));
    else
      std::printf("%s\t%s\t%s\t%lld\n", row.name.c_str(), row.fsType.c_str(), row.sizeText.c_str(),
                  static_cast<long long>(row.startSector));
  }
  // stdout is flushed before the stderr warnings, so rows come first when both streams go to one
  // terminal.
  std::fflush(stdout);
  for (std::size_t i = 0; i < listing.problems.size(); ++i) {
    // When the read failed, the last problem is held back from the warnings and printed as the
    // failure instead.
    const bool last = i + 1 == listing.problems.size();
    if (!(listing.readFailed && last)) std::fprintf(stderr, "velmara-cli: warning: %s\n", listing.problems[i].c_str());
  }
  // Rows already printed stay on stdout; the exit status still reports the failure.
  if (listing.readFailed) return Fail(listing.problems.empty() ? "the disk could not be read" : listing.problems.back());
  return kExitOk;
}

const CommandRegistrar kVolumes{Command{
    "volumes", "list the volumes of a disk image (partition tables or a boot-record scan)",
    "usage: velmara-cli volumes IMAGE [--gpt] [--advanced [--no-skip] [--start S] [--end E]] [--json]\n\n"
    "Lists the volumes the volume list page shows: VOLUME (the name --volume takes),\n"
    "FILE_SYSTEM, VOLUME_SIZE and START_SECTOR, tab separated, one per line.\n\n"
    "  (default)     read the MBR and its chain of extended boot records\n"
    "  --gpt         read the GPT instead (\"GPT format\")\n"
    "  --advanced    test every sector for NTFS, FAT16/32, exFAT and HFS+ boot\n"
    "                records (\"Advance Scan\"); rows come newest first\n"
    "  --no-skip     also test the sectors inside volumes already found\n"
    "  --start S, --end E\n"
    "                sector range of the advanced scan (\"Custom Setting:\"); a\n"
    "                negative end ignores both\n"
    "  --json        JSON Lines with the keys name, fsType, sizeText, startSector\n\n"
    "Damaged tables (loops, entries outside the disk) give what can be listed and\n"
    "a warning on stderr.\n",
    RunVolumes}};

}  // namespace
}  // namespace velmara::cli
