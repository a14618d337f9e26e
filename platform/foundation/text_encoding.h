#pragma once
// Text encodings by the platform's string-encoding numbers (1 ASCII, 4 UTF-8,
// 5 ISO Latin-1, 10 UTF-16, ...), named the way replies name them (IANA
// charset names), and turned into UTF-8 with iconv.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform::text {

inline constexpr unsigned kASCIIStringEncoding = 1;
inline constexpr unsigned kUTF8StringEncoding = 4;
inline constexpr unsigned kISOLatin1StringEncoding = 5;
inline constexpr unsigned kUnicodeStringEncoding = 10;

// The encoding an IANA charset name stands for: matched without regard to
// case, quoted or not, and any name iconv knows (an encoding the platform has
// no number of gets one of its own for the life of the process).
std::optional<unsigned> encodingForCharsetName(std::string_view name);

// Bytes in that encoding as UTF-8; nothing when the encoding is unknown or
// the bytes are not text in it.
std::optional<std::string> decodeToUTF8(const Data& bytes, unsigned encoding);

}  // namespace platform::text
