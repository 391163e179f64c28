// Differencing images: finding a child's parent, checking that it is the
// parent the child was made from, and opening it (with its own parents).
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/read_write_interface.h"
#include "platform/read_only_file.h"

namespace velmara {

// Images in one chain, the child included.
inline constexpr std::size_t kMaxChainLength = 64;

// What a child records about its parent.
struct ParentReference {
  std::string format;                      // the parent's format, as ImageFacts names it
  std::vector<std::string> names;          // paths relative to the child's folder (or bare names)
  std::vector<std::string> absolutePaths;  // tried as stored when such a file exists
  std::string folderSuffix;                // non-empty: every file with this suffix in the child's folder
  std::vector<std::string> identities;     // the parent must carry one of these (compared without case)
  std::string identityName;                // "data write GUID", "unique ID", "CID", "UUID"
  std::string described;                   // how a notice names the parent
};

// The identity a child refers to, read cheaply from a candidate file; nothing
// when the file is not of the format.
using ParentIdentityProbe = std::optional<std::string> (*)(const ReadOnlyFile& file);

class ParentLink {
 public:
  // Looks for the parent of the image `childPath` (which `child` reads) and
  // opens it. Never fails the child: the outcome is told by Notices().
  void Resolve(const std::string& childPath, const readWriteInterface& child, const ParentReference& reference,
               ParentIdentityProbe probe);
  void Reset();

  readWriteInterface* parent() const { return parent_.get(); }
  const std::string& parentPath() const { return parentPath_; }
  // Adds the chain (starting with `childPath`) and what happened to `facts`.
  void AddTo(ImageFacts& facts, const std::string& childPath) const;

  // Reads through the parent; zeros where there is none or it ends. False on a read error.
  bool ReadParent(std::uint64_t offset, std::uint8_t* out, std::uint64_t length) const;
  bool ParentHasData(std::uint64_t offset, std::uint64_t length) const;

 private:
  std::unique_ptr<readWriteInterface> parent_;
  std::string parentPath_;
  std::vector<std::string> notices_;
};

}  // namespace velmara
