#include "platform/web/subresource_hooks.h"

#include <algorithm>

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

}  // namespace platform::web
