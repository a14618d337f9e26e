#pragma once
// A synchronous HTTP GET with a time-out, for work that runs on its own
// background thread (one-shot pings and the like). Only http and https URLs
// are fetched; anything else fails at once without touching the network.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/net/url_error.h"

namespace platform::net {

struct HttpResult {
  // Status of the final response; 0 when none came.
  long status = 0;
  Data body;
  // Set when the load failed (no usable response).
  std::optional<Error> error;

  bool succeeded() const { return !error.has_value(); }
};

// Bodies larger than this are refused (the load fails).
inline constexpr size_t kMaxBodyBytes = 8u << 20;

// Ends, from any thread, the GETs given it: one under way fails at once with
// the cancelled error, one started later fails before it is sent (quitting
// waits on no network).
class HttpGetCancel {
 public:
  void cancel();
  bool cancelled() const;

 private:
  friend HttpResult httpGet(const std::string&, double, HttpGetCancel*);
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::vector<void*> waiting_;  // the transfers to wake
};

// Fetches `url`, following up to ten redirects (http and https only), and
// gives up after `timeoutSeconds` in all. Safe to call from any thread.
HttpResult httpGet(const std::string& url, double timeoutSeconds, HttpGetCancel* cancel = nullptr);

// "http" or "https" (any case) followed by "://" and a host.
bool isFetchableURL(const std::string& url);

}  // namespace platform::net
