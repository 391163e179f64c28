// The record the check-box tree keeps for each of its items.
#pragma once
#include <cstdint>
#include <string>

#include "controls/colour.h"

namespace velmara {

struct XHTMLTREEDATA {
  bool checked = false;
  bool enabled = true;
  bool separator = false;
  bool expanded = false;
  bool hasBeenExpanded = false;
  std::int32_t descendantCount = 0;
  std::int32_t checkedDescendantCount = 0;
  std::int32_t separatorDescendantCount = 0;
  std::string toolTipText;
  std::int32_t toolTipWidth = 0;
  Colour textColour = kNoColour;
  Colour backgroundColour = kNoColour;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::int32_t textRight = 0;
};

// What one entry of the state image list shows (index 0..15).
struct StateImageLook {
  bool hasBox = false;
  enum class Mark { Unchecked, Checked, Mixed } mark = Mark::Unchecked;
  bool disabled = false;
  bool hot = false;
};
StateImageLook DescribeStateImage(int index);

}  // namespace velmara
