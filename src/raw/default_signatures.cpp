/*
 * Builds the built-in signature list from a compact table. Each Spec row gives an extension, a
 * category, start and end byte patterns, an approximate size and optional size-field settings.
 * Make copies a row into a SignatureRecord, and DefaultSignatures sets each record's index byte to
 * its position in the list.
 */
#include "raw/default_signatures.h"

#include <algorithm>
#include <initializer_list>

#include "common/utf16.h"
#include "raw/signature_format.h"

namespace velmara {

namespace {

constexpr std::int64_t kMiB = 1048576;

// Rows are brace-initialized by position, so the numbers after `approximate` fill startOffset,
// sizeFieldOffset, sizeFieldLength, headerSize, sizeIncludesHeader, trailer, skip and flags in
// that order. A row that stops early keeps the defaults, which mean no size field (offset -1,
// length 0).
struct Spec {
  const char* extension;
  const char* category;
  std::initializer_list<std::uint8_t> start;
  std::initializer_list<std::uint8_t> end;
  std::int64_t approximate;
  std::int16_t startOffset = 0;
  std::int32_t sizeFieldOffset = -1, sizeFieldLength = 0, headerSize = 0;
  std::uint8_t sizeIncludesHeader = 0;
  std::uint32_t trailer = 0;
  std::int64_t skip = 0;
  std::uint32_t flags = 0;
};

// Each byte list is copied into a fixed 10-byte array, so a row must give at most 10 start bytes
// and at most 10 end bytes. The extension keeps only its first 4 UTF-16 characters, while
// extensionLength records the full typed length.
SignatureRecord Make(const Spec& s) {
  SignatureRecord r;
  const std::u16string ext = Utf8ToUtf16(s.extension);
  r.extension = ext.substr(0, 4);
  r.extensionLength = static_cast<std::uint8_t>(ext.size());
  std::copy(s.start.begin(), s.start.end(), r.startSignature.begin());
  r.startSignatureLength = static_cast<std::uint8_t>(s.start.size());
  std::copy(s.end.begin(), s.end.end(), r.endSignature.begin());
  r.endSignatureLength = static_cast<std::uint8_t>(s.end.size());
  r.startSignatureOffset = s.startOffset;
  r.sizeFieldOffset = s.sizeFieldOffset;
  r.sizeFieldLength = s.sizeFieldLength;
  r.headerSize = s.headerSize;
  r.sizeIncludesHeader = s.sizeIncludesHeader;
  r.trailerLength = s.trailer;
  r.approximateSize = s.approximate;
  r.skipSize = s.skip;
  r.flags = s.flags;
  r.category = Utf8ToUtf16(s.category);
  return r;
}

}  // namespace

// To read the size-field rows by position: the BMP row's 0, 2, 4, 0, 1 puts a 4-byte size at
// offset 2 that includes the header. The WAV row's 0, 4, 4, 8, 0 puts a 4-byte size at offset 4
// with an 8-byte header not included in it. The ZIP trailer of 18 is the 22-byte record less its
// 4-byte end signature.
std::vector<SignatureRecord> DefaultSignatures() {
  // "*" (0x2A) bytes are wildcards: RIFF and BMP size bytes vary per file.
  const Spec specs[] = {
      {"jpg", "Pictures", {0xFF, 0xD8, 0xFF}, {0xFF, 0xD9}, 50 * kMiB},
      {"png", "Pictures", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A},
       {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}, 100 * kMiB},
      {"gif", "Pictures", {0x47, 0x49, 0x46, 0x38, 0x2A, 0x61}, {0x00, 0x3B}, 20 * kMiB},
      // "BM", four size bytes, four reserved zero bytes; the size counts the whole file.
      {"bmp", "Pictures", {0x42, 0x4D, 0x2A, 0x2A, 0x2A, 0x2A, 0x00, 0x00, 0x00, 0x00}, {}, 100 * kMiB, 0, 2, 4, 0, 1},
      {"pdf", "Documents", {0x25, 0x50, 0x44, 0x46, 0x2D}, {0x25, 0x25, 0x45, 0x4F, 0x46}, 200 * kMiB},
      // Local file header ... end of central directory record (22 bytes with an empty comment).
      {"zip", "Archives", {0x50, 0x4B, 0x03, 0x04}, {0x50, 0x4B, 0x05, 0x06}, 1024 * kMiB, 0, -1, 0, 0, 0, 18, 0,
       signature_format::kFlagNoNesting},
      {"rar", "Archives", {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07}, {}, 100 * kMiB},
      {"7z", "Archives", {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, {}, 100 * kMiB},
      {"mp3", "Audio", {0x49, 0x44, 0x33, 0x03}, {}, 10 * kMiB, 0, -1, 0, 0, 0, 0, 2 * kMiB},
      {"mp3", "Audio", {0x49, 0x44, 0x33, 0x04}, {}, 10 * kMiB, 0, -1, 0, 0, 0, 0, 2 * kMiB},
      // RIFF: the 32-bit size at offset 4 counts everything after the first 8 bytes.
      {"wav", "Audio", {0x52, 0x49, 0x46, 0x46, 0x2A, 0x2A, 0x2A, 0x2A, 0x57, 0x41}, {}, 2048 * kMiB, 0, 4, 4, 8, 0},
      {"avi", "Video", {0x52, 0x49, 0x46, 0x46, 0x2A, 0x2A, 0x2A, 0x2A, 0x41, 0x56}, {}, 4096 * kMiB, 0, 4, 4, 8, 0},
      {"mp4", "Video", {0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6F, 0x6D}, {}, 500 * kMiB, 4},
      {"mp4", "Video", {0x66, 0x74, 0x79, 0x70, 0x6D, 0x70, 0x34, 0x32}, {}, 500 * kMiB, 4},
      {"mov", "Video", {0x66, 0x74, 0x79, 0x70, 0x71, 0x74, 0x20, 0x20}, {}, 500 * kMiB, 4},
      {"db", "Databases", {0x53, 0x51, 0x4C, 0x69, 0x74, 0x65, 0x20, 0x66, 0x6F, 0x72}, {}, 100 * kMiB},
  };
  std::vector<SignatureRecord> records;
  for (const Spec& s : specs) {
    records.push_back(Make(s));
    // The index is the record's position in the table, 0 to 15 for the sixteen rows here.
    records.back().recordIndex = static_cast<std::uint8_t>(records.size() - 1);
  }
  return records;
}

}  // namespace velmara
