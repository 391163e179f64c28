// Shared by the FAT-family image tests: our listing through velmara-cli, the
// Sleuth Kit's listing and contents, and the fixture scripts' file contents.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmara::test {

struct ListedEntry {
  bool isFolder = false;
  bool deleted = false;
  std::uint64_t size = 0;
  std::string modified;  // ISO text or empty
};

// `velmara-cli ls --json` of a bare volume at sector 0, by path.
std::map<std::string, ListedEntry> ListVolume(const std::string& image, const std::string& type,
                                              const std::vector<std::string>& extra = {});

bool ToolAvailable(const std::string& tool);

struct SleuthKitEntry {
  std::string path;  // without the leading '/'
  std::string inode;
  bool isFolder = false;
  bool deleted = false;
  bool isVirtual = false;  // $MBR, $FAT1, $OrphanFiles, volume labels, ...
  std::uint64_t size = 0;
};
// `fls -r -p -l` with TZ=UTC.
std::vector<SleuthKitEntry> SleuthKitListing(const std::string& image);
// `tsk_recover -a`: every allocated file below `folder`, by path.
bool SleuthKitRecover(const std::string& image, const std::string& folder);

// The bytes the fixture scripts write for (size, seed).
std::string FixtureContent(std::size_t size, const std::string& seed);

std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace velmara::test
