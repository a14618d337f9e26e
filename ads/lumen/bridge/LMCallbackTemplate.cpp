/*
 * Fills a page-written callback template with handler results without ever using the template as a
 * printf format. fill walks the template, copies literal text, turns "%%" into "%", and for each
 * other '%' asks readConversion which kind of value the placeholder takes. It then requires the
 * next value to be of that kind. statement wraps fill: a refused template is logged and answered
 * with empty text, so the caller sends nothing. escapeForScript prepares values before they go
 * into a template.
 */
#include "ads/lumen/bridge/LMCallbackTemplate.h"

#include <cstdio>

#include "platform/foundation/log.h"

namespace {

using Kind = LMCallbackTemplate::Value::Kind;

// Reads the conversion at tmpl[i] (just after '%'): its kind, its precision
// (doubles only) and where it ends. False for anything not accepted.
bool readConversion(const std::string& tmpl, size_t i, Kind* kind, int* precision, char* conv, size_t* end) {
  *precision = -1;
  // A precision is '.' followed by one to three digits, at most 17: "%.3f" gives 3, while "%.f"
  // (no digits) and "%.18f" are refused.
  if (i < tmpl.size() && tmpl[i] == '.') {
    size_t j = i + 1;
    int p = 0, digits = 0;
    while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9' && digits < 3) p = p * 10 + (tmpl[j++] - '0'), ++digits;
    if (digits == 0 || p > 17) return false;
    *precision = p;
    i = j;
  }
  std::string length;
  while (i < tmpl.size() && (tmpl[i] == 'l' || tmpl[i] == 'q') && length.size() < 2) length += tmpl[i++];
  if (i >= tmpl.size()) return false;
  const char c = tmpl[i];
  *conv = c;
  *end = i + 1;
  if (c == 'f' || c == 'g' || c == 'e') {
    *kind = Kind::Double;
    return length.empty() || length == "l";
  }
  // Only doubles take a precision, so "%.2d" or "%.2s" is refused.
  if (*precision >= 0) return false;
  if (c == 's' || c == '@') {
    *kind = Kind::Text;
    return length.empty();
  }
  if (c == 'd' || c == 'i') {
    if (length.empty()) *kind = Kind::Int;
    else if (length == "q" || length == "ll" || length == "l") *kind = Kind::Int64;
    else return false;
    return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> LMCallbackTemplate::fill(const std::string& tmpl, const std::vector<Value>& values) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '%') {
      out += tmpl[i];
      continue;
    }
    if (i + 1 < tmpl.size() && tmpl[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Kind kind;
    int precision;
    char conv;
    size_t end;
    if (!readConversion(tmpl, i + 1, &kind, &precision, &conv, &end)) return std::nullopt;
    // Each placeholder takes the next value, which must be the kind it names: "%d" given a text
    // value, or a third placeholder with two values, refuses the whole template. Values left after
    // the last placeholder are ignored.
    if (next >= values.size() || values[next].kind != kind) return std::nullopt;
    const Value& v = values[next++];
    char buf[512];
    switch (kind) {
      case Kind::Int:
      case Kind::Int64: out += std::to_string(v.integer); break;
      case Kind::Text: out += v.text; break;
      case Kind::Double: {
        // Only f, g or e reach here, so the built format is "%.*f", "%.*g" or "%.*e", with 6 when
        // no precision was given; 1.23456 under "%.3f" gives "1.235".
        const char format[] = {'%', '.', '*', conv, 0};
        std::snprintf(buf, sizeof buf, format, precision < 0 ? 6 : precision, v.real);
        out += buf;
        break;
      }
    }
    // end is just past the conversion letter, and the loop's ++i lands on it. For example "f(%d)"
    // with 5 moves i to ')' and yields "f(5)".
    i = end - 1;
  }
  return out;
}

std::string LMCallbackTemplate::statement(const std::string& tmpl, const std::vector<Value>& values) {
  if (auto filled = fill(tmpl, values)) return *std::move(filled);
  platform::logDiag("lumen", "callback template refused (placeholders other than its result)");
  return {};
}

namespace lmbridge {

std::string escapeForScript(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '<':
        // Only a '<' followed by '/' gains a backslash, so "</script" in a value reads as
        // "<\/script".
        out += (i + 1 < text.size() && text[i + 1] == '/') ? "<\\" : "<";
        break;
      default:
        // Other control bytes become \x escapes, a tab giving "\x09"; bytes at 0x80 and above pass
        // through unchanged.
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace lmbridge
