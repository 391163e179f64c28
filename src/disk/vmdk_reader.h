// FileReadSeekVmdk: VMDK images (read-only) — a monolithic sparse or
// stream-optimised file, or a text descriptor whose extents (flat, sparse or
// zero, in one file or split over several) lie in the descriptor's folder.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/mapped_image_reader.h"
#include "disk/vmdk_descriptor.h"
#include "disk/vmdk_sparse_extent.h"

namespace velmara {

class FileReadSeekVmdk final : public MappedImageReader {
 public:
  bool open(const std::string& path) override;
  ImageFacts facts() const override;

  // A file that starts with a sparse header or is a text descriptor.
  static bool Recognises(const ReadOnlyFile& file);
  // The CID a child names its parent by; nothing for a file that is not a VMDK.
  static std::optional<std::string> ChainIdentityOf(const ReadOnlyFile& file);

  // The type of the last extent line and the descriptor's facts.
  std::string typeText;
  VmdkDescriptor descriptor;

 protected:
  DiskRun MapRun(std::uint64_t offset) const override;
  bool ReadCompressed(const DiskRun& run, std::uint8_t* out, std::uint64_t length) const override;

 private:
  enum class ExtentKind { kZero, kFlat, kSparse };
  struct Extent {
    std::uint64_t start = 0, length = 0;  // bytes of the virtual disk
    ExtentKind kind = ExtentKind::kZero;
    std::size_t source = 0;
    std::uint64_t fileOffset = 0;  // flat: where the extent's data starts in its file
    std::size_t sparse = 0;        // index into sparse_
  };

  bool OpenSparseFile(const std::string& path, ReadOnlyFile file);
  bool OpenDescriptor(const std::string& path, const ReadOnlyFile& file);
  bool AddExtentFile(const std::string& folder, const VmdkExtentLine& line, std::uint64_t start);
  void TakeDescriptorFacts();
  DiskRun MapSparse(const Extent& extent, std::uint64_t relative, std::uint64_t remaining) const;
  const std::uint32_t* GrainTable(std::size_t sparse, std::uint64_t index) const;

  std::vector<Extent> extents_;
  std::vector<VmdkSparseExtent> sparse_;
  std::vector<std::size_t> sparseOfSource_;  // source index -> sparse_ index (or SIZE_MAX)
  std::vector<std::size_t> sourceOfSparse_;  // sparse_ index -> source index
  std::vector<std::string> notices_;
  bool descriptorFile_ = false;
  std::uint64_t directoryEntries_ = 0;  // over all sparse extents
  std::string path_;

  mutable std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> tableCache_;
  mutable std::uint64_t lastTableKey_ = UINT64_MAX;
  mutable const std::uint32_t* lastTable_ = nullptr;
  mutable std::vector<std::uint8_t> grain_, packed_;
  mutable std::size_t grainSource_ = SIZE_MAX;
  mutable std::uint64_t grainOffset_ = 0;
};

}  // namespace velmara
