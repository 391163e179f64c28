/*
 * BrowserDiskVolumes holds the fixed layout that BrowserDiskVhdx builds from and that tests check
 * against. BrowserDiskVhdx returns a cached image at once. Otherwise it partitions a sparse raw
 * file in a temporary folder, writes each unpacked fixture at its start sector through CopyVolume,
 * and converts the result into a per-process .part file that is then renamed into place. Any
 * failed step returns an empty string.
 */
#include "browser_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace velmara::test {

namespace fs = std::filesystem;

const std::vector<BrowserDiskVolume>& BrowserDiskVolumes() {
  // Primaries sit back to back (2048 + 32768 = 34816, and FAT32 ends at 149504, where the extended
  // partition begins). Each logical volume starts 2048 sectors after the previous one ends (149504
  // + 2048 = 151552), and HFS+ ends at 256468, inside the disk.
  static const std::vector<BrowserDiskVolume> volumes = {
      {"ntfs_main.img", "NTFS", "NTFS", 2048, 32768},      // primary, type 7
      {"fat16.img", "FAT16", "FAT16", 34816, 32768},        // primary, type 6
      {"fat32.img", "FAT32", "FAT32", 67584, 81920},        // primary, type c
      {"exfat.img", "FAT64", "FAT64", 151552, 16384},       // logical, type 7
      {"ext4.img", "extX", "extX", 169984, 81920},          // logical, type 83
      {"hfsplus.img", "Unknown", "HFS+", 253952, 2516},     // logical, type af
  };
  return volumes;
}

namespace {

bool CopyVolume(const std::string& from, int to, std::uint64_t startSector) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(1 << 16);
  // Sectors are 512 bytes, so start sector 2048 puts the volume at byte 1048576.
  std::uint64_t offset = startSector * 512;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    bool zero = true;
    // A chunk is skipped only if every byte read is zero; the offset still advances past it.
    for (std::size_t i = 0; i < got && zero; ++i) zero = buffer[i] == 0;
    // Holes stay holes, so qemu-img leaves those blocks unallocated.
    if (!zero && ::pwrite(to, buffer.data(), got, static_cast<off_t>(offset)) != static_cast<ssize_t>(got)) return false;
    offset += got;
  }
  return true;
}

}  // namespace

std::string BrowserDiskVhdx() {
  const fs::path target = fs::path(VELMARA_BINARY_DIR) / "fixture-cache" / "browser_disk.vhdx";
  // An existing image is reused as is, with no check against the fixtures' times.
  if (fs::exists(target)) return target.string();
  fs::create_directories(target.parent_path());
  TempFolder work;
  const std::string raw = work.file("disk.raw");
  const std::uint64_t diskSectors = 262144;  // 128 MiB
  {
    const int fd = ::open(raw.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(diskSectors * 512)) != 0) return "";
    ::close(fd);
  }
  const auto& v = BrowserDiskVolumes();
  std::ostringstream script;
  script << "label: dos\nunit: sectors\n";
  const char* types[] = {"7", "6", "c", "7", "83", "af"};
  for (std::size_t i = 0; i < 3; ++i)
    script << "start=" << v[i].startSector << ", size=" << v[i].sectorCount << ", type=" << types[i] << "\n";
  // The extended partition (type 5) runs from 149504 to the end of the disk (112640 sectors); as
  // the fourth entry it makes sfdisk place the later lines as logical partitions inside it.
  script << "start=149504, size=" << (diskSectors - 149504) << ", type=5\n";
  for (std::size_t i = 3; i < v.size(); ++i)
    script << "start=" << v[i].startSector << ", size=" << v[i].sectorCount << ", type=" << types[i] << "\n";
  const std::string scriptPath = work.file("layout.sfdisk");
  std::ofstream(scriptPath) << script.str();
  if (std::system(("sfdisk -q '" + raw + "' < '" + scriptPath + "' >/dev/null 2>&1").c_str()) != 0) return "";

  const int fd = ::open(raw.c_str(), O_RDWR);
  if (fd < 0) return "";
  bool ok = true;
  for (const BrowserDiskVolume& volume : v) {
    const std::string bare = UnpackedFixture(volume.fixture);
    // Once ok is false, the short circuit skips unpacking and copying the remaining volumes.
    ok = ok && !bare.empty() && CopyVolume(bare, fd, volume.startSector);
  }
  ::close(fd);
  if (!ok) return "";
  const std::string part = target.string() + "." + std::to_string(::getpid()) + ".part";
  const std::string convert =
      "qemu-img convert -q -f raw -O vhdx -o subformat=dynamic '" + raw + "' '" + part + "' >/dev/null 2>&1";
  if (std::system(convert.c_str()) != 0) {
    fs::remove(part);
    return "";
  }
  fs::rename(part, target);
  return target.string();
}

}  // namespace velmara::test
