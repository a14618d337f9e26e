/*
 * Splits URL text into scheme, host, path, query and fragment, without decoding any part. splitURL
 * first runs the text through isURLText, then checks the scheme. It then cuts off the fragment and
 * then the query. A host is taken only when the rest starts with "//".
 */
#include "ads/kite/kite_url.h"

#include "platform/foundation/strings.h"

namespace kite {

bool isURLText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes up to 0x20 are controls and space; 0x7F and up are DEL and non-ASCII, so UTF-8 text is
    // refused.
    if (b <= 0x20 || b >= 0x7F) return false;
    if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::optional<UrlParts> splitURL(std::string_view url) {
  if (!isURLText(url)) return std::nullopt;
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The first character must be a letter; later ones may also be digits, '+', '-' or '.'.
    if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return std::nullopt;
  }
  UrlParts parts;
  parts.scheme = std::string(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  // The fragment is cut first, so in "a:b#c?d" the fragment is "c?d" and there is no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    parts.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (platform::hasPrefix(rest, "//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last '@' ends any user info, so "u@v@h" leaves "h".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed host keeps its brackets and inner colons: "[::1]:80" gives "[::1]".
    if (!authority.empty() && authority.front() == '[') {
      const size_t close = authority.find(']');
      authority = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    } else if (const size_t port = authority.find(':'); port != std::string_view::npos) {
      authority = authority.substr(0, port);
    }
    parts.host = platform::toLowerAscii(authority);
  }
  parts.path = std::string(rest);
  return parts;
}

}  // namespace kite
