/*
 * Checks URL text character by character, then splits an absolute URL through the platform URL
 * module. From the authority it keeps only the host, in lower case.
 */
#include "ads/kite/core/kite_url.h"

#include "platform/foundation/strings.h"
#include "platform/net/url.h"

namespace kite {

bool isURLText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Rejects control characters, space, DEL and all non-ASCII bytes.
    if (b <= 0x20 || b >= 0x7F) return false;
    if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::optional<UrlParts> splitURL(std::string_view url) {
  if (!isURLText(url)) return std::nullopt;
  auto c = platform::net::splitURLComponents(url);
  if (!c) return std::nullopt;
  UrlParts parts;
  parts.scheme = std::move(c->scheme);
  // A URL without an authority, such as "mailto:x", keeps an empty host.
  if (c->authority) parts.host = platform::toLowerAscii(platform::net::splitAuthority(*c->authority).host);
  parts.path = std::move(c->path);
  parts.query = std::move(c->query);
  parts.fragment = std::move(c->fragment);
  return parts;
}

}  // namespace kite
