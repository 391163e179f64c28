/*
 * Turns VMDK descriptor text into a VmdkDescriptor. ParseVmdkDescriptor walks the text line by
 * line. Lines whose first word is an access mode go to ParseExtentLine; the remaining key=value
 * lines fill named string fields. The helpers in the anonymous namespace trim, compare without
 * case and split words on string_views, so only the values that are kept get copied.
 * LooksLikeVmdkDescriptor is a cheaper test on a file's first bytes that decides whether parsing
 * is worth trying.
 */
#include "disk/vmdk_descriptor.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "disk/vmdk_format.h"

namespace velmara {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF lines behave like LF ones; '\n'
// is not stripped because ParseVmdkDescriptor splits on it first.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// ASCII equality that ignores case. The cast to unsigned char keeps bytes above 0x7F out of
// std::tolower's undefined negative range.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Upper-cases a copy so access and type words can later be compared exactly, e.g. sparse becomes
// SPARSE.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Unquote(std::string_view s) {
  // Quotes are removed only when both ends carry one; a value with a quote at one end only stays
  // as it is.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// The next blank-separated word of `line`, removed from it.
std::string_view NextWord(std::string_view& line) {
  // Leading blanks are skipped first, so repeated calls walk words separated by any run of spaces
  // or tabs; on an all-blank line the word is empty.
  line = Trim(line);
  std::size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end);
  return word;
}

// A decimal count of sectors whose byte size still fits in 64 bits.
bool ParseSectors(std::string_view word, std::uint64_t& value) {
  // Empty words and words longer than 20 characters fail at once; signs, hex digits and other
  // non-digits fail inside the loop.
  if (word.empty() || word.size() > 20) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // The ceiling is UINT64_MAX / 512 = 36028797018963967 sectors. That word passes, but
    // 36028797018963968 fails at its last digit because 3602879701896396 exceeds
    // (36028797018963967 - 8) / 10 = 3602879701896395.
    if (value > (std::numeric_limits<std::uint64_t>::max() / vmdk::kSectorSize - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Only these three words start an extent line, matched without case; ParseVmdkDescriptor uses this
// to tell extent lines from key=value lines.
bool IsAccessWord(std::string_view word) {
  return SameText(word, "RW") || SameText(word, "RDONLY") || SameText(word, "NOACCESS");
}

// access sectors type ["file name" [offset]]
bool ParseExtentLine(std::string_view line, VmdkExtentLine& extent) {
  // Example: RW 4192256 SPARSE "disk-s001.vmdk" gives access RW, 4192256 sectors, type SPARSE and
  // that file name; because the name is quoted, it may contain spaces.
  extent.access = Upper(NextWord(line));
  if (!ParseSectors(NextWord(line), extent.sectors)) return false;
  extent.type = Upper(NextWord(line));
  if (extent.type.empty()) return false;
  line = Trim(line);
  // Only a ZERO extent may end right after its type; every other type needs a quoted file name.
  if (line.empty()) return extent.type == "ZERO";
  if (line.front() != '"') return false;
  // The name ends at the next quote, so it cannot itself contain a double quote.
  const std::size_t close = line.find('"', 1);
  if (close == std::string_view::npos) return false;
  extent.fileName = std::string(line.substr(1, close - 1));
  line.remove_prefix(close + 1);
  const std::string_view offset = NextWord(line);
  // The sector offset is optional and keeps its zero default when absent.
  if (!offset.empty() && !ParseSectors(offset, extent.offset)) return false;
  // Any text after the offset makes the line malformed.
  return Trim(line).empty();
}

}  // namespace

// There is no parent when parentCID is absent or equals kNoParentCid, compared without case.
bool VmdkDescriptor::hasParent() const { return !parentCid.empty() && !SameText(parentCid, vmdk::kNoParentCid); }

std::uint64_t VmdkDescriptor::totalSectors() const {
  std::uint64_t total = 0;
  for (const auto& e : extents)
    total = e.sectors > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                          : total + e.sectors;
  return total;
}

std::optional<VmdkDescriptor> ParseVmdkDescriptor(std::string_view text, std::string& error) {
  // Everything from the first NUL on is ignored, such as the zero padding after a descriptor
  // stored in sector-sized space.
  text = text.substr(0, text.find('\0'));
  VmdkDescriptor d;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // The last line may have no newline; skipping to the end then keeps the loop finite.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;

    // NextWord consumes its argument, so a copy is probed and the whole line still reaches
    // ParseExtentLine.
    std::string_view probe = line;
    if (IsAccessWord(NextWord(probe))) {
      VmdkExtentLine extent;
      if (!ParseExtentLine(line, extent)) {
        // The quoted line is cut to 200 characters so one huge line cannot bloat the message.
        error = "The VMDK descriptor has a malformed extent line: " + std::string(line.substr(0, 200));
        return std::nullopt;
      }
      // At most kMaxExtents (8192) extent lines are kept; one more fails the whole parse.
      if (d.extents.size() >= vmdk::kMaxExtents) {
        error = "The VMDK descriptor names too many extents.";
        return std::nullopt;
      }
      d.extents.push_back(std::move(extent));
      continue;
    }
    const std::size_t equals = line.find('=');
    // Lines that are neither extent lines nor key=value pairs are skipped rather than rejected.
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string value(Unquote(Trim(line.substr(equals + 1))));
    // Keys match without case; a repeated key overwrites the earlier value, and unknown keys are
    // dropped.
    if (SameText(key, "version")) d.version = value;
    else if (SameText(key, "CID")) d.cid = value;
    else if (SameText(key, "parentCID")) d.parentCid = value;
    else if (SameText(key, "createType")) d.createType = value;
    else if (SameText(key, "parentFileNameHint")) d.parentFileNameHint = value;
    else if (SameText(key, "ddb.geometry.cylinders")) d.cylinders = value;
    else if (SameText(key, "ddb.geometry.heads")) d.heads = value;
    else if (SameText(key, "ddb.geometry.sectors")) d.sectors = value;
  }
  // createType is the only key whose absence fails the parse.
  if (d.createType.empty()) {
    error = "The VMDK descriptor has no createType.";
    return std::nullopt;
  }
  return d;
}

bool LooksLikeVmdkDescriptor(std::string_view head) {
  head = head.substr(0, head.find('\0'));
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  const std::size_t start = head.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  head.remove_prefix(start);
  // The title must be the first non-blank text, matched over its 21 characters without case.
  if (head.size() >= 21 && SameText(head.substr(0, 21), "# Disk DescriptorFile")) return true;
  // Some writers drop the title line: plain text with a createType key will do.
  const bool printable = std::all_of(head.begin(), head.end(), [](char c) {
    // Bytes at or above 0x20, which includes every byte of a UTF-8 sequence, count as text; any
    // other control byte besides tab, CR and LF marks the data as binary.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 || u == '\n' || u == '\r' || u == '\t';
  });
  return printable && head.find("createType") != std::string_view::npos;
}

}  // namespace velmara
