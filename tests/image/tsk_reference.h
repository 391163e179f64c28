// The Sleuth Kit as the independent reference for file-system listings and
// contents: runs fls/icat at test time (tests skip when they are absent).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velmara::test {

bool HaveSleuthKit();

struct ReferenceEntry {
  std::string path;  // "/a/b", as fls -p prints it with a leading '/'
  char type = '?';   // fls's type letter: 'r', 'd', 'l', 'p', ...
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool deleted = false;
};

// `fls -r -p -l [-o SECTOR] IMAGE`, without virtual entries ($OrphanFiles)
// and, unless asked, without deleted ones.
std::vector<ReferenceEntry> FlsListing(const std::string& image, std::uint64_t startSector = 0,
                                       bool withDeleted = false);
// `icat [-o SECTOR] IMAGE INODE`.
std::vector<unsigned char> IcatContent(const std::string& image, std::uint64_t inode, std::uint64_t startSector = 0);

// `tsk_recover -a [-o SECTOR] IMAGE FOLDER`: every allocated file, written
// under its path (much faster than one icat per file). False when it fails.
bool RecoverAllocatedFiles(const std::string& image, const std::string& folder, std::uint64_t startSector = 0);

// Output of a shell command (stdout only).
std::string ShellOutput(const std::string& command);

}  // namespace velmara::test
