// The disk reader: the virtual disk as a flat run of 512-byte sectors, with
// the selected volume's start added to every seek.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmara {

// Header facts every reader can tell about its image (for the image page and `info`).
struct ImageFacts {
  std::string format;              // "VHDX", "VHD", "VDI", "VMDK", "RAW"
  std::string formatVersion;       // as the format numbers it
  std::uint64_t virtualSize = 0;   // bytes
  std::uint64_t blockSize = 0;     // bytes; 0 when the format has no blocks
  std::uint32_t logicalSectorSize = 512;
  bool differencing = false;
  std::vector<std::string> notices;  // e.g. "log replayed: N entries"
  // A differencing image: its own path, then each parent read with it, in order.
  std::vector<std::string> chain;
  // Format-specific facts in display order, e.g. {"create type", "monolithicSparse"}.
  std::vector<std::pair<std::string, std::string>> details;
};

class readWriteInterface {
 public:
  // Where a reader's own messages go (a message box titled with the program's
  // file name in the GUI, stderr in the command line). Empty: dropped.
  using MessageSink = std::function<void(const std::string& text)>;

  static constexpr std::uint64_t kUnallocatedBlock = 0x00000000FFFFFFFFULL;
  enum SeekOrigin { kSeekFromVolumeStart = 0 };

  virtual ~readWriteInterface() = default;

  virtual bool open(const std::string& path) = 0;
  virtual bool read(void* buffer, std::uint64_t length) {
    (void)buffer;
    (void)length;
    return true;
  }
  virtual bool seek(std::int64_t offset, int origin = kSeekFromVolumeStart) {
    (void)offset;
    (void)origin;
    return true;
  }

  // Size of the virtual disk in bytes (0 until opened).
  virtual std::uint64_t virtualSize() const { return 0; }
  virtual ImageFacts facts() const { return ImageFacts{}; }

  // Reads `length` bytes at virtual-disk byte `diskOffset` (volumeOffset not
  // added), zeros for unallocated blocks. Returns the bytes delivered, which
  // is short only past the end of the disk or on a read error. Fast paths
  // (export, scans) use this; it leaves `position` and `blockAllocated` alone.
  virtual std::uint64_t readAt(std::uint64_t diskOffset, void* buffer, std::uint64_t length);
  // Whether the byte range holds any allocated block (lets the export leave holes).
  virtual bool rangeAllocated(std::uint64_t diskOffset, std::uint64_t length) const {
    (void)diskOffset;
    (void)length;
    return true;
  }

  std::uint64_t blockCount = 0;
  std::vector<std::uint64_t> blockMap;
  std::uint64_t volumeOffset = 0;
  std::uint64_t imageSize = 0;
  bool blockAllocated = true;

  MessageSink messageSink;
  // Set on a parent before it is opened: the files (RegularFileKey) of the
  // images below which it is read, so a chain never loops and stays bounded.
  std::vector<std::string> chainFiles;

 protected:
  void report(const std::string& text) const {
    if (messageSink) messageSink(text);
  }
};

}  // namespace velmara
