// A small, bounded inflate (deflate decoder) for compressed grains of
// stream-optimised VMDK images. Never writes past `out`, never reads past `in`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/byte_span.h"

namespace velmara {

// Decodes a raw deflate stream into `out`. Returns the bytes produced, or
// nothing for a damaged stream or one that would not fit in `out`.
// `consumed`, when given, receives the input bytes used up to the end of the final block.
std::optional<std::size_t> RawInflate(ByteSpan in, std::span<std::uint8_t> out, std::size_t* consumed = nullptr);

// Decodes a zlib stream (2-byte header, deflate data, Adler-32 of the output).
std::optional<std::size_t> ZlibInflate(ByteSpan in, std::span<std::uint8_t> out);

}  // namespace velmara
