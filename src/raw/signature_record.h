// One file type the carving engine looks for, as stored in the signature file.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmara {

struct SignatureRecord {
  std::u16string extension;  // at most 4 characters stored
  std::int16_t startSignatureOffset = 0;
  std::uint8_t extensionLength = 0;
  std::array<std::uint8_t, 10> startSignature{};
  std::array<std::uint8_t, 10> endSignature{};
  std::uint8_t startSignatureLength = 0;
  std::uint8_t endSignatureLength = 0;
  std::uint8_t recordIndex = 255;
  std::int32_t sizeFieldOffset = -1;
  std::int32_t sizeFieldLength = 0;
  std::int32_t headerSize = 0;
  std::uint8_t sizeIncludesHeader = 0;
  // Bytes that belong to the file after its end signature (a ZIP's end of
  // central directory record). Stored in a field older files leave zero.
  std::uint32_t trailerLength = 0;
  std::int64_t approximateSize = 0;
  std::int64_t skipSize = 0;
  std::u16string category;  // up to 49 characters
  // Bit 0: a start signature found inside an open file of this type is part
  // of it (ZIP entries), not a file nested in it (a JPEG thumbnail).
  std::uint32_t flags = 0;

  bool hasSizeField() const { return sizeFieldLength > 0 && sizeFieldOffset > 0; }
  std::string extensionText() const;
  std::string categoryText() const;
};

std::array<std::uint8_t, 173> EncodeSignatureRecord(const SignatureRecord& record);
// Decodes one record; nothing with `error` set when a field is out of range
// (signature lengths above 10, offsets beyond 512, negative sizes, ...).
std::optional<SignatureRecord> DecodeSignatureRecord(const std::uint8_t* bytes, std::string& error);

// "FF,D8,FF" or "0xFF,0xD8,0xFF" -> the low bytes in order; empty pieces are skipped.
std::vector<std::uint8_t> ParseSignatureText(const std::string& text);

}  // namespace velmara
