/*
 * Builds each endpoint URL from the configured server, the API version and the session's API key.
 * It also builds query strings: the request's parameters go after any query already on the base
 * URL, and a millisecond "z" timestamp is added once. It strips URLs down to scheme, host, port
 * and path, percent-escapes values, and parses a query back into a dictionary.
 */
#include "engagement/KDURLUtils.h"

#include "engagement/KDRequestContext.h"
#include "engagement/KDRequestUtils.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"

namespace {

// Empty when the session has no API key, which leaves "/apps//" in the URLs that use it.
std::string appId() { return KDRequestContext::session().apiKey().value_or(""); }
std::string server() { return KDRequestContext::config().serverUrl(); }

}  // namespace

std::string KDURLUtils::urlBaseForSessionStart() {
  return server() + "/" + kApiVersion + "/apps/" + appId() + "/session.json";
}
std::string KDURLUtils::urlBaseForSessionEnd() { return server() + "/" + kApiVersion + "/session.json"; }
std::string KDURLUtils::urlBaseForSessionUpdate() { return urlBaseForSessionEnd(); }
std::string KDURLUtils::urlBaseForSessionError() {
  return server() + "/" + kApiVersion + "/apps/" + appId() + "/errors.json";
}
std::string KDURLUtils::urlBaseForSync() {
  return server() + "/" + kApiVersion + "/apps/" + appId() + "/session/sync.json";
}
std::string KDURLUtils::urlBaseForAchievementsList() { return server() + "/" + kApiVersion + "/user.json"; }
std::string KDURLUtils::urlBaseForSendEvent() { return server() + "/" + kApiVersion + "/events.json"; }
std::string KDURLUtils::urlBaseForAwards() { return server() + "/" + kApiVersion + "/awards.json"; }
std::string KDURLUtils::urlBaseForBug() { return server() + "/" + kApiVersion + "/bugs"; }
std::string KDURLUtils::urlBaseForOptOutIn() { return server() + "/optout.json"; }
std::string KDURLUtils::urlBaseForInstall() { return KDRequestContext::config().adUrl() + "/transactions"; }

std::string KDURLUtils::urlBaseForPortal(const std::optional<platform::Dictionary>& params) {
  std::string url = KDRequestContext::config().portalUrl() + "/apps/" + appId() + "/portal";
  // Added whenever params is given, even when it has no "origin" entry.
  if (params) url += "?origin=" + KDRequestUtils::objcToString(params->get("origin"));
  return url;
}

uint64_t KDURLUtils::longForDate(platform::Date date) {
  const double ms = date.secondsSince1970 * 1000.0;
  // 1.5 seconds gives 1500; zero or a time before 1970 gives 0.
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

std::string KDURLUtils::addTimestamp(const std::string& query) {
  const std::string now = std::to_string(longForDate(platform::Date{platform::Clock::shared().wallSeconds()}));
  if (query.empty()) return "z=" + now;
  // A query that already has a z parameter, either first or after an '&', keeps it. "az=1" matches
  // neither case, so it gets one appended.
  if (query.find("&z=") != std::string::npos || platform::hasPrefix(query, "z=")) return query;
  return query + "&z=" + now;
}

std::string KDURLUtils::queryStringURLForBaseWithParamsWithMethodWithTimestamp(const std::string& base,
                                                                             const platform::Value& params,
                                                                             const std::string&, bool timestamp) {
  std::string query = KDRequestUtils::buildNestedQuery(params);
  if (auto parts = splitURL(base); parts && !parts->query.empty())
    query = query.empty() ? parts->query : parts->query + "&" + query;
  return timestamp ? addTimestamp(query) : query;
}

std::string KDURLUtils::stripURL(const std::string& url) {
  auto p = splitURL(url);
  if (!p) return url;
  // The port is kept only when the URL names one.
  if (p->port) return platform::format("%s://%s:%d%s", p->scheme.c_str(), p->host.c_str(), *p->port, p->path.c_str());
  return p->scheme + "://" + p->host + p->path;
}

std::string KDURLUtils::encodeToPercentEscapeString(std::string_view s) {
  static const std::string keep = std::string(platform::kAlphanumerics) + "_.-, ";
  std::string out = platform::percentEncode(s, keep);
  // Letters, digits, '_', '.', '-', ',' and space pass through, then each space becomes '+'. So "a
  // b&c" gives "a+b", then the escape of '&', then "c".
  for (char& c : out)
    if (c == ' ') c = '+';
  return out;
}

platform::Dictionary KDURLUtils::parseQueryString(std::string_view query) {
  platform::Dictionary out;
  size_t start = 0;
  // Because of <=, the loop runs one more pass after a trailing '&'. That pass sees an empty part,
  // which is skipped like any other part without exactly one '='.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(start, end - start);
    const size_t eq = part.find('=');
    // Parts with no '=' or with more than one, such as "a=b=c", are dropped. So are parts whose
    // name or value does not percent-decode.
    if (eq != std::string_view::npos && part.find('=', eq + 1) == std::string_view::npos) {
      auto name = platform::percentDecode(part.substr(0, eq));
      auto value = platform::percentDecode(part.substr(eq + 1));
      if (name && value) out.set(*name, *value);
    }
    start = end + 1;
  }
  return out;
}
