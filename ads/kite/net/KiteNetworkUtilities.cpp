/*
 * Implements the static URL and header helpers: a mutex-guarded process-wide user agent, query
 * string building and parsing over two local splitters, lookups of URL pieces, and HTTP date
 * parsing that feeds the cache expiry rule. The user agent is the only state kept between calls.
 * Every other function takes nullopt in and gives nullopt or false out. A reset hook registered at
 * static initialization clears the user agent between instances.
 */
#include "ads/kite/net/KiteNetworkUtilities.h"

#include <cstdlib>
#include <mutex>

#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_url.h"
#include "ads/kite/core/kite_value_text.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"

namespace {

// Every read, write and reset of the stored user agent takes this lock.
std::mutex gUserAgentMutex;
// The function-local static is built on first use, so static initialization order does not matter.
std::optional<std::string>& storedUserAgent() {
  static std::optional<std::string> ua;
  return ua;
}

// Runs at static initialization, so a platform-wide instance reset also clears the user agent.
const bool kUtilitiesResetRegistered = platform::registerInstanceReset([] { KiteNetworkUtilities::resetForTesting(); });

// Splits at any run of the given separators, dropping empty pieces.
std::vector<std::string_view> splitAtAny(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t i = 0;
  // Each pass takes the text up to the next separator. A separator right after another gives an
  // empty piece, which is skipped: "a&&b;" gives "a" and "b".
  while (i < s.size()) {
    const size_t j = s.find_first_of(separators, i);
    const size_t stop = j == std::string_view::npos ? s.size() : j;
    if (stop > i) pieces.push_back(s.substr(i, stop - i));
    i = stop + 1;
  }
  return pieces;
}

// Unlike splitAtAny, this keeps empty pieces and always yields at least one. "/x/y" gives "", "x"
// and "y", and "" gives one empty piece.
std::vector<std::string_view> splitAt(std::string_view s, char sep) {
  std::vector<std::string_view> pieces;
  size_t i = 0;
  for (;;) {
    const size_t j = s.find(sep, i);
    pieces.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return pieces;
    i = j + 1;
  }
}

}  // namespace

void KiteNetworkUtilities::resetForTesting() {
  (void)kUtilitiesResetRegistered;
  std::lock_guard<std::mutex> lock(gUserAgentMutex);
  storedUserAgent().reset();
}

std::optional<std::string> KiteNetworkUtilities::userAgentString() {
  std::lock_guard<std::mutex> lock(gUserAgentMutex);
  return storedUserAgent();
}

void KiteNetworkUtilities::setUserAgentString(const std::optional<std::string>& userAgent) {
  // A missing or empty agent never clears a stored one; only resetForTesting does.
  if (!userAgent || userAgent->empty()) return;
  std::lock_guard<std::mutex> lock(gUserAgentMutex);
  if (storedUserAgent() != userAgent) storedUserAgent() = userAgent;
}

std::optional<std::string> KiteNetworkUtilities::appendQueryKeyValueToURL(const std::string& key,
                                                                          const std::optional<std::string>& value,
                                                                          const std::optional<std::string>& url) {
  // A missing value becomes "", which appendQueryParametersToURL writes as the bare key.
  return appendQueryParametersToURL(platform::Dictionary{{key, platform::Value(value.value_or(""))}}, url);
}

std::optional<std::string> KiteNetworkUtilities::appendQueryParametersToURL(const platform::Dictionary& parameters,
                                                                            const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  std::string text = *url;
  const auto parts = kite::splitURL(text);
  const bool hasQuery = parts && parts->query && !parts->query->empty();
  // The separator is "&" only when the URL already has a non-empty query.
  std::string separator = hasQuery ? "&" : "?";
  // The ad's landing URL stays the last parameter.
  std::string tail;
  if (const size_t at = text.find("&adurl="); at != std::string::npos) {
    tail = text.substr(at);
    text.erase(at);
  }
  for (const auto& [key, value] : parameters) {
    text += separator;
    text += key;
    // Values become text through valueDescription and are then escaped; keys are appended as
    // given.
    const std::string escaped = encodeURL(kite::valueDescription(value));
    if (!escaped.empty()) text += "=" + escaped;
    separator = "&";
  }
  return text + tail;
}

std::string KiteNetworkUtilities::encodeURL(const std::string& text) {
  return platform::percentEncode(text, platform::kUrlUnreserved);
}

platform::Dictionary KiteNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(
    const std::optional<std::string>& query, bool lowercaseKeys) {
  platform::Dictionary result;
  if (!query) return result;
  // Pieces without exactly one "=", such as "flag" or "a=1=2", are dropped, as are pieces that
  // fail to decode.
  for (std::string_view pair : splitAtAny(*query, "&;")) {
    const auto halves = splitAt(pair, '=');
    if (halves.size() != 2) continue;
    auto key = platform::percentDecode(halves[0]);
    auto value = platform::percentDecode(halves[1]);
    if (!key || !value) continue;
    result.set(lowercaseKeys ? platform::toLowerAscii(*key) : *key, platform::Value(*value));
  }
  return result;
}

std::optional<std::string> KiteNetworkUtilities::parameterValueForKeyFromURL(const std::string& key,
                                                                             const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  const auto parts = kite::splitURL(*url);
  if (!parts || !parts->query) return std::nullopt;
  for (std::string_view piece : splitAt(*parts->query, '&')) {
    const size_t eq = piece.find('=');
    // The key is matched case-sensitively against the raw, undecoded key text.
    if (eq == std::string_view::npos || piece.substr(0, eq) != key) continue;
    const std::string_view rest = piece.substr(eq + 1);
    // The value comes back undecoded and stops at any further "=": "ai=x=y" gives "x".
    return std::string(rest.substr(0, rest.find('=')));
  }
  return std::nullopt;
}

std::optional<std::string> KiteNetworkUtilities::urlStringWithoutHashFragment(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  // Cuts at the last "#".
  const size_t hash = url->rfind('#');
  return hash == std::string::npos ? *url : url->substr(0, hash);
}

std::optional<platform::net::HTTPHeaders> KiteNetworkUtilities::headersFromResponse(
    const platform::net::URLResponse* response) {
  if (!response) return std::nullopt;
  const auto parts = kite::splitURL(response->url);
  if (!parts) return std::nullopt;
  const std::string scheme = platform::toLowerAscii(parts->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return response->headers;
}

std::optional<platform::Date> KiteNetworkUtilities::dateFromHttpDateString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The formats are tried in this order, and the first that parses wins.
  if (auto d = platform::dates::parseRfc1123(*text)) return d;
  if (auto d = platform::dates::parseAsctime(*text)) return d;
  return platform::dates::parseRfc850(*text);
}

std::optional<platform::Date> KiteNetworkUtilities::expirationDateFromHeaders(
    const platform::net::HTTPHeaders& headers) {
  if (headers.get("Pragma") == "no-cache") return std::nullopt;
  const double now = platform::Clock::shared().wallSeconds();
  // Without a Date header, expiry is measured from the local clock.
  platform::Date base{now};
  if (auto date = headers.value("Date")) {
    // A date that cannot be read leaves nothing to measure from: do not cache.
    auto parsed = dateFromHttpDateString(*date);
    if (!parsed) return std::nullopt;
    base = *parsed;
  }
  if (auto control = headers.value("Cache-Control")) {
    if (control->find("no-store") != std::string::npos) return std::nullopt;
    // max-age takes precedence over Expires when digits follow it; "max-age=abc" falls through to
    // Expires. Date T with max-age=60 gives T+60, and max-age=0 gives nullopt.
    if (const size_t at = control->find("max-age="); at != std::string::npos) {
      const char* digits = control->c_str() + at + 8;
      char* stop = nullptr;
      const long long age = std::strtoll(digits, &stop, 10);
      if (stop != digits) {
        if (age < 1) return std::nullopt;
        return platform::Date{base.secondsSince1970 + static_cast<double>(age)};
      }
    }
  }
  const auto expires = dateFromHttpDateString(headers.value("Expires"));
  if (!expires) return std::nullopt;
  // Expires is read relative to the server's Date, and that lifetime is added to the local now:
  // Date T with Expires T+300 gives now+300, whatever the local clock says.
  const double interval = expires->secondsSince1970 - base.secondsSince1970;
  if (interval <= 0) return std::nullopt;
  return platform::Date{now + interval};
}

std::optional<std::vector<std::string>> KiteNetworkUtilities::createArrayOfURLsfromHeader(
    const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  std::vector<std::string> urls;
  // Splits at single spaces. Each piece is trimmed of blanks and kept only when isURLText accepts
  // it.
  for (std::string_view piece : splitAt(*header, ' ')) {
    const std::string_view url = platform::trimBlanks(piece);
    if (kite::isURLText(url)) urls.emplace_back(url);
  }
  if (urls.empty()) return std::nullopt;
  return urls;
}

std::optional<std::string> KiteNetworkUtilities::getImpressionTicketFromUrlPath(
    const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const auto parts = splitAt(*path, '/');
  // splitAt keeps the empty piece before a leading "/", so "/x/y/z/w" gives "", "x", "y", "z", "w"
  // and the ticket is "y/z".
  if (parts.size() < 4) return std::nullopt;
  return std::string(parts[2]) + "/" + std::string(parts[3]);
}

bool KiteNetworkUtilities::isMediationURL(const std::optional<std::string>& url) {
  // This is a substring test: "mediate?" anywhere in the URL counts.
  return url && url->find("mediate?") != std::string::npos;
}

bool KiteNetworkUtilities::isSDKJavaScriptURL(const std::optional<std::string>& url) {
  return url && *url == kite::sdkScriptURL();
}

bool KiteNetworkUtilities::isXFPURL(const std::optional<std::string>& url) {
  if (!url) return false;
  const auto parts = kite::splitURL(*url);
  // An empty host never matches.
  return parts && !parts->host.empty() && parts->host == kite::xfpHost();
}
