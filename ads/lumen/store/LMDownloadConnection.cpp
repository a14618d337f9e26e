/*
 * Runs one URL download as a series of attempts, each with a new loader connection and a one-shot
 * run-loop timer. The factories build the object and start the first attempt. The loader's
 * callbacks fill an in-memory body, and an attempt ends in success, in a loader error, in an
 * oversized body or non-200 status, or when the timer fires. Failures and time-outs use up the
 * retry count and restart until it runs out. Then `finished_` is set and the delegate hears the
 * outcome.
 */
#include "ads/lumen/store/LMDownloadConnection.h"

using platform::net::URLConnection;
using platform::net::URLRequest;
using platform::net::URLResponse;

std::shared_ptr<LMDownloadConnection> LMDownloadConnection::timedConnectionWithURLRequestDelegateUserDataTimeoutRetries(
    URLRequest request, LMDownloadConnectionDelegate* delegate, platform::Value userData, double timeout, int retries) {
  std::shared_ptr<LMDownloadConnection> c(
      new LMDownloadConnection(std::move(request), delegate, std::move(userData), timeout, retries));
  c->start();
  return c;
}

std::shared_ptr<LMDownloadConnection> LMDownloadConnection::timedConnectionWithURLRequestDelegateUserDataTimeout(
    URLRequest request, LMDownloadConnectionDelegate* delegate, platform::Value userData, double timeout) {
  return timedConnectionWithURLRequestDelegateUserDataTimeoutRetries(std::move(request), delegate, std::move(userData),
                                                                     timeout, 0);
}

std::shared_ptr<LMDownloadConnection> LMDownloadConnection::connectionWithURLRequestDelegateUserDataRetries(
    URLRequest request, LMDownloadConnectionDelegate* delegate, platform::Value userData, int retries) {
  // A negative timeout makes `start()` fall back to `kDefaultAttemptSeconds`.
  return timedConnectionWithURLRequestDelegateUserDataTimeoutRetries(std::move(request), delegate, std::move(userData),
                                                                     -1.0, retries);
}

std::shared_ptr<LMDownloadConnection> LMDownloadConnection::connectionWithURLRequestDelegateUserData(
    URLRequest request, LMDownloadConnectionDelegate* delegate, platform::Value userData) {
  return timedConnectionWithURLRequestDelegateUserDataTimeoutRetries(std::move(request), delegate, std::move(userData),
                                                                     -1.0, 0);
}

LMDownloadConnection::LMDownloadConnection(URLRequest request, LMDownloadConnectionDelegate* delegate,
                                           platform::Value userData, double timeout, int retries)
    : delegate_(delegate),
      request_(std::move(request)),
      timeout_(timeout),
      retryCount_(retries),
      userData_(std::move(userData)) {}

// Cancels any live connection and timer, so neither can reach this object once it is gone.
LMDownloadConnection::~LMDownloadConnection() { stopAttempt(); }

void LMDownloadConnection::start() {
  // After `cancel()` or a final outcome, `start()` and `restart()` do nothing.
  if (finished_) return;
  connection_ = URLConnection::create(request_, this);
  // Every attempt has a whole deadline, also when the caller set none.
  const double seconds = timeout_ > 0 ? timeout_ : kDefaultAttemptSeconds;
  std::weak_ptr<LMDownloadConnection> weak = weak_from_this();
  // The timer captures only a weak pointer, so a fired timer on a destroyed connection does
  // nothing.
  timeoutTimer_ = platform::RunLoop::current().scheduleTimer(seconds, false, [weak](platform::Timer&) {
    if (auto self = weak.lock()) self->connectionDidTimeout();
  });
  receivedData_.clear();
}

void LMDownloadConnection::restart() {
  receivedData_.clear();
  start();
}

void LMDownloadConnection::cancel() {
  finished_ = true;
  stopAttempt();
}

void LMDownloadConnection::stopAttempt() {
  if (timeoutTimer_) timeoutTimer_->invalidate();
  timeoutTimer_.reset();
  if (connection_) connection_->cancel();
  connection_.reset();
}

void LMDownloadConnection::connectionDidReceiveResponse(URLConnection&, const URLResponse& response) {
  expectedDataLength_ = static_cast<uint32_t>(response.expectedContentLength);
  // A new response discards body bytes from any earlier response in the same attempt.
  receivedData_.clear();
  responseStatusCode_ = static_cast<int>(response.statusCode);
}

void LMDownloadConnection::connectionDidReceiveData(URLConnection&, const platform::Data& data) {
  // The cap is checked before appending. An oversized body ends the attempt as a failure and uses
  // up one retry like any error.
  if (receivedData_.size() + data.size() > kMaxBodyBytes) {
    attemptFailed();
    return;
  }
  receivedData_.insert(receivedData_.end(), data.begin(), data.end());
  // The strong reference keeps this object alive while the delegate runs, even if the delegate
  // drops its own pointer during the call.
  auto keep = shared_from_this();
  if (delegate_) delegate_->downloadProgress(*this);
}

void LMDownloadConnection::connectionDidFinishLoading(URLConnection&) {
  // Status 0, the initial value when no response reported one, is treated as success.
  if (responseStatusCode_ != 200 && responseStatusCode_ != 0) {
    attemptFailed();
    return;
  }
  auto keep = shared_from_this();
  finished_ = true;
  // The timer is cancelled before the delegate is told, so a late time-out cannot follow success.
  stopAttempt();
  if (delegate_) delegate_->downloadSucceeded(*this);
}

void LMDownloadConnection::connectionDidFailWithError(URLConnection&, const platform::Error&) { attemptFailed(); }

void LMDownloadConnection::attemptFailed() { endAttempt(false); }

void LMDownloadConnection::connectionDidTimeout() { endAttempt(true); }

// Failures and time-outs draw on the same attempts; the last one tells the delegate.
void LMDownloadConnection::endAttempt(bool timedOut) {
  auto keep = shared_from_this();
  stopAttempt();
  // With retries 2, the first failure leaves 1 and restarts, and the second leaves 0 and reports.
  // With retries 0 or 1, the first failure reports at once.
  if (--retryCount_ >= 1) {
    restart();
    return;
  }
  finished_ = true;
  if (!delegate_) return;
  if (timedOut)
    delegate_->downloadTimedOut(*this);
  else
    delegate_->downloadFailed(*this);
}
