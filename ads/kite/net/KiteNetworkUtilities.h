#pragma once
// URL and HTTP header operations of the SDK: query codec and builder, the
// user agent of its own requests, HTTP dates and cache expiry, the URL lists
// of tracking headers and the impression ticket of a URL path. URLs are their
// absolute text; nullopt stands for a missing URL.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/net/url_loader.h"

class KiteNetworkUtilities {
 public:
  KiteNetworkUtilities() = delete;

  static std::optional<std::string> userAgentString();
  // Ignored when empty or equal to the stored one.
  static void setUserAgentString(const std::optional<std::string>& userAgent);

  // A missing value is the empty string.
  static std::optional<std::string> appendQueryKeyValueToURL(const std::string& key,
                                                             const std::optional<std::string>& value,
                                                             const std::optional<std::string>& url);
  // Keys unescaped, values' text escaped with encodeURL; an empty value
  // gives the bare key. An "&adurl=" tail stays last.
  static std::optional<std::string> appendQueryParametersToURL(const platform::Dictionary& parameters,
                                                               const std::optional<std::string>& url);
  // Percent-escapes everything but letters, digits and "-._~".
  static std::string encodeURL(const std::string& text);
  // Pairs split at "&" and ";", each "key=value" unescaped; others dropped.
  static platform::Dictionary dictionaryFromQueryStringWithLowercaseKeys(const std::optional<std::string>& query,
                                                                         bool lowercaseKeys);
  // The raw value of the first "key=value" piece of the URL's query.
  static std::optional<std::string> parameterValueForKeyFromURL(const std::string& key,
                                                                const std::optional<std::string>& url);
  static std::optional<std::string> urlStringWithoutHashFragment(const std::optional<std::string>& url);

  // The header fields of an HTTP(S) response; nullopt for any other.
  static std::optional<platform::net::HTTPHeaders> headersFromResponse(const platform::net::URLResponse* response);
  // RFC 1123, then asctime, then RFC 850, all in GMT.
  static std::optional<platform::Date> dateFromHttpDateString(const std::optional<std::string>& text);
  // When a response may be kept until; nullopt means do not cache. Header
  // names are matched without regard to case.
  static std::optional<platform::Date> expirationDateFromHeaders(const platform::net::HTTPHeaders& headers);
  // The URLs of a header value separated by blanks; nullopt when there are none.
  static std::optional<std::vector<std::string>> createArrayOfURLsfromHeader(const std::optional<std::string>& header);
  // The third and fourth "/"-separated parts of a URL path joined by "/".
  static std::optional<std::string> getImpressionTicketFromUrlPath(const std::optional<std::string>& path);

  static bool isMediationURL(const std::optional<std::string>& url);
  static bool isSDKJavaScriptURL(const std::optional<std::string>& url);
  static bool isXFPURL(const std::optional<std::string>& url);

  // Back to no user agent (tests).
  static void resetForTesting();
};
