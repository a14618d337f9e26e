/*
 * Sorts URL strings by their lower-cased scheme into load, bridge, store, contact or refused
 * routes, and checks that a URL string holds only printable ASCII. UrlPolicy stores bridge schemes
 * in lower case so that route can compare them directly with the scheme returned by
 * platform::net::urlSchemeLowered.
 */
#include "webhost/url_policy.h"

#include <algorithm>

#include "platform/foundation/strings.h"
#include "platform/net/url.h"

namespace webhost {

namespace {

bool schemeIn(const std::string& url, std::initializer_list<const char*> schemes) {
  const std::string scheme = platform::net::urlSchemeLowered(url);
  // An empty scheme, as for "/relative" or "", never matches; the listed schemes must be lower
  // case to match anything.
  return !scheme.empty() && std::any_of(schemes.begin(), schemes.end(), [&](const char* s) { return scheme == s; });
}

}  // namespace

bool isWebURL(const std::string& url) { return schemeIn(url, {"http", "https"}); }
bool isStoreURL(const std::string& url) { return schemeIn(url, {"itms", "itms-apps", "itms-books"}); }
bool isContactURL(const std::string& url) { return schemeIn(url, {"mailto", "tel", "sms"}); }

bool isWellFormedURLString(const std::string& url) {
  if (url.empty()) return false;
  // Bytes 0x20 and below are the space and control characters, and 0x7f and above are DEL and
  // non-ASCII bytes. Reading each byte as unsigned char keeps high bytes from becoming negative
  // and slipping past the upper test.
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c >= 0x7f; });
}

void UrlPolicy::addBridgeScheme(std::string scheme) { bridgeSchemes_.push_back(platform::toLowerAscii(scheme)); }

bool UrlPolicy::isBridgeURL(const std::string& url) const {
  const std::string scheme = platform::net::urlSchemeLowered(url);
  return !scheme.empty() && std::find(bridgeSchemes_.begin(), bridgeSchemes_.end(), scheme) != bridgeSchemes_.end();
}

UrlRoute UrlPolicy::route(const std::string& url) const {
  // Bridge is checked first, so a registered scheme wins over every other route. about:blank is
  // compared as a whole string and loads whatever aboutPages_ holds; other about: URLs load only
  // when aboutPages_ is set.
  if (isBridgeURL(url)) return UrlRoute::Bridge;
  if (isWebURL(url) || url == "about:blank") return UrlRoute::Load;
  if (aboutPages_ && platform::net::urlSchemeLowered(url) == "about") return UrlRoute::Load;
  if (isStoreURL(url)) return UrlRoute::Store;
  if (isContactURL(url)) return UrlRoute::Contact;
  return UrlRoute::Refused;
}

}  // namespace webhost
