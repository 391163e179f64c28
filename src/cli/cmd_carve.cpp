/*
 * Implements the carve subcommand. It reads the volume-selection options plus --signatures, --out,
 * --json and --no-defaults, opens the chosen volume and loads signature records into the carving
 * engine from the default signature file, the given file, or both. It then limits the scan to the
 * volume's byte range, runs the carve, and prints one row per found file as tab-separated text or
 * JSON Lines. With --out it also creates the output folder and saves every found file there,
 * reporting each failure on stderr. The engine needs its signatures, reader and range before Carve
 * runs, and saving reads the results Carve leaves in it.
 */
#include <cstdio>

#include "cli/command_registry.h"
#include "cli/volume_selection.h"
#include "common/progress_sink.h"
#include "platform/host_files.h"
#include "raw/carving_engine.h"
#include "raw/found_file_saver.h"
#include "raw/signature_file.h"

namespace velmara::cli {
namespace {

int RunCarve(const std::vector<std::string>& raw) {
  // Flags take no value and options take one; AddVolumeSelectionOptions adds the volume-selection
  // switches to these sets so Arguments accepts them.
  std::set<std::string> flags{"--json", "--no-defaults"}, options{"--signatures", "--out"};
  AddVolumeSelectionOptions(flags, options);
  Arguments args(raw, flags, options);
  if (!args.ok()) return UsageError("carve", args.error());
  std::string error;
  auto volume = SelectVolume(args, error);
  if (!volume) return Fail(error);

  myJpg engine;
  std::vector<std::string> files;
  // The default file is read first and the --signatures file after it, so the user's records are
  // added after the defaults.
  if (!args.has("--no-defaults")) files.push_back(DefaultSignatureFilePath());
  if (auto chosen = args.value("--signatures")) files.push_back(*chosen);
  // This only happens when --no-defaults is given without --signatures, which leaves nothing to
  // scan for.
  if (files.empty()) return UsageError("carve", "--no-defaults needs --signatures FILE");
  for (const std::string& path : files) {
    const SignatureFileContents contents = ReadSignatureFile(path);
    // Any unreadable signature file stops the command before scanning. The detail is appended in
    // parentheses only when it is non-empty.
    if (!contents.ok())
      return Fail(path + ": " + contents.message + (contents.detail.empty() ? "" : " (" + contents.detail + ")"));
    for (const SignatureRecord& record : contents.records) engine.AddSignature(record);
  }

  // Start sector and sector count are in 512-byte units, so start sector 2048 gives byte
  // 1,048,576.
  const std::uint64_t start = volume->startSector * 512;
  const std::uint64_t diskSize = volume->reader->virtualSize();
  std::uint64_t size = volume->sectorCount * 512;
  // A zero sector count, or a range that runs past the disk end, is cut to whatever lies after
  // start. Start 1 MiB on a 10 MiB disk gives 9 MiB. A start at or beyond the disk end gives 0.
  if (size == 0 || start + size > diskSize) size = diskSize > start ? diskSize - start : 0;
  if (size == 0) return Fail("zero size volume..");
  engine.reader = volume->reader.get();
  engine.volumeStart = start;
  engine.volumeSize = size;
  // Carve gets the --out folder, or an empty string when --out is absent.
  engine.Carve(args.value("--out").value_or(""));

  const bool json = args.has("--json");
  // foundFiles and foundItems are read with the same index, and item.category indexes
  // categories().
  for (std::size_t i = 0; i < engine.foundFiles().size(); ++i) {
    const FoundFile& file = engine.foundFiles()[i];
    const auto& item = engine.foundItems()[i];
    const std::string& category = engine.categories()[item.category].name;
    if (json)
      std::printf("{\"category\":%s,\"offset\":%llu,\"size\":%llu,\"name\":%s}\n", JsonString(category).c_str(),
                  static_cast<unsigned long long>(file.start), static_cast<unsigned long long>(file.size),
                  JsonString(item.name).c_str());
    else
      std::printf("%s\t%llu\t%llu\t%s\n", category.c_str(), static_cast<unsigned long long>(file.start),
                  static_cast<unsigned long long>(file.size), item.name.c_str());
  }
  if (auto out = args.value("--out")) {
    if (!CreateFolders(*out)) return Fail("cannot create the output folder " + *out);
    NullProgress progress;
    // The saver gets the volume's reader together with the same start offset that Carve scanned
    // from.
    const CarveSaveResult saved = SaveFoundFiles(engine, *volume->reader, start, {}, *out, progress);
    for (const std::string& path : saved.failures) std::fprintf(stderr, "velmara-cli: could not save %s\n", path.c_str());
    std::fprintf(stderr, "%llu files saved, %llu failed\n", static_cast<unsigned long long>(saved.saved),
                 static_cast<unsigned long long>(saved.failed));
    // One failed save makes the exit status a failure, even though the full listing was already
    // printed.
    if (saved.failed) return kExitFailure;
  }
  return kExitOk;
}

const CommandRegistrar kCarve{Command{
    "carve", "find files on a volume by their signatures (raw recovery)",
    std::string("usage: velmara-cli carve IMAGE VOLUME-SELECTION [--signatures FILE] [--no-defaults]\n"
                "                         [--out DIR] [--json]\n\n"
                "Scans the volume for the file types of the signature files: the default\n"
                "FileSetting.txt beside the program (unless --no-defaults) and FILE. Lists each\n"
                "found file: category, volume-relative offset, size in bytes and name; --json\n"
                "prints JSON Lines with the keys category, offset, size, name. --out DIR writes\n"
                "every found file into DIR, one folder per category.\n\n") +
        kVolumeSelectionHelp,
    RunCarve}};

}  // namespace
}  // namespace velmara::cli
