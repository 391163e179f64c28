/*
 * Carves files from a volume by walking it in windows of myJpg::kStep bytes. CarveScan reads
 * chunks with a small lookahead and tests each window against start patterns indexed by their
 * first fixed byte. Signatures that have an end pattern push open starts onto a stack per
 * signature, and a later end match closes the newest one. Other signatures take their size from a
 * header field or from a fixed approximate size. myJpg::Record counts each find under its category
 * and tells the observer.
 */
#include "raw/carving_engine.h"

#include <algorithm>
#include <cstring>

#include "raw/signature_format.h"

namespace velmara {

namespace {

constexpr std::uint8_t kWildcard = 0x2A;  // "*" matches any byte
constexpr std::size_t kLookahead = 16;    // end signatures that cross a chunk boundary
constexpr std::size_t kMaxPending = 4096; // open starts kept per signature

struct Pattern {
  std::size_t signature = 0;
  std::size_t offset = 0;  // inside the 512-byte window
  std::vector<std::uint8_t> bytes;
};

// Compares pattern.size() bytes at data; the caller ensures that those bytes are in the buffer.
bool Matches(const std::vector<std::uint8_t>& pattern, const std::uint8_t* data) {
  for (std::size_t k = 0; k < pattern.size(); ++k)
    if (pattern[k] != kWildcard && pattern[k] != data[k]) return false;
  return true;
}

// Index of the first byte that is not a wildcard, or the pattern size.
std::size_t AnchorOf(const std::vector<std::uint8_t>& pattern) {
  std::size_t a = 0;
  while (a < pattern.size() && pattern[a] == kWildcard) ++a;
  return a;
}

}  // namespace

// One run of Carve: the pattern tables, the buffer and the open starts.
class CarveScan {
 public:
  explicit CarveScan(myJpg& engine) : e_(engine) {}
  void Run();

 private:
  // One open start that waits for its end. The pending starts of a signature form a stack, and an
  // end closes the newest one.
  struct Pending {
    std::uint64_t start;        // file start (window offset)
    std::uint64_t searchFrom;   // ends and inner starts count from here
    std::uint32_t innerStarts;  // unaligned starts inside the file (thumbnails)
  };
  struct Anchor {
    std::size_t position;  // in the window
    std::vector<std::size_t> byByte[256];
  };

  myJpg& e_;
  std::vector<Pattern> starts_;        // in signature order
  std::vector<Anchor> anchors_;        // start patterns grouped by anchor position
  std::vector<std::size_t> allWild_;   // start patterns without a fixed byte
  std::vector<std::vector<Pending>> pending_;
  std::vector<std::size_t> openSignatures_;  // signatures with pending starts
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferStart_ = 0, bufferRead_ = 0;

  void BuildTables();
  bool Fill(std::uint64_t position);
  const std::uint8_t* At(std::uint64_t absolute) const { return buffer_.data() + (absolute - bufferStart_); }
  bool Visible(std::uint64_t absolute, std::size_t length) const {
    return absolute >= bufferStart_ && absolute + length <= bufferStart_ + bufferRead_;
  }
  long MatchStart(std::uint64_t window, std::size_t windowLength) const;
  void SearchEnds(std::uint64_t from, std::uint64_t to);
  void SearchEndsOf(std::size_t signature, std::uint64_t from, std::uint64_t to);
  std::uint64_t OnStart(std::size_t signature, std::uint64_t window);
  void RefreshOpen();
};

void CarveScan::BuildTables() {
  pending_.assign(e_.signatures_.size(), {});
  for (std::size_t i = 0; i < e_.signatures_.size(); ++i) {
    const SignatureRecord& r = e_.signatures_[i].record;
    if (r.startSignatureLength < 2) continue;  // one byte would match everywhere
    Pattern p;
    p.signature = i;
    p.offset = static_cast<std::size_t>(r.startSignatureOffset);
    p.bytes.assign(r.startSignature.begin(), r.startSignature.begin() + r.startSignatureLength);
    // A start pattern that reaches past the window could not be tested from a single window, so
    // that signature gets no start pattern.
    if (p.offset + p.bytes.size() > myJpg::kStep) continue;
    const std::size_t index = starts_.size();
    starts_.push_back(p);
    const std::size_t anchor = AnchorOf(p.bytes);
    if (anchor == p.bytes.size()) {
      allWild_.push_back(index);
      continue;
    }
    // Patterns are grouped by the window position of their first fixed byte. For example, a
    // pattern at offset 10 with two leading wildcards goes to the group for position 12.
    const std::size_t position = p.offset + anchor;
    auto it = std::find_if(anchors_.begin(), anchors_.end(), [&](const Anchor& a) { return a.position == position; });
    if (it == anchors_.end()) {
      anchors_.emplace_back();
      anchors_.back().position = position;
      it = anchors_.end() - 1;
    }
    it->byByte[p.bytes[anchor]].push_back(index);
  }
}

bool CarveScan::Fill(std::uint64_t position) {
  const std::uint64_t remaining = e_.volumeSize - position;
  // The buffer holds one chunk plus kLookahead bytes, cut at the end of the volume.
  const std::uint64_t want = std::min<std::uint64_t>(myJpg::kChunk + kLookahead, remaining);
  bufferStart_ = position;
  bufferRead_ = e_.reader->readAt(e_.volumeStart + position, buffer_.data(), want);
  // A read that returns nothing makes Run skip to the next chunk.
  return bufferRead_ > 0;
}

// The first start pattern, in table order, that matches the window.
long CarveScan::MatchStart(std::uint64_t window, std::size_t windowLength) const {
  const std::uint8_t* w = At(window);
  long best = -1;
  auto consider = [&](std::size_t index) {
    // A lower index means an earlier signature, and it wins. A pattern at or after the current
    // best cannot replace it.
    if (best >= 0 && index >= static_cast<std::size_t>(best)) return;
    const Pattern& p = starts_[index];
    if (p.offset + p.bytes.size() <= windowLength && Matches(p.bytes, w + p.offset)) best = static_cast<long>(index);
  };
  for (const Anchor& a : anchors_) {
    // Only patterns whose anchor byte equals the window's byte at that group's position are
    // tested. Groups beyond a short last window are skipped.
    if (a.position >= windowLength) continue;
    for (std::size_t index : a.byByte[w[a.position]]) consider(index);
  }
  // Patterns made only of wildcards have no byte to index, so they are tested on every window.
  for (std::size_t index : allWild_) consider(index);
  return best;
}

void CarveScan::RefreshOpen() {
  openSignatures_.clear();
  for (std::size_t i = 0; i < pending_.size(); ++i)
    if (!pending_[i].empty()) openSignatures_.push_back(i);
}

// Looks for the end signature of `signature` at every byte in [from, to)
// (absolute starts of a match), and for its start signature at unaligned
// places: those are files inside the file (thumbnails) whose end markers must
// not end the outer file.
void CarveScan::SearchEndsOf(std::size_t signature, std::uint64_t from, std::uint64_t to) {
  const SignatureRecord& r = e_.signatures_[signature].record;
  std::vector<std::uint8_t> end(r.endSignature.begin(), r.endSignature.begin() + r.endSignatureLength);
  std::vector<std::uint8_t> start(r.startSignature.begin(), r.startSignature.begin() + r.startSignatureLength);
  auto& stack = pending_[signature];
  const std::size_t endAnchor = AnchorOf(end), startAnchor = AnchorOf(start);
  // With kFlagNoNesting, inner starts are stepped over but not counted, so the first end closes
  // the file.
  const bool nests = (r.flags & signature_format::kFlagNoNesting) == 0;
  const bool fastEnd = endAnchor < end.size(), fastStart = startAnchor < start.size() && start.size() >= 2;
  // SearchEnds calls this only with a non-empty stack. The search begins after the open start's
  // own signature bytes, so those bytes never count as an inner start or an end.
  std::uint64_t q = std::max(from, stack.back().searchFrom);
  while (q < to && !stack.empty()) {
    // After an end closes the top file, the next open start below it may have a later search
    // point.
    if (q < stack.back().searchFrom) {
      q = stack.back().searchFrom;
      continue;
    }
    // Jump to the next place where either pattern's fixed byte occurs.
    if (fastEnd && (fastStart || start.size() < 2)) {
      // Anchor bytes are searched up to to plus the anchor distance, so a match that begins before
      // to is still found. The search never goes past the buffered bytes.
      const std::uint64_t limit = std::min<std::uint64_t>(to + std::max(endAnchor, startAnchor), bufferStart_ + bufferRead_);
      if (q + endAnchor >= limit) break;
      const std::uint8_t* base = At(q);
      const std::size_t span = static_cast<std::size_t>(limit - q);
      const void* e = span > endAnchor ? std::memchr(base + endAnchor, end[endAnchor], span - endAnchor) : nullptr;
      const void* s = fastStart && span > startAnchor
                          ? std::memchr(base + startAnchor, start[startAnchor], span - startAnchor)
                          : nullptr;
      std::uint64_t next = to;
      // The found anchor byte is turned back into the place where its pattern would begin. For
      // example, q 1000, end anchor 2 and the byte found 7 bytes on give 1005.
      if (e) next = std::min<std::uint64_t>(next, q + (static_cast<const std::uint8_t*>(e) - base) - endAnchor);
      if (s) next = std::min<std::uint64_t>(next, q + (static_cast<const std::uint8_t*>(s) - base) - startAnchor);
      if (next >= to) break;
      q = next;
    }
    // Starts at the signature's own offset within a window are window-level starts that Run finds.
    // Only starts at other positions count as files inside the open file.
    const bool aligned = (q % myJpg::kStep) == static_cast<std::uint64_t>(r.startSignatureOffset);
    if (start.size() >= 2 && !aligned && Visible(q, start.size()) && Matches(start, At(q))) {
      if (nests) ++stack.back().innerStarts;
      q += start.size();
      continue;
    }
    if (Visible(q, end.size()) && Matches(end, At(q))) {
      Pending& top = stack.back();
      if (top.innerStarts > 0) {
        --top.innerStarts;
      } else {
        // For example, a start at 1024 and a 2-byte end matched at 5000 with trailer 0 give 5002 -
        // 1024 = 3978. The size is then cut to approximateSize when that is set, and to the end of
        // the volume.
        std::uint64_t size = q + end.size() + r.trailerLength - top.start;
        if (r.approximateSize > 0 && size > static_cast<std::uint64_t>(r.approximateSize))
          size = static_cast<std::uint64_t>(r.approximateSize);
        size = std::min(size, e_.volumeSize - top.start);
        const std::uint64_t start0 = top.start;
        stack.pop_back();
        // The item is named after the window that holds the end match, while FoundFile keeps the
        // real start.
        e_.Record(signature, (q / myJpg::kStep) * myJpg::kStep, FoundFile{start0, size});
      }
      q += end.size();
      continue;
    }
    ++q;
  }
}

void CarveScan::SearchEnds(std::uint64_t from, std::uint64_t to) {
  if (openSignatures_.empty() || from >= to) return;
  for (std::size_t signature : openSignatures_)
    if (!pending_[signature].empty()) SearchEndsOf(signature, from, to);
  RefreshOpen();
}

// Acts on a start signature at `window`; returns where the next window is.
std::uint64_t CarveScan::OnStart(std::size_t signature, std::uint64_t window) {
  const SignatureRecord& r = e_.signatures_[signature].record;
  const std::uint64_t next = window + myJpg::kStep;
  if (r.endSignatureLength > 0) {
    auto& stack = pending_[signature];
    if ((r.flags & signature_format::kFlagNoNesting) && !stack.empty()) return next;  // part of the open file
    // Past kMaxPending open starts the oldest one is dropped, so starts whose ends never come
    // cannot grow the stack without bound.
    if (stack.size() >= kMaxPending) stack.erase(stack.begin());
    // searchFrom lies just after the start signature: window 4096, offset 0 and length 4 give
    // 4100.
    stack.push_back(Pending{window, window + static_cast<std::uint64_t>(r.startSignatureOffset) + r.startSignatureLength, 0});
    RefreshOpen();
    return next;
  }
  // Without an end or a size field, the file is taken to be approximateSize bytes long, cut at the
  // end of the volume.
  if (r.sizeFieldLength < 1) {
    const std::uint64_t size =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(r.approximateSize), e_.volumeSize - window);
    e_.Record(signature, window, FoundFile{window, size});
    // Windows are skipped in whole steps. With a step of 512 and skipSize 2000, the scan goes to
    // next + 3 * 512 = window + 2048. Otherwise it resumes two steps on.
    if (r.skipSize > static_cast<std::int64_t>(myJpg::kStep))
      return next + (static_cast<std::uint64_t>(r.skipSize) / myJpg::kStep) * myJpg::kStep;
    return next + myJpg::kStep;
  }
  // The size comes from the header: value, plus the header unless the field counts it.
  if (r.sizeFieldOffset < 0 || static_cast<std::uint64_t>(r.sizeFieldOffset) + r.sizeFieldLength > myJpg::kStep)
    return next;
  // The header is the first kStep bytes of the window; a short read records nothing.
  std::uint8_t header[myJpg::kStep] = {};
  if (e_.reader->readAt(e_.volumeStart + window, header, myJpg::kStep) < myJpg::kStep) return next;
  std::uint64_t value = 0;
  // The field is read little-endian: bytes 00 10 at the field offset give 0x1000 = 4096.
  for (std::int32_t k = r.sizeFieldLength - 1; k >= 0; --k)
    value = (value << 8) | header[static_cast<std::size_t>(r.sizeFieldOffset + k)];
  if (value == 0) return next;
  const std::uint64_t size = value + (r.sizeIncludesHeader ? 0 : static_cast<std::uint64_t>(r.headerSize));
  // approximateSize serves as an upper bound here; without a positive one, no size-field file is
  // recorded.
  if (r.approximateSize <= 0 || size > static_cast<std::uint64_t>(r.approximateSize)) return next;
  if (size > e_.volumeSize - window) return next;  // a file cannot run past the volume
  e_.Record(signature, window, FoundFile{window, size});
  // The scan resumes at the first window after the file, rounded up. With a step of 512, size 4100
  // resumes at window + 4608. Windows inside the file are not scanned for starts or ends.
  return window + ((size + myJpg::kStep - 1) / myJpg::kStep) * myJpg::kStep;
}

void CarveScan::Run() {
  BuildTables();
  ProgressSink* progress = e_.progress;
  const std::uint64_t chunks = e_.volumeSize / myJpg::kChunk;
  if (progress) {
    progress->SetRange(0, 1000);
    progress->SetRange(0, static_cast<std::int64_t>(chunks));
  }
  buffer_.assign(myJpg::kChunk + kLookahead, 0);
  std::uint64_t window = 0;
  bufferRead_ = 0;
  std::uint64_t lastChunk = ~0ULL;
  while (window < e_.volumeSize) {
    // Passes the pause gate, and ends the scan on a stop request.
    if (e_.control.ShouldStop()) break;
    // Refill when the window (and the lookahead behind it) is not in the buffer.
    const std::uint64_t needed = std::min<std::uint64_t>(myJpg::kStep + kLookahead, e_.volumeSize - window);
    if (!Visible(window, static_cast<std::size_t>(needed))) {
      if (!Fill(window)) {  // an unreadable stretch: go on with the next chunk
        window = (window / myJpg::kChunk + 1) * myJpg::kChunk;
        continue;
      }
    }
    const std::uint64_t chunk = window / myJpg::kChunk;
    if (progress && chunk != lastChunk) progress->SetPosition(static_cast<std::int64_t>(chunk));
    lastChunk = chunk;
    const std::size_t windowLength = static_cast<std::size_t>(
        std::min<std::uint64_t>({myJpg::kStep, e_.volumeSize - window, bufferStart_ + bufferRead_ - window}));
    if (windowLength == 0) break;
    const long match = MatchStart(window, windowLength);
    const std::uint64_t windowEnd = window + windowLength;
    std::uint64_t next = window + myJpg::kStep;
    if (match < 0) {
      SearchEnds(window, windowEnd);
    } else {
      const Pattern& p = starts_[static_cast<std::size_t>(match)];
      const std::uint64_t startAt = window + p.offset;
      // Ends before the new start are searched first so they close older files. OnStart then
      // pushes or records the new start, and the rest of the window is searched with that start
      // open too.
      SearchEnds(window, startAt);
      next = OnStart(p.signature, window);
      SearchEnds(startAt, windowEnd);
    }
    window = next;
  }
  if (progress) progress->SetPosition(static_cast<std::int64_t>(chunks));
}

void myJpg::AddSignature(const SignatureRecord& record) {
  SignatureEntry entry;
  entry.record = record;
  // Signatures with the same category text share one category, numbered in order of first
  // appearance.
  const std::string name = record.categoryText();
  auto it = categoryByName_.find(name);
  if (it == categoryByName_.end()) {
    it = categoryByName_.emplace(name, categories_.size()).first;
    categories_.push_back(Category{name, 0});
  }
  entry.category = it->second;
  signatures_.push_back(entry);
}

void myJpg::Record(std::size_t signature, std::uint64_t windowOffset, FoundFile file) {
  const SignatureEntry& entry = signatures_[signature];
  Category& category = categories_[entry.category];
  ++category.count;
  // The count in the text already includes this find, so the third find shows "name (3)".
  const std::string categoryText = category.name + " (" + std::to_string(category.count) + ")";
  const std::string itemName = std::to_string(windowOffset) + " ." + entry.record.extensionText();
  found_.push_back(file);
  items_.push_back(FoundItem{entry.category, itemName});
  if (observer) {
    observer->CategoryTextChanged(entry.category, categoryText);
    observer->FoundFileInserted(entry.category, found_.size() - 1, itemName);
  }
}

void myJpg::Carve(const std::string& outputFolder) {
  (void)outputFolder;
  if (!reader) return;
  if (observer) {
    observer->RootInserted("RAW RECOVERY ");
    // Each category is announced once before scanning, in the order of the first signature that
    // uses it.
    std::vector<bool> shown(categories_.size(), false);
    for (const SignatureEntry& entry : signatures_) {
      if (shown[entry.category]) continue;
      shown[entry.category] = true;
      observer->CategoryInserted(entry.category, categories_[entry.category].name);
    }
  }
  CarveScan(*this).Run();
  if (observer) observer->Finished();
}

}  // namespace velmara
