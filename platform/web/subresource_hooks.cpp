#include "platform/web/subresource_hooks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include <filesystem>
#include <fstream>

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

namespace {

struct Fetch : SubresourceLoad, net::URLConnectionDelegate, std::enable_shared_from_this<Fetch> {
  std::shared_ptr<RunLoop> loop = RunLoop::currentShared();
  std::function<void(std::optional<Data>)> done;
  std::atomic<bool> cancelled{false};
  std::shared_ptr<net::URLConnection> connection;
  std::shared_ptr<Fetch> self;  // kept while the connection runs
  Data body;
  long status = 0;
  size_t cap = kMaxSubresourceBytes;
  std::shared_ptr<Timer> deadline;

  void cancel() override {
    cancelled = true;
    if (connection) connection->cancel();
    connection.reset();
    if (deadline) deadline->invalidate();
    deadline.reset();
    self.reset();
  }
  void deliver(std::optional<Data> result) {
    if (cancelled) return;
    cancelled = true;
    auto f = std::move(done);
    if (connection) connection->cancel();
    connection.reset();
    if (deadline) deadline->invalidate();
    deadline.reset();
    auto keep = std::move(self);
    if (f) f(std::move(result));
  }
  void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& r) override {
    status = r.statusCode;
    body.clear();
  }
  void connectionDidReceiveData(net::URLConnection&, const Data& d) override {
    if (cancelled) return;
    if (body.size() + d.size() > cap) return deliver(std::nullopt);
    body.insert(body.end(), d.begin(), d.end());
  }
  void connectionDidFinishLoading(net::URLConnection&) override {
    deliver(status >= 400 ? std::nullopt : std::optional<Data>(std::move(body)));
  }
  void connectionDidFailWithError(net::URLConnection&, const Error&) override { deliver(std::nullopt); }
};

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
                                                 const std::string& pageURL, size_t maxBytes) {
  auto fetch = std::make_shared<Fetch>();
  fetch->done = std::move(done);
  fetch->cap = std::min(maxBytes, kMaxSubresourceBytes);
  std::weak_ptr<Fetch> weak = fetch;
  fetch->self = fetch;
  fetch->deadline = fetch->loop->scheduleTimer(kSubresourceDeadlineSeconds, false, [weak](Timer&) {
    if (auto f = weak.lock()) f->deliver(std::nullopt);
  });
  if (auto bytes = decodeDataURL(request.url)) {
    // The URL is the body: answered on the next turn, as any other.
    if (bytes->size() > fetch->cap) bytes.reset();
    fetch->loop->post([weak, bytes = std::move(bytes)]() mutable {
      if (auto f = weak.lock()) f->deliver(std::move(bytes));
    });
    return fetch;
  }
  std::thread([weak, loop = fetch->loop, request, pageURL, cap = fetch->cap] {
    // Hooks answer on this worker, never on the page's thread; what throws
    // fails this fetch alone.
    std::optional<std::variant<SubresourceAnswer, Error>> answer;
    const bool isFile = equalsIgnoringAsciiCase(urlScheme(request.url), "file");
    std::optional<Data> fileBytes;
    try {
      if (auto hook = SubresourceHooks::shared().hookFor(request)) answer = hook->load(request);
      if (!answer && isFile) fileBytes = readPageFile(request.url, pageURL, cap);
    } catch (const std::exception& e) {
      answer = net::urlError(net::kURLErrorUnknown, e.what(), request.url);
    } catch (...) {
      answer = net::urlError(net::kURLErrorUnknown, "the fetch failed", request.url);
    }
    loop->post([weak, request, answer = std::move(answer), isFile, fileBytes = std::move(fileBytes)]() mutable {
      auto f = weak.lock();
      if (!f || f->cancelled) return;
      if (answer) {
        if (auto* a = std::get_if<SubresourceAnswer>(&*answer); a && a->body.size() <= f->cap)
          return f->deliver(std::move(a->body));
        return f->deliver(std::nullopt);
      }
      if (isFile) return f->deliver(std::move(fileBytes));
      if (!net::URLConnection::canHandleRequest(request)) return f->deliver(std::nullopt);
      f->connection = net::URLConnection::create(request, f.get());
    });
  }).detach();
  return fetch;
}

}  // namespace platform::web
