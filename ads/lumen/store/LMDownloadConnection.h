#pragma once
// One URL download with a total time-out per attempt (a timer of its own on
// top of the loader's idle one) and a number of attempts. The body is kept
// in memory, capped. The delegate hears exactly one of succeeded, failed or
// timed out.

#include <cstdint>
#include <memory>

#include "ads/lumen/core/lumen_limits.h"
#include "platform/foundation/value.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"

class LMDownloadConnection;

class LMDownloadConnectionDelegate {
 public:
  virtual ~LMDownloadConnectionDelegate() = default;
  virtual void downloadSucceeded(LMDownloadConnection& connection) = 0;
  virtual void downloadFailed(LMDownloadConnection& connection) = 0;
  virtual void downloadTimedOut(LMDownloadConnection& /*connection*/) {}
  virtual void downloadProgress(LMDownloadConnection& /*connection*/) {}
};

class LMDownloadConnection final : public platform::net::URLConnectionDelegate,
                                   public std::enable_shared_from_this<LMDownloadConnection> {
 public:
  // A body larger than this fails the attempt.
  static constexpr size_t kMaxBodyBytes = lumen::limits::kMaxDownloadBytes;
  // The whole-attempt deadline when the caller gives none.
  static constexpr double kDefaultAttemptSeconds = lumen::limits::kDownloadAttemptSeconds;

  // Each starts the first attempt at once. The caller holds the connection
  // until a final delegate call (the delegate is not owned and is never
  // called after the connection is destroyed).
  static std::shared_ptr<LMDownloadConnection> timedConnectionWithURLRequestDelegateUserDataTimeoutRetries(
      platform::net::URLRequest request, LMDownloadConnectionDelegate* delegate, platform::Value userData,
      double timeout, int retries);
  static std::shared_ptr<LMDownloadConnection> timedConnectionWithURLRequestDelegateUserDataTimeout(
      platform::net::URLRequest request, LMDownloadConnectionDelegate* delegate, platform::Value userData,
      double timeout);
  static std::shared_ptr<LMDownloadConnection> connectionWithURLRequestDelegateUserDataRetries(
      platform::net::URLRequest request, LMDownloadConnectionDelegate* delegate, platform::Value userData, int retries);
  static std::shared_ptr<LMDownloadConnection> connectionWithURLRequestDelegateUserData(
      platform::net::URLRequest request, LMDownloadConnectionDelegate* delegate, platform::Value userData);

  ~LMDownloadConnection() override;

  void start();
  void restart();
  // Stops for good; the delegate hears nothing more.
  void cancel();

  uint32_t expectedDataLength() const { return expectedDataLength_; }
  const platform::Data& receivedData() const { return receivedData_; }
  int responseStatusCode() const { return responseStatusCode_; }
  const platform::Value& userData() const { return userData_; }
  void setUserData(platform::Value v) { userData_ = std::move(v); }

  // The loader's calls.
  void connectionDidReceiveResponse(platform::net::URLConnection&, const platform::net::URLResponse&) override;
  void connectionDidReceiveData(platform::net::URLConnection&, const platform::Data&) override;
  void connectionDidFinishLoading(platform::net::URLConnection&) override;
  void connectionDidFailWithError(platform::net::URLConnection&, const platform::Error&) override;
  void connectionDidTimeout();

 private:
  LMDownloadConnection(platform::net::URLRequest request, LMDownloadConnectionDelegate* delegate,
                       platform::Value userData, double timeout, int retries);
  void stopAttempt();
  void attemptFailed();
  void endAttempt(bool timedOut);

  LMDownloadConnectionDelegate* delegate_;
  uint32_t expectedDataLength_ = 0;
  platform::Data receivedData_;
  int responseStatusCode_ = 0;
  platform::net::URLRequest request_;
  std::shared_ptr<platform::Timer> timeoutTimer_;
  double timeout_;
  int retryCount_;
  platform::Value userData_;
  std::shared_ptr<platform::net::URLConnection> connection_;
  bool finished_ = false;
};
