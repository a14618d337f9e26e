#pragma once
// The agent's own blocking HTTP client: one exchange at a time on the calling
// thread, through a transport that tests may replace.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

using TallyHeaderFields = std::vector<std::pair<std::string, std::string>>;

class TallyHTTPResponse {
 public:
  TallyHTTPResponse() = default;
  TallyHTTPResponse(platform::Data body, int32_t statusCode, platform::Dictionary headers,
                    std::optional<platform::Error> error)
      : body_(std::move(body)), statusCode_(statusCode), headers_(std::move(headers)), error_(std::move(error)) {}

  const platform::Data& body() const { return body_; }
  // 0 when no HTTP response arrived.
  int32_t statusCode() const { return statusCode_; }
  const platform::Dictionary& headers() const { return headers_; }
  const std::optional<platform::Error>& error() const { return error_; }

  // Only a 2xx reply that arrived whole is a success; a redirect that was not
  // followed to its end is not a delivery.
  bool isSuccess() const { return !error_ && statusCode_ >= 200 && statusCode_ < 300; }
  bool isError() const { return !isSuccess(); }
  std::string description() const;

  // Writes the reply to "tallyResponse<seconds>" in the documents folder (a debugging aid).
  void saveToDisk() const;
  static std::string filePath(int32_t n);
  // A reply written by saveToDisk; none when the file holds none.
  static std::optional<TallyHTTPResponse> readFromURL(const std::string& url);

 private:
  platform::Data body_;
  int32_t statusCode_ = 0;
  platform::Dictionary headers_;
  std::optional<platform::Error> error_;
};

struct TallyHTTPRequest {
  std::string method;
  std::string url;
  platform::Data body;
  TallyHeaderFields headers;
  // Idle time-out.
  int32_t timeoutSeconds = 20;
  // The whole exchange, however the server trickles; 0: three times the idle time-out.
  double deadlineSeconds = 0;
  // A longer reply is not read: the exchange fails.
  size_t maxReplyBytes = kMaxReplyBytes;

  // The collector's replies are a few ad blocks at most.
  static constexpr size_t kMaxReplyBytes = 1u << 20;
};

// Carries one exchange; blocks until it is over.
class TallyTransport {
 public:
  virtual ~TallyTransport() = default;
  virtual TallyHTTPResponse send(const TallyHTTPRequest& request) = 0;
};

class TallyHTTPEater {
 public:
  TallyHTTPEater() = delete;

  // nullptr puts back the network transport.
  static void setTransport(std::shared_ptr<TallyTransport> transport);

  static TallyHTTPResponse get(const std::string& url);
  static TallyHTTPResponse getHeaderFields(const std::string& url, const TallyHeaderFields& headers);
  static TallyHTTPResponse postBody(const std::string& url, const platform::Data& body);
  static TallyHTTPResponse postBodyHeaderFields(const std::string& url, const platform::Data& body,
                                                const TallyHeaderFields& headers);
  // With useWebView the request goes out in the background and none is answered.
  static std::optional<TallyHTTPResponse> sendMethodToBodyHeaderFieldsTimeoutIntervalUseWebView(
      const std::string& method, const std::string& url, const platform::Data& body,
      const TallyHeaderFields& headers, int32_t timeoutSeconds, bool useWebView);
  // The same, ended after `deadlineSeconds` in all (0: three times the time-out).
  static std::optional<TallyHTTPResponse> sendMethodToBodyHeaderFieldsTimeoutIntervalUseWebView(
      const std::string& method, const std::string& url, const platform::Data& body,
      const TallyHeaderFields& headers, int32_t timeoutSeconds, bool useWebView, double deadlineSeconds);

  static std::string queryDictionaryToString(const platform::Dictionary& query);
  static std::string urlWithProtocolHostPortPathQuery(const std::optional<std::string>& protocol,
                                                      const std::optional<std::string>& host, int32_t port,
                                                      const std::optional<std::string>& path,
                                                      const std::optional<std::string>& query);
};
