#pragma once
// Endpoint URLs of the engagement API, query strings and the "z" timestamp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"
#include "platform/net/url.h"

class KDURLUtils {
 public:
  static constexpr const char* kApiVersion = "v5";

  static std::string urlBaseForSessionStart();
  static std::string urlBaseForSessionEnd();
  static std::string urlBaseForSessionUpdate();
  static std::string urlBaseForSessionError();
  static std::string urlBaseForSync();
  static std::string urlBaseForAchievementsList();
  static std::string urlBaseForSendEvent();
  static std::string urlBaseForAwards();
  static std::string urlBaseForBug();
  static std::string urlBaseForOptOutIn();
  static std::string urlBaseForInstall();
  static std::string urlBaseForPortal(const std::optional<platform::Dictionary>& params);

  // Milliseconds since 1970, truncated.
  static uint64_t longForDate(platform::Date date);
  static std::string addTimestamp(const std::string& query);
  static std::string queryStringURLForBaseWithParamsWithMethodWithTimestamp(const std::string& base,
                                                                          const platform::Value& params,
                                                                          const std::string& method, bool timestamp);
  // Scheme, host, (port,) path: no query, no fragment, no user.
  static std::string stripURL(const std::string& url);
  static std::string encodeToPercentEscapeString(std::string_view s);
  static platform::Dictionary parseQueryString(std::string_view query);

  // The parts of a URL the SDK reads; empty when it is not scheme://host...
  using Parts = platform::net::URL;
  static std::optional<Parts> splitURL(std::string_view url) { return platform::net::parseURL(url); }
};
