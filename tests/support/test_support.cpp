/*
 * TempFolder makes a unique folder under the system temp path and removes it on destruction.
 * UnpackedFixture keeps unpacked fixtures in the build folder's cache, keyed by name. RunCli forks
 * and runs the CLI binary with both output streams sent to files in a TempFolder, then reads them
 * back after the child exits. The whole-file helpers do plain byte I/O.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace velmara::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "velmara-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place; without a folder the tests cannot run, so the process
  // aborts.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

std::string FixturePath(const std::string& name) { return std::string(VELMARA_FIXTURES_DIR) + "/" + name; }
std::string SamplePath(const std::string& name) { return std::string(VELMARA_SAMPLES_DIR) + "/" + name; }

std::string UnpackedFixture(const std::string& name) {
  const fs::path cache = fs::path(VELMARA_BINARY_DIR) / "fixture-cache";
  const fs::path target = cache / name;
  fs::create_directories(target.parent_path());
  // The first existing source wins, so .zst beats .xz and a plain copy; all three share one cache
  // file.
  for (const char* ext : {".zst", ".xz", ""}) {
    const std::string source = FixturePath(name) + ext;
    if (!fs::exists(source)) continue;
    // The cached copy is reused only if it is not older than its source.
    if (fs::exists(target) && fs::last_write_time(target) >= fs::last_write_time(source)) return target.string();
    // Test processes run in parallel: each unpacks into its own file and
    // renames it into place, which is atomic.
    const std::string part = target.string() + "." + std::to_string(::getpid()) + ".part";
    std::string command;
    if (std::string(ext) == ".zst")
      command = "zstd -q -d -f -o '" + part + "' '" + source + "'";
    else if (std::string(ext) == ".xz")
      command = "xz -d -c '" + source + "' > '" + part + "'";
    else
      command = "cp '" + source + "' '" + part + "'";
    if (std::system(command.c_str()) != 0) {
      fs::remove(part);
      // A failing tool leaves no partial file and yields an empty string, as does a fixture with
      // no source at all.
      return "";
    }
    fs::rename(part, target);
    return target.string();
  }
  return "";
}

namespace {
std::string Drain(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}
}  // namespace

CommandResult RunCli(const std::vector<std::string>& args) {
  CommandResult result;
  TempFolder folder;
  const std::string outPath = folder.file("out"), errPath = folder.file("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    std::string program = VELMARA_CLI_PATH;
    argv.push_back(program.data());
    // execv takes non-const char pointers, so the arguments are copied into strings whose buffers
    // can be passed.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal reports -1; a status of 127 means execv failed.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The files are read only after waitpid returns, so the child's output is complete.
  const int out = ::open(outPath.c_str(), O_RDONLY);
  const int err = ::open(errPath.c_str(), O_RDONLY);
  result.out = Drain(out);
  result.err = Drain(err);
  ::close(out);
  ::close(err);
  return result;
}

std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // Opened at the end, tellg gives the size; a missing file gives an empty vector.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Trims to what was actually read if the file shrank in the meantime.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmara::test
