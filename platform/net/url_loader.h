#pragma once
// The URL loader: HTTP and HTTPS loads, asynchronous with a delegate or
// synchronous with a time-out.
//
// All transfers of the process share one loading thread and one libcurl multi
// handle. A connection reports to its delegate on the run loop of the thread
// that started it, always on a later turn than the call that started it.
// Every load has an idle time-out and a deadline for the whole load, both
// measured on Clock::shared() (a test moves a VirtualClock past them) and
// checked by the loading thread, and a cap on the body it takes. A receiver
// slower than the network holds the transfer back: body bytes not yet
// delivered to the delegate's run loop stay few, and they reach it in one
// call per turn, never one post per network read.
//
// The setting "no-network" (true) fails every load with
// kURLErrorNotConnectedToInternet without touching the network.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/net/url_error.h"

namespace platform::net {

// Header fields: kept in the order given, names compared without case.
class HTTPHeaders {
 public:
  HTTPHeaders() = default;
  HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> fields);

  // The value of `name`; repeated fields are joined with ", ".
  std::optional<std::string> value(std::string_view name) const;
  std::string get(std::string_view name, const std::string& fallback = {}) const;
  // Every value of `name` separately (Set-Cookie).
  std::vector<std::string> values(std::string_view name) const;
  bool has(std::string_view name) const { return value(name).has_value(); }
  // Replaces every field of that name.
  void set(const std::string& name, const std::string& value);
  // Appends a field, keeping any of the same name.
  void add(const std::string& name, const std::string& value);
  void remove(std::string_view name);

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  // A dictionary of name -> value (repeated fields joined), as the platform's header dictionaries.
  Value toDictionary() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// The platform's cache policy values.
enum class CachePolicy : int {
  UseProtocolCachePolicy = 0,
  ReloadIgnoringLocalCacheData = 1,
  ReturnCacheDataElseLoad = 2,
  ReturnCacheDataDontLoad = 3,
  ReloadIgnoringLocalAndRemoteCacheData = 4,
  ReloadRevalidatingCacheData = 5,
};

inline constexpr double kDefaultTimeoutSeconds = 60;
// The whole of a load, redirects included, however steadily the server trickles.
inline constexpr double kDefaultDeadlineSeconds = 180;
// Body bytes a load takes (after content decoding) unless its owner says otherwise.
inline constexpr size_t kDefaultMaxBodyBytes = 32u << 20;

struct URLRequest {
  std::string url;
  std::string method = "GET";
  HTTPHeaders headers;
  Data body;
  CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
  // Seconds without any progress before the load fails with kURLErrorTimedOut.
  double timeoutSeconds = kDefaultTimeoutSeconds;
  // Seconds from the start of the load (redirects included) after which it
  // fails with kURLErrorTimedOut however the server trickles; 0 or less:
  // kDefaultDeadlineSeconds.
  double deadlineSeconds = kDefaultDeadlineSeconds;
  // The most body bytes the load takes, counted after content decoding as they
  // arrive (a redirect's body too); past it the transfer stops and the load
  // fails with kURLErrorDataLengthExceedsMaximum. 0: kDefaultMaxBodyBytes.
  size_t maxBodyBytes = kDefaultMaxBodyBytes;
  // Send the stored cookies and keep the ones the answer sets.
  bool handlesCookies = true;

  URLRequest() = default;
  explicit URLRequest(std::string u, double timeout = kDefaultTimeoutSeconds)
      : url(std::move(u)), timeoutSeconds(timeout) {}
};

struct URLResponse {
  std::string url;
  long statusCode = 0;
  HTTPHeaders headers;
  // From Content-Type: the type in lower case and its charset, if any.
  std::string mimeType;
  std::string textEncodingName;
  // Content-Length, or -1 when unknown.
  int64_t expectedContentLength = -1;
};

class URLConnection;

// Every operation is optional. Calls come on the run loop of the thread that
// started the connection, in this order: redirects, one response, data, then
// exactly one of finish or fail. After cancel() nothing more is called.
class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;
  // A redirect answer came: return the request to follow (the proposed one by
  // default), or nothing to stop there and receive the redirect answer itself
  // as the response. Also called once with no redirect answer before the first
  // request goes out.
  virtual std::optional<URLRequest> connectionWillSendRequestRedirectResponse(URLConnection&,
                                                                              const URLRequest& request,
                                                                              const URLResponse* /*redirectResponse*/) {
    return request;
  }
  virtual void connectionDidReceiveResponse(URLConnection&, const URLResponse&) {}
  virtual void connectionDidReceiveData(URLConnection&, const Data&) {}
  virtual void connectionDidFinishLoading(URLConnection&) {}
  virtual void connectionDidFailWithError(URLConnection&, const Error&) {}
};

// One load. A started connection keeps itself alive until it has finished,
// failed or been cancelled; the delegate is not owned and must outlive the
// load or cancel it first.
class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  static std::shared_ptr<URLConnection> create(URLRequest request, URLConnectionDelegate* delegate,
                                               bool startImmediately = true);
  ~URLConnection();

  // Starts the load (once; later calls do nothing).
  void start();
  // Stops the load; the delegate hears nothing more. Call on the starting thread.
  void cancel();

  const URLRequest& originalRequest() const { return original_; }
  // The request of the hop in progress (after redirects).
  const URLRequest& currentRequest() const { return current_; }
  bool isFinished() const { return finished_; }

  // True for http and https URLs with a host and no blanks or control characters.
  static bool canHandleRequest(const URLRequest& request);
  // Loads started and not yet finished, failed or cancelled, on every thread:
  // zero once the network has nothing more to tell anyone.
  static size_t loadsInProgress();

  struct Impl;

 private:
  URLConnection(URLRequest request, URLConnectionDelegate* delegate);
  friend struct Impl;
  URLRequest original_;
  URLRequest current_;
  URLConnectionDelegate* delegate_;
  std::unique_ptr<Impl> impl_;
  bool started_ = false;
  bool finished_ = false;
};

struct SyncResult {
  // The final response, when one came (also when the load failed later).
  std::optional<URLResponse> response;
  Data body;
  std::optional<Error> error;
  bool succeeded() const { return !error.has_value(); }
};

// Loads `request` and waits for the end, following redirects; the request's
// time-out, deadline and body cap apply. Callable from any thread.
SyncResult sendSynchronousRequest(const URLRequest& request);

// "no-network" as the loads see it.
bool isNetworkDisabled();

// The shared in-memory response cache (GET answers with status 200 that do not
// say "no-store"); its size is capped.
class URLCache {
 public:
  static URLCache& shared();
  void removeAllCachedResponses();
  // Byte capacity; 0 turns caching off.
  void setMemoryCapacity(size_t bytes);
  size_t currentMemoryUsage() const;

  struct Entry {
    URLResponse response;
    Data body;
    double storedAt = 0;  // wall seconds
  };
  std::optional<Entry> cachedResponseForURL(const std::string& url) const;
  void storeCachedResponse(const std::string& url, Entry entry);

 private:
  URLCache() = default;
  struct State;
  State& state() const;
};

}  // namespace platform::net
