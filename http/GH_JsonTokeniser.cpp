/*
 * Tokenises JSON text. getToken in the header dispatches on a token's first character to the
 * methods here, which read keywords, strings with their escapes and surrogate pairs, and numbers.
 * A number goes to readNumberQuick first and to readNumberSlow when the quick reader declines. A
 * return of 0 (kGH_JsonTokenEOF) means the token may run past the data held so far, and getToken
 * then rewinds to the token's start so it is read again in full once more data arrives. Failures
 * store a message in _error and return kGH_JsonTokenError.
 */
#include "http/GH_JsonTokeniser.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "platform/foundation/strings.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The shortest plain text of sign × digits × 10^exponent.
std::string decimalText(std::string_view digits, int64_t exponent, bool negative) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Trailing zeros move into the exponent, so digits "1200" with exponent -3 become "12" with
  // exponent -1, which is 1.2. The last digit is never stripped, so a run of zeros ends as "0".
  while (digits.size() > 1 && digits.back() == '0') {
    digits.remove_suffix(1);
    ++exponent;
  }
  // Zero is written without a sign, so negative zero also gives "0".
  if (digits == "0") return "0";
  const int64_t n = static_cast<int64_t>(digits.size());
  std::string s;
  s.reserve(digits.size() + 8);
  if (negative) s.push_back('-');
  // One digit goes before the point, and the printed exponent is exponent + n - 1: digits "12"
  // with exponent 30 give "1.2e31".
  auto scientific = [&] {
    s.push_back(digits[0]);
    if (n > 1) {
      s.push_back('.');
      s.append(digits.substr(1));
    }
    s.push_back('e');
    s.append(std::to_string(exponent + n - 1));
  };
  if (exponent >= 0) {
    // Whole numbers are written out in full up to 21 digits: "5" with exponent 3 gives "5000".
    if (n + exponent <= 21) {
      s.append(digits);
      s.append(static_cast<size_t>(exponent), '0');
    } else {
      scientific();
    }
  } else {
    // point is where the decimal point falls within the digits: "125" with exponent -1 gives point
    // 2 and "12.5".
    const int64_t point = n + exponent;
    if (point > 0) {
      s.append(digits.substr(0, static_cast<size_t>(point)));
      s.push_back('.');
      s.append(digits.substr(static_cast<size_t>(point)));
    } else if (point > -6) {
      s.append("0.");
      s.append(static_cast<size_t>(-point), '0');
      s.append(digits);
    } else {
      scientific();
    }
  }
  return s;
}

// Digits from p[i] into the mantissa, counted; the position after the last.
size_t readDigitsAt(const char* p, size_t i, size_t len, uint64_t* mantissa, int* digits) {
  const char* q = GH_JsonScan::readDigits(p + i, p + len, mantissa);
  *digits += static_cast<int>(q - (p + i));
  return static_cast<size_t>(q - p);
}

}  // namespace

// Stores the message and returns the error kind, so callers can return its result directly.
int GH_JsonTokeniser::fail(std::string message) {
  _error = std::move(message);
  return kGH_JsonTokenError;
}

int GH_JsonTokeniser::illegalStart(char16_t ch) {
  // Every first character that no token can start with arrives here, and a plus sign gets its own
  // message.
  if (ch == '+') return fail("Leading + is illegal in number");
  return fail(platform::format("Illegal start of token [%c]", static_cast<char>(ch)));
}

int GH_JsonTokeniser::match(const char* keyword, size_t length, int retval) {
  // Fewer characters than the keyword needs may mean the rest has not arrived, so EOF lets the
  // caller retry.
  if (!_stream.haveRemainingCharacters(length)) return kGH_JsonTokenEOF;
  if (_stream.skipCharacters(keyword, length)) return retval;
  return fail(platform::format("Expected '%s' after initial '%.1s'", keyword, keyword));
}

// The index moves only when all four characters are hex, so a failure leaves the position
// unchanged. For example, "00e9" gives 0xE9.
int GH_JsonTokeniser::decodeHexQuad() {
  if (!_stream.haveRemainingCharacters(4)) return -1;
  const char* p = _stream.bytes() + _stream.index();
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  _stream.setIndex(_stream.index() + 4);
  return unit;
}

bool GH_JsonTokeniser::decodeEscape(char16_t ch, std::string* into) {
  switch (ch) {
    case '"': into->push_back('"'); return true;
    case '\\': into->push_back('\\'); return true;
    case '/': into->push_back('/'); return true;
    case 'b': into->push_back('\b'); return true;
    case 'f': into->push_back('\f'); return true;
    case 'n': into->push_back('\n'); return true;
    case 'r': into->push_back('\r'); return true;
    case 't': into->push_back('\t'); return true;
    default: _error = "Illegal escape character"; return false;
  }
}

// Each pass takes a run of plain characters and then the character that ended it. A quote ends the
// token, a control character fails, and anything else is a backslash. The first run assigns, so
// text from an earlier token is dropped, and later runs append.
int GH_JsonTokeniser::getStringToken(GH_JsonToken* token) {
  bool collecting = false;
  std::string& out = token->string;
  for (;;) {
    // On the first pass this moves past the opening quote; on later passes, past the last
    // character of an escape.
    _stream.skip();
    std::string_view run;
    bool utf8Ok = false;
    if (!_stream.getSimpleRun(&run, &utf8Ok)) return kGH_JsonTokenEOF;
    if (!utf8Ok) return fail("Broken Unicode encoding");
    char16_t ch;
    if (!_stream.getUnichar(&ch)) return kGH_JsonTokenEOF;
    if (collecting) {
      out.append(run.data(), run.size());
    } else {
      out.assign(run.data(), run.size());
      collecting = true;
    }
    if (ch == '"') {
      _stream.skip();
      return kGH_JsonTokenString;
    }
    if (ch < 0x20) return fail(platform::format("Unescaped control character [0x%.2X]", static_cast<unsigned>(ch)));
    // A backslash.
    if (!_stream.getNextUnichar(&ch)) return kGH_JsonTokenEOF;
    if (ch == 'u') {
      // Five is the 'u' plus four hex digits, so nothing is consumed until the whole escape is
      // present.
      if (!_stream.haveRemainingCharacters(5)) return kGH_JsonTokenEOF;
      _stream.skip();
      int unit = decodeHexQuad();
      if (unit < 0) return fail("Invalid hex quad");
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (!_stream.haveRemainingCharacters(6)) return kGH_JsonTokenEOF;
        const char* p = _stream.bytes() + _stream.index();
        if (p[0] != '\\' || p[1] != 'u') return fail("Missing low character in surrogate pair");
        _stream.setIndex(_stream.index() + 2);
        int low = decodeHexQuad();
        if (low < 0) return fail("Missing low character in surrogate pair");
        if (low < 0xDC00 || low > 0xDFFF) return fail("Invalid low character in surrogate pair");
        platform::appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00));
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // A low surrogate with no high one before it is refused.
        return fail("Invalid high character in surrogate pair");
      } else {
        platform::appendUtf8(out, static_cast<char32_t>(unit));
      }
      // Back onto the escape's last character; the loop's skip moves past it.
      _stream.setIndex(_stream.index() - 1);
    } else if (!decodeEscape(ch, &out)) {
      return kGH_JsonTokenError;
    }
  }
}

// The index is stored only on success, so on EOF or an error the stream stays at the number's
// start.
int GH_JsonTokeniser::readNumber(platform::Value* into) {
  size_t i = _stream.index();
  const char* error = nullptr;
  const int kind = readNumberAt(_stream.bytes(), _stream.length(), &i, into, &error);
  if (kind == kGH_JsonTokenError) return fail(error);
  if (kind == kGH_JsonTokenNumber) _stream.setIndex(i);
  return kind;
}

int GH_JsonTokeniser::readNumberAt(const char* text, size_t length, size_t* index, platform::Value* into,
                                   const char** error) {
  const char* at = text + *index;
  // When the quick reader declines it has read nothing, so the slow reader starts again from
  // *index.
  if (!readNumberQuick(&at, text + length, into)) return readNumberSlow(text, length, index, into, error);
  *index = static_cast<size_t>(at - text);
  return kGH_JsonTokenNumber;
}

int GH_JsonTokeniser::readNumberSlow(const char* p, size_t len, size_t* index, platform::Value* into,
                                     const char** error) {
  const size_t start = *index;
  size_t i = start;
  auto fail = [error](const char* message) {
    *error = message;
    return kGH_JsonTokenError;
  };
  // Signs are as likely as not: read without a branch.
  const bool negative = p[i] == '-';
  i += negative;
  // A lone minus at the end of the data may still be followed by digits.
  if (i >= len) return kGH_JsonTokenEOF;
  uint64_t mantissa = 0;
  int digits = 0;
  // Wide enough never to wrap: the explicit exponent stops growing once it is
  // far outside any representable value.
  int64_t exponent = 0;
  bool fraction = false, hasExponent = false;
  // A leading zero must be the whole integer part: "01" fails, while "0.5" goes on.
  if (p[i] == '0') {
    ++digits;
    if (++i >= len) return kGH_JsonTokenEOF;
    if (isDigit(p[i])) return fail("Leading zero is illegal in number");
  }
  i = readDigitsAt(p, i, len, &mantissa, &digits);
  // A number that reaches the end of the data may have more digits to come, so it is accepted only
  // once a character after it is present.
  if (i >= len) return kGH_JsonTokenEOF;
  // A fraction needs a whole part ("-.5" is no number, as ".5" is not).
  if (digits == 0 && negative) return fail("No digits after initial minus");
  size_t dot = 0;
  if (p[i] == '.') {
    fraction = true;
    dot = i;
    ++i;
    const int before = digits;
    i = readDigitsAt(p, i, len, &mantissa, &digits);
    // Each fraction digit lowers the exponent by one: "12.34" gives mantissa 1234 and exponent -2.
    exponent -= digits - before;
    if (i >= len) return kGH_JsonTokenEOF;
    if (digits == before) return fail("No digits after decimal point");
  }
  if (p[i] == 'e' || p[i] == 'E') {
    hasExponent = true;
    if (++i >= len) return kGH_JsonTokenEOF;
    bool expNegative = false;
    if (p[i] == '+' || p[i] == '-') {
      expNegative = p[i] == '-';
      if (++i >= len) return kGH_JsonTokenEOF;
    }
    int64_t explicitExp = 0;
    bool any = false;
    while (i < len && isDigit(p[i])) {
      // Exponent digits beyond this size are still consumed but no longer added, so int64 cannot
      // wrap, and a huge exponent then fails in from_chars as out of range.
      if (explicitExp < 1000000000) explicitExp = explicitExp * 10 + (p[i] - '0');
      any = true;
      ++i;
    }
    if (i >= len) return kGH_JsonTokenEOF;
    if (!any) return fail("No digits in exponent");
    exponent += expNegative ? -explicitExp : explicitExp;
  }
  *index = i;

  // Eighteen digits or fewer with no point or exponent fit in int64 with either sign, so they are
  // stored as integers.
  if (digits < 19 && !fraction && !hasExponent) {
    if (negative)
      GH_JsonPlaceValue(into, [&] { return platform::Value(static_cast<long long>(-static_cast<int64_t>(mantissa))); });
    else
      GH_JsonPlaceValue(into, [&] { return platform::Value(static_cast<unsigned long long>(mantissa)); });
    return kGH_JsonTokenNumber;
  }
  double value;
  std::string text;
  // A plain fraction whose whole part has no leading zero is in its shortest
  // form once the fraction's trailing zeros, and a point left bare, are dropped.
  size_t shortEnd = 0;  // the end of that form, when there is one
  // This applies only to a fraction with no exponent whose whole part does not start with 0:
  // "12.500" is shortened to "12.5", and "12.000" to "12".
  if (fraction && !hasExponent && p[start + (negative ? 1 : 0)] != '0') {
    size_t end = i;
    while (p[end - 1] == '0') --end;
    if (end - 1 != dot)
      shortEnd = end;
    else if (dot - start - (negative ? 1 : 0) <= 21)  // whole numbers are written out up to 21 digits
      shortEnd = dot;
  }
  // A mantissa below 2^53 and a power of ten up to 10^22 are both exact doubles, so the single
  // division gives the correctly rounded value.
  if (shortEnd && digits < 19 && mantissa < (1ULL << 53) && exponent >= -22) {
    value = GH_JsonScan::withSign(static_cast<double>(mantissa) / GH_JsonScan::kPow10[-exponent], negative);
    GH_JsonPlaceValue(into, [&] { return platform::Value::decimal(value, std::string_view(p + start, shortEnd - start)); });
    return kGH_JsonTokenNumber;
  }
  if (shortEnd) {
    text.assign(p + start, shortEnd - start);
  } else if (digits < 19) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, mantissa).ptr;
    text = decimalText(std::string_view(buf, static_cast<size_t>(end - buf)), exponent, negative);
  } else {
    std::string all;
    all.reserve(i - start);
    for (size_t k = start; k < i && p[k] != 'e' && p[k] != 'E'; ++k)
      if (isDigit(p[k])) all.push_back(p[k]);
    text = decimalText(all, exponent, negative);
  }
  // Within these bounds the computation is exact; otherwise from_chars parses the normalised text,
  // so "1e400" fails as out of range.
  if (digits < 19 && mantissa < (1ULL << 53) && exponent >= -22 && exponent <= 22) {
    value = static_cast<double>(mantissa);
    value = exponent < 0 ? value / GH_JsonScan::kPow10[-exponent] : value * GH_JsonScan::kPow10[exponent];
    if (negative) value = -value;
  } else {
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return fail("Number out of range");
  }
  *into = platform::Value::decimal(value, text);
  return kGH_JsonTokenNumber;
}
