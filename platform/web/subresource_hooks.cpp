#include "platform/web/subresource_hooks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/net/url_error.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/url.h"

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

FetchBudget::FetchBudget(size_t bytes, std::string pageURL) : bytes_(bytes), pageURL_(std::move(pageURL)) {}

bool FetchBudget::take(size_t bytes) {
  const size_t before = taken_.fetch_add(bytes);
  if (before + bytes <= bytes_) return true;
  if (!told_.exchange(true))
    logDiag("web", "%s: the page's fetches brought in %zu bytes; its further fetches fail", pageURL_.c_str(), bytes_);
  return false;
}

void FetchBudget::run(std::function<void()> fetch) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_ >= kMaxPageFetchesAtOnce) {
      waiting_.push_back(std::move(fetch));
      return;
    }
    ++running_;
  }
  // The worker goes on with the page's fetches that wait, then ends.
  std::thread([self = shared_from_this(), fetch = std::move(fetch)]() mutable {
    for (; fetch; fetch = self->next()) {
      fetch();
      fetch = nullptr;
    }
  }).detach();
}

std::function<void()> FetchBudget::next() {
  std::lock_guard<std::mutex> lock(mu_);
  if (waiting_.empty()) {
    --running_;
    return nullptr;
  }
  auto fetch = std::move(waiting_.front());
  waiting_.pop_front();
  return fetch;
}

namespace {

// Bodies worked on (pictures decoded) and not yet taken by their callers: a
// worker waits for a slot, so a page asking for hundreds of pictures holds a
// few decoded at a time, not hundreds.
class PrepareSlots {
 public:
  static PrepareSlots& shared() {
    static auto* slots = new PrepareSlots;  // workers may outlive the statics
    return *slots;
  }
  // False when `cancelled` was set while waiting.
  bool acquire(const std::atomic<bool>& cancelled) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return cancelled || held_ < kMaxBodiesPreparedAtOnce; });
    if (cancelled) return false;
    ++held_;
    return true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      --held_;
    }
    cv_.notify_all();
  }
  // A waiter was cancelled: every waiter looks again.
  void wakeAll() {
    { std::lock_guard<std::mutex> lock(mu_); }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int held_ = 0;
};

// A slot held until what was made in it has been handed over (or dropped).
struct PrepareSlot {
  ~PrepareSlot() { PrepareSlots::shared().release(); }
};

// What the caller's fetch and its worker share.
struct FetchShared {
  std::atomic<bool> cancelled{false};
  std::mutex mu;
  std::shared_ptr<RunLoop> workerLoop;  // while the body is gathered there

  void cancel() {
    cancelled = true;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (workerLoop) workerLoop->wake();
    }
    PrepareSlots::shared().wakeAll();
  }
};

// The caller's side: lives on the caller's thread, and so does `done`.
struct Fetch : SubresourceLoad, std::enable_shared_from_this<Fetch> {
  std::shared_ptr<RunLoop> loop = RunLoop::currentShared();
  std::function<void(std::optional<Data>, std::shared_ptr<void>)> done;
  std::shared_ptr<FetchShared> shared = std::make_shared<FetchShared>();
  std::shared_ptr<Fetch> self;  // kept while the fetch runs
  std::shared_ptr<Timer> deadline;

  void cancel() override {
    shared->cancel();
    if (deadline) deadline->invalidate();
    deadline.reset();
    self.reset();
  }
  void deliver(std::optional<Data> result, std::shared_ptr<void> made) {
    if (shared->cancelled) return;
    auto f = std::move(done);
    cancel();
    if (f) f(std::move(result), std::move(made));
  }
};

// The worker's side of an http or https fetch: the body gathered on the
// worker's own loop, within the fetch's caps and the page's budget.
struct BodyGatherer : net::URLConnectionDelegate {
  std::shared_ptr<FetchBudget> budget;
  size_t cap = kMaxSubresourceBytes;
  long status = 0;
  Data body;
  bool ended = false;
  bool ok = false;

  void end(bool succeeded) {
    ended = true;
    ok = succeeded;
    if (!ok) body = Data();
  }
  void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& r) override {
    status = r.statusCode;
    body.clear();
  }
  void connectionDidReceiveData(net::URLConnection&, const Data& d) override {
    if (ended) return;
    if (body.size() + d.size() > cap || (budget && !budget->take(d.size()))) return end(false);
    body.insert(body.end(), d.begin(), d.end());
  }
  void connectionDidFinishLoading(net::URLConnection&) override {
    if (!ended) end(status < 400);
  }
  void connectionDidFailWithError(net::URLConnection&, const Error&) override {
    if (!ended) end(false);
  }
};

std::optional<Data> gatherBody(const net::URLRequest& request, const std::shared_ptr<FetchShared>& shared,
                               const std::shared_ptr<FetchBudget>& budget, size_t cap) {
  net::URLRequest rq = request;
  rq.maxBodyBytes = cap;
  rq.deadlineSeconds = kSubresourceDeadlineSeconds;
  BodyGatherer gatherer;
  gatherer.budget = budget;
  gatherer.cap = cap;
  auto loop = RunLoop::currentShared();
  {
    std::lock_guard<std::mutex> lock(shared->mu);
    shared->workerLoop = loop;
  }
  auto connection = net::URLConnection::create(std::move(rq), &gatherer);
  // The fetch's own deadline is kept on the caller's clock; this one, in real
  // time, only makes sure the worker ends.
  loop->runUntil([&] { return gatherer.ended || shared->cancelled; }, kSubresourceDeadlineSeconds);
  if (!connection->isFinished()) connection->cancel();
  {
    std::lock_guard<std::mutex> lock(shared->mu);
    shared->workerLoop.reset();
  }
  if (!gatherer.ended || !gatherer.ok) return std::nullopt;
  return std::move(gatherer.body);
}

}  // namespace

namespace {

// The folder of a file: URL's path, or of the path itself when it ends in "/".
std::optional<std::filesystem::path> filePath(const std::string& url) {
  if (!equalsIgnoringAsciiCase(urlScheme(url), "file")) return std::nullopt;
  std::string_view rest = std::string_view(url).substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    // Only this machine's files: an empty host or "localhost".
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equalsIgnoringAsciiCase(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto path = percentDecode(rest);
  if (!path || path->empty() || (*path)[0] != '/' || path->find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(*path).lexically_normal();
}

}  // namespace

std::optional<Data> decodeDataURL(const std::string& url) {
  if (!equalsIgnoringAsciiCase(std::string_view(url).substr(0, 5), "data:")) return std::nullopt;
  const size_t comma = url.find(',');
  if (comma == std::string::npos) return Data{};
  const std::string meta = toLowerAscii(url.substr(5, comma - 5));
  const std::string_view payload = std::string_view(url).substr(comma + 1);
  if (meta.find(";base64") != std::string::npos) return base64DecodeLenient(payload);
  const auto decoded = percentDecodeBytes(payload);
  if (!decoded) return Data{};
  return Data(decoded->begin(), decoded->end());
}

std::optional<Data> readPageFile(const std::string& url, const std::string& pageURL, size_t cap) {
  const auto page = filePath(pageURL);
  const auto file = filePath(url);
  if (!page || !file) return std::nullopt;
  std::error_code ec;
  const auto folder = std::filesystem::weakly_canonical(page->has_filename() ? page->parent_path() : *page, ec);
  if (ec) return std::nullopt;
  const auto real = std::filesystem::weakly_canonical(*file, ec);
  if (ec) return std::nullopt;
  const auto inside = real.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  if (!std::filesystem::is_regular_file(real, ec) || ec) return std::nullopt;
  const auto size = std::filesystem::file_size(real, ec);
  if (ec || size > cap) return std::nullopt;
  std::ifstream in(real, std::ios::binary);
  if (!in) return std::nullopt;
  Data bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<size_t>(in.gcount()) != bytes.size()) return std::nullopt;
  return bytes;
}

std::shared_ptr<SubresourceLoad> loadSubresource(const net::URLRequest& request,
                                                 std::function<void(std::optional<Data>)> done,
                                                 const std::string& pageURL, std::shared_ptr<FetchBudget> budget,
                                                 size_t maxBytes) {
  return loadSubresourceWith(
      request, nullptr,
      [done = std::move(done)](std::optional<Data> body, std::shared_ptr<void>) { done(std::move(body)); }, pageURL,
      std::move(budget), maxBytes);
}

std::shared_ptr<SubresourceLoad> loadSubresourceWith(const net::URLRequest& request,
                                                     std::function<std::shared_ptr<void>(const Data&)> prepare,
                                                     std::function<void(std::optional<Data>, std::shared_ptr<void>)> done,
                                                     const std::string& pageURL, std::shared_ptr<FetchBudget> budget,
                                                     size_t maxBytes) {
  const size_t cap = std::min(maxBytes, kMaxSubresourceBytes);
  auto fetch = std::make_shared<Fetch>();
  fetch->done = std::move(done);
  std::weak_ptr<Fetch> weak = fetch;
  fetch->self = fetch;
  fetch->deadline = fetch->loop->scheduleTimer(kSubresourceDeadlineSeconds, false, [weak](Timer&) {
    if (auto f = weak.lock()) f->deliver(std::nullopt, nullptr);
  });
  // A data: URL is its own body.
  std::optional<Data> dataURL = decodeDataURL(request.url);
  const bool isDataURL = dataURL.has_value();
  if (dataURL && dataURL->size() > cap) dataURL.reset();
  if (isDataURL && !prepare) {
    // Answered on the next turn, as any other.
    fetch->loop->post([weak, bytes = std::move(dataURL)]() mutable {
      if (auto f = weak.lock()) f->deliver(std::move(bytes), nullptr);
    });
    return fetch;
  }
  auto work = [weak, shared = fetch->shared, loop = fetch->loop, request, pageURL, budget, cap,
               prepare = std::move(prepare), isDataURL, dataURL = std::move(dataURL)]() mutable {
    if (shared->cancelled) return;
    // Hooks answer on this worker, never on the page's thread, and bodies are
    // gathered and worked on here; what throws fails this fetch alone.
    std::optional<Data> body;
    std::shared_ptr<void> made;
    std::shared_ptr<PrepareSlot> slot;
    try {
      if (isDataURL) {
        body = std::move(dataURL);
      } else if (auto hook = SubresourceHooks::shared().hookFor(request)) {
        auto answer = hook->load(request);
        if (auto* a = std::get_if<SubresourceAnswer>(&answer)) {
          if (a->body.size() <= cap && (!budget || budget->take(a->body.size())))
            body = std::move(a->body);
        }
      } else if (equalsIgnoringAsciiCase(urlScheme(request.url), "file")) {
        body = readPageFile(request.url, pageURL, cap);
        if (body && budget && !budget->take(body->size())) body.reset();
      } else if (net::URLConnection::canHandleRequest(request) && !shared->cancelled) {
        body = gatherBody(request, shared, budget, cap);
      }
      if (body && prepare && PrepareSlots::shared().acquire(shared->cancelled)) {
        slot = std::make_shared<PrepareSlot>();
        made = prepare(*body);
      }
    } catch (const std::exception& e) {
      logDiag("web", "fetching %s failed: %s", request.url.c_str(), e.what());
      body.reset();
      made.reset();
    } catch (...) {
      body.reset();
      made.reset();
    }
    if (prepare && !made) body.reset();
    // The slot goes with what was made until the caller's thread is done with it.
    loop->post([weak, body = std::move(body), made = std::move(made), slot = std::move(slot)]() mutable {
      if (auto f = weak.lock()) f->deliver(std::move(body), std::move(made));
    });
  };
  if (budget) budget->run(std::move(work));
  else std::thread(std::move(work)).detach();
  return fetch;
}

}  // namespace platform::web
