/*
 * Implements the "candidates" subcommand. It selects a volume from the image and builds a parser
 * in advanced recovery mode, limited to that volume's sectors. It then prints what
 * FindAdvancedCandidates reports: table-start offsets, cluster choices and heap offsets. The
 * output is either tab-separated lines or one JSON object. The index after each label is the K
 * that a later parse takes with --candidate.
 */
#include <cstdio>

#include "cli/command_registry.h"
#include "cli/volume_selection.h"

namespace velmara::cli {
namespace {

class QuietProgress final : public ProgressSink {
 public:
  // Status texts from the search are discarded; only the results are printed.
  void SetStatus(const std::string&) override {}
};

int RunCandidates(const std::vector<std::string>& raw) {
  std::set<std::string> flags{"--json"}, options;
  // The volume selection options join this command's own --json flag before parsing.
  AddVolumeSelectionOptions(flags, options);
  Arguments args(raw, flags, options);
  if (!args.ok()) return UsageError("candidates", args.error());
  std::string error;
  auto volume = SelectVolume(args, error);
  if (!volume) return Fail(error);
  ParseOptions parseOptions;
  parseOptions.mode = RecoveryMode::Advanced;
  parseOptions.volumeStartSector = volume->startSector;
  parseOptions.volumeSectorCount = volume->sectorCount;
  // A failure here is reported as a plain failure with the helper's message, not as a usage error.
  if (!ReadCandidateOptions(args, parseOptions, error)) return Fail(error);
  // Without a parser a default AdvancedCandidates is used, and the supported test below decides
  // the outcome.
  auto parser = CreateVolumeParser(volume->fsType, *volume->reader, parseOptions);
  QuietProgress progress;
  const AdvancedCandidates found = parser ? parser->FindAdvancedCandidates(progress) : AdvancedCandidates{};
  if (!found.supported) return Fail("the advanced mode does not handle file system type '" + volume->fsType + "'");
  auto list = [](const std::vector<std::uint64_t>& offsets) {
    std::string out;
    // Offsets are joined with commas: 512 and 4096 give "512,4096".
    for (std::size_t i = 0; i < offsets.size(); ++i) out += (i ? "," : "") + std::to_string(offsets[i]);
    return out;
  };
  auto texts = [](const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JsonString(items[i]);
    return out;
  };
  if (args.has("--json")) {
    // For label L, one entry at 1048576 and choice "8":
    // {"label":"L","entries":[1048576],"clusterChoices":["8"],"heapOffsets":[]}.
    std::printf("{\"label\":%s,\"entries\":[%s],\"clusterChoices\":[%s],\"heapOffsets\":[%s]}\n",
                JsonString(found.entryLabel).c_str(), list(found.entries).c_str(), texts(found.clusterChoices).c_str(),
                list(found.heapOffsets).c_str());
    return kExitOk;
  }
  for (std::size_t i = 0; i < found.entries.size(); ++i)
    std::printf("%s:%zu\t%llu\n", found.entryLabel.c_str(), i, static_cast<unsigned long long>(found.entries[i]));
  for (std::size_t i = 0; i < found.heapOffsets.size(); ++i)
    std::printf("HEAP_OFFSET_ENTRY:%zu\t%llu\n", i, static_cast<unsigned long long>(found.heapOffsets[i]));
  std::string choices;
  // Choices are joined by single spaces; with none, the value after the tab is empty.
  for (const std::string& c : found.clusterChoices) choices += (choices.empty() ? "" : " ") + c;
  std::printf("cluster choices\t%s\n", choices.c_str());
  return kExitOk;
}

const CommandRegistrar kCandidates{Command{
    "candidates", "list what the advanced mode can parse a volume from",
    std::string("usage: velmara-cli candidates IMAGE VOLUME-SELECTION [--max N] [--json]\n\n"
                "Searches the volume, without trusting its boot sector, for the starts of its\n"
                "MFT (NTFS) or file allocation table (FAT16, FAT32, exFAT) and, for exFAT, of\n"
                "its cluster heap. Prints one line per candidate: LABEL:K and the byte offset\n"
                "from the volume start, then the cluster choices (sectors per cluster; for\n"
                "exFAT, cluster shifts). Parse one with --mode advanced --candidate K --cluster V.\n"
                "--json prints one object with the keys label, entries, clusterChoices, heapOffsets.\n\n") +
        kVolumeSelectionHelp,
    RunCandidates}};

}  // namespace
}  // namespace velmara::cli
