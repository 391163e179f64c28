/*
 * Converts between on-disk name encodings and UTF-8. Decode reads UTF-16 code units through an
 * accessor, so byte buffers in either byte order and std::u16string share one surrogate-pairing
 * loop. Every code point goes out through AppendUtf8, which turns surrogates and values above
 * U+10FFFF into U+FFFD. Utf8ToUtf16 goes the other way: it parses lead and continuation bytes and
 * splits code points above U+FFFF into surrogate pairs. Cp437ToUtf8 passes bytes below 0x80
 * through unchanged and maps higher bytes through a 128-entry table.
 */
#include "common/utf16.h"

namespace velmara {

void AppendUtf8(std::string& out, char32_t cp) {
  // Surrogate values are never valid code points on their own, so both checks fall back to U+FFFD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example: U+00E9 becomes 0xC0|0x03 and 0x80|0x29, which are the bytes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {
template <typename UnitAt>
std::string Decode(std::size_t units, UnitAt unitAt) {
  std::string out;
  // One output byte per unit is only a starting size; the string grows for multi-byte characters.
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = unitAt(i);
    // A high surrogate pairs only with an immediately following low surrogate. Example: D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, u);  // lone surrogates map to U+FFFD inside AppendUtf8
  }
  return out;
}
}  // namespace

std::string Utf16ToUtf8(const std::uint8_t* b, std::size_t units, ByteOrder order) {
  if (order == ByteOrder::Little)
    return Decode(units, [b](std::size_t i) { return static_cast<char32_t>(b[2 * i] | (b[2 * i + 1] << 8)); });
  return Decode(units, [b](std::size_t i) { return static_cast<char32_t>((b[2 * i] << 8) | b[2 * i + 1]); });
}

std::string Utf16ToUtf8(const std::u16string& text) {
  return Decode(text.size(), [&text](std::size_t i) { return static_cast<char32_t>(text[i]); });
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    std::size_t extra = 0;
    // A byte that is neither ASCII nor a valid lead (for example a stray continuation byte) leaves
    // cp at U+FFFD with no extra bytes.
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, extra = 3;
    }
    ++i;
    for (std::size_t k = 0; k < extra; ++k, ++i) {
      // On a bad or missing continuation byte, i stays at that byte, so the next pass reads it as
      // a new lead.
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    // Example: U+1F600 minus 0x10000 is 0xF600, which splits into D800 + 0x3D = D83D and DC00 +
    // 0x200 = DE00.
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Cp437ToUtf8(const std::uint8_t* bytes, std::size_t length) {
  static const char16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
      0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
      0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
      0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
      0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
      0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
      0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
      0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
      0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t c = bytes[i];
    // Only bytes 0x80 and above use the table, indexed from 0.
    AppendUtf8(out, c < 0x80 ? static_cast<char32_t>(c) : static_cast<char32_t>(kHigh[c - 0x80]));
  }
  return out;
}

}  // namespace velmara
