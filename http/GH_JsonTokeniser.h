#pragma once
// Reads JSON tokens from text that may arrive in pieces.

#include <cstdint>
#include <string>
#include <string_view>

#include "http/GH_JsonScan.h"
#include "http/GH_JsonUTF8Stream.h"
#include "platform/foundation/value.h"

// Token kinds.
enum : int {
  kGH_JsonTokenError = -1,
  kGH_JsonTokenEOF = 0,
  kGH_JsonTokenArrayStart = 1,
  kGH_JsonTokenArrayEnd = 2,
  kGH_JsonTokenObjectStart = 3,
  kGH_JsonTokenObjectEnd = 4,
  kGH_JsonTokenValueSeparator = 5,
  kGH_JsonTokenKeyValueSeparator = 6,
  kGH_JsonTokenNumber = 7,
  kGH_JsonTokenString = 8,
  kGH_JsonTokenTrue = 9,
  kGH_JsonTokenFalse = 10,
  kGH_JsonTokenNull = 11,
};

// What a string or number token carries.
struct GH_JsonToken {
  std::string string;
  platform::Value number;
};

// Builds a value where another was, rather than building it aside and moving
// it there. Should building throw, the place holds null.
template <class Make>
void GH_JsonPlaceValue(platform::Value* into, Make make) {
  // A null holds nothing to release: its storage is simply reused.
  if (!into->isNull()) into->~Value();
  try {
    new (into) platform::Value(make());
  } catch (...) {
    new (into) platform::Value();
    throw;
  }
}

class GH_JsonTokeniser {
 public:
  GH_JsonTokeniser() = default;

  // The data is read in place until keepRemainder(), which a caller runs
  // before the data goes away.
  void appendData(std::string_view data) { _stream.appendData(data); }
  void keepRemainder() { _stream.keepRemainder(); }
  // A token kind; strings and numbers fill `token`, or a number goes to
  // `number` when one is given. Defined in this header: it runs for every token.
  int getToken(GH_JsonToken* token, platform::Value* number = nullptr);

  int getStringToken(GH_JsonToken* token);
  int getNumberToken(GH_JsonToken* token) { return readNumber(&token->number); }
  int readNumber(platform::Value* into);
  // The same on any text: reads the number at text[*index] (a minus or a
  // digit) into `into`. The token kind, with *index past the number; 0 when
  // its end is not in the text yet; an error with `error` set.
  static int readNumberAt(const char* text, size_t length, size_t* index, platform::Value* into,
                          const char** error);
  // The common forms only, read in line: false, reading nothing, for any other.
  static bool readNumberQuick(const char** at, const char* end, platform::Value* into);
  static int readNumberSlow(const char* text, size_t length, size_t* index, platform::Value* into,
                            const char** error);
  bool decodeEscape(char16_t ch, std::string* into);
  // The 16-bit unit of four hex digits at the position, or -1.
  int decodeHexQuad();
  int match(const char* keyword, size_t length, int retval);

  const std::string& error() const { return _error; }

 private:
  int fail(std::string message);
  int illegalStart(char16_t ch);

  GH_JsonUTF8Stream _stream;
  std::string _error;
};

inline int GH_JsonTokeniser::getToken(GH_JsonToken* token, platform::Value* number) {
  _stream.skipWhitespace();
  char16_t ch;
  if (!_stream.getUnichar(&ch)) return kGH_JsonTokenEOF;
  const size_t start = _stream.index();
  int kind = kGH_JsonTokenEOF;
  switch (ch) {
    case '[': _stream.skip(); return kGH_JsonTokenArrayStart;
    case ']': _stream.skip(); return kGH_JsonTokenArrayEnd;
    case '{': _stream.skip(); return kGH_JsonTokenObjectStart;
    case '}': _stream.skip(); return kGH_JsonTokenObjectEnd;
    case ',': _stream.skip(); return kGH_JsonTokenValueSeparator;
    case ':': _stream.skip(); return kGH_JsonTokenKeyValueSeparator;
    case '"': kind = getStringToken(token); break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': kind = readNumber(number ? number : &token->number); break;
    case 't': kind = match("true", 4, kGH_JsonTokenTrue); break;
    case 'f': kind = match("false", 5, kGH_JsonTokenFalse); break;
    case 'n': kind = match("null", 4, kGH_JsonTokenNull); break;
    default: return illegalStart(ch);
  }
  if (kind == kGH_JsonTokenEOF) _stream.setIndex(start);
  return kind;
}

// Numbers in their common forms are read here, in line: integers of up to 18
// digits, and plain fractions that keep their text as written. Anything else,
// and every fault, is left to readNumberSlow.
[[gnu::always_inline]] inline bool GH_JsonTokeniser::readNumberQuick(const char** at, const char* end,
                                                                     platform::Value* into) {
  const char* const start = *at;
  const bool negative = *start == '-';
  const char* const first = start + negative;
  uint64_t mantissa = 0;
  const char* q = GH_JsonScan::readDigits(first, end, &mantissa);
  const ptrdiff_t whole = q - first;
  if (whole <= 0 || whole >= 19 || q == end || (*first == '0' && whole > 1)) return false;
  if (*q == '.') {
    // A whole part of "0" is left to the slow road, which writes the shortest text.
    if (*first == '0') return false;
    const char* const dot = q;
    q = GH_JsonScan::readDigits(dot + 1, end, &mantissa);
    const ptrdiff_t fraction = q - (dot + 1);
    if (fraction <= 0 || q == end || whole + fraction >= 19 || *q == 'e' || *q == 'E' ||
        mantissa >= (uint64_t{1} << 53))
      return false;
    // The text without the fraction's trailing zeros, or its point.
    const char* textEnd = q;
    while (textEnd[-1] == '0') --textEnd;
    if (textEnd == dot + 1) textEnd = dot;
    // Both exact, so the quotient is the nearest double.
    const double magnitude = static_cast<double>(mantissa) / GH_JsonScan::kPow10[fraction];
    const double value = negative ? -magnitude : magnitude;
    const std::string_view text(start, static_cast<size_t>(textEnd - start));
    if (end - start >= static_cast<ptrdiff_t>(platform::PaddedText::kReadable))
      GH_JsonPlaceValue(into, [&] { return platform::Value::decimal(value, platform::PaddedText{text}); });
    else
      GH_JsonPlaceValue(into, [&] { return platform::Value::decimal(value, text); });
  } else if (*q == 'e' || *q == 'E') {
    return false;
  } else if (negative) {
    GH_JsonPlaceValue(into, [&] { return platform::Value(static_cast<long long>(-static_cast<int64_t>(mantissa))); });
  } else {
    GH_JsonPlaceValue(into, [&] { return platform::Value(static_cast<unsigned long long>(mantissa)); });
  }
  *at = q;
  return true;
}
