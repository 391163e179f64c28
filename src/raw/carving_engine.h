// The carving engine: finds files on a volume by start and end signatures,
// size fields or approximate sizes, and lists them by category.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/progress_sink.h"
#include "disk/read_write_interface.h"
#include "platform/worker.h"
#include "raw/signature_record.h"

namespace velmara {

struct FoundFile {
  std::uint64_t start = 0;  // volume-relative byte offset
  std::uint64_t size = 0;
  friend bool operator==(const FoundFile&, const FoundFile&) = default;
};

// How the page's category tree follows the scan.
class CarveObserver {
 public:
  virtual ~CarveObserver() = default;
  virtual void RootInserted(const std::string& text) { (void)text; }  // "RAW RECOVERY "
  virtual void CategoryInserted(std::size_t category, const std::string& name) { (void)category, (void)name; }
  virtual void CategoryTextChanged(std::size_t category, const std::string& text) { (void)category, (void)text; }
  virtual void FoundFileInserted(std::size_t category, std::size_t foundIndex, const std::string& name) {
    (void)category, (void)foundIndex, (void)name;
  }
  virtual void Finished() {}  // the page shows "done.."
};

class myJpg {
 public:
  struct SignatureEntry {
    SignatureRecord record;
    std::size_t category = 0;  // index into categories()
  };
  struct Category {
    std::string name;
    std::uint64_t count = 0;
  };
  struct FoundItem {
    std::size_t category = 0;
    std::string name;  // "<offset> .<extension>", as the tree shows it
  };

  void AddSignature(const SignatureRecord& record);
  // Scans the whole volume. `outputFolder` is kept for the page's call; found
  // files are written by the save step, not here.
  void Carve(const std::string& outputFolder);

  // Settings the page gives before Carve.
  readWriteInterface* reader = nullptr;
  std::uint64_t volumeStart = 0;  // byte offset of the volume on the virtual disk
  std::uint64_t volumeSize = 0;   // bytes
  ProgressSink* progress = nullptr;
  CarveObserver* observer = nullptr;
  JobControl control;  // stop flag and pause gate

  const std::vector<SignatureEntry>& signatures() const { return signatures_; }
  const std::vector<Category>& categories() const { return categories_; }
  const std::vector<FoundFile>& foundFiles() const { return found_; }
  const std::vector<FoundItem>& foundItems() const { return items_; }

  static constexpr std::uint64_t kStep = 512;
  static constexpr std::uint64_t kChunk = 1048576;

 private:
  friend class CarveScan;
  std::vector<SignatureEntry> signatures_;
  std::vector<Category> categories_;
  std::map<std::string, std::size_t> categoryByName_;
  std::vector<FoundFile> found_;
  std::vector<FoundItem> items_;

  void Record(std::size_t signature, std::uint64_t windowOffset, FoundFile file);
};

}  // namespace velmara
