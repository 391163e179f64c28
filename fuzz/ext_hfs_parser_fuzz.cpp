// The ext2/3/4 and HFS+ parsers on arbitrary bytes: parse in every mode,
// walk the tree with its texts, and extract a few files.
#include <filesystem>
#include <string>

#include "disk/raw_image_reader.h"
#include "fs/entry_walk.h"
#include "fs/volume_parser.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmara;
  // The input's bytes are written to a file because the reader opens paths.
  fuzz::InputFile input(data, size);
  const std::string out = input.path() + ".out";
  const struct {
    const char* type;
    RecoveryMode mode;
  } runs[] = {{"extX", RecoveryMode::Standard}, {"HFS+", RecoveryMode::Standard}, {"HFS+", RecoveryMode::Advanced}};
  for (const auto& run : runs) {
    // A new reader is opened for each run. If the file cannot be opened, the input is given up.
    RawImageReader reader;
    if (!reader.open(input.path())) return 0;
    ParseOptions options;
    options.mode = run.mode;
    auto parser = CreateVolumeParser(run.type, reader, options);
    // A type the factory rejects is skipped.
    if (!parser) continue;
    NullProgress progress;
    // The parse result is ignored, so the walk and extraction also run after a failed parse.
    parser->ParseVolume(progress);
    int visited = 0, extracted = 0;
    WalkEntries(*parser, parser->RootEntry(), "/", [&](const WalkStep& step) {
      parser->TimesText(step.entry);
      parser->SizeTextOf(step.entry);
      // At most 8 files are extracted per run, and each output is removed right away. The error
      // code keeps remove from throwing.
      if (step.facts.isFile && extracted < 8) {
        ++extracted;
        parser->ExtractTo(step.entry, out);
        std::error_code ignored;
        std::filesystem::remove(out, ignored);
      }
      // The walk stops after 5,000 entries.
      return ++visited < 5000;
    });
  }
  return 0;
}
