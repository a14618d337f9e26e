/*
 * Provides UTF-8, formatting, percent, Base64 and ASCII helpers. One lenient decoder, which yields
 * U+FFFD and consumes a single byte for each malformed byte, underlies validation, UTF-16
 * conversion, length counting, prefix cutting and upper-casing, so they all count bad input the
 * same way. Formatting tries a stack buffer before allocating. The percent and Base64 codecs and
 * the ASCII helpers work byte by byte. No function keeps state between calls.
 */
#include "platform/foundation/strings.h"

#include "platform/foundation/unicode_case.h"

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i], advancing i; invalid sequences give U+FFFD and consume one byte.
char32_t decodeUtf8(std::string_view s, size_t& i) {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte fixes the sequence length, its payload bits and the smallest code point that
  // length may encode. The minimum rejects overlong forms: C0 80 would decode to 0, which is below
  // 0x80, so it is refused.
  int len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // The sequence would run past the end of the input; it counts as one bad byte.
  if (i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded again as a
      // fresh lead byte on the next call.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Leads F4 to F7 can reach values above U+10FFFF, and the UTF-16 surrogate range is never a
  // valid scalar value, so both are refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += static_cast<size_t>(len);
  return cp;
}

bool decodeUtf8Strict(std::string_view s, size_t& i, char32_t& cp) {
  size_t start = i;
  cp = decodeUtf8(s, i);
  // A genuine U+FFFD is three bytes long; a replacement for a bad byte consumes one.
  return !(cp == kReplacement && i - start == 1);
}


// Code points above the Basic Multilingual Plane take a surrogate pair in UTF-16.
size_t unitsOf(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  char32_t cp;
  while (i < s.size()) {
    // Runs of ASCII, the common case, are stepped over eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // Any set high bit among the eight bytes means non-ASCII is near. The loop breaks to the
      // byte-wise path, and memcpy avoids an unaligned 64-bit read.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    // A single ASCII byte is stepped over here, before the remaining run is short of eight bytes
    // or reaches the next multibyte character.
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    if (!decodeUtf8Strict(s, i, cp)) return false;
  }
  return true;
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  // There are never more UTF-16 units than UTF-8 bytes: a bad byte gives one unit and a 4-byte
  // sequence gives two. Reserving the byte count is therefore enough.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = decodeUtf8(s, i);
    // U+1F3B3 minus 0x10000 is 0xF3B3. Its top ten bits, 0x3C, give D83C and its low ten bits,
    // 0x3B3, give DFB3.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    // Units combine only as a high surrogate followed by a low one. Any other surrogate, including
    // a low one first or a high one at the end, becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = kReplacement;
    }
    appendUtf8(out, u);
  }
  return out;
}

size_t utf16Length(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) n += unitsOf(decodeUtf8(s, i));
  return n;
}

std::string utf16Prefix(std::string_view s, size_t maxUnits) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    size_t start = i;
    size_t u = unitsOf(decodeUtf8(s, i));
    // Stops before a character that would exceed the limit: "a" followed by an astral character
    // with maxUnits 2 gives "a", since 1 + 2 > 2. A bad byte counts as one unit, as in
    // utf16Length.
    if (n + u > maxUnits) return std::string(s.substr(0, start));
    n += u;
  }
  return std::string(s);
}

int compareUtf16(std::string_view a, std::string_view b) {
  // Comparing code units rather than code points puts astral characters (surrogates D800–DFFF)
  // before U+E000–U+FFFF.
  std::u16string x = toUtf16(a), y = toUtf16(b);
  int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string vformat(const char* fmt, va_list ap) {
  // vsnprintf returns the full length needed even when truncated, so one pass into a 256-byte
  // stack buffer settles short results.
  char buf[256];
  va_list copy;
  // The first pass may consume the va_list, so it works on a copy and leaves ap intact for the
  // second pass.
  va_copy(copy, ap);
  int n = std::vsnprintf(buf, sizeof buf, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  // One extra byte holds the terminator vsnprintf always writes; resize then drops it.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

std::string percentEncode(std::string_view s, std::string_view keep) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // A NUL byte is escaped even if `keep` contains one.
    if (keep.find(c) != std::string_view::npos && c != '\0') {
      out += c;
    } else {
      // Casting to uint8_t makes high bytes index the table correctly: byte 0xC3 becomes "%C3".
      auto b = static_cast<uint8_t>(c);
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> percentDecode(std::string_view s, bool plusAsSpace) {
  auto out = percentDecodeBytes(s, plusAsSpace);
  // Validation runs on the whole decoded result, so an escape sequence that splits a character
  // across several %XX is fine.
  if (out && !isValidUtf8(*out)) return std::nullopt;
  return out;
}

std::optional<std::string> percentDecodeBytes(std::string_view s, bool plusAsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Two characters must follow '%', so "%" or "%4" at the end is refused. "%2F" gives h=2 and
      // l=15, which is byte 0x2F.
      if (i + 2 >= s.size()) return std::nullopt;
      int h = hexValue(s[i + 1]), l = hexValue(s[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      out += static_cast<char>((h << 4) | l);
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {
const char* alphabet(Base64Alphabet a) {
  return a == Base64Alphabet::UrlSafe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                      : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}
// -1 for characters outside the alphabet; `both` accepts "+/" and "-_".
int sextet(char c, Base64Alphabet a, bool both) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  bool std = both || a == Base64Alphabet::Standard;
  bool url = both || a == Base64Alphabet::UrlSafe;
  if ((c == '+' && std) || (c == '-' && url)) return 62;
  if ((c == '/' && std) || (c == '_' && url)) return 63;
  return -1;
}
}  // namespace

std::string base64Encode(const uint8_t* p, size_t n, Base64Alphabet a, bool pad) {
  const char* t = alphabet(a);
  std::string out;
  // (n+2)/3*4 is the padded length: 4 bytes give 8 characters.
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  // A leftover byte gives two characters and two bytes give three. "M" (0x4D) gives v=0x4D0000,
  // indices 19 and 16, and so "TQ==".
  if (n - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

std::string base64Encode(const Data& d, Base64Alphabet a, bool pad) { return base64Encode(d.data(), d.size(), a, pad); }

std::string base64Encode(std::string_view s, Base64Alphabet a, bool pad) {
  return base64Encode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), a, pad);
}

std::optional<Data> base64DecodeStrict(std::string_view s, Base64Alphabet a) {
  size_t body = s.size();
  while (body > 0 && s[body - 1] == '=') --body;
  size_t padCount = s.size() - body;
  if (padCount > 2) return std::nullopt;
  // Padded input, or any Standard input, must be whole quartets. Unpadded UrlSafe text may end
  // early.
  if (padCount > 0 || a == Base64Alphabet::Standard) {
    if (s.size() % 4 != 0) return std::nullopt;
  }
  // A single trailing character carries only 6 bits, less than one byte.
  if (body % 4 == 1) return std::nullopt;
  Data out;
  out.reserve(body / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < body; ++i) {
    int v = sextet(s[i], a, false);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // After each byte is emitted, the accumulator is masked to fewer than 8 bits, so it never
    // holds more than 13.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // "TQ==" leaves four zero bits and is accepted. "TR==" decodes to the same byte but leaves 0001,
  // so it is refused, which keeps each byte string to a single encoding.
  if (acc != 0) return std::nullopt;  // leftover bits must be zero
  return out;
}

Data base64DecodeLenient(std::string_view s) {
  Data out;
  out.reserve(s.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    // The first '=' ends decoding even in mid-string; the characters after it are ignored.
    if (c == '=') break;
    int v = sextet(c, Base64Alphabet::Standard, true);
    // Leftover bits are never checked, so a dangling 6-bit character simply yields no byte.
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

std::string toUpperUnicode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t start = i;
    char32_t cp = 0;
    if (!decodeUtf8Strict(utf8, i, cp)) {
      // A malformed byte is copied through unchanged, one byte per step, instead of becoming
      // U+FFFD.
      out += utf8[start];
      continue;
    }
    if (const char32_t* several = unicode::upperExpansion(cp)) {
      // A non-null expansion is a list ended by a zero code point, written out in full in place of
      // the single mapping.
      for (; *several; ++several) appendUtf8(out, *several);
    } else {
      appendUtf8(out, unicode::simpleUpper(cp));
    }
  }
  return out;
}

std::string toUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The size check runs first, so strings of different lengths are rejected without copying.
  return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

std::string_view trimBlanks(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(blanks);
  // Text that is all blanks gives an empty view.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// substr clamps to the string's length, so a prefix longer than s simply compares unequal.
bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool hasSuffix(std::string_view s, std::string_view x) {
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

}  // namespace platform
