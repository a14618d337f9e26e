#pragma once
// Hooks that answer a web view's subresource requests (scripts) in place of
// the network, registered for the whole process. A hook is asked on a worker
// thread, never on the main thread; the first that accepts a request answers it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// Fetches `request`: a data: URL is its own answer; else a hook first (asked
// on a worker thread), then http and https with the URL loader, and file:
// URLs for a file: page (`pageURL`) from its own folder. `done` runs on the calling thread's run loop with the body,
// or nothing when the fetch failed (an error status, a body past `maxBytes`
// (at most kMaxSubresourceBytes) or the deadline included).
std::shared_ptr<SubresourceLoad> loadSubresource(const net::URLRequest& request,
                                                 std::function<void(std::optional<Data>)> done,
                                                 const std::string& pageURL = {},
                                                 size_t maxBytes = kMaxSubresourceBytes);

// The bytes a data: URL carries (base64 or percent-encoded); nothing when
// `url` is not one.
std::optional<Data> decodeDataURL(const std::string& url);

// The bytes of file: URL `url` when `pageURL` is a file: page and the file
// lies under that page's folder (links and ".." followed first), at most `cap` bytes.
std::optional<Data> readPageFile(const std::string& url, const std::string& pageURL, size_t cap);

}  // namespace platform::web
