/*
 * Implements the info subcommand: it opens one image, recognised by content, and prints its
 * ImageFacts either as labelled text lines or as one JSON object. Two derived values are computed
 * once and used by both forms: the size in whole megabytes and the count of 512-byte sectors. The
 * JSON object is built in two steps. The fixed fields are printed by printf, then the details,
 * notices and optional chain are built as a string, and the closing brace is printed last.
 */
#include <cstdio>

#include "cli/arguments.h"
#include "cli/command_registry.h"
#include "disk/open_image.h"

namespace velmara::cli {
namespace {

int RunInfo(const std::vector<std::string>& raw) {
  Arguments args(raw, {"--json"}, {});
  if (!args.ok()) return UsageError("info", args.error());
  if (args.positional().size() != 1) return UsageError("info", "expected IMAGE");
  std::string error;
  const auto reader = OpenImageByContent(args.positional()[0], error);
  if (!reader) return Fail(error);
  const ImageFacts f = reader->facts();
  // Whole megabytes, truncated, as the image page shows the size.
  const unsigned long long sizeMb = f.virtualSize / 1048576;
  // A 1,073,741,824-byte disk gives 2,097,152 sectors; any trailing partial sector is dropped.
  const unsigned long long sectors = f.virtualSize / 512;
  if (args.has("--json")) {
    // The object is left open here; the keys below are appended to it and the brace is closed by
    // the last printf.
    std::printf("{\"format\":%s,\"formatVersion\":%s,\"virtualSize\":%llu,\"sizeMB\":%llu,\"blockSize\":%llu,"
                "\"logicalSectorSize\":%u,\"differencing\":%s,\"sectorCount\":%llu",
                JsonString(f.format).c_str(), JsonString(f.formatVersion).c_str(),
                static_cast<unsigned long long>(f.virtualSize), sizeMb, static_cast<unsigned long long>(f.blockSize),
                f.logicalSectorSize, f.differencing ? "true" : "false", sectors);
    std::string extra = ",\"details\":{";
    // Each detail pair becomes a JSON key and value in the reader's order. The comma goes before
    // every item except the first.
    for (std::size_t i = 0; i < f.details.size(); ++i)
      extra += (i ? "," : "") + JsonString(f.details[i].first) + ":" + JsonString(f.details[i].second);
    extra += "},\"notices\":[";
    for (std::size_t i = 0; i < f.notices.size(); ++i) extra += (i ? "," : "") + JsonString(f.notices[i]);
    extra += "]";
    // The chain key appears only when the chain is non-empty, while details and notices always
    // appear, even when empty.
    if (!f.chain.empty()) {
      extra += ",\"chain\":[";
      for (std::size_t i = 0; i < f.chain.size(); ++i) extra += (i ? "," : "") + JsonString(f.chain[i]);
      extra += "]";
    }
    std::printf("%s}\n", extra.c_str());
  } else {
    std::printf("format: %s\nformat version: %s\nvirtual size: %llu bytes (%llu MB)\nblock size: %llu\n"
                "logical sector size: %u\ndifferencing: %s\nsector count: %llu\n",
                f.format.c_str(), f.formatVersion.c_str(), static_cast<unsigned long long>(f.virtualSize), sizeMb,
                static_cast<unsigned long long>(f.blockSize), f.logicalSectorSize, f.differencing ? "yes" : "no",
                sectors);
    // Details and notices follow the fixed lines in the order the reader gave them.
    for (const auto& [key, value] : f.details) std::printf("%s: %s\n", key.c_str(), value.c_str());
    for (const auto& notice : f.notices) std::printf("notice: %s\n", notice.c_str());
    // Each chain line carries its index, starting at 0 for the image itself.
    for (std::size_t i = 0; i < f.chain.size(); ++i) std::printf("chain: %zu %s\n", i, f.chain[i].c_str());
  }
  return kExitOk;
}

const CommandRegistrar kInfo{Command{
    "info", "show the image's header facts",
    "usage: velmara-cli info IMAGE [--json]\n\n"
    "Shows the image format and format version, the virtual disk size in bytes and in whole\n"
    "megabytes (truncated, as the image page shows it), the block size (0 when the format has\n"
    "none), the logical sector size, whether it is a differencing disk, and the number of\n"
    "512-byte sectors, then the format's own facts (disk type, geometry, create type, extents...)\n"
    "and notices: damage that still leaves the disk readable, a VHDX log replayed in memory\n"
    "(\"log replayed: N entries\"), the parent a differencing image is read with or why it is\n"
    "read alone. A differencing image then lists its chain, one \"chain: N PATH\" line per image:\n"
    "0 is the image itself, 1 its parent, and so on. The format is recognised by\n"
    "content: VHDX by its \"vhdxfile\" identifier, VDI by its signature, VMDK by its \"KDMV\"\n"
    "header or a text descriptor, VHD by its \"conectix\" footer; anything else is read as a raw\n"
    "disk image.\n\n"
    "  --json   one JSON object with the keys format, formatVersion, virtualSize, sizeMB,\n"
    "           blockSize, logicalSectorSize, differencing, sectorCount, details (an object\n"
    "           of the format's own facts), notices (an array of texts) and, for a\n"
    "           differencing image, chain (the paths, the image first)\n",
    RunInfo}};

}  // namespace
}  // namespace velmara::cli
