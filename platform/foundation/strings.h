#pragma once
// String helpers: UTF-8 inside, with UTF-16 counting and cutting where the
// platform's strings count in UTF-16 units; printf formatting; percent and
// Base64 codings; ASCII casing and trimming.

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

// --- UTF-8 / UTF-16 ---------------------------------------------------------
// Invalid UTF-8 bytes count as one U+FFFD each, as a lossy decoder would see them.
bool isValidUtf8(std::string_view s);
// Appends one code point (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);  // lone surrogates become U+FFFD
size_t utf16Length(std::string_view utf8);
// The longest prefix of at most `maxUnits` UTF-16 units that does not split a character.
std::string utf16Prefix(std::string_view utf8, size_t maxUnits);
// <0, 0, >0 comparing the UTF-16 code-unit sequences (the platform's literal order).
int compareUtf16(std::string_view a, std::string_view b);

// --- Formatting -------------------------------------------------------------
// printf-style; an object argument (%@) is passed as %s with its text.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list ap);

// --- Percent coding ---------------------------------------------------------
// ASCII letters and digits.
inline constexpr std::string_view kAlphanumerics =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// RFC 3986 unreserved: letters, digits and "-._~".
inline constexpr std::string_view kUrlUnreserved =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
// Characters legal in a URL that the platform's default escaping leaves alone
// (RFC 2396 unreserved and reserved; "#", "%" and "[]" are escaped).
inline constexpr std::string_view kUrlLegal =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'();/?:@&=+$,";

// Every byte not in `keep` becomes %XX (upper-case hex); UTF-8 bytes are escaped one by one.
std::string percentEncode(std::string_view s, std::string_view keep);
// Decodes %XX; nullopt on a malformed escape ("%", "%4", "%zz") or when the
// result is not valid UTF-8. `plusAsSpace` for form bodies.
std::optional<std::string> percentDecode(std::string_view s, bool plusAsSpace = false);
// The same for binary content: any decoded bytes, only malformed escapes are refused.
std::optional<std::string> percentDecodeBytes(std::string_view s, bool plusAsSpace = false);

// The same bytes as data or as text, unchanged.
inline Data bytesOf(std::string_view s) { return Data(s.begin(), s.end()); }
inline std::string textOf(const Data& d) { return std::string(d.begin(), d.end()); }

// --- Base64 -----------------------------------------------------------------
enum class Base64Alphabet { Standard, UrlSafe };  // "+/" or "-_"
std::string base64Encode(const uint8_t* bytes, size_t n, Base64Alphabet a = Base64Alphabet::Standard,
                         bool pad = true);
std::string base64Encode(const Data& d, Base64Alphabet a = Base64Alphabet::Standard, bool pad = true);
std::string base64Encode(std::string_view s, Base64Alphabet a = Base64Alphabet::Standard, bool pad = true);
// Refuses anything but the alphabet and correct trailing padding (padding is
// optional for UrlSafe); non-zero leftover bits are refused too.
std::optional<Data> base64DecodeStrict(std::string_view s, Base64Alphabet a = Base64Alphabet::Standard);
// Accepts both alphabets, skips whitespace and any other stray character,
// stops at the first '='; a dangling single character is dropped.
Data base64DecodeLenient(std::string_view s);

// The whole text upper-cased, as Unicode defines it for any language ("jos\u00E9"
// is "JOS\u00C9", "stra\u00DFe" is "STRASSE"); bytes that are not UTF-8 stay as
// they are.
std::string toUpperUnicode(std::string_view utf8);

// --- ASCII ------------------------------------------------------------------
std::string toUpperAscii(std::string_view s);
std::string toLowerAscii(std::string_view s);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// Trims spaces, tabs, CR, LF, FF and VT from both ends.
std::string_view trimBlanks(std::string_view s);
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);

}  // namespace platform
