/*
 * Reads JSON text into platform values with a recursive-descent scanner built on CDataScanner.
 * setData checks the first four bytes for the zero-byte pattern of UTF-16 or UTF-32 and decodes
 * such text to UTF-8. scanJSONObject then looks at the next character and hands off to the
 * dictionary, array, string or number scanner; the containers call back into it for each member.
 * depth_ counts open containers across these calls, and the container and string scans restore the
 * location on failure through a guard. The deserializer entry points reject empty data, set up a
 * fresh scanner and return the first value found.
 */
#include "ads/rotor/rjson/RJSONDeserializer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/strings.h"

namespace {

using platform::Value;

// Builds a scanner-domain error whose user information holds the description under
// NSLocalizedDescription.
platform::Error scannerError(long code, const char* description) {
  platform::Dictionary info;
  info.set("NSLocalizedDescription", Value(description));
  return platform::Error{kRJSONScannerErrorDomain, code, Value(std::move(info))};
}

// Leaves the error untouched when the pointer is null, so each scanner may be called with nullptr.
void fail(platform::Error* error, long code, const char* description) {
  if (error) *error = scannerError(code, description);
}

int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

enum class Wide { None, Utf16BE, Utf16LE, Utf32BE, Utf32LE };

// Only the first four bytes are looked at. ASCII characters in a wide encoding put zeros in a
// fixed pattern; for example, "[1" in UTF-16LE is 5B 00 31 00. Data shorter than four bytes, or
// matching none of the four patterns, is scanned as its bytes.
Wide detect(const platform::Data& d) {
  if (d.size() < 4) return Wide::None;
  const bool z0 = d[0] == 0, z1 = d[1] == 0, z2 = d[2] == 0, z3 = d[3] == 0;
  if (z0 && z1 && z2 && !z3) return Wide::Utf32BE;
  if (z0 && !z1 && z2 && !z3) return Wide::Utf16BE;
  if (!z0 && z1 && z2 && z3) return Wide::Utf32LE;
  if (!z0 && z1 && !z2 && z3) return Wide::Utf16LE;
  return Wide::None;
}

// Wide text to UTF-8; false on a cut-off unit, a lone surrogate or a value
// beyond U+10FFFF.
bool decodeWide(const platform::Data& d, Wide w, std::string& out) {
  // A unit is 4 bytes in UTF-32 and 2 in UTF-16. A length that is not a whole number of units
  // fails before any decoding.
  const size_t unit = (w == Wide::Utf32BE || w == Wide::Utf32LE) ? 4 : 2;
  if (d.size() % unit != 0) return false;
  const bool big = (w == Wide::Utf16BE || w == Wide::Utf32BE);
  // Builds one unit most significant byte first. For little-endian data the bytes are taken from
  // the end of the unit, so 5B 00 reads as 0x005B.
  auto read = [&](size_t i) -> uint32_t {
    uint32_t v = 0;
    for (size_t k = 0; k < unit; ++k) {
      const uint32_t b = d[i + (big ? k : unit - 1 - k)];
      v = (v << 8) | b;
    }
    return v;
  };
  out.clear();
  out.reserve(d.size());
  for (size_t i = 0; i < d.size(); i += unit) {
    uint32_t cp = read(i);
    // A high surrogate must be followed by a low one. For example, D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. The extra `i += unit` steps over the low half, along with the
    // loop's own step.
    if (unit == 2 && cp >= 0xD800 && cp <= 0xDBFF) {
      // No room for a second unit means the pair is cut off by the end of the data.
      if (i + unit >= d.size()) return false;
      const uint32_t lo = read(i + unit);
      if (lo < 0xDC00 || lo > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
      i += unit;
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    platform::appendUtf8(out, cp);
  }
  return true;
}

// A too-deep failure inside a container's value stands as it is (the outer
// containers do not bury it); any other is the container's own `code`.
void failValue(const platform::Error& inner, platform::Error* error, long code, const char* description) {
  // `inner` keeps its default value when a scan succeeded but gave no value, as an array checks.
  // It then takes the container's own code.
  if (inner.domain == kRJSONScannerErrorDomain && inner.code == kRJSONScannerErrorTooDeep) {
    if (error) *error = inner;
  } else {
    fail(error, code, description);
  }
}

// One nesting level, held by the container being scanned.
struct Nesting {
  // The caller passes `++depth_`, so construction opens the level. The destructor closes it on
  // every return, success or failure, so depth_ is back to its earlier value once the container's
  // scan ends.
  int& depth;
  ~Nesting() { --depth; }
};

// Restores the scan location on every failing return.
struct Rewind {
  // `start` is taken before anything is consumed. Only the success paths clear `armed`, just
  // before they return.
  RJSONScanner& scanner;
  size_t start;
  bool armed = true;
  ~Rewind() {
    if (armed) scanner.setScanLocation(start);
  }
};

}  // namespace

// depth_ is reset so a reused scanner starts at the top level. Decoded wide text is written
// straight into bytes_ and pos_. On a decode failure the base gets empty data, so the scanner
// holds none.
bool RJSONScanner::setData(const platform::Data& data) {
  depth_ = 0;
  const Wide w = detect(data);
  if (w == Wide::None) return CDataScanner::setData(data);
  std::string utf8;
  if (!decodeWide(data, w, utf8)) {
    CDataScanner::setData({});
    return false;
  }
  bytes_ = std::move(utf8);
  pos_ = 0;
  return true;
}

// The run stops only at a quote, a backslash or the end. Raw control characters and any other
// bytes stay in it. The UTF-8 check covers the whole run, so one bad byte fails all of it.
bool RJSONScanner::scanNotQuoteCharactersIntoString(std::string* out) {
  const size_t start = pos_;
  size_t end = start;
  while (end < bytes_.size() && bytes_[end] != '"' && bytes_[end] != '\\') ++end;
  if (end == start) return false;
  std::string_view run(bytes_.data() + start, end - start);
  if (!platform::isValidUtf8(run)) return false;
  pos_ = end;
  if (out) out->assign(run);
  return true;
}

// The first non-space character chooses the scanner. A single quote also goes to the string
// scanner, which accepts only a double quote. That case therefore fails with
// kRJSONScannerErrorStringStart, and the location is restored.
bool RJSONScanner::scanJSONObject(std::optional<Value>& out, platform::Error* error) {
  out.reset();
  skipWhitespace();
  switch (currentCharacter()) {
    case '{':
      return scanJSONDictionary(out, error);
    case '[':
      return scanJSONArray(out, error);
    case '"':
    case '\'':
      return scanJSONStringConstant(out, error);
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return scanJSONNumberConstant(out, error);
    // scanUTF8String moves only past a whole match. "tru" therefore succeeds with `out` empty and
    // nothing consumed, while "trueX" gives true and leaves the X.
    case 't':
      if (scanUTF8String("true", nullptr)) out = Value(true);
      return true;
    case 'f':
      if (scanUTF8String("false", nullptr)) out = Value(false);
      return true;
    case 'n':
      if (scanUTF8String("null", nullptr)) out = Value();
      return true;
    default:
      return true;  // no value; nothing consumed
  }
}

// Rewind is set before the '{', so every failure, the depth failure included, puts the location
// back on the brace.
bool RJSONScanner::scanJSONDictionary(std::optional<Value>& out, platform::Error* error) {
  out.reset();
  Rewind rewind{*this, pos_};
  if (!scanCharacter('{')) {
    fail(error, kRJSONScannerErrorDictionaryStart,
         "Could not scan dictionary. Dictionary that does not start with '{' character.");
    return false;
  }
  // depth_ is checked before it is incremented. With 512 containers already open the next one
  // fails, so at most kRJSONMaxDepth can be open at once.
  if (depth_ >= kRJSONMaxDepth) {
    fail(error, kRJSONScannerErrorTooDeep, "Could not scan dictionary. Nested deeper than 512 levels.");
    return false;
  }
  Nesting nesting{++depth_};

  platform::Dictionary dict;
  // Checking for '}' both before and after white space lets "{}", "{ }" and a trailing comma such
  // as {"a":1,} end the loop without scanning a key.
  for (;;) {
    if (currentCharacter() == '}') break;
    skipWhitespace();
    if (currentCharacter() == '}') break;
    std::optional<Value> key;
    // The key's own error is discarded (null pointer) and reported as the key code. A key that is
    // not a double-quoted string, such as a number, fails here.
    if (!scanJSONStringConstant(key, nullptr)) {
      fail(error, kRJSONScannerErrorDictionaryKey, "Could not scan dictionary. Failed to scan a key.");
      return false;
    }
    skipWhitespace();
    if (!scanCharacter(':')) {
      fail(error, kRJSONScannerErrorDictionaryColon,
           "Could not scan dictionary. Key was not terminated with a ':' character.");
      return false;
    }
    std::optional<Value> value;
    platform::Error inner;
    if (!scanJSONObject(value, &inner)) {
      failValue(inner, error, kRJSONScannerErrorDictionaryValue, "Could not scan dictionary. Failed to scan a value.");
      return false;
    }
    // A member that scans as no value removes the key. For example, {"a":1,"a":} finds '}' where
    // the second value should be and gives an empty dictionary.
    if (value) {
      dict.set(key->string(), std::move(*value));
    } else {
      dict.remove(key->string());
    }
    skipWhitespace();
    // A missing comma is accepted only directly before '}'. For example, {"a":1 "b":2} fails with
    // the comma code.
    if (!scanCharacter(',')) {
      if (currentCharacter() != '}') {
        fail(error, kRJSONScannerErrorDictionaryComma,
             "Could not scan dictionary. Key value pairs not delimited with a ',' character.");
        return false;
      }
      break;
    }
    skipWhitespace();
    if (currentCharacter() == '}') break;
  }
  if (!scanCharacter('}')) {
    fail(error, kRJSONScannerErrorDictionaryEnd,
         "Could not scan dictionary. Dictionary not terminated by a '}' character.");
    return false;
  }
  rewind.armed = false;
  out = Value(std::move(dict));
  return true;
}

bool RJSONScanner::scanJSONArray(std::optional<Value>& out, platform::Error* error) {
  out.reset();
  Rewind rewind{*this, pos_};
  if (!scanCharacter('[')) {
    fail(error, kRJSONScannerErrorArrayStart, "Could not scan array. Array that does not start with '[' character.");
    return false;
  }
  if (depth_ >= kRJSONMaxDepth) {
    fail(error, kRJSONScannerErrorTooDeep, "Could not scan array. Nested deeper than 512 levels.");
    return false;
  }
  Nesting nesting{++depth_};

  platform::Array array;
  skipWhitespace();
  while (currentCharacter() != ']') {
    std::optional<Value> value;
    platform::Error inner;
    // An element must be a value: the array has no way to hold "nothing" (and
    // this also ends the loop at the end of the data).
    if (!scanJSONObject(value, &inner) || !value) {
      failValue(inner, error, kRJSONScannerErrorArrayValue, "Could not scan array. Could not scan a value.");
      return false;
    }
    array.push_back(std::move(*value));
    skipWhitespace();
    // White space is skipped after the comma as well, so "[1,]" ends the loop on ']' and a
    // trailing comma passes. "[1 2]" fails here because there is neither a comma nor ']'.
    const bool comma = scanCharacter(',');
    skipWhitespace();
    if (!comma && currentCharacter() != ']') {
      fail(error, kRJSONScannerErrorArrayComma, "Could not scan array. Array not terminated by a ']' character.");
      return false;
    }
  }
  skipWhitespace();
  if (!scanCharacter(']')) {
    fail(error, kRJSONScannerErrorArrayEnd, "Could not scan array. Array not terminated by a ']' character.");
    return false;
  }
  rewind.armed = false;
  out = Value(std::move(array));
  return true;
}

// White space is skipped inside the guard, so a failure also restores the skipped spaces.
bool RJSONScanner::scanJSONStringConstant(std::optional<Value>& out, platform::Error* error) {
  out.reset();
  Rewind rewind{*this, pos_};
  skipWhitespace();
  if (!scanCharacter('"')) {
    fail(error, kRJSONScannerErrorStringStart,
         "Could not scan string constant. String not started by a '\"' character.");
    return false;
  }
  // Escapes give UTF-16 units (a surrogate pair comes from two escapes), so
  // the text is gathered in UTF-16.
  std::u16string text;
  for (;;) {
    std::string run;
    // When no run is taken, the next byte is a quote, a backslash, the end, or the start of a run
    // that is not UTF-8. Only the last of these is a bytes error.
    if (scanNotQuoteCharactersIntoString(&run)) {
      text += platform::toUtf16(run);
    } else if (currentCharacter() >= 0 && currentCharacter() != '"' && currentCharacter() != '\\') {
      fail(error, kRJSONScannerErrorStringBytes, "Could not scan string constant. String is not valid UTF-8.");
      return false;
    }
    if (isAtEnd()) {
      fail(error, kRJSONScannerErrorStringEnd,
           "Could not scan string constant. String not terminated by a '\"' character.");
      return false;
    }
    if (scanCharacter('"')) break;
    // Runs stop only at a quote, a backslash or the end. With the end and the quote handled, this
    // byte is a backslash.
    ++pos_;  // the backslash
    const int c = currentCharacter();
    if (c < 0) {
      fail(error, kRJSONScannerErrorStringEnd,
           "Could not scan string constant. String not terminated by a '\"' character.");
      return false;
    }
    ++pos_;
    switch (c) {
      case '"': case '/': case '\\': text += static_cast<char16_t>(c); break;
      case 'b': text += u'\b'; break;
      case 'f': text += u'\f'; break;
      case 'n': text += u'\n'; break;
      case 'r': text += u'\r'; break;
      case 't': text += u'\t'; break;
      case 'u': {
        uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
          const int h = hexDigit(currentCharacter());
          if (h < 0) {
            fail(error, kRJSONScannerErrorStringUnicode,
                 "Could not scan string constant. Unicode character could not be decoded.");
            return false;
          }
          unit = unit * 16 + static_cast<uint32_t>(h);
          ++pos_;
        }
        text += static_cast<char16_t>(unit);
        break;
      }
      default:
        fail(error, kRJSONScannerErrorStringEscape, "Could not scan string constant. Unknown escape code.");
        return false;
    }
  }
  rewind.armed = false;
  out = Value(platform::fromUtf16(text));
  return true;
}

// No rewind guard is needed, since scanNumber consumes only the run it reads. scanJSONObject calls
// this only on '-' or a digit, so from there the run is never empty. Every number becomes a
// double: 3 and 3.0 are the same value, and "1.5e3" gives 1500.
bool RJSONScanner::scanJSONNumberConstant(std::optional<Value>& out, platform::Error* error) {
  out.reset();
  // The longest run of number characters; what leads it as a number counts
  // ("1.2.3" is 1.2, "-" is 0).
  double v = 0;
  if (!scanNumber(&v)) {
    fail(error, kRJSONScannerErrorNumber, "Could not scan number constant.");
    return false;
  }
  out = Value(v);
  return true;
}

// Empty data gets an error with no user information, and a failed wide decode gets the encoding
// code. A scanner failure passes its own error through. Data holding no value, such as "  x",
// returns empty and leaves `error` untouched. Text after the value is ignored, so "[1] junk" gives
// [1].
std::optional<Value> RJSONDeserializer::deserialize(const platform::Data& data, platform::Error* error) const {
  if (data.empty()) {
    if (error) *error = platform::Error{kRJSONDeserializerErrorDomain, kRJSONDeserializerErrorEmpty, Value()};
    return std::nullopt;
  }
  RJSONScanner scanner;
  if (!scanner.setData(data)) {
    platform::Dictionary info;
    info.set("NSLocalizedDescription", Value("Could not decode the JSON text from its detected encoding."));
    if (error) *error = platform::Error{kRJSONDeserializerErrorDomain, kRJSONDeserializerErrorEncoding, Value(info)};
    return std::nullopt;
  }
  std::optional<Value> out;
  if (!scanner.scanJSONObject(out, error)) return std::nullopt;
  return out;
}

std::optional<Value> RJSONDeserializer::deserializeAsDictionary(const platform::Data& data,
                                                                platform::Error* error) const {
  // The dictionary and array scanners skip no white space before the opening bracket, so " {}"
  // fails with kRJSONScannerErrorDictionaryStart.
  if (data.empty()) {
    if (error) *error = platform::Error{kRJSONDeserializerErrorDomain, kRJSONDeserializerErrorEmpty, Value()};
    return std::nullopt;
  }
  RJSONScanner scanner;
  std::optional<Value> out;
  if (!scanner.setData(data) || !scanner.scanJSONDictionary(out, error)) return std::nullopt;
  return out;
}

std::optional<Value> RJSONDeserializer::deserializeAsArray(const platform::Data& data, platform::Error* error) const {
  if (data.empty()) {
    if (error) *error = platform::Error{kRJSONDeserializerErrorDomain, kRJSONDeserializerErrorEmpty, Value()};
    return std::nullopt;
  }
  RJSONScanner scanner;
  std::optional<Value> out;
  if (!scanner.setData(data) || !scanner.scanJSONArray(out, error)) return std::nullopt;
  return out;
}

// The text's bytes take the same path as data, including the wide-encoding check.
std::optional<Value> RJSONDeserialize(const std::string& text, platform::Error* error) {
  return RJSONDeserializer::deserializer().deserialize(platform::Data(text.begin(), text.end()), error);
}
