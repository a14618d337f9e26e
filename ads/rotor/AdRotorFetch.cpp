/*
 * Runs one URL load with a completion called at most once, an overall timer, a byte cap and an
 * optional status filter. startFetch creates a FetchImpl and arms its timer on the main loop. It
 * then lets the test server answer through answer, posts an unsupported-URL failure, or opens a
 * URLConnection with the fetch as delegate. Every ending, from the connection, the timer or a test
 * answer, funnels through finish, while cancel ends the fetch silently.
 */
#include "ads/rotor/AdRotorFetch.h"

#include "ads/rotor/rotor_limits.h"
#include "platform/foundation/instances.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"

namespace rotor {
namespace {

using limits::kMaxFetchBytes;

FetchServer& fetchServer() {
  // Allocated once and never freed, so it outlives the destruction of other statics.
  static FetchServer* server = new FetchServer;
  return *server;
}

// Clears any test server when platform instances are reset.
[[maybe_unused]] const bool kFetchServerResets = platform::registerInstanceReset([] { fetchServer() = nullptr; });

class FetchImpl : public Fetch,
                  public platform::net::URLConnectionDelegate,
                  public std::enable_shared_from_this<FetchImpl> {
 public:
  FetchImpl(std::function<void(const FetchResponse&)> done, std::function<bool(long)> acceptStatus)
      : done_(std::move(done)), acceptStatus_(std::move(acceptStatus)) {}
  ~FetchImpl() override {
    if (connection_ && !connection_->isFinished()) connection_->cancel();
  }

  void cancel() override {
    if (finished_) return;
    finished_ = true;
    done_ = nullptr;
    // Held because invalidating the timer may release the timer's reference, which can be the last
    // one, while this runs.
    auto keep = shared_from_this();
    if (connection_) connection_->cancel();
    connection_.reset();
    if (timer_) timer_->invalidate();
  }

  void finish(const FetchResponse& response) {
    if (finished_) return;
    finished_ = true;
    auto keep = shared_from_this();  // the timer may hold the last reference
    if (timer_) timer_->invalidate();
    if (connection_ && !connection_->isFinished()) connection_->cancel();
    // Moved out and run last, after state is cleared, so re-entry finds no callback and the
    // callback may drop the fetch.
    auto done = std::move(done_);
    connection_.reset();
    if (done) done(response);
  }

  // A whole answer at once, as the connection would give it.
  void answer(const FetchResponse& response) {
    if (response.error) return finish(response);
    response_.status = response.status;
    // A refused status ends with the status only: under a 2xx filter, 404 yields status 404, an
    // empty body and no error.
    if (acceptStatus_ && !acceptStatus_(response.status)) return finish(response_);
    if (response.body.size() > kMaxFetchBytes)
      return failWith(platform::net::kURLErrorDataLengthExceedsMaximum, "The reply is too large.");
    finish(response);
  }

  void failWith(long code, const std::string& description) {
    FetchResponse r;
    // An empty description gives an error with empty user info, as the unsupported-URL path does.
    r.error = platform::Error{platform::net::kURLErrorDomain, code,
                              description.empty() ? platform::Value()
                                                  : platform::Value(platform::Dictionary{
                                                        {"NSLocalizedDescription", platform::Value(description)}})};
    finish(r);
  }

  // URLConnectionDelegate.
  void connectionDidReceiveResponse(platform::net::URLConnection&, const platform::net::URLResponse& r) override {
    response_.status = r.statusCode;
    // Each response starts the body afresh.
    response_.body.clear();
    if (acceptStatus_ && !acceptStatus_(r.statusCode)) finish(response_);
  }
  void connectionDidReceiveData(platform::net::URLConnection&, const platform::Data& data) override {
    // Checked before appending, so the body never grows past kMaxFetchBytes.
    if (response_.body.size() + data.size() > kMaxFetchBytes) {
      failWith(platform::net::kURLErrorDataLengthExceedsMaximum, "The reply is too large.");
      return;
    }
    response_.body.insert(response_.body.end(), data.begin(), data.end());
  }
  void connectionDidFinishLoading(platform::net::URLConnection&) override { finish(response_); }
  void connectionDidFailWithError(platform::net::URLConnection&, const platform::Error& error) override {
    FetchResponse r;
    // The status seen so far is kept alongside the error.
    r.status = response_.status;
    r.error = error;
    finish(r);
  }

  bool finished_ = false;
  std::shared_ptr<platform::Timer> timer_;
  std::shared_ptr<platform::net::URLConnection> connection_;
  std::function<void(const FetchResponse&)> done_;
  std::function<bool(long)> acceptStatus_;
  FetchResponse response_;
};

}  // namespace

std::shared_ptr<Fetch> startFetch(const std::string& url, double timeoutSeconds,
                                  std::function<void(const FetchResponse&)> done,
                                  std::function<bool(long status)> acceptStatus) {
  auto fetch = std::make_shared<FetchImpl>(std::move(done), std::move(acceptStatus));
  std::weak_ptr<FetchImpl> weak = fetch;
  // The whole load is bounded on the main loop's clock, beyond the loader's
  // idle time-out. The timer holds the fetch until it ends, so a
  // fire-and-forget request (a metric ping) completes.
  fetch->timer_ = platform::RunLoop::main().scheduleTimer(timeoutSeconds, false, [fetch](platform::Timer&) {
    fetch->failWith(platform::net::kURLErrorTimedOut, "The request timed out.");
  });
  if (const FetchServer& server = fetchServer()) {
    // If the test server returns nothing, the fetch ends only by the timer's time-out.
    if (std::optional<FetchResponse> answer = server(url)) {
      // Posted so the answer arrives on a later turn; the weak reference makes it do nothing once
      // the fetch is gone.
      platform::RunLoop::main().post([weak, answer = std::move(*answer)] {
        if (auto f = weak.lock()) f->answer(answer);
      });
    }
    return fetch;
  }
  platform::net::URLRequest request(url, timeoutSeconds);
  // Each request stands alone (pings, a configuration now and then): no idle connection is kept.
  request.headers.set("Connection", "close");
  if (!platform::net::URLConnection::canHandleRequest(request)) {
    platform::RunLoop::main().post([weak] {
      if (auto f = weak.lock()) f->failWith(platform::net::kURLErrorUnsupportedURL, "");
    });
    return fetch;
  }
  // The connection gets a raw pointer to the fetch, and the fetch's destructor cancels a
  // connection that is still running.
  fetch->connection_ = platform::net::URLConnection::create(std::move(request), fetch.get());
  return fetch;
}

void setFetchServerForTesting(FetchServer server) { fetchServer() = std::move(server); }

}  // namespace rotor
