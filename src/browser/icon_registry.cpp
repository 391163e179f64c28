/*
 * Hands out tree icon indices. The constructor fixes three of them, then each new file extension
 * gets the next free index, first come first served, until a cap is reached.
 */
#include "browser/icon_registry.h"

#include "common/text_compare.h"

namespace velmara {

IconRegistry::IconRegistry() {
  keys_.push_back({IconKey::Kind::File, {}});
  keys_.push_back({IconKey::Kind::Placeholder, {}});
  keys_.push_back({IconKey::Kind::Folder, {}});
}

int IconRegistry::IndexForFileName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // No dot, or a dot at the very end ("notes."), means there is no extension.
  if (dot == std::string::npos || dot + 1 >= name.size()) return kFileIcon;
  const std::string extension = ToLowerAscii(name.substr(dot));
  // The key keeps its dot, so up to 17 characters pass; an 18-character ".abcdefghijklmnopq" gets
  // the generic icon.
  if (extension.size() > kMaxExtensionLength + 1) return kFileIcon;
  const auto found = byExtension_.find(extension);
  if (found != byExtension_.end()) return found->second;
  // Once 512 extensions are stored, unseen ones share index 0, while those already known keep
  // their own.
  if (byExtension_.size() >= kMaxExtensions) return kFileIcon;
  // The new index is the current key count, so the first extension gets 3; the constructor's push
  // order makes indices 0 to 2 match kFileIcon, kPlaceholderIcon and kFolderIcon.
  const int index = static_cast<int>(keys_.size());
  keys_.push_back({IconKey::Kind::File, extension});
  byExtension_.emplace(extension, index);
  return index;
}

}  // namespace velmara
