// Layout of one 173-byte signature record (little-endian, back to back in
// the signature file).
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmara::signature_format {

inline constexpr std::size_t kRecordSize = 173;
inline constexpr std::size_t kExtension = 0;          // 10 bytes, UTF-16LE, 4 characters kept
inline constexpr std::size_t kStartOffset = 10;       // i16
inline constexpr std::size_t kExtensionLength = 12;   // u8, characters typed
inline constexpr std::size_t kStartSignature = 13;    // 10 bytes
inline constexpr std::size_t kEndSignature = 23;      // 10 bytes
inline constexpr std::size_t kStartLength = 33;       // u8
inline constexpr std::size_t kEndLength = 34;         // u8
inline constexpr std::size_t kRecordIndex = 35;       // u8
inline constexpr std::size_t kSizeFieldOffset = 36;   // i32, -1 or 0 = none
inline constexpr std::size_t kSizeFieldLength = 40;   // i32
inline constexpr std::size_t kHeaderSize = 44;        // i32
inline constexpr std::size_t kSizeIncludesHeader = 48;  // u8
inline constexpr std::size_t kTrailerLength = 49;     // u32, reserved in older files (0)
inline constexpr std::size_t kApproximateSize = 53;   // i64
inline constexpr std::size_t kSkipSize = 61;          // i64
inline constexpr std::size_t kCategory = 69;          // 100 bytes, UTF-16LE, zero-terminated
inline constexpr std::size_t kFlags = 169;            // u32, reserved in older files (0)
inline constexpr std::uint32_t kFlagNoNesting = 1;    // starts inside an open file belong to it

inline constexpr std::size_t kSignatureBytes = 10;
inline constexpr std::size_t kExtensionChars = 4;
inline constexpr std::size_t kCategoryBytes = 100;
inline constexpr std::size_t kMaxLastRecordOffset = 1048576;
inline constexpr std::size_t kMaxSizeFieldLength = 8;
inline constexpr int kMaxStartOffset = 512;

}  // namespace velmara::signature_format
