/*
 * Wraps The Sleuth Kit's command-line tools so the image tests can check their own listings and
 * file contents against an independent reader. ShellOutput runs a command through the shell and
 * captures its stdout. FlsListing parses the recursive long listing of fls into entries,
 * IcatContent fetches one inode's bytes, and RecoverAllocatedFiles extracts allocated files in
 * bulk. All three take an optional sector offset, for a volume that lies inside a larger disk
 * image.
 */
#include "tsk_reference.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace velmara::test {

// Reads until EOF in 64 KiB chunks. The command's exit status is discarded, so a failing command
// yields whatever it printed, possibly nothing, and an empty string when popen itself fails.
std::string ShellOutput(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

// True only when all three tools are found on PATH, so tests can skip rather than fail.
bool HaveSleuthKit() { return std::system("command -v fls >/dev/null 2>&1 && command -v icat >/dev/null 2>&1 && command -v tsk_recover >/dev/null 2>&1") == 0; }

namespace {
std::string Offset(std::uint64_t startSector) {
  // Start sector 0 adds no option, so whole-volume images run without -o.
  return startSector ? " -o " + std::to_string(startSector) : std::string();
}
}  // namespace

std::vector<ReferenceEntry> FlsListing(const std::string& image, std::uint64_t startSector, bool withDeleted) {
  std::vector<ReferenceEntry> entries;
  std::istringstream lines(ShellOutput("fls -r -p -l" + Offset(startSector) + " '" + image + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    // "r/r 12:\tpath\tmtime\tatime\tctime\tcrtime\tsize\tuid\tgid", deleted: "r/r * 14(realloc):\t..."
    std::vector<std::string> fields;
    std::istringstream cut(line);
    std::string field;
    while (std::getline(cut, field, '\t')) fields.push_back(field);
    // Lines with fewer than seven tab fields have no size column and are dropped.
    if (fields.size() < 7) continue;
    ReferenceEntry e;
    const std::string& head = fields[0];
    if (head.size() < 3 || head[0] == 'V') continue;  // virtual entries
    // The head starts with a "name/meta" type pair. When the name type is '-', the meta type after
    // the slash is used instead.
    e.type = head[0] == '-' ? head[2] : head[0];
    e.deleted = head.find(" * ") != std::string::npos;
    // Searching from index 3 skips the type pair. For "r/r * 14(realloc):" the first digit is at
    // index 6, and strtoull stops at '(' to give inode 14.
    const std::size_t digits = head.find_first_of("0123456789", 3);
    if (digits != std::string::npos) e.inode = std::strtoull(head.c_str() + digits, nullptr, 10);
    e.path = "/" + fields[1];
    e.size = std::strtoull(fields[6].c_str(), nullptr, 10);
    if (e.deleted && !withDeleted) continue;
    entries.push_back(e);
  }
  return entries;
}

std::vector<unsigned char> IcatContent(const std::string& image, std::uint64_t inode, std::uint64_t startSector) {
  const std::string text = ShellOutput("icat" + Offset(startSector) + " '" + image + "' " + std::to_string(inode));
  return std::vector<unsigned char>(text.begin(), text.end());
}

bool RecoverAllocatedFiles(const std::string& image, const std::string& folder, std::uint64_t startSector) {
  return std::system(("tsk_recover -a" + Offset(startSector) + " '" + image + "' '" + folder + "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

}  // namespace velmara::test
