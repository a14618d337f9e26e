#pragma once
// Hooks that answer a web view's subresource requests (scripts) in place of
// the network, registered for the whole process. A hook is asked on a worker
// thread, never on the main thread; the first that accepts a request answers it.

#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/net/url_loader.h"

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

}  // namespace platform::web
