/*
 * Converts platform::Value trees to JSON text and parses JSON text back into Values. Writing
 * resets depth_, checks the top-level type, and then recurses through appendValueIntoError and the
 * array and dictionary writers. humanReadable_ adds newlines and indentation, and sortKeys_ orders
 * keys. Reading points the cursor c_/end_ into the caller's string, dispatches on the first byte
 * in scanValueError, and counts nesting in depth_ through enterContainer. After the value it skips
 * whitespace and refuses any trailing bytes, then clears the cursor. Errors are built by fail,
 * nested by wrap through NSUnderlyingError, and unwound again by underlyingMostError.
 */
#include "ads/kite/core/KiteJSONCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "ads/kite/core/kite_value_text.h"
#include "platform/foundation/strings.h"

using platform::Array;
using platform::Dictionary;
using platform::Error;
using platform::Value;

namespace {

// Kept out of line: the reader recurses, and error paths must not widen its frames.
[[gnu::noinline]] bool fail(Error* error, long code, std::string message, const Error* underlying = nullptr) {
  // With a null error pointer nothing is built; callers rely only on the false return.
  if (!error) return false;
  Dictionary info{{"NSLocalizedDescription", Value(std::move(message))}};
  // The inner error is flattened into a dictionary of domain, code and userInfo, the same shape
  // that underlyingMostError reads back.
  if (underlying)
    info.set("NSUnderlyingError", Value(Dictionary{{"domain", Value(underlying->domain)},
                                                   {"code", Value(underlying->code)},
                                                   {"userInfo", underlying->userInfo}}));
  *error = Error{kKiteJSONErrorDomain, code, Value(std::move(info))};
  // Always false, so callers can write "return fail(...)" on any error path.
  return false;
}

// The error in *error becomes the underlying error of a new one.
[[gnu::noinline]] bool wrap(Error* error, long code, const char* message, const std::string& key = {},
                            const char* tail = "") {
  if (!error) return false;
  // The current error is moved out first because fail overwrites *error with the new outer one.
  const Error inner = std::move(*error);
  // Message, key and tail are joined, e.g. "Unsupported value for key " + "x" + " in object".
  return fail(error, code, message + key + tail, &inner);
}

// A byte as the reader reports it: "%x" of a signed char.
std::string byteText(char b) { return platform::format("0x%x", static_cast<unsigned>(static_cast<int>(b))); }

// These are the six bytes the C locale's isspace accepts.
bool isSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Length of the longest prefix of [p, end) that is whole, valid UTF-8.
size_t validUtf8Prefix(const unsigned char* p, const unsigned char* end) {
  // Only bytes before `end` are examined; a sequence cut off by `end` counts as invalid.
  const unsigned char* start = p;
  while (p < end) {
    const unsigned char b = *p;
    size_t n;
    char32_t cp;
    // ASCII bytes take one byte each; the lead byte's high bits give the sequence length n and its
    // payload bits.
    if (b < 0x80) {
      ++p;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
      cp = b & 0x07;
    } else {
      // A stray continuation byte (10xxxxxx) or a byte from 0xF8 up starts no character.
      break;
    }
    if (static_cast<size_t>(end - p) < n) break;
    bool ok = true;
    for (size_t i = 1; i < n; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // kMin is indexed by length and refuses overlong forms, e.g. C0 80 decodes to 0, which is
    // below kMin[2] = 0x80.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) break;
    p += n;
  }
  // The byte at which scanning stopped is not consumed; the caller decides what to report about
  // it.
  return static_cast<size_t>(p - start);
}

}  // namespace

// Follows the NSUnderlyingError chain down to the deepest error, e.g. from a "Object value
// expected for key" wrapper down to "Missing hex quad".
Error KiteJSONCodec::underlyingMostError(const Error& error) {
  Error e = error;
  while (e.userInfo["NSUnderlyingError"].isDictionary()) {
    const Value inner = e.userInfo["NSUnderlyingError"];
    e = Error{inner["domain"].asString(), static_cast<long>(inner["code"].asInt()), inner["userInfo"]};
  }
  return e;
}

// --- Writing -----------------------------------------------------------------

std::optional<std::string> KiteJSONCodec::stringWithObjectAllowScalarError(const Value& object, bool allowScalar,
                                                                           Error* error) {
  // Reset because a failed write returns without decrementing depth_, which would otherwise skew
  // the next call's indentation.
  depth_ = 0;
  std::string out;
  out.reserve(128);
  // Scalars at the top level are refused unless allowScalar is set.
  if (!allowScalar && !object.isDictionary() && !object.isArray()) {
    fail(error, kKiteJSONErrorFragment, "Not valid type for JSON");
    return std::nullopt;
  }
  if (!appendValueIntoError(object, out, error)) return std::nullopt;
  return out;
}

void KiteJSONCodec::indent(std::string& out) const {
  out += '\n';
  // Two spaces per level, e.g. depth 2 gives a newline followed by four spaces.
  out.append(2 * static_cast<size_t>(depth_), ' ');
}

bool KiteJSONCodec::appendValueIntoError(const Value& v, std::string& out, Error* error) {
  switch (v.type()) {
    case Value::Type::Dictionary:
      return appendDictionaryIntoError(v.dictionary(), out, error);
    case Value::Type::Array:
      return appendArrayIntoError(v.array(), out, error);
    case Value::Type::String:
      appendStringInto(v.string(), out);
      return true;
    case Value::Type::Null:
      out += "null";
      return true;
    case Value::Type::Bool:
      out += v.asBool() ? "true" : "false";
      return true;
    case Value::Type::Integer:
      out += kite::numberText(v);
      return true;
    // Values made by Value::decimal, as the reader builds them, skip the finiteness check.
    case Value::Type::Real:
      // Infinities and NaN have no JSON text.
      if (!v.isDecimal() && !std::isfinite(v.asDouble()))
        return fail(error, kKiteJSONErrorUnsupported, "JSON serialisation not supported for NSNumber");
      out += kite::numberText(v);
      return true;
    // Data and Date are written as their quoted description, so reading the text back yields a
    // string.
    case Value::Type::Data:
    case Value::Type::Date:
      appendStringInto(kite::valueDescription(v), out);
      return true;
  }
  // Reached only for a type that none of the cases above covers.
  return fail(error, kKiteJSONErrorUnsupported, "JSON serialisation not supported for object");
}

bool KiteJSONCodec::appendArrayIntoError(const Array& a, std::string& out, Error* error) {
  out += '[';
  // Raised before the elements so that each one is indented a level deeper; it is left raised on
  // failure.
  ++depth_;
  bool first = true;
  for (const Value& v : a) {
    if (!first) out += ',';
    first = false;
    // In readable mode [1,2] becomes "[", "  1,", "  2", "]" on separate lines.
    if (humanReadable_) indent(out);
    if (!appendValueIntoError(v, out, error)) return false;
  }
  --depth_;
  // An empty array stays "[]" with no newline inside.
  if (humanReadable_ && !a.empty()) indent(out);
  out += ']';
  return true;
}

bool KiteJSONCodec::appendDictionaryIntoError(const Dictionary& d, std::string& out, Error* error) {
  out += '{';
  ++depth_;
  // Pointers avoid copying the entries; the stable sort keeps insertion order among keys that
  // compare equal.
  std::vector<const Dictionary::Entry*> entries;
  entries.reserve(d.size());
  for (const auto& e : d) entries.push_back(&e);
  if (sortKeys_)
    std::stable_sort(entries.begin(), entries.end(), [](const Dictionary::Entry* a, const Dictionary::Entry* b) {
      // UTF-16 order differs from byte order for characters at U+10000 and above compared with
      // U+E000–U+FFFF.
      return platform::compareUtf16(a->first, b->first) < 0;
    });
  bool first = true;
  for (const Dictionary::Entry* e : entries) {
    if (!first) out += ',';
    first = false;
    if (humanReadable_) indent(out);
    appendStringInto(e->first, out);
    out += humanReadable_ ? " : " : ":";
    // A failing value is reported under the key's name, with the value's own error nested
    // underneath.
    if (!appendValueIntoError(e->second, out, error))
      return wrap(error, kKiteJSONErrorUnsupported, "Unsupported value for key ", e->first, " in object");
  }
  --depth_;
  if (humanReadable_ && !d.empty()) indent(out);
  out += '}';
  return true;
}

void KiteJSONCodec::appendStringInto(const std::string& s, std::string& out) {
  out += '"';
  const bool plain =
      std::none_of(s.begin(), s.end(), [](char ch) { return ch == '"' || ch == '\\' || (ch >= 0 && ch < 0x20); });
  if (plain) {
    out += s;
  } else {
    for (char ch : s) {
      switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (ch >= 0 && ch < 0x20)
            out += platform::format("\\u%04x", static_cast<unsigned>(ch));
          else
            out += ch;
      }
    }
  }
  out += '"';
}

// --- Reading -----------------------------------------------------------------

std::optional<Value> KiteJSONCodec::objectWithStringAllowScalarError(const std::optional<std::string>& text,
                                                                     bool allowScalar, Error* error) {
  // An absent string gives NoInput, whereas an empty string reaches scanValueError and fails with
  // end of input.
  if (!text) {
    fail(error, kKiteJSONErrorNoInput, "Input was 'nil'");
    return std::nullopt;
  }
  depth_ = 0;
  // The cursor points into the caller's string and is valid only during this call.
  c_ = text->data();
  end_ = c_ + text->size();
  Value v;
  const bool ok = scanValueError(v, error);
  const char* stop = c_;
  // The cursor is cleared on every exit path so that no pointer into the text outlives the call.
  c_ = end_ = nullptr;
  if (!ok) return std::nullopt;
  c_ = stop;
  end_ = text->data() + text->size();
  // Whitespace after the value is allowed; anything else, e.g. "[1] x", is garbage.
  skipWhitespace();
  const bool garbage = !scanIsAtEnd();
  c_ = end_ = nullptr;
  if (garbage) {
    fail(error, kKiteJSONErrorTrailingGarbage, "Garbage after JSON");
    return std::nullopt;
  }
  // Checked after the garbage test, so "1 x" reports garbage rather than a fragment.
  if (!allowScalar && !v.isDictionary() && !v.isArray()) {
    fail(error, kKiteJSONErrorFragment, "Valid fragment, but not JSON");
    return std::nullopt;
  }
  return v;
}

void KiteJSONCodec::skipWhitespace() {
  while (c_ < end_ && isSpace(*c_)) ++c_;
}

bool KiteJSONCodec::scanValueError(Value& v, Error* error) {
  // Leading whitespace is skipped; the opening byte is consumed before the matching rest-of
  // scanner is called.
  skipWhitespace();
  if (scanIsAtEnd()) return fail(error, kKiteJSONErrorEndOfInput, "Unexpected end of string");
  switch (*c_) {
    case '{':
      ++c_;
      return scanRestOfDictionaryError(v, error);
    case '[':
      ++c_;
      return scanRestOfArrayError(v, error);
    case '"':
      ++c_;
      return scanStringValueError(v, error);
    case 't':
      ++c_;
      return scanRestOfTrueError(v, error);
    case 'f':
      ++c_;
      return scanRestOfFalseError(v, error);
    case 'n':
      ++c_;
      return scanRestOfNullError(v, error);
    case '+':
      return fail(error, kKiteJSONErrorBadNumber, "Leading + disallowed in number");
    default:
      // The minus sign or first digit is not consumed, because the number's text must include it.
      if (*c_ == '-' || isDigit(*c_)) return scanNumberError(v, error);
      return fail(error, kKiteJSONErrorBadSyntax, "Unrecognised leading character");
  }
}

namespace {
// The byte after the literal is not checked; it is left for the caller to accept or refuse.
bool scanLiteral(const char*& c, const char* end, std::string_view rest) {
  if (static_cast<size_t>(end - c) < rest.size() || std::string_view(c, rest.size()) != rest) return false;
  c += rest.size();
  return true;
}
}  // namespace

bool KiteJSONCodec::scanStringValueError(Value& v, Error* error) {
  std::string s;
  if (!scanRestOfStringError(s, error)) return false;
  v = Value(std::move(s));
  return true;
}

bool KiteJSONCodec::scanRestOfTrueError(Value& v, Error* error) {
  if (!scanLiteral(c_, end_, "rue")) return fail(error, kKiteJSONErrorBadSyntax, "Expected 'true'");
  v = Value(true);
  return true;
}

bool KiteJSONCodec::scanRestOfFalseError(Value& v, Error* error) {
  if (!scanLiteral(c_, end_, "alse")) return fail(error, kKiteJSONErrorBadSyntax, "Expected 'false'");
  v = Value(false);
  return true;
}

bool KiteJSONCodec::scanRestOfNullError(Value& v, Error* error) {
  if (!scanLiteral(c_, end_, "ull")) return fail(error, kKiteJSONErrorBadSyntax, "Expected 'null'");
  v = Value();
  return true;
}

bool KiteJSONCodec::enterContainer(Error* error) {
  ++depth_;
  // A maxDepth_ of zero sets no limit of its own, but kHardDepthLimit still applies. With
  // maxDepth_ 2, the third "[" of "[[[" gives depth 3 and fails.
  if ((maxDepth_ && depth_ > maxDepth_) || depth_ > kHardDepthLimit)
    return fail(error, kKiteJSONErrorTooDeep, "Nested too deep");
  return true;
}

bool KiteJSONCodec::scanRestOfArrayError(Value& v, Error* error) {
  if (!enterContainer(error)) return false;
  Array items;
  for (;;) {
    // Input that stops inside the array, e.g. "[1,", ends here.
    if (scanIsAtEnd()) return fail(error, kKiteJSONErrorEndOfInput, "End of input while parsing array");
    skipWhitespace();
    if (!scanIsAtEnd() && *c_ == ']') {
      ++c_;
      --depth_;
      v = Value(std::move(items));
      return true;
    }
    Value item;
    // The item's error is nested under an array-level message.
    if (!scanValueError(item, error)) return wrap(error, kKiteJSONErrorBadSyntax, "Expected value while parsing array");
    items.push_back(std::move(item));
    skipWhitespace();
    if (!scanIsAtEnd() && *c_ == ',') {
      ++c_;
      skipWhitespace();
      // Whitespace is skipped first, so "[1, ]" is refused just as "[1,]" is.
      if (!scanIsAtEnd() && *c_ == ']')
        return fail(error, kKiteJSONErrorTrailingComma, "Trailing comma disallowed in array");
    }
  }
}

bool KiteJSONCodec::scanRestOfDictionaryError(Value& v, Error* error) {
  if (!enterContainer(error)) return false;
  Dictionary members;
  for (;;) {
    if (scanIsAtEnd()) return fail(error, kKiteJSONErrorEndOfInput, "End of input while parsing object");
    skipWhitespace();
    if (!scanIsAtEnd() && *c_ == '}') {
      ++c_;
      --depth_;
      v = Value(std::move(members));
      return true;
    }
    std::string key;
    // Only a quoted string may start a key.
    if (scanIsAtEnd() || *c_ != '"')
      return fail(error, kKiteJSONErrorBadSyntax, "Object key string expected");
    ++c_;
    if (!scanRestOfStringError(key, error)) return wrap(error, kKiteJSONErrorBadSyntax, "Object key string expected");
    skipWhitespace();
    if (scanIsAtEnd() || *c_ != ':')
      return fail(error, kKiteJSONErrorBadSyntax, "Expected ':' separating key and value");
    ++c_;
    Value value;
    if (!scanValueError(value, error))
      return wrap(error, kKiteJSONErrorBadSyntax, "Object value expected for key: ", key);
    members.set(std::move(key), std::move(value));
    skipWhitespace();
    if (!scanIsAtEnd() && *c_ == ',') {
      ++c_;
      skipWhitespace();
      // "{\"a\":1,}" is refused here, including when whitespace appears before the brace.
      if (!scanIsAtEnd() && *c_ == '}')
        return fail(error, kKiteJSONErrorTrailingComma, "Trailing comma disallowed in object");
    }
  }
}

bool KiteJSONCodec::scanRestOfStringError(std::string& s, Error* error) {
  for (;;) {
    // The run of plain bytes: no quote, no backslash, no control byte.
    const char* run = c_;
    while (run < end_ && *run != '"' && *run != '\\' && !(*run >= 0 && *run < 0x20)) ++run;
    // Its whole UTF-8 characters are taken; the reader stops at the first
    // byte that does not form one, which is then refused below.
    const size_t ok = validUtf8Prefix(reinterpret_cast<const unsigned char*>(c_),
                                      reinterpret_cast<const unsigned char*>(run));
    // Only the valid UTF-8 prefix of the run is appended; the raw bytes are kept as they are.
    s.append(c_, ok);
    c_ += ok;
    if (scanIsAtEnd()) return fail(error, kKiteJSONErrorEndOfInput, "Unexpected EOF while parsing string");
    const char ch = *c_;
    if (ch == '"') {
      ++c_;
      return true;
    }
    // With a signed char, a high byte left over from invalid UTF-8 is negative and is refused here
    // under the control-character code.
    if ((ch >= 0 && ch < 0x20) || ch < 0)
      return fail(error, kKiteJSONErrorControlCharacter,
                  "Unescaped control character '" + byteText(ch) + "'");
    // A backslash.
    ++c_;
    if (scanIsAtEnd()) return fail(error, kKiteJSONErrorEndOfInput, "Unexpected EOF while parsing string");
    const char esc = *c_++;
    switch (esc) {
      // An escaped '/' is accepted, even though the writer never produces one.
      case '"': case '\\': case '/': s += esc; break;
      case 'b': s += '\b'; break;
      case 'f': s += '\f'; break;
      case 'n': s += '\n'; break;
      case 'r': s += '\r'; break;
      case 't': s += '\t'; break;
      case 'u': {
        if (!scanUnicodeCharError(s, error)) return wrap(error, kKiteJSONErrorUnicode, "Broken unicode character");
        break;
      }
      default:
        return fail(error, kKiteJSONErrorEscape, "Illegal escape sequence '" + byteText(esc) + "'");
    }
  }
}

bool KiteJSONCodec::scanHexQuadError(unsigned& x, Error* error) {
  x = 0;
  // Exactly four hex digits in either case, e.g. "00e9" gives 0xE9; the cursor stops at the first
  // non-hex byte.
  for (int i = 0; i < 4; ++i) {
    if (scanIsAtEnd()) return fail(error, kKiteJSONErrorUnicode, "Missing hex digit in quad");
    const char ch = *c_;
    unsigned d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      return fail(error, kKiteJSONErrorUnicode, "Missing hex digit in quad");
    x = x * 16 + d;
    ++c_;
  }
  return true;
}

bool KiteJSONCodec::scanUnicodeCharError(std::string& s, Error* error) {
  unsigned hi;
  // Passing nullptr drops the quad's own message, so only "Missing hex quad" is reported.
  if (!scanHexQuadError(hi, nullptr)) return fail(error, kKiteJSONErrorUnicode, "Missing hex quad");
  char32_t cp = hi;
  if (hi >= 0xD800 && hi <= 0xDBFF) {
    if (static_cast<size_t>(end_ - c_) < 2 || c_[0] != '\\' || c_[1] != 'u')
      return fail(error, kKiteJSONErrorUnicode, "Missing low character in surrogate pair");
    c_ += 2;
    unsigned lo;
    if (!scanHexQuadError(lo, error))
      return wrap(error, kKiteJSONErrorUnicode, "Missing low character in surrogate pair");
    if (lo < 0xDC00 || lo > 0xDFFF) return fail(error, kKiteJSONErrorUnicode, "Invalid low surrogate char");
    cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
  } else if (hi >= 0xDC00 && hi <= 0xDFFF) {
    return fail(error, kKiteJSONErrorUnicode, "Invalid high character in surrogate pair");
  }
  platform::appendUtf8(s, cp);
  return true;
}

// Follows the JSON number grammar: "-" alone, "01", "1." and "1e" are each refused with their own
// message; "-0" is accepted.
bool KiteJSONCodec::scanNumberError(Value& v, Error* error) {
  const char* start = c_;
  if (*c_ == '-') {
    ++c_;
    if (scanIsAtEnd() || !isDigit(*c_)) return fail(error, kKiteJSONErrorBadNumber, "No digits after initial minus");
  }
  if (*c_ == '0') {
    ++c_;
    if (!scanIsAtEnd() && isDigit(*c_)) return fail(error, kKiteJSONErrorBadNumber, "Leading 0 disallowed in number");
  } else {
    while (!scanIsAtEnd() && isDigit(*c_)) ++c_;
  }
  if (!scanIsAtEnd() && *c_ == '.') {
    ++c_;
    if (scanIsAtEnd() || !isDigit(*c_)) return fail(error, kKiteJSONErrorBadNumber, "No digits after decimal point");
    while (!scanIsAtEnd() && isDigit(*c_)) ++c_;
  }
  if (!scanIsAtEnd() && (*c_ == 'e' || *c_ == 'E')) {
    ++c_;
    if (!scanIsAtEnd() && (*c_ == '-' || *c_ == '+')) ++c_;
    if (scanIsAtEnd() || !isDigit(*c_)) return fail(error, kKiteJSONErrorBadNumber, "No digits after exponent");
    while (!scanIsAtEnd() && isDigit(*c_)) ++c_;
  }
  // The matched text is converted by from_chars; out-of-range input such as "1e400" fails here,
  // and the result is stored together with its original text.
  const std::string text(start, c_);
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec != std::errc() || !std::isfinite(d)) return fail(error, kKiteJSONErrorBadNumber, "Failed creating decimal instance");
  v = Value::decimal(d, text);
  return true;
}
