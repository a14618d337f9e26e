/*
 * Parses JSON text by recursive descent over a raw cursor pair c_/end_, and every scan method
 * advances the cursor past what it consumed. objectWithStringAllowScalar resets the cursor and
 * depth, then reads one value through scanValue. scanValue looks at the first byte and hands off
 * to the string, array, dictionary, literal or number scanner; after that only whitespace may
 * remain. Arrays and dictionaries call enter before they recurse, so depth_ counts the open
 * containers and bounds the recursion. Each scanner returns false at the first bad byte and every
 * caller gives up at once, so a partly filled value is never returned.
 */
#include "ads/lumen/core/LMJSONParser.h"

#include <cstdlib>
#include <string>

#include "platform/foundation/strings.h"

namespace {

// Also skips vertical tab and form feed, which strict JSON does not count as whitespace.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<platform::Value> LMJSONParser::objectWithStringAllowScalar(std::string_view text, bool allowScalar) {
  // depth_ is reset here because a failed parse returns without undoing its enter calls, so a
  // reused parser would otherwise start deep.
  depth_ = 0;
  c_ = text.data();
  end_ = text.data() + text.size();
  platform::Value value;
  if (!scanValue(value)) return std::nullopt;
  // Anything other than whitespace after the value fails the parse, so "1 2" fails, and so does
  // "[1]" followed by a zero byte.
  if (!scanIsAtEnd()) return std::nullopt;
  // Without allowScalar, a top level of "5" or "true" is refused and only an array or dictionary
  // passes.
  if (!allowScalar && !value.isArray() && !value.isDictionary()) return std::nullopt;
  return value;
}

void LMJSONParser::skipWhitespace() {
  while (c_ < end_ && isSpace(*c_)) ++c_;
}

bool LMJSONParser::scanIsAtEnd() {
  skipWhitespace();
  return c_ == end_;
}

bool LMJSONParser::enter() {
  ++depth_;
  // The hard limit is tested first, so a maxDepth of 0 or one above the limit still stops at
  // kHardDepthLimit. With maxDepth 2, "[[1]]" reaches depth 2 and passes, while "[[[1]]]" fails at
  // 3.
  if (depth_ > kHardDepthLimit) return false;
  return maxDepth_ == 0 || depth_ <= maxDepth_;
}

bool LMJSONParser::scanValue(platform::Value& out) {
  skipWhitespace();
  if (c_ == end_) return false;
  const char ch = *c_;
  switch (ch) {
    case '"': {
      ++c_;
      std::string s;
      if (!scanRestOfString(s)) return false;
      out = platform::Value(std::move(s));
      return true;
    }
    // The opening byte is consumed here, so each rest-scanner starts just past it.
    case '[': ++c_; return scanRestOfArray(out);
    case '{': ++c_; return scanRestOfDictionary(out);
    case 't': ++c_; return scanRestOfTrue(out);
    case 'f': ++c_; return scanRestOfFalse(out);
    case 'n': ++c_; return scanRestOfNull(out);
    default:
      // scanNumber reads again from this byte, so c_ is not advanced first.
      if (ch == '-' || isDigit(ch)) return scanNumber(out);
      return false;
  }
}

bool LMJSONParser::scanRestOfTrue(platform::Value& out) {
  // The first letter was already consumed, so only the rest is compared. The length check keeps
  // the view inside the buffer; "nul" fails here, while "True" already failed in scanValue.
  if (end_ - c_ < 3 || std::string_view(c_, 3) != "rue") return false;
  c_ += 3;
  out = platform::Value(true);
  return true;
}

bool LMJSONParser::scanRestOfFalse(platform::Value& out) {
  if (end_ - c_ < 4 || std::string_view(c_, 4) != "alse") return false;
  c_ += 4;
  out = platform::Value(false);
  return true;
}

bool LMJSONParser::scanRestOfNull(platform::Value& out) {
  if (end_ - c_ < 3 || std::string_view(c_, 3) != "ull") return false;
  c_ += 3;
  out = platform::Value();
  return true;
}

// Reads exactly four hex digits, most significant first, and moves c_ only when all four are
// valid; "00e9" gives 0xE9.
bool LMJSONParser::scanHexQuad(uint32_t& out) {
  if (end_ - c_ < 4) return false;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char h = c_[i];
    v <<= 4;
    if (h >= '0' && h <= '9') v |= static_cast<uint32_t>(h - '0');
    else if (h >= 'a' && h <= 'f') v |= static_cast<uint32_t>(h - 'a' + 10);
    else if (h >= 'A' && h <= 'F') v |= static_cast<uint32_t>(h - 'A' + 10);
    else return false;
  }
  c_ += 4;
  out = v;
  return true;
}

// After "\u": one unit, or a surrogate pair written as two escapes.
bool LMJSONParser::scanUnicodeChar(std::string& out) {
  uint32_t hi;
  if (!scanHexQuad(hi)) return false;
  if (hi >= 0xDC00 && hi <= 0xDFFF) return false;
  if (hi >= 0xD800 && hi <= 0xDBFF) {
    if (end_ - c_ < 2 || c_[0] != '\\' || c_[1] != 'u') return false;
    c_ += 2;
    uint32_t lo;
    if (!scanHexQuad(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
    platform::appendUtf8(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
    return true;
  }
  platform::appendUtf8(out, hi);
  return true;
}

bool LMJSONParser::scanRestOfString(std::string& out) {
  while (c_ < end_) {
    // A run of plain bytes stops at a quote, a backslash or a byte below 0x20. UTF-8 lead and
    // continuation bytes are all at least 0x80, so a run never splits a multi-byte sequence, and
    // checking each run alone is enough.
    const char* run = c_;
    while (c_ < end_ && *c_ != '"' && *c_ != '\\' && static_cast<unsigned char>(*c_) >= 0x20) ++c_;
    if (c_ > run) {
      if (!platform::isValidUtf8(std::string_view(run, static_cast<size_t>(c_ - run)))) return false;
      out.append(run, c_);
    }
    if (c_ == end_) return false;
    const char ch = *c_++;
    if (ch == '"') return true;
    if (ch != '\\') return false;  // a raw control byte
    if (c_ == end_) return false;
    const char e = *c_++;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
        if (!scanUnicodeChar(out)) return false;
        break;
      default: return false;
    }
  }
  // Text that ends before the closing quote fails.
  return false;
}

bool LMJSONParser::scanNumber(platform::Value& out) {
  const char* start = c_;
  if (c_ < end_ && *c_ == '-') ++c_;
  if (c_ == end_) return false;
  // A leading zero may not be followed by another digit, so "01" fails while "0.5" and "-0" pass.
  if (*c_ == '0') {
    ++c_;
    if (c_ < end_ && isDigit(*c_)) return false;
  } else if (isDigit(*c_)) {
    while (c_ < end_ && isDigit(*c_)) ++c_;
  } else {
    return false;
  }
  if (c_ < end_ && *c_ == '.') {
    ++c_;
    // A point, like an exponent below, needs at least one digit after it, so "1." and "1e" fail.
    if (c_ == end_ || !isDigit(*c_)) return false;
    while (c_ < end_ && isDigit(*c_)) ++c_;
  }
  if (c_ < end_ && (*c_ == 'e' || *c_ == 'E')) {
    ++c_;
    if (c_ < end_ && (*c_ == '+' || *c_ == '-')) ++c_;
    if (c_ == end_ || !isDigit(*c_)) return false;
    while (c_ < end_ && isDigit(*c_)) ++c_;
  }
  // The text is copied so that strtod sees a terminated string. The value keeps both the double
  // and the exact text, so "-0.5e+2" reads as -50 and can be written back unchanged.
  const std::string text(start, c_);
  out = platform::Value::decimal(std::strtod(text.c_str(), nullptr), text);
  return true;
}

bool LMJSONParser::scanRestOfArray(platform::Value& out) {
  if (!enter()) return false;
  platform::Array items;
  for (;;) {
    skipWhitespace();
    if (c_ == end_) return false;
    if (*c_ == ']') {
      ++c_;
      break;
    }
    platform::Value item;
    if (!scanValue(item)) return false;
    items.push_back(std::move(item));
    skipWhitespace();
    // A comma between items is optional, so "[1 2]" gives two items. A comma before the closing
    // bracket fails here, and a leading comma fails in scanValue.
    if (c_ < end_ && *c_ == ',') {
      ++c_;
      skipWhitespace();
      if (c_ < end_ && *c_ == ']') return false;
    }
  }
  // Only a successful close lowers the depth, so siblings such as "[[1],[2]]" each reach the same
  // level.
  --depth_;
  out = platform::Value(std::move(items));
  return true;
}

bool LMJSONParser::scanRestOfDictionary(platform::Value& out) {
  if (!enter()) return false;
  platform::Dictionary dict;
  for (;;) {
    skipWhitespace();
    if (c_ == end_) return false;
    if (*c_ == '}') {
      ++c_;
      break;
    }
    // Keys must be quoted strings, so "{a:1}" fails even though the writer emits bare keys.
    if (*c_ != '"') return false;
    ++c_;
    std::string key;
    if (!scanRestOfString(key)) return false;
    skipWhitespace();
    if (c_ == end_ || *c_ != ':') return false;
    ++c_;
    platform::Value value;
    if (!scanValue(value)) return false;
    // A repeated key is set again, so its later value wins.
    dict.set(std::move(key), std::move(value));
    skipWhitespace();
    if (c_ < end_ && *c_ == ',') {
      ++c_;
      skipWhitespace();
      if (c_ < end_ && *c_ == '}') return false;
    }
  }
  --depth_;
  out = platform::Value(std::move(dict));
  return true;
}
