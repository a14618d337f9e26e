#include "ads/rotor/AdRotorFetch.h"

#include <atomic>
#include <mutex>

#include "platform/net/http_get.h"
#include "platform/runloop/run_loop.h"

namespace rotor {
namespace {

class FetchImpl : public Fetch, public std::enable_shared_from_this<FetchImpl> {
 public:
  explicit FetchImpl(std::function<void(const FetchResponse&)> done) : done_(std::move(done)) {}

  void cancel() override {
    finished_ = true;
    if (timer_) timer_->invalidate();
  }

  // Main thread only.
  void finish(const FetchResponse& response) {
    if (finished_.exchange(true)) return;
    if (timer_) timer_->invalidate();
    auto done = std::move(done_);
    if (done) done(response);
  }

  std::atomic<bool> finished_{false};
  std::shared_ptr<platform::Timer> timer_;
  std::function<void(const FetchResponse&)> done_;
};

}  // namespace

std::shared_ptr<Fetch> startFetch(const std::string& url, double timeoutSeconds,
                                  std::function<void(const FetchResponse&)> done) {
  auto fetch = std::make_shared<FetchImpl>(std::move(done));
  std::weak_ptr<FetchImpl> weak = fetch;
  fetch->timer_ = platform::RunLoop::main().scheduleTimer(timeoutSeconds, false, [weak](platform::Timer&) {
    if (auto f = weak.lock()) {
      FetchResponse r;
      r.error = platform::Error{platform::net::kURLErrorDomain, platform::net::kURLErrorTimedOut,
                                platform::Value(platform::Dictionary{
                                    {"NSLocalizedDescription", platform::Value("The request timed out.")}})};
      f->finish(r);
    }
  });
  if (!platform::net::isFetchableURL(url)) {
    platform::RunLoop::main().post([weak] {
      if (auto f = weak.lock()) {
        FetchResponse r;
        r.error = platform::Error{platform::net::kURLErrorDomain, platform::net::kURLErrorUnsupportedURL,
                                  platform::Value()};
        f->finish(r);
      }
    });
    return fetch;
  }
  // The worker holds the fetch until it posts back, so a fire-and-forget
  // request (a metric ping) still completes.
  platform::detachThread("adrotor-fetch", [fetch, url, timeoutSeconds] {
    platform::net::HttpResult result = platform::net::httpGet(url, timeoutSeconds);
    FetchResponse r;
    r.status = result.status;
    r.body = std::move(result.body);
    r.error = std::move(result.error);
    platform::RunLoop::main().post([fetch, r] { fetch->finish(r); });
  });
  return fetch;
}

}  // namespace rotor
