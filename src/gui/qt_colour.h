// Control colours (0x00BBGGRR) to and from Qt colours.
#pragma once
#include <QColor>

#include "controls/colour.h"

namespace velmara {

inline QColor ToQColor(Colour colour) { return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)); }
inline Colour FromQColor(const QColor& colour) { return Rgb(colour.red(), colour.green(), colour.blue()); }

}  // namespace velmara
