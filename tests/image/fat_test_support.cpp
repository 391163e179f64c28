/*
 * Runs external programs and turns their text output into the maps and lists the image tests
 * compare. ListVolume sends velmara-cli ls --json through RunCli and reads one flat JSON object
 * per line into ListedEntry records keyed by path. SleuthKitListing and SleuthKitRecover drive fls
 * and tsk_recover through the shell, with arguments quoted by Quote. FixtureContent regenerates
 * the bytes fixture files hold, and UtcSeconds builds expected timestamps.
 */
#include "fat_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/time_convert.h"
#include "test_support.h"

namespace velmara::test {

namespace {

// Runs the command through the shell and returns all it wrote to stdout; if popen fails the result
// is empty, and the exit status is never looked at.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  // Each single quote closes the quoted text, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The value of "key" in one flat JSON object line, unescaped.
std::string JsonField(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  std::size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  // A value not starting with a quote is a bare number or word running to the next comma or brace:
  // in {"size":12} the key size gives 12.
  if (line[at] != '"') {
    const std::size_t end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
  }
  std::string out;
  for (std::size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\') {
      out.push_back(line[i]);
      continue;
    }
    // Escapes n, r and t become control characters, u takes the next four hex digits as one char,
    // and any other escaped character stands for itself.
    const char e = line[++i];
    if (e == 'n') out.push_back('\n');
    else if (e == 'r') out.push_back('\r');
    else if (e == 't') out.push_back('\t');
    else if (e == 'u') {
      out.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16)));
      i += 4;
    } else out.push_back(e);
  }
  return out;
}

}  // namespace

std::map<std::string, ListedEntry> ListVolume(const std::string& image, const std::string& type,
                                              const std::vector<std::string>& extra) {
  std::vector<std::string> args{"ls", image, "--start-sector", "0", "--type", type, "--json"};
  args.insert(args.end(), extra.begin(), extra.end());
  const CommandResult r = RunCli(args);
  std::map<std::string, ListedEntry> entries;
  if (r.exitStatus != 0) return entries;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    ListedEntry e;
    e.isFolder = JsonField(line, "kind") == "dir";
    e.deleted = JsonField(line, "deleted") == "true";
    // Every line needs a size field; stoull throws on the empty text returned for a missing one.
    e.size = std::stoull(JsonField(line, "size"));
    e.modified = JsonField(line, "modified");
    entries[JsonField(line, "path")] = e;
  }
  return entries;
}

bool ToolAvailable(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<SleuthKitEntry> SleuthKitListing(const std::string& image) {
  std::vector<SleuthKitEntry> entries;
  std::istringstream lines(Shell("TZ=UTC fls -r -p -l " + Quote(image) + " 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    // "r/r * 45:<TAB>path<TAB>mtime<TAB>atime<TAB>ctime<TAB>crtime<TAB>size<TAB>uid<TAB>gid"
    const std::size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    std::string head = line.substr(0, colon);
    std::vector<std::string> fields;
    std::istringstream rest(line.substr(colon + 2));
    std::string field;
    while (std::getline(rest, field, '\t')) fields.push_back(field);
    if (fields.size() < 6) continue;
    SleuthKitEntry e;
    e.path = fields[0];
    // The head before the colon looks like "r/r * 45": " * " marks a deleted entry, a first
    // character d a folder, and the text after the last space is the inode.
    e.deleted = head.find(" * ") != std::string::npos;
    e.isFolder = head[0] == 'd';
    e.inode = head.substr(head.find_last_of(' ') + 1);
    e.isVirtual = head[0] == 'v' || head[0] == 'V' || head[0] == '-' || e.path.find('$') == 0 ||
                  e.path.find("(Volume Label Entry)") != std::string::npos;
    e.size = std::stoull(fields[5]);
    entries.push_back(e);
  }
  return entries;
}

bool SleuthKitRecover(const std::string& image, const std::string& folder) {
  return std::system(("tsk_recover -a " + Quote(image) + " " + Quote(folder) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string FixtureContent(std::size_t size, const std::string& seed) {
  // FNV-1a of the seed, then xorshift64 words, little-endian (as the fixture scripts do).
  std::uint64_t x = 0xcbf29ce484222325ULL;
  for (unsigned char c : seed) x = (x ^ c) * 0x100000001b3ULL;
  // Xorshift keeps a zero state at zero forever, so a zero hash is replaced by 1.
  if (x == 0) x = 1;
  std::string out;
  out.reserve(size + 8);
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Each step adds eight bytes, low byte first; a size of 5 still makes one full word before
    // resize cuts it to 5.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(x >> (8 * i)));
  }
  out.resize(size);
  return out;
}

std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  // Whole days from DaysFromCivil times 86400 plus the time of day; 14:15:16 adds 50400 + 900 + 16
  // = 51316 seconds.
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace velmara::test
