#include "platform/web/subresource_hooks.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/runloop/run_loop.h"

namespace platform::web {

SubresourceHooks& SubresourceHooks::shared() {
  static SubresourceHooks* hooks = new SubresourceHooks;
  return *hooks;
}

void SubresourceHooks::registerHook(std::shared_ptr<SubresourceHook> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  hooks_.insert(hooks_.begin(), std::move(hook));
}

void SubresourceHooks::unregisterHook(const SubresourceHook* hook) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(hooks_, [&](const auto& h) { return h.get() == hook; });
}

std::shared_ptr<SubresourceHook> SubresourceHooks::hookFor(const net::URLRequest& request) const {
  std::vector<std::shared_ptr<SubresourceHook>> hooks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    hooks = hooks_;
  }
  // Asked outside the lock: a hook may register or unregister others.
  for (auto& h : hooks)
    if (h->canHandleRequest(request)) return h;
  return nullptr;
}

namespace {

struct Fetch : SubresourceLoad, net::URLConnectionDelegate, std::enable_shared_from_this<Fetch> {
  std::shared_ptr<RunLoop> loop = RunLoop::currentShared();
  std::function<void(std::optional<Data>)> done;
  std::atomic<bool> cancelled{false};
  std::shared_ptr<net::URLConnection> connection;
  std::shared_ptr<Fetch> self;  // kept while the connection runs
  Data body;
  long status = 0;

  void cancel() override {
    cancelled = true;
    if (connection) connection->cancel();
    connection.reset();
    self.reset();
  }
  void deliver(std::optional<Data> result) {
    if (cancelled) return;
    cancelled = true;
    auto f = std::move(done);
    connection.reset();
    auto keep = std::move(self);
    if (f) f(std::move(result));
  }
  void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& r) override {
    status = r.statusCode;
    body.clear();
  }
  void connectionDidReceiveData(net::URLConnection&, const Data& d) override { body.insert(body.end(), d.begin(), d.end()); }
  void connectionDidFinishLoading(net::URLConnection&) override {
    deliver(status >= 400 ? std::nullopt : std::optional<Data>(std::move(body)));
  }
  void connectionDidFailWithError(net::URLConnection&, const Error&) override { deliver(std::nullopt); }
};

}  // namespace

std::shared_ptr<SubresourceLoad> loadSubresource(const net::URLRequest& request,
                                                 std::function<void(std::optional<Data>)> done) {
  auto fetch = std::make_shared<Fetch>();
  fetch->done = std::move(done);
  std::weak_ptr<Fetch> weak = fetch;
  fetch->self = fetch;
  std::thread([weak, loop = fetch->loop, request] {
    // Hooks answer on this worker, never on the page's thread.
    auto hook = SubresourceHooks::shared().hookFor(request);
    std::optional<std::variant<SubresourceAnswer, Error>> answer;
    if (hook) answer = hook->load(request);
    loop->post([weak, request, answer = std::move(answer)]() mutable {
      auto f = weak.lock();
      if (!f || f->cancelled) return;
      if (answer) {
        if (auto* a = std::get_if<SubresourceAnswer>(&*answer)) return f->deliver(std::move(a->body));
        return f->deliver(std::nullopt);
      }
      if (!net::URLConnection::canHandleRequest(request)) return f->deliver(std::nullopt);
      f->connection = net::URLConnection::create(request, f.get());
    });
  }).detach();
  return fetch;
}

}  // namespace platform::web
