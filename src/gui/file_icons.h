// The pictures behind the browser's icon indices, from the desktop's icon
// theme: the folder icon, and a file icon chosen by the file's extension.
#pragma once
#include <QIcon>
#include <vector>

#include "browser/icon_registry.h"

namespace velmara {

class FileIcons {
 public:
  // Icons for every key the registry holds so far (cached by key).
  std::vector<QIcon> IconsFor(const IconRegistry& registry);

 private:
  QIcon IconOf(const IconKey& key);
  std::vector<QIcon> icons_;
};

}  // namespace velmara
