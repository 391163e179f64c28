/*
 * Maps icon registry keys to theme icons and caches the results. IconOf gives folders the theme's
 * folder icon, placeholders an empty icon, and files an icon from their extension's MIME type,
 * falling back to QFileIconProvider's generic file icon. IconsFor adds icons only for keys
 * appended since the last call and returns a copy of the cache.
 */
#include "gui/file_icons.h"

#include <QFileIconProvider>
#include <QMimeDatabase>

namespace velmara {

QIcon FileIcons::IconOf(const IconKey& key) {
  static const QFileIconProvider provider;
  const QIcon genericFile = QIcon::fromTheme("text-x-generic", provider.icon(QFileIconProvider::File));
  switch (key.kind) {
    case IconKey::Kind::Folder: return QIcon::fromTheme("folder", provider.icon(QFileIconProvider::Folder));
    case IconKey::Kind::Placeholder: return QIcon();
    case IconKey::Kind::File: break;
  }
  if (key.extension.empty()) return genericFile;
  // Only the extension matters, as for the shell's icons by file name.
  static const QMimeDatabase mimes;
  // A dummy file name built from the extension, matched by extension only, so the file's contents
  // are never read.
  const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("file") + QString::fromUtf8(key.extension),
                                               QMimeDatabase::MatchExtension);
  // Tries the MIME type's own icon, then its generic icon, then the generic file icon.
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), genericFile));
}

std::vector<QIcon> FileIcons::IconsFor(const IconRegistry& registry) {
  const auto& keys = registry.keys();
  // Only keys past the cache's size get new icons, so a key that changes at an index already
  // cached keeps its old icon.
  for (std::size_t i = icons_.size(); i < keys.size(); ++i) icons_.push_back(IconOf(keys[i]));
  return icons_;
}

}  // namespace velmara
