#pragma once
// Hooks that answer a web view's subresource requests (scripts) in place of
// the network, registered for the whole process. A hook is asked on a worker
// thread, never on the main thread; the first that accepts a request answers it.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/net/url_loader.h"
#include "platform/web/limits.h"

namespace platform::web {

struct SubresourceAnswer {
  net::URLResponse response;
  Data body;
};

class SubresourceHook {
 public:
  virtual ~SubresourceHook() = default;
  virtual bool canHandleRequest(const net::URLRequest& request) = 0;
  // The answer, or the error the page's request fails with.
  virtual std::variant<SubresourceAnswer, Error> load(const net::URLRequest& request) = 0;
};

class SubresourceHooks {
 public:
  static SubresourceHooks& shared();
  // Later registrations are asked first.
  void registerHook(std::shared_ptr<SubresourceHook> hook);
  void unregisterHook(const SubresourceHook* hook);
  // The hook that takes `request`, if any (asks each in turn).
  std::shared_ptr<SubresourceHook> hookFor(const net::URLRequest& request) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<SubresourceHook>> hooks_;
};

// One subresource fetch in progress.
class SubresourceLoad {
 public:
  virtual ~SubresourceLoad() = default;
  // `done` will not be called.
  virtual void cancel() = 0;
};

// What one page's fetches may use: the bytes they bring in all
// (kMaxPageFetchBytes a document) and how many run at once
// (kMaxPageFetchesAtOnce, the others waiting their turn). Shared by its
// fetches, on whatever thread their bodies arrive.
class FetchBudget : public std::enable_shared_from_this<FetchBudget> {
 public:
  FetchBudget(size_t bytes, std::string pageURL);
  // Counts `bytes` more; false once the page is past its budget (the first
  // time with one log line).
  bool take(size_t bytes);
  size_t taken() const { return taken_; }
  // Runs `fetch` on a worker thread as soon as the page has a fetch to spare.
  void run(std::function<void()> fetch);

 private:
  // The next fetch waiting, for a worker whose fetch has ended; none frees its place.
  std::function<void()> next();

  const size_t bytes_;
  const std::string pageURL_;
  std::atomic<size_t> taken_{0};
  std::atomic<bool> told_{false};
  std::mutex mu_;
  int running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

// Fetches `request`: a data: URL is its own answer; else a hook first, then
// http and https with the URL loader, and file: URLs for a file: page
// (`pageURL`) from its own folder, all on a worker thread (the body is
// gathered there too). `done` runs on the calling thread's run loop with the
// body, or nothing when the fetch failed (an error status, a body past
// `maxBytes` (at most kMaxSubresourceBytes), past the page's `budget`, or the
// deadline included).
std::shared_ptr<SubresourceLoad> loadSubresource(const net::URLRequest& request,
                                                 std::function<void(std::optional<Data>)> done,
                                                 const std::string& pageURL = {},
                                                 std::shared_ptr<FetchBudget> budget = nullptr,
                                                 size_t maxBytes = kMaxSubresourceBytes);

// The same, where the body is worked on before the caller gets it (a picture
// decoded): `prepare` runs on the worker thread with the body (it must touch
// nothing of the caller's thread) and `done` gets what it made, or null when
// the fetch failed or `prepare` made nothing. At most kMaxBodiesPreparedAtOnce
// bodies are worked on or wait for their callers at once in the process.
template <class T>
std::shared_ptr<SubresourceLoad> loadPreparedSubresource(const net::URLRequest& request,
                                                         std::function<std::shared_ptr<T>(const Data&)> prepare,
                                                         std::function<void(std::shared_ptr<T>)> done,
                                                         const std::string& pageURL = {},
                                                         std::shared_ptr<FetchBudget> budget = nullptr);

// The bytes a data: URL carries (base64 or percent-encoded); nothing when
// `url` is not one.
std::optional<Data> decodeDataURL(const std::string& url);

// The bytes of file: URL `url` when `pageURL` is a file: page and the file
// lies under that page's folder (links and ".." followed first), at most `cap` bytes.
std::optional<Data> readPageFile(const std::string& url, const std::string& pageURL, size_t cap);

// What the template above is made of.
std::shared_ptr<SubresourceLoad> loadSubresourceWith(const net::URLRequest& request,
                                                     std::function<std::shared_ptr<void>(const Data&)> prepare,
                                                     std::function<void(std::optional<Data>, std::shared_ptr<void>)> done,
                                                     const std::string& pageURL, std::shared_ptr<FetchBudget> budget,
                                                     size_t maxBytes = kMaxSubresourceBytes);

template <class T>
std::shared_ptr<SubresourceLoad> loadPreparedSubresource(const net::URLRequest& request,
                                                         std::function<std::shared_ptr<T>(const Data&)> prepare,
                                                         std::function<void(std::shared_ptr<T>)> done,
                                                         const std::string& pageURL, std::shared_ptr<FetchBudget> budget) {
  return loadSubresourceWith(
      request, [prepare = std::move(prepare)](const Data& body) -> std::shared_ptr<void> { return prepare(body); },
      [done = std::move(done)](std::optional<Data>, std::shared_ptr<void> made) {
        done(std::static_pointer_cast<T>(std::move(made)));
      },
      pageURL, std::move(budget));
}

}  // namespace platform::web
