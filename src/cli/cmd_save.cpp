/*
 * Implements the save subcommand: it selects and parses a volume, resolves --path (the root when
 * absent) and writes that entry into the --out folder. A single file is extracted directly under
 * its trimmed name, made unique in the folder. A folder, or the root, goes through SaveFolderTree
 * with the save rules of the volume's file-system family. Failures are reported through a
 * SaveObserver as they happen, and the totals decide the exit status.
 */
#include <cstdio>

#include "browser/save_walk.h"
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
  // --out is checked before anything is opened, so a missing option causes no disk reads.
  if (!out) return UsageError("save", "--out DIR is required");
  std::string error;
  auto volume = SelectVolume(args, error);
  if (!volume) return Fail(error);
  auto parser = ParseSelectedVolume(args, *volume, error);
  if (!parser) return Fail(error);
  const std::string from = args.value("--path").value_or("/");
  const auto start = FindEntryByPath(*parser, from);
  if (start == VolumeParser::kNoEntry) return Fail("no such folder: " + from);
  // The output folder is created before any extraction, even when only one file is saved.
  if (!CreateFolders(*out)) return Fail("cannot create the output folder " + *out);

  // Failures go to stderr as they happen; the walk goes on.
  class StderrSaveObserver final : public SaveObserver {
   public:
    void Failed(const std::string& targetPath, const std::string& reason) override {
      std::fprintf(stderr, "velmara-cli: could not save %s: %s\n", targetPath.c_str(), reason.c_str());
    }
  } observer;
  const SaveRules rules = SaveRulesFor(FamilyOfType(volume->fsType));
  unsigned long long saved = 0, failed = 0, folderFailures = 0;
  // The root always counts as a folder; any other entry is checked through Facts.
  if (start != parser->RootEntry() && !parser->Facts(start).isFolder) {
    const EntryFacts facts = parser->Facts(start);
    if (!facts.isFile) return Fail("not a file or folder: " + from);
    // The file goes directly into DIR under its trimmed name, passed through UniqueChildPath.
    const std::string target = UniqueChildPath(*out, TrimmedName(facts.name));
    if (parser->ExtractTo(start, target)) {
      ++saved;
    } else {
      ++failed;
      observer.Failed(target, parser->lastError);
    }
  } else {
    const SaveReport report = SaveFolderTree(*parser, start, *out, rules, observer);
    saved = report.written;
    failed = report.failed;
    folderFailures = report.folderFailures;
  }
  std::fprintf(stderr, "%llu files saved, %llu failed\n", saved, failed);
  // Folders that could not be written also fail the command, although they are not in the printed
  // totals.
  return failed == 0 && folderFailures == 0 ? kExitOk : kExitFailure;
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
