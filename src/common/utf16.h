// The one UTF-16 decoder: on-disk names become UTF-8. Unpaired surrogates
// become U+FFFD.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmara {

enum class ByteOrder { Little, Big };

// Decodes `units` UTF-16 code units from `bytes` (2 * units bytes must be readable).
std::string Utf16ToUtf8(const std::uint8_t* bytes, std::size_t units, ByteOrder order = ByteOrder::Little);
std::string Utf16ToUtf8(const std::u16string& text);
// UTF-8 text -> UTF-16 code units (texts typed by the user that are stored
// as UTF-16 on disk); invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);
// The OEM code page 437 byte as UTF-8 (short FAT names).
std::string Cp437ToUtf8(const std::uint8_t* bytes, std::size_t length);

}  // namespace velmara
