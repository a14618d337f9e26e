/*
 * Builds the HTTP requests for the engagement API and prepares them for sending. It gives each
 * request the SDK's shared settings (priority, timeouts, background behaviour) and form-encodes
 * nested parameters. It then signs requests bound for the API domain or the configured server. The
 * flow is: requestForUrlStringWithParamsWithMethod encodes the parameters with the KDURLUtils
 * query builder. For GET they go into the URL; for POST and PUT they are parked in the user info
 * under "_postString". signRequest later reads them back, adds "sig" when maySignURL allows it,
 * and writes the URL or the body.
 */
#include "engagement/KDRequestUtils.h"

#include <charconv>

#include "engagement/KDLog.h"
#include "engagement/KDRequestContext.h"
#include "engagement/KDSignatureUtils.h"
#include "engagement/KDURLUtils.h"
#include "http/GH_DownloadCache.h"
#include "http/GH_JsonParser.h"
#include "platform/foundation/strings.h"

namespace {

// Read from the config each time a request is made, so a change of the low-priority setting
// applies to later requests: low gives -4, otherwise 4.
int priority() { return KDRequestContext::config().networkPriorityIsLow() ? -4 : 4; }

// Shortest decimal text that reads back as the same double, e.g. 0.1 gives "0.1" rather than
// "0.100000". An empty string is returned when to_chars fails.
std::string shortestReal(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Is `host` the domain itself or a name under it?
bool hostInDomain(std::string_view host, std::string_view domain) {
  // Example: host "eu.api.test" (11 chars) and domain "api.test" (8 chars). The char at index
  // 11-8-1=2 is '.', and the last 8 chars match, so it is true. "xapi.test" fails because its char
  // at index 0 is 'x', which keeps look-alike names out.
  if (platform::equalsIgnoringAsciiCase(host, domain)) return true;
  return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
         platform::equalsIgnoringAsciiCase(host.substr(host.size() - domain.size()), domain);
}

}  // namespace

// Built once on first call and shared by every caller afterwards.
const std::map<std::string, std::string>& KDRequestUtils::requestMethods() {
  static const std::map<std::string, std::string> methods = {
      {"session_start", "POST"}, {"session_update", "PUT"}, {"session_end", "POST"}, {"session_error", "POST"},
      {"bug_request", "POST"},   {"bug_render", "GET"},     {"app_install", "POST"}, {"opt_in_out", "PUT"},
  };
  return methods;
}

// The user info starts as an empty dictionary. Callers replace it to carry markers (such as
// "_postString") that later steps read back.
std::shared_ptr<GH_HTTPRequest> KDRequestUtils::baseRequestWithUrlWithMethod(const std::string& url,
                                                                             const std::string& method) {
  auto r = GH_HTTPRequest::requestWithURL(url);
  r->setRequestMethod(method);
  r->setShouldContinueWhenAppEntersBackground(true);
  r->setUseSessionPersistence(true);
  r->setAllowCompressedResponse(true);
  r->setNumberOfTimesToRetryOnTimeout(1);
  r->setShouldAttemptPersistentConnection(false);
  r->setQueuePriority(priority());
  r->setTimeOutSeconds(30.0);
  r->setUserInfo(platform::Dictionary{});
  return r;
}

// Unlike baseRequestWithUrlWithMethod, this allows 60 seconds and always uses GET.
std::shared_ptr<GH_HTTPRequest> KDRequestUtils::cachedRequestWithURL(const std::string& url) {
  auto r = GH_HTTPRequest::requestWithURL(url);
  r->setRequestMethod("GET");
  r->setCachePolicy(4);
  r->setCacheStoragePolicy(1);
  r->setTimeOutSeconds(60.0);
  r->setNumberOfTimesToRetryOnTimeout(1);
  r->setQueuePriority(priority());
  r->setUserInfo(platform::Dictionary{});
  // Through the shared download cache, whoever made it (a preload, a stored
  // request sent again). No download destination: the cache files the answer
  // under the URL's own name (the cache's root as destination would be
  // replaced by, and removed with, each answer).
  auto cache = GH_DownloadCache::sharedCache();
  // The setting is made on the shared cache, so it applies to every request that uses that cache,
  // not only this one.
  cache->setShouldRespectCacheControlHeaders(true);
  r->setDownloadCache(cache);
  kdLogDetail("cachedRequestWithURL", __LINE__, "constructed request with URL: %s", KDURLUtils::stripURL(url).c_str());
  return r;
}

std::shared_ptr<GH_HTTPRequest> KDRequestUtils::activityRequest() {
  // Parameters are empty, so only what the query builder adds for this base URL (such as a
  // timestamp) ends up in the query.
  auto r = requestForUrlStringWithParamsWithMethod(KDURLUtils::urlBaseForBug(), platform::Dictionary{}, "GET");
  r->setUserInfo(platform::Dictionary{{"_bugRequest", "YES"}});
  return r;
}

std::shared_ptr<GH_HTTPRequest> KDRequestUtils::requestForUrlStringWithParamsWithMethod(const std::string& url,
                                                                                        const platform::Value& params,
                                                                                        const std::string& method) {
  // A timestamp goes into the query only for URLs under the configured server address.
  const bool timestamp = platform::hasPrefix(url, KDRequestContext::config().serverUrl());
  const std::string query =
      KDURLUtils::queryStringURLForBaseWithParamsWithMethodWithTimestamp(url, params, method, timestamp);
  // For GET, any query already on the URL is stripped and replaced by the freshly built one.
  if (method == "GET") return baseRequestWithUrlWithMethod(KDURLUtils::stripURL(url) + "?" + query, method);
  if (method == "POST" || method == "PUT") {
    auto r = baseRequestWithUrlWithMethod(url, method);
    // The encoded parameters wait in the user info. signRequest appends them as the body, signed
    // or not, so a POST or PUT built here must go through signRequest to carry its parameters.
    r->setUserInfo(platform::Dictionary{{"_postString", query}});
    if (method == "PUT") r->addRequestHeaderValue("Content-Type", "application/x-www-form-urlencoded");
    return r;
  }
  return baseRequestWithUrlWithMethod(url, method);
}

std::string KDRequestUtils::buildNestedQuery(const platform::Value& object) {
  return buildNestedQueryWithPrefix(object, std::nullopt);
}

std::string KDRequestUtils::buildNestedQueryWithPrefix(const platform::Value& object,
                                                       const std::optional<std::string>& prefix) {
  // Pieces are joined with '&', added only between non-empty results so far.
  std::string out;
  auto add = [&out](const std::string& part) {
    if (!out.empty()) out += '&';
    out += part;
  };
  // Example: {"a":{"b":1},"c":[2,3]} gives "a[b]=1&c[]=2&c[]=3", with keys in the dictionary's
  // iteration order. Keys are percent-escaped before being wrapped in brackets.
  if (object.isDictionary()) {
    for (const auto& [key, value] : object.dictionary()) {
      const std::string escaped = KDURLUtils::encodeToPercentEscapeString(key);
      add(buildNestedQueryWithPrefix(value, prefix ? *prefix + "[" + escaped + "]" : escaped));
    }
  } else if (object.isArray()) {
    // Array elements carry no index, only "[]". Without a prefix this gives "[]=value".
    for (const auto& element : object.array()) add(buildNestedQueryWithPrefix(element, prefix.value_or("") + "[]"));
  } else {
    const std::string text = KDURLUtils::encodeToPercentEscapeString(objcToString(object));
    // A top-level scalar with no prefix yields only its escaped text, with no "=".
    return prefix ? *prefix + "=" + text : text;
  }
  return out;
}

// Dates become the KDURLUtils long form. Null, dictionaries, arrays and any other type become "".
std::string KDRequestUtils::objcToString(const platform::Value& value) {
  switch (value.type()) {
    case platform::Value::Type::String:
      return value.string();
    case platform::Value::Type::Date:
      return std::to_string(KDURLUtils::longForDate(value.date()));
    case platform::Value::Type::Bool:
      return value.asBool() ? "true" : "false";
    case platform::Value::Type::Integer:
      // Unsigned values are read as unsigned so large values keep their digits instead of wrapping
      // negative.
      return value.isUnsigned() ? std::to_string(value.asUInt()) : std::to_string(value.asInt());
    case platform::Value::Type::Real:
      // Decimal values keep their own text; other reals use the shortest round-trip form.
      return value.isDecimal() ? value.decimalText() : shortestReal(value.asDouble());
    default:
      return "";
  }
}

std::optional<platform::Value> KDRequestUtils::parseRequestData(std::string_view json) {
  // Replies are not logged here: they may carry the player's data.
  GH_JsonParser parser;
  return parser.objectWithString(json);
}

bool KDRequestUtils::maySignURL(const std::string& url) {
  const std::string server = KDRequestContext::config().serverUrl();
  const std::string domain = KDRequestContext::config().kApiDomain;
  const std::string stripped = KDURLUtils::stripURL(url);
  auto serverParts = KDURLUtils::splitURL(server);
  // When the configured server lies in the API domain, any URL within that domain may be signed,
  // whatever its path.
  if (serverParts && hostInDomain(serverParts->host, domain)) {
    auto parts = KDURLUtils::splitURL(stripped);
    return parts && hostInDomain(parts->host, domain);
  }
  // Elsewhere (a test server): the URL must lie under the configured address.
  if (!platform::hasPrefix(stripped, server)) return false;
  return stripped.size() == server.size() || stripped[server.size()] == '/' || server.ends_with('/');
}

void KDRequestUtils::signRequest(GH_HTTPRequest& request) {
  const std::string url = request.url().value_or("");
  const std::string stripped = KDURLUtils::stripURL(url);
  const bool maySign = maySignURL(url);
  const std::string method = request.requestMethod();
  auto& session = KDRequestContext::session();
  const std::string appKey = session.apiKey().value_or("");
  const std::string sessionId = session.sessionId().value_or("");
  if (method == "GET") {
    // An unsigned GET is left exactly as built.
    if (!maySign) return;
    auto parts = KDURLUtils::splitURL(url);
    const std::string query = parts ? parts->query : "";
    auto sig = KDSignatureUtils::signatureForURLWithMethodWithQueryWithAppKeyWithSessionId(stripped, method, query,
                                                                                         appKey, sessionId);
    // The URL is rebuilt from the stripped base, the original query and the escaped signature, so
    // the signature is always the last parameter.
    request.setURL(stripped + "?" + query + "&sig=" + KDURLUtils::encodeToPercentEscapeString(sig.value_or("")));
    return;
  }
  // The body comes from the "_postString" marker set by requestForUrlStringWithParamsWithMethod;
  // it is empty when that marker is missing.
  std::string body = request.userInfo()["_postString"].asString();
  if (maySign) {
    auto sig =
        KDSignatureUtils::signatureForURLWithMethodWithQueryWithAppKeyWithSessionId(url, method, body, appKey, sessionId);
    body += "&sig=" + KDURLUtils::encodeToPercentEscapeString(sig.value_or(""));
  }
  request.appendPostData(platform::bytesOf(body));
}
