/*
 * Implements the ls subcommand: after selecting and parsing a volume, it walks the entry tree from
 * the root, with the root's path written as "/". Every visited entry is printed through
 * PrintEntryRow as text or JSON Lines. The visitor returns true at every step, so the printer
 * never stops the walk early.
 */
#include "cli/command_registry.h"
#include "cli/entry_row.h"
#include "cli/volume_selection.h"
#include "fs/entry_walk.h"

namespace velmara::cli {
namespace {

int RunLs(const std::vector<std::string>& raw) {
  std::set<std::string> flags{"--json"}, options;
  AddVolumeSelectionOptions(flags, options);
  Arguments args(raw, flags, options);
  if (!args.ok()) return UsageError("ls", args.error());
  std::string error;
  auto volume = SelectVolume(args, error);
  if (!volume) return Fail(error);
  auto parser = ParseSelectedVolume(args, *volume, error);
  if (!parser) return Fail(error);
  const bool json = args.has("--json");
  // This is the same row printer that search uses, so both commands print the same columns and
  // JSON keys.
  WalkEntries(*parser, parser->RootEntry(), "/", [&](const WalkStep& step) {
    PrintEntryRow(*parser, step.entry, step.facts, step.path, json);
    return true;
  });
  return kExitOk;
}

const CommandRegistrar kLs{Command{
    "ls", "list every recovered file and folder of a volume",
    std::string("usage: velmara-cli ls IMAGE VOLUME-SELECTION [--json]\n\n"
                "Lists the recovered tree depth first: path, dir/file, size in bytes,\n"
                "deleted or live, modification time (ISO 8601 UTC) and size text.\n"
                "--json prints JSON Lines with the keys path, kind, size, deleted, created,\n"
                "modified, accessed, sizeText, createdText, modifiedText, accessedText,\n"
                "attributesText.\n\n") +
        kVolumeSelectionHelp,
    RunLs}};

}  // namespace
}  // namespace velmara::cli
