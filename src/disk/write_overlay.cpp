/*
 * Keeps written pages in one map and zeroed byte ranges in another, and merges both into buffers
 * read from the image. Each write edits both maps so that no byte sits in a page and under a zero
 * range with different contents: WritePage cuts zeros from under its page, and Zero drops or
 * clears the pages it covers. Apply can therefore lay zeros first and pages after, whatever order
 * the writes came in.
 */
#include "disk/write_overlay.h"

#include <algorithm>
#include <cstring>

#include "common/byte_span.h"

namespace velmara {

// The range that may hold `start` is the last one beginning at or before it. A range cut in the
// middle leaves two pieces: with {[0,100)}, Unzero(40,60) leaves [0,40) and [60,100). Ranges are
// disjoint, so once a piece is kept past `end` no later range can reach back and the loop stops.
void WriteOverlay::Unzero(std::uint64_t start, std::uint64_t end) {
  auto it = zeros_.upper_bound(start);
  if (it != zeros_.begin()) --it;
  while (it != zeros_.end() && it->first < end) {
    const std::uint64_t a = it->first, b = it->second;
    if (b <= start) {
      ++it;
      continue;
    }
    it = zeros_.erase(it);
    if (a < start) zeros_.emplace(a, start);
    if (b > end) {
      zeros_.emplace(end, b);
      break;
    }
  }
}

bool WriteOverlay::WritePage(std::uint64_t offset, const std::uint8_t* page) {
  if (offset % kPageSize != 0 || offset > UINT64_MAX - kPageSize) return false;
  Unzero(offset, offset + kPageSize);
  auto& slot = pages_[offset];
  if (!slot) slot = std::make_unique<Page>();
  std::memcpy(slot->data(), page, kPageSize);
  return true;
}

bool WriteOverlay::Zero(std::uint64_t offset, std::uint64_t length) {
  std::uint64_t end;
  if (!CheckedAdd(offset, length, end)) return false;
  if (length == 0) return true;
  // Pages inside the range go; a page reaching past one of its ends keeps the rest.
  for (auto p = pages_.lower_bound(offset - std::min(offset, kPageSize - 1)); p != pages_.end() && p->first < end;) {
    const std::uint64_t a = std::max(p->first, offset), b = std::min(p->first + kPageSize, end);
    if (a == p->first && b == p->first + kPageSize) {
      p = pages_.erase(p);
      continue;
    }
    // A partly covered page gets its covered bytes cleared, since Apply copies pages after zeros
    // and would otherwise bring the old data back.
    if (a < b) std::memset(p->second->data() + (a - p->first), 0, static_cast<std::size_t>(b - a));
    ++p;
  }
  // Merge with the ranges it touches.
  std::uint64_t start = offset, stop = end;
  auto it = zeros_.upper_bound(offset);
  if (it != zeros_.begin()) --it;
  // Ranges that merely touch merge too: [0,10) and [20,30) become [0,30) after Zero(10,20).
  while (it != zeros_.end() && it->first <= stop) {
    if (it->second < start) {
      ++it;
      continue;
    }
    start = std::min(start, it->first);
    stop = std::max(stop, it->second);
    it = zeros_.erase(it);
  }
  zeros_.emplace(start, stop);
  return true;
}

void WriteOverlay::Apply(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) const {
  if (length == 0 || empty()) return;
  const std::uint64_t end = offset + std::min(length, UINT64_MAX - offset);
  auto z = zeros_.upper_bound(offset);
  if (z != zeros_.begin()) --z;
  for (; z != zeros_.end() && z->first < end; ++z) {
    const std::uint64_t a = std::max(z->first, offset), b = std::min(z->second, end);
    if (a < b) std::memset(buffer + (a - offset), 0, static_cast<std::size_t>(b - a));
  }
  // Page keys are 4096-aligned, so the first page that can reach `offset` starts at most 4095
  // bytes before it: offset 5000 starts the search at 905 and finds the page at 4096.
  auto p = pages_.lower_bound(offset - std::min(offset, kPageSize - 1));
  for (; p != pages_.end() && p->first < end; ++p) {
    const std::uint64_t a = std::max(p->first, offset), b = std::min(p->first + kPageSize, end);
    if (a < b) std::memcpy(buffer + (a - offset), p->second->data() + (a - p->first), static_cast<std::size_t>(b - a));
  }
}

std::uint64_t WriteOverlay::dataEnd() const { return pages_.empty() ? 0 : pages_.rbegin()->first + kPageSize; }

void WriteOverlay::Clear() {
  pages_.clear();
  zeros_.clear();
}

}  // namespace velmara
