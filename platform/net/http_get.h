#pragma once
// A synchronous HTTP GET with a time-out, for work that runs on its own
// background thread (one-shot pings and the like). Only http and https URLs
// are fetched; anything else fails at once without touching the network.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/net/url_error.h"

namespace platform::net {

struct HttpResult {
  // Status of the final response; 0 when none came.
  long status = 0;
  Data body;
  // Header fields of the final response, in order.
  std::vector<std::pair<std::string, std::string>> headers;
  // Set when the load failed (no usable response).
  std::optional<Error> error;

  bool succeeded() const { return !error.has_value(); }
};

// Bodies larger than this are refused (the load fails).
inline constexpr size_t kMaxBodyBytes = 8u << 20;

// Fetches `url`, following up to ten redirects (http and https only), and
// gives up after `timeoutSeconds` in all. Safe to call from any thread.
HttpResult httpGet(const std::string& url, double timeoutSeconds);

// The same for any method, with a body (sent as is) and request header fields;
// no cookies and no cache.
HttpResult httpRequest(const std::string& method, const std::string& url, const Data& body,
                       const std::vector<std::pair<std::string, std::string>>& headers, double timeoutSeconds);

// "http" or "https" (any case) followed by "://" and a host.
bool isFetchableURL(const std::string& url);

}  // namespace platform::net
