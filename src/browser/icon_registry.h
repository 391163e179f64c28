// The tree's image list as the browser sees it: one index per kind of icon.
// The view decides what each index looks like (the desktop's icon theme);
// this class only hands out indices and remembers what they stand for.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmara {

struct IconKey {
  enum class Kind { File, Placeholder, Folder };
  Kind kind = Kind::File;
  std::string extension;  // lower case with its dot (".txt"), empty for the generic file icon
};

class IconRegistry {
 public:
  static constexpr int kFileIcon = 0;         // a file whose extension has no icon of its own
  static constexpr int kPlaceholderIcon = 1;  // the "..DUMY.." item
  static constexpr int kFolderIcon = 2;
  // Names come from the image: the number of extensions with an icon of
  // their own is bounded, the rest share the generic file icon.
  static constexpr std::size_t kMaxExtensions = 512;
  static constexpr std::size_t kMaxExtensionLength = 16;

  IconRegistry();
  int FolderIndex() const { return kFolderIcon; }
  // The icon for a file of this name (only the extension matters).
  int IndexForFileName(const std::string& name);
  const std::vector<IconKey>& keys() const { return keys_; }
  std::size_t size() const { return keys_.size(); }

 private:
  std::vector<IconKey> keys_;
  std::unordered_map<std::string, int> byExtension_;
};

}  // namespace velmara
