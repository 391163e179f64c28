/*
 * Decodes deflate data into a buffer of the caller's size and unwraps zlib streams. RawInflate
 * walks the blocks, copying stored ones directly and decoding Huffman ones through InflateCodes.
 * Those use either fixed tables, built once and cached, or dynamic ones read by ReadDynamicTables.
 * Every stage pulls bits from one BitReader and checks Overrun, so any read into the zero padding
 * past the input fails the decode. ZlibInflate checks the two-byte header, runs RawInflate on the
 * rest and compares the Adler-32 trailer with a checksum of the produced bytes.
 */
#include "common/inflate.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmara {

namespace {

constexpr int kMaxBits = 15;
// kFastBits gives the direct table 1024 entries; codes of 11 to 15 bits take Decode's slower loop.
constexpr int kFastBits = 10;
constexpr std::size_t kMaxLiteralCodes = 288;
constexpr std::size_t kMaxDistanceCodes = 32;

// Length symbol 257 + i means kLengthBase[i] plus kLengthExtra[i] extra bits, so symbol 266 is 13
// plus 1 bit, giving lengths 13 to 14.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Little-endian bit reader. Past the input's end it feeds zero bytes and
// counts them, so that a decoder which consumed them can be refused.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  void Refill() {
    // Tops up to 57 to 64 buffered bits, and Take refills only when fewer than n remain, so no
    // read needs more than the 64-bit buffer holds.
    while (nbits_ <= 56) {
      std::uint64_t byte = 0;
      if (p_ < end_)
        byte = *p_++;
      else
        ++padded_;
      bits_ |= byte << nbits_;
      nbits_ += 8;
    }
  }
  std::uint32_t Take(int n) {
    if (nbits_ < n) Refill();
    const std::uint32_t value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    Drop(n);
    return value;
  }
  void Drop(int n) {
    bits_ >>= n;
    nbits_ -= n;
  }
  std::uint64_t bits() const { return bits_; }
  int available() const { return nbits_; }
  // True when fewer bits remain buffered than were padded, which means at least one zero bit from
  // past the input has been consumed.
  bool Overrun() const { return nbits_ < padded_ * 8; }

  // Goes to the next byte boundary and hands buffered whole bytes back to the input.
  bool AlignAndRewind() {
    Drop(nbits_ % 8);
    // Dropping nbits_ % 8 bits reaches a byte boundary because bits arrive in whole bytes.
    // Buffered input bytes are returned by moving p_ back, and a negative count means padding was
    // already consumed.
    const int unread = nbits_ / 8 - padded_;
    if (unread < 0) return false;
    p_ -= unread;
    bits_ = 0;
    nbits_ = 0;
    padded_ = 0;
    return true;
  }
  const std::uint8_t* cursor() const { return p_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  void Skip(std::size_t n) { p_ += n; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  int nbits_ = 0;
  int padded_ = 0;
};

// Canonical Huffman code: a direct table for codes up to kFastBits long and
// the counting decoder for longer ones.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kMaxLiteralCodes> symbol{};
  std::array<std::uint16_t, 1 << kFastBits> fast{};  // symbol << 4 | length; 0 = not in the table

  bool Build(const std::uint8_t* lengths, std::size_t n) {
    count.fill(0);
    fast.fill(0);
    for (std::size_t i = 0; i < n; ++i) ++count[lengths[i]];
    if (count[0] == n) return true;  // no codes: any use fails
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      // left counts the unused codes at each length. A single 1-bit code leaves 1 free and is
      // accepted, while three 1-bit codes drive it below zero.
      left = left * 2 - count[len];
      if (left < 0) return false;  // over-subscribed
    }
    std::array<std::uint16_t, kMaxBits + 2> offset{};
    for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
    for (std::size_t i = 0; i < n; ++i)
      if (lengths[i] != 0) symbol[offset[lengths[i]]++] = static_cast<std::uint16_t>(i);

    std::uint32_t code = 0;
    std::size_t index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
      for (int k = 0; k < count[len]; ++k, ++code, ++index) {
        std::uint32_t reversed = 0;
        for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1U) << (len - 1 - b);
        const auto entry = static_cast<std::uint16_t>(symbol[index] << 4 | len);
        // Codes are read least significant bit first, so each code is stored bit-reversed in every
        // slot whose low len bits match; a 3-bit code fills 128 of the 1024 slots.
        for (std::uint32_t slot = reversed; slot < fast.size(); slot += 1U << len) fast[slot] = entry;
      }
      code <<= 1;
    }
    return true;
  }

  int Decode(BitReader& in) const {
    if (in.available() < kMaxBits) in.Refill();
    const std::uint64_t bits = in.bits();
    if (const std::uint16_t e = fast[bits & ((1U << kFastBits) - 1)]; e != 0) {
      in.Drop(e & 15);
      return e >> 4;
    }
    // For codes longer than kFastBits, the code is built one bit per length and matches when it
    // falls among the count[len] codes starting at first. index is where that length's symbols
    // begin in symbol.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1);
      const int n = count[len];
      if (code - n < first) {
        in.Drop(len);
        return symbol[index + (code - first)];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }
};

// The fixed literal/length lengths are 8 bits for 0-143, 9 for 144-255, 7 for 256-279 and 8 for
// 280-287; the table is built on the first call and reused.
const Huffman& FixedLiterals() {
  static const Huffman table = [] {
    std::uint8_t lengths[kMaxLiteralCodes];
    for (std::size_t i = 0; i < kMaxLiteralCodes; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Huffman h;
    h.Build(lengths, kMaxLiteralCodes);
    return h;
  }();
  return table;
}

const Huffman& FixedDistances() {
  static const Huffman table = [] {
    std::uint8_t lengths[kMaxDistanceCodes];
    for (auto& l : lengths) l = 5;
    Huffman h;
    h.Build(lengths, kMaxDistanceCodes);
    return h;
  }();
  return table;
}

bool ReadDynamicTables(BitReader& in, Huffman& literals, Huffman& distances) {
  // The header gives 257 to 288 literal/length lengths, 1 to 32 distance lengths and 4 to 19
  // code-length lengths; the first two are then limited to 286 and 30.
  const std::size_t nlen = in.Take(5) + 257, ndist = in.Take(5) + 1, ncode = in.Take(4) + 4;
  if (nlen > 286 || ndist > 30) return false;
  // The array is zeroed so that code-length symbols the header does not list get length 0. Later
  // the literal and distance lengths share it back to back, so a repeat may run from one into the
  // other.
  std::uint8_t lengths[286 + 30] = {};
  for (std::size_t i = 0; i < ncode; ++i) lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.Take(3));
  Huffman codeLengths;
  if (!codeLengths.Build(lengths, 19)) return false;
  std::size_t index = 0;
  while (index < nlen + ndist) {
    int symbol = codeLengths.Decode(in);
    if (symbol < 0 || in.Overrun()) return false;
    if (symbol < 16) {
      lengths[index++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    std::size_t repeat = 0;
    if (symbol == 16) {
      // Code 16 repeats the previous length 3 to 6 times and needs a length before it. Codes 17
      // and 18 write zeros, 3 to 10 and 11 to 138 times.
      if (index == 0) return false;
      value = lengths[index - 1];
      repeat = 3 + in.Take(2);
    } else if (symbol == 17) {
      repeat = 3 + in.Take(3);
    } else {
      repeat = 11 + in.Take(7);
    }
    if (index + repeat > nlen + ndist) return false;
    while (repeat-- > 0) lengths[index++] = value;
  }
  if (lengths[256] == 0) return false;  // no end-of-block code
  return literals.Build(lengths, nlen) && distances.Build(lengths + nlen, ndist);
}

bool InflateCodes(BitReader& in, const Huffman& literals, const Huffman& distances, std::span<std::uint8_t> out,
                  std::size_t& produced) {
  for (;;) {
    const int symbol = literals.Decode(in);
    if (symbol < 0 || in.Overrun()) return false;
    if (symbol < 256) {
      if (produced >= out.size()) return false;
      out[produced++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    if (symbol == 256) return true;
    const int lengthCode = symbol - 257;
    // Symbols 286 and 287, and distance codes 30 and 31 below, exist only in the fixed codes and
    // are refused.
    if (lengthCode >= 29) return false;
    const std::size_t length = kLengthBase[lengthCode] + in.Take(kLengthExtra[lengthCode]);
    const int distanceCode = distances.Decode(in);
    if (distanceCode < 0 || distanceCode >= 30) return false;
    const std::size_t distance = kDistanceBase[distanceCode] + in.Take(kDistanceExtra[distanceCode]);
    // The back-reference must lie inside this output, so distance 5 after only 3 produced bytes
    // fails; Overrun is checked here because the extra bits have just been taken.
    if (distance > produced || length > out.size() - produced || in.Overrun()) return false;
    std::uint8_t* to = out.data() + produced;
    const std::uint8_t* from = to - distance;
    // With distance >= length the ranges are disjoint and memcpy applies. A shorter distance needs
    // the forward byte loop: distance 1 and length 4 after 'a' writes 'aaaa'.
    if (distance >= length) {
      std::memcpy(to, from, length);
    } else {
      for (std::size_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping: repeats the last `distance` bytes
    }
    produced += length;
  }
}

std::uint32_t HorizontalSum(const std::uint32_t (&lanes)[4]) { return lanes[0] + lanes[1] + lanes[2] + lanes[3]; }

// a is the sum of the bytes, b the sum of the running a. Over a run of 16-byte
// chunks b grows by 16 a per chunk, 16 x the sum of all earlier chunks' bytes,
// and each chunk's bytes weighted 16..1; SSE2 forms those sums side by side.
std::uint32_t Adler32(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kBase = 65521;
  // 5552 is already a multiple of 16, so each run except the last is made of whole 16-byte chunks,
  // and a and b are reduced once per run.
  constexpr std::size_t kRun = 5552 / 16 * 16;  // no partial sum can overflow within a run
  std::uint32_t a = 1, b = 0;
  while (size > 0) {
    std::size_t n = size < kRun ? size : kRun;
    size -= n;
#if defined(__SSE2__)
    if (const std::size_t chunks = n / 16; chunks > 0) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
      const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
      __m128i sums = zero, earlier = zero, weighted = zero;
      for (std::size_t c = 0; c < chunks; ++c, data += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        earlier = _mm_add_epi32(earlier, sums);
        // _mm_sad_epu8 against zero sums each 8-byte half into 32-bit lanes 0 and 2 and leaves
        // lanes 1 and 3 zero, so HorizontalSum of all four lanes is the total.
        sums = _mm_add_epi32(sums, _mm_sad_epu8(x, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weightsLow));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weightsHigh));
      }
      std::uint32_t s[4], e[4], w[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s), sums);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(e), earlier);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
      // The sum is formed in 64 bits. For example, one chunk of sixteen 1s with a = 1 and b = 0
      // gives 0 + 16 + 0 + 136 = 152, the same as stepping byte by byte.
      const std::uint64_t grown = std::uint64_t{b} + std::uint64_t{chunks} * 16 * a +
                                  16 * std::uint64_t{HorizontalSum(e)} + HorizontalSum(w);
      b = static_cast<std::uint32_t>(grown % kBase);
      a += HorizontalSum(s);
      n -= chunks * 16;
    }
#endif
    for (; n > 0; --n) {
      a += *data++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return b << 16 | a;
}

}  // namespace

std::optional<std::size_t> RawInflate(ByteSpan in, std::span<std::uint8_t> out, std::size_t* consumed) {
  BitReader bits(in.data(), in.size());
  std::size_t produced = 0;
  bool last = false;
  while (!last) {
    last = bits.Take(1) != 0;
    const std::uint32_t type = bits.Take(2);
    if (bits.Overrun()) return std::nullopt;
    if (type == 0) {
      // A stored block starts at a byte boundary. AlignAndRewind returns buffered bytes to the
      // input, so the 16-bit length, its complement and the data are read straight from the
      // cursor.
      if (!bits.AlignAndRewind() || bits.remaining() < 4) return std::nullopt;
      const std::uint8_t* p = bits.cursor();
      const std::size_t length = p[0] | p[1] << 8;
      const std::size_t check = p[2] | p[3] << 8;
      if ((length ^ 0xFFFF) != check) return std::nullopt;
      bits.Skip(4);
      if (bits.remaining() < length || length > out.size() - produced) return std::nullopt;
      std::memcpy(out.data() + produced, bits.cursor(), length);
      bits.Skip(length);
      produced += length;
    } else if (type == 1) {
      if (!InflateCodes(bits, FixedLiterals(), FixedDistances(), out, produced)) return std::nullopt;
    } else if (type == 2) {
      Huffman literals, distances;
      if (!ReadDynamicTables(bits, literals, distances) ||
          !InflateCodes(bits, literals, distances, out, produced))
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // After the final block the reader hands unread bytes back, so consumed ends at the byte that
  // holds the block's last bit; this fails if padding past the input was used.
  if (!bits.AlignAndRewind()) return std::nullopt;
  if (consumed != nullptr) *consumed = in.size() - bits.remaining();
  return produced;
}

std::optional<std::size_t> ZlibInflate(ByteSpan in, std::span<std::uint8_t> out) {
  if (in.size() < 6) return std::nullopt;
  const unsigned cmf = in[0], flg = in[1];
  // Method 8 (deflate), window at most 32 KiB, no preset dictionary, valid check bits.
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0)
    return std::nullopt;
  std::size_t consumed = 0;
  const auto produced = RawInflate(in.subspan(2), out, &consumed);
  if (!produced) return std::nullopt;
  // The Adler-32 follows the deflate data directly and is big-endian, and CheckedSlice refuses a
  // trailer that is cut short.
  const auto trailer = CheckedSlice(in, 2 + consumed, 4);
  if (!trailer) return std::nullopt;
  const std::uint32_t stored = std::uint32_t{(*trailer)[0]} << 24 | std::uint32_t{(*trailer)[1]} << 16 |
                               std::uint32_t{(*trailer)[2]} << 8 | (*trailer)[3];
  if (stored != Adler32(out.data(), *produced)) return std::nullopt;
  return produced;
}

}  // namespace velmara
