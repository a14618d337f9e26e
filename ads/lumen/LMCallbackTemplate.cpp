/*
 * Builds the statements sent back to a page: filling a printf-like callback template with a value,
 * and escaping text for a quoted script string.
 */
#include "ads/lumen/LMCallbackTemplate.h"

#include <cstdio>

namespace lmbridge {

std::string fillCallback(const std::string& callbackTemplate, const std::string& value) {
  // Only the first %s or %d is replaced; for example, "cb(%s)" with "x" gives "cb(x)". A "%%" is
  // skipped and kept as two characters, and a template with no placeholder comes back unchanged.
  for (size_t i = 0; i + 1 < callbackTemplate.size(); ++i) {
    if (callbackTemplate[i] != '%') continue;
    const char kind = callbackTemplate[i + 1];
    if (kind == '%') {
      ++i;
      continue;
    }
    if (kind == 's' || kind == 'd') return callbackTemplate.substr(0, i) + value + callbackTemplate.substr(i + 2);
  }
  return callbackTemplate;
}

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
        // "</" becomes "<\/", so text such as "</script>" cannot end an enclosing script element.
        out += (i + 1 < text.size() && text[i + 1] == '/') ? "<\\" : "<";
        break;
      default:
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
