/*
 * Builds one JSON object per request by hand, passing every string through jsonString for quoting
 * and escaping.
 */
#include "tests/peers/request_line.h"

#include <httplib.h>

#include <cstdio>

#include "platform/foundation/strings.h"

namespace peers {

std::string jsonString(const std::string& text) {
  // Peers log what they were sent, which need not be UTF-8.
  const std::string utf8 = platform::isValidUtf8(text) ? text : platform::fromUtf16(platform::toUtf16(text));
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string requestLine(const std::string& peer, const httplib::Request& request, const Checks& checks) {
  std::string query;
  // The query is the raw text after the first '?' of the target, still percent-encoded, and is
  // empty when there is none.
  if (const size_t q = request.target.find('?'); q != std::string::npos) query = request.target.substr(q + 1);
  std::string line = "{\"peer\":" + jsonString(peer) + ",\"method\":" + jsonString(request.method) +
                     ",\"path\":" + jsonString(request.path) + ",\"query\":" + jsonString(query) + ",\"headers\":{";
  bool first = true;
  // The library adds address and port entries to the headers; these are skipped, so a line holds
  // only what the client sent.
  for (const auto& [k, v] : request.headers) {
    // Keys may repeat (JSON readers keep the last); the order is the server's.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    // Credentials are never written out, even a fake server's.
    const bool secret =
        platform::equalsIgnoringAsciiCase(k, "Authorization") || platform::equalsIgnoringAsciiCase(k, "Proxy-Authorization");
    line += (first ? "" : ",") + jsonString(k) + ":" + jsonString(secret ? "(withheld)" : v);
    first = false;
  }
  // Only the body's size is logged, never its content.
  line += "},\"bodySize\":" + std::to_string(request.body.size()) + ",\"checks\":{";
  first = true;
  // Checks keep the order the peer ran them in.
  for (const auto& [k, v] : checks) {
    line += (first ? "" : ",") + jsonString(k) + ":" + jsonString(v);
    first = false;
  }
  return line + "}}";
}

}  // namespace peers
