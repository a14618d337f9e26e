/*
 * Recognizes command URLs by a case-sensitive "kmsg:" or "adkite:" prefix and turns them into a
 * name plus string parameters, reading the query through KiteNetworkUtilities. URLs over the
 * length cap are refused before any parsing.
 */
#include "ads/kite/net/KiteNotification.h"

#include <cstdio>

#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "platform/foundation/strings.h"

namespace {

bool hasScheme(const std::string& url, const char* scheme) {
  const std::string prefix = std::string(scheme) + ":";
  return platform::hasPrefix(url, prefix);
}

// The query as strings by key; values of other kinds are written as text.
KiteNotification::Parameters parametersFromQuery(const std::optional<std::string>& query) {
  // Keys keep their case, and every value is converted with asString.
  KiteNotification::Parameters out;
  if (!query) return out;
  const platform::Dictionary d = KiteNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(*query, false);
  for (const auto& [key, value] : d) out[key] = value.asString();
  return out;
}

}  // namespace

bool KiteNotification::isKMSGNotificationURL(const std::string& url) { return hasScheme(url, "kmsg"); }
bool KiteNotification::isAdKiteNotificationURL(const std::string& url) { return hasScheme(url, "adkite"); }
bool KiteNotification::isNotificationURL(const std::string& url) {
  return isKMSGNotificationURL(url) || isAdKiteNotificationURL(url);
}

std::optional<KiteNotification> KiteNotification::notificationFromURL(const std::string& url) {
  if (url.size() > kMaxURLLength || !isNotificationURL(url)) return std::nullopt;
  const auto parts = kite::splitURL(url);
  if (!parts) return std::nullopt;
  if (parts->scheme == "kmsg") {
    // Only a hierarchical URL has a path; "kmsg:click" has none.
    const size_t colon = url.find(':');
    if (url.compare(colon + 1, 2, "//") != 0 || parts->path.empty()) return std::nullopt;
    const auto path = platform::percentDecode(parts->path);
    if (!path || path->empty()) return std::nullopt;
    return KiteNotification(path->substr(1), parametersFromQuery(parts->query));
  }
  if (parts->host == "launch") {
    Parameters p{{"a", "browser"}};
    const Parameters query = parametersFromQuery(parts->query);
    if (auto it = query.find("url"); it != query.end()) p["u"] = it->second;
    return KiteNotification("open", std::move(p));
  }
  // closecanvas carries no parameters at all: nullopt, not an empty map.
  if (parts->host == "closecanvas") return KiteNotification("close", std::nullopt);
  if (parts->host == "log") return KiteNotification("log", parametersFromQuery(parts->query));
  return std::nullopt;
}

std::optional<std::string> KiteNotification::parameter(const std::string& key) const {
  if (!parameters_) return std::nullopt;
  auto it = parameters_->find(key);
  if (it == parameters_->end()) return std::nullopt;
  return it->second;
}

std::string KiteNotification::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  std::string params = "(null)";
  if (parameters_) {
    params = "{";
    // Pairs are joined by "; " after the first; a command without parameters prints "(null)".
    for (const auto& [k, v] : *parameters_) params += (params.size() > 1 ? "; " : "") + k + " = " + v;
    params += "}";
  }
  return "KiteNotification<" + std::string(address) + ">: name:" + name_ + " parameters:" + params;
}
