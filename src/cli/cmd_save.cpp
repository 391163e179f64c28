#include <cstdio>

#include "cli/command_registry.h"
#include "cli/volume_selection.h"
#include "common/safe_name.h"
#include "fs/entry_walk.h"
#include "platform/host_files.h"

namespace velmara::cli {
namespace {

int RunSave(const std::vector<std::string>& raw) {
  std::set<std::string> flags, options{"--path", "--out"};
  AddVolumeSelectionOptions(flags, options);
  Arguments args(raw, flags, options);
  if (!args.ok()) return UsageError("save", args.error());
  const auto out = args.value("--out");
  if (!out) return UsageError("save", "--out DIR is required");
  std::string error;
  auto volume = SelectVolume(args, error);
  if (!volume) return Fail(error);
  auto parser = ParseSelectedVolume(args, *volume, error);
  if (!parser) return Fail(error);
  const std::string from = args.value("--path").value_or("/");
  const auto start = FindEntryByPath(*parser, from);
  if (start == VolumeParser::kNoEntry) return Fail("no such folder: " + from);
  if (!CreateFolders(*out)) return Fail("cannot create the output folder " + *out);

  std::vector<std::string> hostFolders{*out};
  unsigned long long saved = 0, failed = 0;
  auto saveFile = [&](VolumeParser::EntryId entry, const EntryFacts& facts, const std::string& folder) {
    const std::string target = UniqueChildPath(folder, facts.name);
    if (parser->ExtractTo(entry, target)) {
      ++saved;
    } else {
      ++failed;
      std::fprintf(stderr, "velmara-cli: could not save %s\n", target.c_str());
    }
  };
  if (start != parser->RootEntry() && !parser->Facts(start).isFolder) {
    const EntryFacts facts = parser->Facts(start);
    if (facts.isFile) saveFile(start, facts, *out);
  } else {
    WalkEntries(*parser, start, from, [&](const WalkStep& step) {
      hostFolders.resize(static_cast<std::size_t>(step.depth));
      const std::string& parent = hostFolders.back();
      if (step.facts.isFolder) {
        const std::string folder = UniqueChildPath(parent, step.facts.name);
        if (!CreateFolders(folder)) {
          ++failed;
          std::fprintf(stderr, "velmara-cli: could not create %s\n", folder.c_str());
          return false;
        }
        hostFolders.push_back(folder);
        return true;
      }
      if (step.facts.isFile) saveFile(step.entry, step.facts, parent);
      return true;
    });
  }
  std::fprintf(stderr, "%llu files saved, %llu failed\n", saved, failed);
  return failed == 0 ? kExitOk : kExitFailure;
}

const CommandRegistrar kSave{
    Command{"save", "save a folder of a volume with contents and time stamps",
            std::string("usage: velmara-cli save IMAGE VOLUME-SELECTION [--path FOLDER] --out DIR\n\n"
                        "Writes FOLDER (default: the whole volume) with everything below it into DIR,\n"
                        "setting each file's time stamps. Names are made safe for the host; two\n"
                        "entries of the same name get \" (2)\", \" (3)\" ... suffixes.\n\n") +
                kVolumeSelectionHelp,
            RunSave}};

}  // namespace
}  // namespace velmara::cli
