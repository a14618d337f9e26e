#include "ads/rotor/AdRotorFetch.h"

#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"

namespace rotor {
namespace {

// Replies larger than this are not ads or configurations: the load fails.
constexpr size_t kMaxFetchBytes = 8u << 20;

class FetchImpl : public Fetch, public platform::net::URLConnectionDelegate {
 public:
  explicit FetchImpl(std::function<void(const FetchResponse&)> done) : done_(std::move(done)) {}

  void cancel() override {
    if (finished_) return;
    finished_ = true;
    done_ = nullptr;
    if (timer_) timer_->invalidate();
    if (connection_) connection_->cancel();
    release();
  }

  void finish(const FetchResponse& response) {
    if (finished_) return;
    finished_ = true;
    if (timer_) timer_->invalidate();
    if (connection_ && !connection_->isFinished()) connection_->cancel();
    auto done = std::move(done_);
    auto keep = std::move(self_);  // this object lives to the end of the call
    connection_.reset();
    if (done) done(response);
  }

  void failWith(long code, const std::string& description) {
    FetchResponse r;
    r.error = platform::Error{platform::net::kURLErrorDomain, code,
                              description.empty() ? platform::Value()
                                                  : platform::Value(platform::Dictionary{
                                                        {"NSLocalizedDescription", platform::Value(description)}})};
    finish(r);
  }

  // URLConnectionDelegate.
  void connectionDidReceiveResponse(platform::net::URLConnection&, const platform::net::URLResponse& r) override {
    response_.status = r.statusCode;
    response_.body.clear();
  }
  void connectionDidReceiveData(platform::net::URLConnection&, const platform::Data& data) override {
    if (response_.body.size() + data.size() > kMaxFetchBytes) {
      failWith(platform::net::kURLErrorDataLengthExceedsMaximum, "The reply is too large.");
      return;
    }
    response_.body.insert(response_.body.end(), data.begin(), data.end());
  }
  void connectionDidFinishLoading(platform::net::URLConnection&) override { finish(response_); }
  void connectionDidFailWithError(platform::net::URLConnection&, const platform::Error& error) override {
    FetchResponse r;
    r.status = response_.status;
    r.error = error;
    finish(r);
  }

  void release() {
    connection_.reset();
    self_.reset();
  }

  bool finished_ = false;
  std::shared_ptr<platform::Timer> timer_;
  std::shared_ptr<platform::net::URLConnection> connection_;
  std::function<void(const FetchResponse&)> done_;
  FetchResponse response_;
  // Held while the load runs, so a fire-and-forget request (a metric ping) completes.
  std::shared_ptr<FetchImpl> self_;
};

}  // namespace

std::shared_ptr<Fetch> startFetch(const std::string& url, double timeoutSeconds,
                                  std::function<void(const FetchResponse&)> done) {
  auto fetch = std::make_shared<FetchImpl>(std::move(done));
  fetch->self_ = fetch;
  std::weak_ptr<FetchImpl> weak = fetch;
  // The whole load is bounded on the main loop's clock, beyond the loader's idle time-out.
  fetch->timer_ = platform::RunLoop::main().scheduleTimer(timeoutSeconds, false, [weak](platform::Timer&) {
    if (auto f = weak.lock()) f->failWith(platform::net::kURLErrorTimedOut, "The request timed out.");
  });
  platform::net::URLRequest request(url, timeoutSeconds);
  // Each request stands alone (pings, a configuration now and then): no idle connection is kept.
  request.headers.set("Connection", "close");
  if (!platform::net::URLConnection::canHandleRequest(request)) {
    platform::RunLoop::main().post([weak] {
      if (auto f = weak.lock()) f->failWith(platform::net::kURLErrorUnsupportedURL, "");
    });
    return fetch;
  }
  fetch->connection_ = platform::net::URLConnection::create(std::move(request), fetch.get());
  return fetch;
}

}  // namespace rotor
