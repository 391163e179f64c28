// The FAT16, FAT32 and exFAT parsers on arbitrary volume bytes: parse, walk
// the whole tree, extract a few files.
#include <string>

#include "disk/raw_image_reader.h"
#include "fs/entry_walk.h"
#include "fs/volume_parser.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmara;
  fuzz::InputFile input(data, size, ".img");
  const std::string output = input.path() + ".out";
  // The same input is tried as each of the three types.
  for (const char* type : {"FAT16", "FAT32", "FAT64"}) {
    RawImageReader reader;
    if (!reader.open(input.path())) return 0;
    ParseOptions options;
    // The lowest bit of the last byte sets driveFormatted, so inputs reach both values. An empty
    // input gives false.
    options.driveFormatted = size > 0 && (data[size - 1] & 1);
    auto parser = CreateVolumeParser(type, reader, options);
    NullProgress progress;
    // When the parse fails, the walk is skipped for that type.
    if (!parser || !parser->ParseVolume(progress)) continue;
    int extracted = 0;
    WalkEntries(*parser, parser->RootEntry(), "/", [&](const WalkStep& step) {
      parser->TimesText(step.entry);
      parser->SizeTextOf(step.entry);
      if (step.facts.isFile && extracted < 8) {
        ++extracted;
        // Every extraction writes to the same path. The file is removed once, after all types.
        parser->ExtractTo(step.entry, output);
      }
      return true;
    });
  }
  std::remove(output.c_str());
  return 0;
}
