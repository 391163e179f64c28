/*
 * Converts SignatureRecord to and from its 173-byte little-endian layout, and parses typed
 * signature text. Encode writes each field at its signature_format offset into a zeroed buffer.
 * Decode reads the same offsets back, then range-checks the fields and returns no record, with a
 * reason, when any check fails. ParseSignatureText turns comma-separated hex text into bytes.
 */
#include "raw/signature_record.h"

#include <cstdlib>

#include "common/endian.h"
#include "common/utf16.h"
#include "raw/signature_format.h"

namespace velmara {

namespace sf = signature_format;

std::string SignatureRecord::extensionText() const { return Utf16ToUtf8(extension); }
std::string SignatureRecord::categoryText() const { return Utf16ToUtf8(category); }

std::array<std::uint8_t, 173> EncodeSignatureRecord(const SignatureRecord& r) {
  // The buffer starts zeroed, so unused extension characters and the category's padding read back
  // as zero terminators.
  std::array<std::uint8_t, 173> b{};
  for (std::size_t i = 0; i < r.extension.size() && i < sf::kExtensionChars; ++i)
    storeLe16(b.data(), sf::kExtension + 2 * i, r.extension[i]);
  // Negative values are stored as their two's-complement bits and cast back on decode, so -1 in
  // sizeFieldOffset round-trips.
  storeLe16(b.data(), sf::kStartOffset, static_cast<std::uint16_t>(r.startSignatureOffset));
  b[sf::kExtensionLength] = r.extensionLength;
  for (std::size_t i = 0; i < sf::kSignatureBytes; ++i) {
    b[sf::kStartSignature + i] = r.startSignature[i];
    b[sf::kEndSignature + i] = r.endSignature[i];
  }
  b[sf::kStartLength] = r.startSignatureLength;
  b[sf::kEndLength] = r.endSignatureLength;
  b[sf::kRecordIndex] = r.recordIndex;
  storeLe32(b.data(), sf::kSizeFieldOffset, static_cast<std::uint32_t>(r.sizeFieldOffset));
  storeLe32(b.data(), sf::kSizeFieldLength, static_cast<std::uint32_t>(r.sizeFieldLength));
  storeLe32(b.data(), sf::kHeaderSize, static_cast<std::uint32_t>(r.headerSize));
  b[sf::kSizeIncludesHeader] = r.sizeIncludesHeader;
  storeLe32(b.data(), sf::kTrailerLength, r.trailerLength);
  storeLe64(b.data(), sf::kApproximateSize, static_cast<std::uint64_t>(r.approximateSize));
  storeLe64(b.data(), sf::kSkipSize, static_cast<std::uint64_t>(r.skipSize));
  // The category is zero-terminated inside its 100 bytes: at most 49 characters.
  for (std::size_t i = 0; i < r.category.size() && i < sf::kCategoryBytes / 2 - 1; ++i)
    storeLe16(b.data(), sf::kCategory + 2 * i, r.category[i]);
  storeLe32(b.data(), sf::kFlags, r.flags);
  return b;
}

std::optional<SignatureRecord> DecodeSignatureRecord(const std::uint8_t* b, std::string& error) {
  SignatureRecord r;
  // Stops at the first zero character, so a short extension decodes to its typed characters only.
  for (std::size_t i = 0; i < sf::kExtensionChars; ++i) {
    const char16_t c = le16(b, sf::kExtension + 2 * i);
    if (c == 0) break;
    r.extension.push_back(c);
  }
  r.startSignatureOffset = static_cast<std::int16_t>(le16(b, sf::kStartOffset));
  r.extensionLength = b[sf::kExtensionLength];
  for (std::size_t i = 0; i < sf::kSignatureBytes; ++i) {
    r.startSignature[i] = b[sf::kStartSignature + i];
    r.endSignature[i] = b[sf::kEndSignature + i];
  }
  r.startSignatureLength = b[sf::kStartLength];
  r.endSignatureLength = b[sf::kEndLength];
  r.recordIndex = b[sf::kRecordIndex];
  r.sizeFieldOffset = static_cast<std::int32_t>(le32(b, sf::kSizeFieldOffset));
  r.sizeFieldLength = static_cast<std::int32_t>(le32(b, sf::kSizeFieldLength));
  r.headerSize = static_cast<std::int32_t>(le32(b, sf::kHeaderSize));
  r.sizeIncludesHeader = b[sf::kSizeIncludesHeader];
  r.trailerLength = le32(b, sf::kTrailerLength);
  r.approximateSize = static_cast<std::int64_t>(le64(b, sf::kApproximateSize));
  r.skipSize = static_cast<std::int64_t>(le64(b, sf::kSkipSize));
  // All 50 characters are read when no terminator is present, one more than Encode writes.
  for (std::size_t i = 0; i < sf::kCategoryBytes / 2; ++i) {
    const char16_t c = le16(b, sf::kCategory + 2 * i);
    if (c == 0) break;
    r.category.push_back(c);
  }

  r.flags = le32(b, sf::kFlags);

  constexpr std::int64_t kMaxFileSize = 1LL << 42;  // 4 TiB: larger is a damaged record
  // Only the first failing check is reported. The size-field limit depends on the field's length:
  // a 4-byte field may start at most at 508, so it ends inside the first 512 bytes. Offsets -1 and
  // 0 both pass, and hasSizeField treats them as no field.
  if (r.startSignatureLength > sf::kSignatureBytes || r.endSignatureLength > sf::kSignatureBytes)
    error = "signature length above 10";
  else if (r.startSignatureOffset < 0 || r.startSignatureOffset >= sf::kMaxStartOffset)
    error = "start signature offset outside the first sector";
  else if (r.sizeFieldLength < 0 || r.sizeFieldLength > static_cast<std::int32_t>(sf::kMaxSizeFieldLength))
    error = "size field length above 8";
  else if (r.sizeFieldOffset < -1 || r.sizeFieldOffset > 512 - r.sizeFieldLength)
    error = "size field outside the first sector";
  else if (r.headerSize < 0 || r.headerSize > 512)
    error = "header size outside the first sector";
  else if (r.approximateSize < 0 || r.approximateSize > kMaxFileSize || r.skipSize < 0 || r.skipSize > kMaxFileSize)
    error = "negative or huge size";
  else if (r.trailerLength > 65536 + 22)
    error = "trailer length too large";
  // A non-empty `error` on entry also yields no record, so callers pass an empty string.
  if (!error.empty()) return std::nullopt;
  return r;
}

// Splits on commas and reads each piece as base 16 with strtoul, which also accepts a 0x prefix.
// Whitespace-only pieces are skipped, a piece that is not hex gives 0, and only the low byte is
// kept. For example, "FF, 0xd8,,1FF" gives FF D8 FF.
std::vector<std::uint8_t> ParseSignatureText(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::size_t start = 0;
  // Using <= lets the piece after the last comma be read; start then passes the end and the loop
  // stops. Empty text yields no bytes.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = text.substr(start, comma - start);
    start = comma + 1;
    const auto first = piece.find_first_not_of(" \t");
    // start has already moved past this piece, so skipping it cannot loop forever.
    if (first == std::string::npos) continue;
    piece = piece.substr(first);
    bytes.push_back(static_cast<std::uint8_t>(std::strtoul(piece.c_str(), nullptr, 16) & 0xFF));
  }
  return bytes;
}

}  // namespace velmara
