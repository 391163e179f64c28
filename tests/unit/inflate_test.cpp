/*
 * Checks ZlibInflate on one zlib stream of each block kind (stored, fixed Huffman and dynamic
 * Huffman) against plain text rebuilt in code, and on damaged or truncated streams that must be
 * refused. Each decode goes into a buffer filled with 0xEE, so bytes the decoder writes, including
 * any written out of bounds, can be seen. In the damage cases the span handed to the decoder is
 * shorter than the buffer, and the bytes beyond it must keep their fill.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/inflate.h"

namespace velmara {
namespace {

// Reads the text two hex digits at a time; a final odd digit is ignored.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// zlib level 9 output for 1000 bytes of a skewed alphabet (a dynamic-Huffman block).
const char* const kDynamicStream =
    "78da4553db11c33008fb674b04fbcf503d70daeb352e60092432dd5d85eaedda1efe03bf0c0c63fa4c97633bc5dfdec53466"
    "81aa2bedfbec771ad6d412404f9633b003a64db16269fec50abac2c28cd959671ca6bb745f04666e178b65dd341b73697848"
    "409815f7d7872099e22385bc850e9c12a963a39c47ad18ae42a69ba472ab855ceb090ac451c9ae728cc398a3013cfd49c7b3"
    "8f5457d2792a35b126ab0b604f1177ecdca9609853a0189bc9b0b8d15b50c99d76734d4b6b26b7cf27b8070f5d35d1c09262"
    "f78c3673d5b9591e574dc7304624544ff6e14c320e545dd22e1aa404b71459abfc407ec28ec913593e78f62e645f0fa28f12"
    "d3b793d071df2e480825a7f424dc048157d4c393c763bf94974d5cf1d4eb12d7a8bf8d5b5b5c11f9a643acb44373bb4bc9b4"
    "9a4edf984f0a74ff8dcb58b6dd24e7baf48637273e79f9b5909bc5dc6c2e223cbb5a75b6e9f47ab1aa90944215bc5fd3b935"
    "825e3bbd75303c0f3fd63f634e";

// Rebuilds the text packed in kDynamicStream with a linear congruential generator. The seed 1, the
// multiplier, the increment and the 2^31 modulus must all stay as written, or the 1000 bytes no
// longer match the stream. Bits 16 and up of each state pick one of the 14 alphabet characters,
// half of which are 'a'.
std::vector<std::uint8_t> DynamicPlain() {
  std::vector<std::uint8_t> out;
  std::uint64_t x = 1;
  const char* alphabet = "aaaaaaabbbccd\n";
  for (int i = 0; i < 1000; ++i) {
    x = (x * 1103515245 + 12345) % (1ULL << 31);
    out.push_back(static_cast<std::uint8_t>(alphabet[(x >> 16) % 14]));
  }
  return out;
}

// zlib with fixed Huffman codes: "Velmara inflate test: " + "abc" * 80 + bytes 0..255.
const char* const kFixedStream =
    "78010b4bcdc94d2c4a54c8cc4bcb492c495528492d2eb152484c4a1e51888191899985958d9d83938b9b87978f5f40504858"
    "44544c5c42524a5a46564e5e4151495945554d5d43534b5b47574fdfc0d0c8d8c4d4ccdcc2d2cadac6d6cedec1d1c9d9c5d5"
    "cdddc3d3cbdbc7d7cf3f2030283824342c3c22322a3a26362e3e0168474a6a5a7a466656764e6e5e7e416151714969597945"
    "6555754d6d5d7d436353734b6b5b7b476757774f6f5fff848993264f993a6dfa8c99b366cf993b6ffe82858b162f59ba6cf9"
    "8a95ab56af59bb6efd868d9b366fd9ba6dfb8e9dbb76efd9bb6fff8183870e1f397aecf88993a74e9f397beefc858b972e5f"
    "b97aedfa8d9bb76edfb97beffe83878f1e3f79faecf98b97af5ebf79fbeefd878f9f3e7ff9faedfb8f9fbf7efff9fbef3f00"
    "bf70e366";

// Rebuilds the text in kFixedStream: the 22-character prefix, 240 characters of "abc" repeats and
// the 256 byte values, 518 bytes in all.
std::vector<std::uint8_t> FixedPlain() {
  std::string text = "Velmara inflate test: ";
  for (int i = 0; i < 80; ++i) text += "abc";
  std::vector<std::uint8_t> out(text.begin(), text.end());
  for (int i = 0; i < 256; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

const char* const kStoredStream = "7801010c00f3ff73746f7265642062797465731fcf04d9";  // "stored bytes"

TEST(Inflate, DecodesStoredFixedAndDynamicBlocks) {
  const struct {
    const char* hex;
    std::vector<std::uint8_t> plain;
  } cases[] = {{kStoredStream, {'s', 't', 'o', 'r', 'e', 'd', ' ', 'b', 'y', 't', 'e', 's'}},
               {kFixedStream, FixedPlain()},
               {kDynamicStream, DynamicPlain()}};
  // Each output buffer is 4096 bytes, above the largest plain text of 1000. Success therefore
  // depends on the stream's own end and the returned count, not on the buffer size. The 0xEE fill
  // makes stray bytes visible.
  for (const auto& c : cases) {
    const auto in = FromHex(c.hex);
    std::vector<std::uint8_t> out(4096, 0xEE);
    const auto produced = ZlibInflate(in, out);
    // The count is checked before it is dereferenced, since a failed decode gives no value.
    ASSERT_TRUE(produced) << c.hex;
    ASSERT_EQ(*produced, c.plain.size());
    EXPECT_TRUE(std::equal(c.plain.begin(), c.plain.end(), out.begin()));
  }
}

TEST(Inflate, RefusesDamagedStreamsWithoutOverrunningBuffers) {
  const auto good = FromHex(kDynamicStream);
  struct Row {
    const char* what;
    std::vector<std::uint8_t> in;
    std::size_t outSize;
  };
  std::vector<Row> rows;
  // The full stream needs 1000 bytes, so a bound of 999 must fail as a whole rather than return a
  // shortened result.
  rows.push_back({"output bound one byte short", good, DynamicPlain().size() - 1});
  rows.push_back({"truncated in the middle", std::vector<std::uint8_t>(good.begin(), good.begin() + 100), 4096});
  rows.push_back({"Adler-32 missing", std::vector<std::uint8_t>(good.begin(), good.end() - 4), 4096});
  auto badSum = good;
  // Flipping the lowest bit of the final byte changes only the trailing Adler-32 value. The blocks
  // still decode, so only the checksum comparison can reject this stream.
  badSum.back() ^= 1;
  rows.push_back({"Adler-32 wrong", badSum, 4096});
  auto badHeader = good;
  // The zlib header's two bytes, read as one big-endian number, must be a multiple of 31; flipping
  // a bit of the second byte breaks that.
  badHeader[1] ^= 1;
  rows.push_back({"header check bits wrong", badHeader, 4096});
  // Block type 3 is reserved.
  rows.push_back({"reserved block type", {0x78, 0x01, 0x07, 0, 0, 0, 0, 0}, 4096});
  // Fixed block: a match of length 3 at distance 1 before any literal.
  rows.push_back({"distance before the start", {0x78, 0x01, 0x03, 0x02, 0x00, 0, 0, 0, 0}, 4096});
  // Stored block whose length check does not match.
  rows.push_back({"stored length check wrong", {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFE, 'a', 'b', 'c', 'd', 'e'}, 4096});
  // Empty input must fail rather than report zero bytes produced.
  rows.push_back({"empty input", {}, 4096});
  for (const auto& row : rows) {
    // 64 guard bytes sit past the bound the decoder is given, and afterwards they must still hold
    // 0xEE.
    std::vector<std::uint8_t> out(row.outSize + 64, 0xEE);
    EXPECT_FALSE(ZlibInflate(row.in, std::span<std::uint8_t>(out.data(), row.outSize))) << row.what;
    // Nothing is written past the bound.
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(row.outSize), out.end(), [](std::uint8_t b) { return b == 0xEE; }))
        << row.what;
  }
}

}  // namespace
}  // namespace velmara
