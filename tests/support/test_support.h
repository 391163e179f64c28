// Helpers shared by the core tests: temporary folders, fixture paths and a
// way to run velmara-cli.
#pragma once
#include <string>
#include <vector>

namespace velmara::test {

// A fresh folder removed again when the object goes away.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string FixturePath(const std::string& name);  // tests/fixtures/<name>
// A fixture unpacked from tests/fixtures/<name>.zst (or .xz) into the build's
// fixture cache; returns the unpacked path, or "" when it is missing.
std::string UnpackedFixture(const std::string& name);
std::string SamplePath(const std::string& name);

struct CommandResult {
  int exitStatus = -1;
  std::string out, err;
};
// Runs velmara-cli with the arguments (no shell), capturing both streams.
CommandResult RunCli(const std::vector<std::string>& args);

std::vector<unsigned char> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace velmara::test
