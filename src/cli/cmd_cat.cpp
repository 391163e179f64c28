/*
 * Implements the cat subcommand: it selects and parses a volume, resolves PATH to an entry and
 * copies that file's content to stdout. The parser can only extract to a host file, so the content
 * goes through a temporary file made by mkstemp. That file is read back in 1 MiB pieces and
 * removed on every path after it was created.
 */
#include <cstdio>
#include <unistd.h>

#include "cli/command_registry.h"
#include "cli/volume_selection.h"
#include "fs/entry_walk.h"
#include "platform/host_files.h"
#include "platform/read_only_file.h"

namespace velmara::cli {
namespace {

int RunCat(const std::vector<std::string>& raw) {
  std::set<std::string> flags, options;
  AddVolumeSelectionOptions(flags, options);
  Arguments args(raw, flags, options);
  if (!args.ok()) return UsageError("cat", args.error());
  // Exactly two positional arguments are needed: the IMAGE and the PATH inside the volume.
  if (args.positional().size() != 2) return UsageError("cat", "expected IMAGE and PATH");
  std::string error;
  auto volume = SelectVolume(args, error);
  if (!volume) return Fail(error);
  auto parser = ParseSelectedVolume(args, *volume, error);
  if (!parser) return Fail(error);
  const std::string& path = args.positional()[1];
  const auto entry = FindEntryByPath(*parser, path);
  // The root resolves to an entry but has no content to print, so it is treated as not found.
  if (entry == VolumeParser::kNoEntry || entry == parser->RootEntry()) return Fail("no such file: " + path);
  const EntryFacts facts = parser->Facts(entry);
  if (!facts.isFile) return Fail(path + " is not a regular file");

  // Extraction writes a host file; stream it to stdout from a private temporary copy.
  std::string temp = TemporaryFolder() + "/velmara-cat-XXXXXX";
  // mkstemp replaces the trailing XXXXXX in place, which is why temp is a mutable copy. The
  // descriptor is closed at once because only the name is passed on.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Fail("cannot create a temporary file");
  ::close(fd);
  const bool extracted = parser->ExtractTo(entry, temp);
  ReadOnlyFile file;
  if (!extracted || file.Open(temp) != 0) {
    ::unlink(temp.c_str());
    // The parser's own error message is used when it set one.
    return Fail(parser->lastError.empty() ? "cannot extract " + path : parser->lastError);
  }
  std::vector<unsigned char> buffer(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    const std::size_t n = file.ReadAt(offset, buffer.data(), buffer.size());
    // Reading zero bytes ends the copy.
    if (n == 0) break;
    // A short write to stdout also stops the loop.
    if (std::fwrite(buffer.data(), 1, n, stdout) != n) break;
    offset += n;
  }
  ::unlink(temp.c_str());
  // Output is flushed before success is decided, so a write error that only shows up at flush
  // still fails the command.
  return std::fflush(stdout) == 0 ? kExitOk : Fail("cannot write to stdout");
}

const CommandRegistrar kCat{Command{"cat", "write one recovered file's content to stdout",
                                    std::string("usage: velmara-cli cat IMAGE VOLUME-SELECTION PATH\n\n"
                                                "PATH is the file's path as `ls` prints it.\n\n") +
                                        kVolumeSelectionHelp,
                                    RunCat}};

}  // namespace
}  // namespace velmara::cli
