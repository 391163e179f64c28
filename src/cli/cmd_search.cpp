/*
 * Implements the search subcommand: it checks the regular expression first, then selects and
 * parses the volume and lets SearchVolume walk it, calling PrintHits for each match. PrintHits
 * prints each hit with the shared row printer and fetches facts from the parser it holds by
 * reference, so the parser must outlive the search.
 */
#include <cstdio>

#include "browser/fs_family.h"
#include "browser/name_search.h"
#include "cli/command_registry.h"
#include "cli/entry_row.h"
#include "cli/volume_selection.h"

namespace velmara::cli {
namespace {

class PrintHits final : public SearchObserver {
 public:
  PrintHits(const VolumeParser& parser, bool json) : parser_(parser), json_(json) {}
  // The second argument is not used for printing.
  void Hit(const SearchHit& hit, std::uint64_t) override {
    PrintEntryRow(parser_, hit.entry, parser_.Facts(hit.entry), hit.path, json_);
  }

 private:
  const VolumeParser& parser_;
  bool json_;
};

int RunSearch(const std::vector<std::string>& raw) {
  std::set<std::string> flags{"--json"}, options;
  AddVolumeSelectionOptions(flags, options);
  Arguments args(raw, flags, options);
  if (!args.ok()) return UsageError("search", args.error());
  if (args.positional().size() != 2) return UsageError("search", "expected IMAGE and PATTERN");
  const std::string& pattern = args.positional()[1];
  // Refused before the volume is read, as the page refuses before it disables anything.
  if (!pattern.empty() && !CompileSearchPattern(pattern)) return Fail(kSearchRefused);
  std::string error;
  auto volume = SelectVolume(args, error);
  if (!volume) return Fail(error);
  auto parser = ParseSelectedVolume(args, *volume, error);
  if (!parser) return Fail(error);
  PrintHits printer(*parser, args.has("--json"));
  // Paths as `ls` prints them: from the root, '/'-separated.
  if (SearchVolume(*parser, FamilyOfType(volume->fsType), "", pattern, printer, '/') == SearchOutcome::Refused)
    return Fail(kSearchRefused);
  return kExitOk;
}

const CommandRegistrar kSearch{Command{
    "search", "list the files whose names match a pattern",
    std::string("usage: velmara-cli search IMAGE VOLUME-SELECTION PATTERN [--json]\n\n"
                "PATTERN is an ECMAScript regular expression, case-sensitive, matched\n"
                "anywhere in a file name (jpg|png finds both kinds). Folders are not listed,\n"
                "except a first-level folder without children whose name matches.\n"
                "Prints the same columns and JSON keys as ls.\n\n") +
        kVolumeSelectionHelp,
    RunSearch}};

}  // namespace
}  // namespace velmara::cli
