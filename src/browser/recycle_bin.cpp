/*
 * Gives recycle-bin entries back their original names. RestoreRecycleBinNames finds root folders
 * named like the bin and runs RestoreInFolder on the bin and on each of its subfolders.
 * RestoreInFolder extracts each "$I" file into a private temporary folder, reads the former name
 * with FormerNameOfInfoFile, then renames the "$R" entries with the same suffix through the
 * parser. A single ScratchFolder serves the whole run: each copy goes to the same path and is
 * removed after reading, and the folder itself is deleted when the run ends.
 */
#include "browser/recycle_bin.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "browser/recycle_info_format.h"
#include "common/endian.h"
#include "common/safe_name.h"
#include "common/text_compare.h"
#include "common/utf16.h"

namespace velmara {

namespace fmt = recycle_format;

namespace {

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

// Units up to the first NUL.
std::size_t UnitsBeforeNul(ByteSpan text) {
  std::size_t units = 0;
  while (units * 2 + 1 < text.size() && le16(text.data(), units * 2) != 0) ++units;
  return units;
}

// Windows names the folder "$Recycle.Bin" (its short FAT name is "$RECYCLE.BIN").
bool IsRecycleBinName(const std::string& name) {
  // The match ignores case; the second spelling is the one without a dot.
  return EqualsIgnoreCase(name, "$RECYCLE.BIN") || EqualsIgnoreCase(name, "$RECYCLEBIN");
}

// A private folder for the "$I" copies, so no image-given name reaches a shared place.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    // mkdtemp replaces the six X's with a unique suffix and creates the folder readable only by
    // its owner.
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "velmara-recycle-XXXXXX").string();
    if (ec) pattern = "/tmp/velmara-recycle-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // If creation fails, path_ stays empty, ReadInfoFile then returns nothing, and no name is
    // restored.
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::optional<std::vector<std::uint8_t>> ReadInfoFile(VolumeParser& parser, VolumeParser::EntryId entry,
                                                      const ScratchFolder& scratch) {
  if (scratch.path().empty()) return std::nullopt;
  // The size the entry claims is checked first, so a larger "$I" is never extracted.
  if (parser.Facts(entry).size > fmt::kMaxInfoFileSize) return std::nullopt;
  const std::string copy = scratch.path() + "/info";
  std::optional<std::vector<std::uint8_t>> bytes;
  if (parser.ExtractTo(entry, copy)) {
    std::ifstream in(copy, std::ios::binary);
    // One byte is read past the 65564-byte limit (28 + 2 × 32768); if that byte arrives, the copy
    // is over the limit and is dropped.
    std::vector<std::uint8_t> data(fmt::kMaxInfoFileSize + 1);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got <= fmt::kMaxInfoFileSize) {
      data.resize(got);
      bytes = std::move(data);
    }
  }
  std::error_code ec;
  // The copy is removed whether extraction or reading worked or not.
  std::filesystem::remove(copy, ec);
  return bytes;
}

// Renames the "$R" partners of the "$I" files among `folder`'s own children.
std::size_t RestoreInFolder(VolumeParser& parser, VolumeParser::EntryId folder, const ScratchFolder& scratch) {
  const std::vector<VolumeParser::EntryId> children = parser.Children(folder);
  std::map<std::string, std::string> names;  // "$I" name -> former name
  for (const VolumeParser::EntryId child : children) {
    const EntryFacts facts = parser.Facts(child);
    // Only non-folders whose names start with "$I" are read.
    if (facts.isFolder || facts.name.rfind("$I", 0) != 0) continue;
    const auto bytes = ReadInfoFile(parser, child, scratch);
    if (!bytes) continue;
    // Keys are trimmed names; if two trim to the same key, the former name read last wins.
    if (auto former = FormerNameOfInfoFile(*bytes)) names[TrimEnd(facts.name)] = *former;
  }
  std::size_t renamed = 0;
  // Renaming starts only after every "$I" is read, and it uses the child list taken at the start.
  for (const auto& [infoName, former] : names) {
    // Only the first two characters change: "$IAB12CD.txt" pairs with "$RAB12CD.txt".
    const std::string dataName = "$R" + infoName.substr(2);
    for (const VolumeParser::EntryId child : children) {
      const std::string name = TrimEnd(parser.Facts(child).name);
      // Every child with exactly this trimmed name is renamed, folders too, and it is counted only
      // when the parser reports success.
      if (!name.empty() && name == dataName && parser.RenameEntry(child, former)) ++renamed;
    }
  }
  return renamed;
}

}  // namespace

std::optional<std::string> FormerNameOfInfoFile(ByteSpan bytes) {
  // A record shorter than 24 bytes has no room for a path.
  if (bytes.size() < fmt::kV1PathOffset) return std::nullopt;
  std::optional<ByteSpan> text;
  switch (le64(bytes.data(), fmt::kVersionOffset)) {
    case 1: {
      const std::size_t available = bytes.size() - fmt::kV1PathOffset;
      // Version 1 takes the fixed 520-byte field, or what a shorter file holds: a 300-byte file
      // gives 276 bytes, 138 units.
      text = CheckedSlice(bytes, fmt::kV1PathOffset, available < fmt::kV1PathBytes ? available : fmt::kV1PathBytes);
      break;
    }
    case 2: {
      if (!RangeFits(bytes.size(), fmt::kV2LengthOffset, 4)) return std::nullopt;
      const std::uint32_t units = le32(bytes.data(), fmt::kV2LengthOffset);
      // The count includes the NUL; for example, 12 units means 24 bytes starting at offset 28.
      // Zero, or more than 32768, is rejected.
      if (units == 0 || units > fmt::kMaxPathUnits) return std::nullopt;
      // The byte length is computed in 64 bits, so doubling the count cannot overflow.
      text = CheckedSlice(bytes, fmt::kV2PathOffset, std::uint64_t{units} * 2);
      break;
    }
    default: return std::nullopt;
  }
  if (!text) return std::nullopt;
  // Decoding stops at the first NUL, which drops the padding of the version 1 field.
  const std::string path = Utf16ToUtf8(text->data(), UnitsBeforeNul(*text));
  const std::size_t slash = path.find_last_of('\\');
  // Only the last path part is kept: "D:\work\plan.txt" gives "plan.txt", and a path ending in a
  // backslash gives nothing.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  std::string safe = SafeHostName(name, std::string());
  if (safe.empty()) return std::nullopt;
  return safe;
}

bool RestoresRecycleBinNames(FsFamily family) {
  // FAT16, ext and HFS+ volumes are left as they are.
  return family == FsFamily::Ntfs || family == FsFamily::Fat32 || family == FsFamily::ExFat;
}

std::size_t RestoreRecycleBinNames(VolumeParser& parser) {
  ScratchFolder scratch;
  std::size_t renamed = 0;
  for (const VolumeParser::EntryId top : parser.Children(parser.RootEntry())) {
    const EntryFacts facts = parser.Facts(top);
    if (!facts.isFolder || !IsRecycleBinName(facts.name)) continue;
    // Only the bin's own children and its direct subfolders are handled; deeper folders are not
    // visited.
    renamed += RestoreInFolder(parser, top, scratch);
    for (const VolumeParser::EntryId user : parser.Children(top))
      if (parser.Facts(user).isFolder) renamed += RestoreInFolder(parser, user, scratch);
  }
  return renamed;
}

}  // namespace velmara
