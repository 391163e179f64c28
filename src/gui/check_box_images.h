// Check-box pictures drawn by the current style, so that they follow the
// system's look: the tree's sixteen state images and the list header's three.
#pragma once
#include <QPixmap>
#include <array>

class QWidget;

namespace velmara {

// Entries 0..15 as the tree's state images are numbered (empty, unchecked,
// checked, mixed; +4 disabled; +8 hot).
std::array<QPixmap, 16> BuildStateImages(const QWidget* widget, int size);
// Empty, unchecked box, checked box.
std::array<QPixmap, 3> BuildHeaderImages(const QWidget* widget, int size);

}  // namespace velmara
