#include <cstdio>

#include "cli/command_registry.h"
#include "cli/volume_selection.h"
#include "fs/entry_walk.h"

namespace velmara::cli {
namespace {

std::string Iso(const std::optional<UtcTime>& t) { return t ? IsoText(*t) : std::string(); }

std::string JsonTime(const std::optional<UtcTime>& t) { return t ? JsonString(IsoText(*t)) : "null"; }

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
  WalkEntries(*parser, parser->RootEntry(), "/", [&](const WalkStep& step) {
    const FileTimeTexts texts = parser->TimesText(step.entry);
    const std::string sizeText = parser->SizeTextOf(step.entry);
    const char* kind = step.facts.isFolder ? "dir" : "file";
    if (json) {
      std::printf("{\"path\":%s,\"kind\":\"%s\",\"size\":%llu,\"deleted\":%s,\"created\":%s,\"modified\":%s,"
                  "\"accessed\":%s,\"sizeText\":%s,\"createdText\":%s,\"modifiedText\":%s,\"accessedText\":%s,"
                  "\"attributesText\":%s}\n",
                  JsonString(step.path).c_str(), kind, static_cast<unsigned long long>(step.facts.size),
                  step.facts.deleted ? "true" : "false", JsonTime(step.facts.created).c_str(),
                  JsonTime(step.facts.modified).c_str(), JsonTime(step.facts.accessed).c_str(),
                  JsonString(sizeText).c_str(), JsonString(texts.created).c_str(),
                  JsonString(texts.modified).c_str(), JsonString(texts.accessed).c_str(),
                  JsonString(texts.attributes).c_str());
    } else {
      std::printf("%s\t%s\t%llu\t%s\t%s\t%s\n", step.path.c_str(), kind,
                  static_cast<unsigned long long>(step.facts.size), step.facts.deleted ? "deleted" : "live",
                  Iso(step.facts.modified).c_str(), sizeText.c_str());
    }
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
