/*
 * Turns a command URL into a Command. The URL is split by splitURL and its query read into a
 * dictionary. A "kmsg" URL takes its name from the path. An "adkite" URL maps the hosts launch,
 * closecanvas and log to open, close and log.
 */
#include "ads/kite/kite_command_url.h"

#include "ads/kite/KiteNetworkUtilities.h"
#include "ads/kite/kite_url.h"

namespace kite {

bool isNotificationURL(const std::string& url) {
  // rfind from position 0 is a prefix test, so "KMSG:x" does not match.
  return url.rfind("kmsg:", 0) == 0 || url.rfind("adkite:", 0) == 0;
}

std::optional<Command> parseCommandURL(const std::string& url) {
  const auto parts = splitURL(url);
  if (!parts) return std::nullopt;
  const platform::Dictionary query = KiteNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(parts->query, false);
  if (parts->scheme == "kmsg") {
    // Without this guard, substr(1) on an empty path would throw std::out_of_range.
    if (parts->path.empty()) return std::nullopt;
    return Command{parts->path.substr(1), platform::Value(query)};
  }
  if (parts->scheme != "adkite") return std::nullopt;
  if (parts->host == "launch") {
    platform::Dictionary p{{"a", platform::Value("browser")}};
    // Without a "url" key the command is still "open", with only the "a" entry.
    if (const platform::Value* u = query.find("url")) p.set("u", *u);
    return Command{"open", platform::Value(std::move(p))};
  }
  if (parts->host == "closecanvas") return Command{"close", platform::Value()};
  if (parts->host == "log") return Command{"log", platform::Value(query)};
  return std::nullopt;
}

}  // namespace kite
