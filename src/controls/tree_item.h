// Handles, hit codes, expand codes and keys of the check-box tree.
#pragma once
#include <cstdint>

namespace velmara {

// A stable handle to one tree item. A deleted item's handle never resolves
// again, even when its storage is reused for a later item.
class TreeItem {
 public:
  constexpr TreeItem() = default;
  static constexpr TreeItem FromValue(std::uint64_t value) { return TreeItem(value); }
  constexpr std::uint64_t Value() const { return value_; }
  constexpr explicit operator bool() const { return value_ != 0; }
  friend constexpr bool operator==(TreeItem, TreeItem) = default;

 private:
  constexpr explicit TreeItem(std::uint64_t value) : value_(value) {}
  std::uint64_t value_ = 0;
};

// What the caller keeps per item: a pointer to an entry record or an index.
using TreeItemData = std::uintptr_t;

// Hit-test flags, with the values the pages know from the platform's tree.
enum TreeHitFlags : unsigned {
  kTreeHitNowhere = 0x0001,
  kTreeHitOnIcon = 0x0002,
  kTreeHitOnLabel = 0x0004,
  kTreeHitOnIndent = 0x0008,
  kTreeHitOnButton = 0x0010,
  kTreeHitOnRight = 0x0020,
  kTreeHitOnStateIcon = 0x0040,
};

// Expand codes; collapse-and-reset is a flag that may be combined with collapse.
enum TreeExpandCode : unsigned {
  kTreeCollapse = 0x0001,
  kTreeExpand = 0x0002,
  kTreeToggle = 0x0003,
  kTreeCollapseReset = 0x8000,
};

// Keys the tree reacts to; the view maps its toolkit's keys onto these.
enum class TreeKey {
  Space,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  NumpadMultiply,
  NumpadAdd,
  NumpadSubtract,
  Other,
};

// The label-click message id the browser pages know (user message base + 0x75),
// and the right-click one sent to the main window.
inline constexpr unsigned kTreeLabelClickMessage = 0x0400 + 0x75;
inline constexpr unsigned kTreeRightClickMessage = 0x0400 + 0x76;

}  // namespace velmara
