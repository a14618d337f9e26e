#include "platform/net/reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"

namespace platform::net {

namespace {

std::mutex gProbeMutex;
ReachabilityProbe gProbe;

// Reachable when an interface other than loopback is up; a link-local target
// also needs an IPv4 address on that link.
std::optional<uint32_t> interfaceProbe(const ReachabilityTarget& target) {
  if (isNetworkDisabled()) return 0u;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  const bool wantsLinkLocal =
      !target.hostName && (ntohl(target.address.sin_addr.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;
  bool up = false;
  bool onLink = false;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING) || (i->ifa_flags & IFF_LOOPBACK))
      continue;
    if (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6) up = true;
    if (i->ifa_addr->sa_family == AF_INET) onLink = true;
  }
  freeifaddrs(list);
  if (!up) return 0u;
  uint32_t flags = kReachabilityReachable;
  if (wantsLinkLocal && onLink) flags |= kReachabilityIsDirect;
  return flags;
}

}  // namespace

struct ReachabilityMonitor::State {
  ReachabilityTarget target;
  Callback callback;
  std::mutex mu;
  std::weak_ptr<RunLoop> loop;
  RunLoop* mainLoop = nullptr;  // the main loop is not held by a shared pointer
  bool scheduled = false;
  std::optional<uint32_t> last;
};

namespace {

std::mutex gMonitorsMutex;
std::vector<std::weak_ptr<ReachabilityMonitor::State>>& monitors() {
  static auto* list = new std::vector<std::weak_ptr<ReachabilityMonitor::State>>();
  return *list;
}

}  // namespace

void setReachabilityProbe(ReachabilityProbe probe) {
  {
    std::lock_guard<std::mutex> lock(gProbeMutex);
    gProbe = std::move(probe);
  }
  notifyReachabilityChanged();
}

std::optional<uint32_t> reachabilityFlags(const ReachabilityTarget& target) {
  ReachabilityProbe probe;
  {
    std::lock_guard<std::mutex> lock(gProbeMutex);
    probe = gProbe;
  }
  return probe ? probe(target) : interfaceProbe(target);
}

void notifyReachabilityChanged() {
  std::vector<std::shared_ptr<ReachabilityMonitor::State>> live;
  {
    std::lock_guard<std::mutex> lock(gMonitorsMutex);
    auto& list = monitors();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
    for (auto& w : list)
      if (auto s = w.lock()) live.push_back(std::move(s));
  }
  for (auto& state : live) {
    std::shared_ptr<RunLoop> loop;
    RunLoop* main = nullptr;
    {
      std::lock_guard<std::mutex> lock(state->mu);
      if (!state->scheduled) continue;
      loop = state->loop.lock();
      main = state->mainLoop;
    }
    std::weak_ptr<ReachabilityMonitor::State> weak = state;
    auto look = [weak] {
      auto s = weak.lock();
      if (!s) return;
      const uint32_t flags = reachabilityFlags(s->target).value_or(0);
      {
        std::lock_guard<std::mutex> lock(s->mu);
        if (!s->scheduled || s->last == flags) return;
        s->last = flags;
      }
      s->callback(flags);
    };
    if (loop) loop->post(look);
    else if (main) main->post(look);
  }
}

ReachabilityMonitor::ReachabilityMonitor(ReachabilityTarget target, Callback callback)
    : state_(std::make_shared<State>()) {
  state_->target = std::move(target);
  state_->callback = std::move(callback);
  std::lock_guard<std::mutex> lock(gMonitorsMutex);
  monitors().push_back(state_);
}

ReachabilityMonitor::~ReachabilityMonitor() { unschedule(); }

bool ReachabilityMonitor::schedule(RunLoop& loop) {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (&loop == &RunLoop::main()) {
    state_->mainLoop = &loop;
    state_->loop.reset();
  } else {
    if (!loop.isCurrent()) return false;  // a worker's loop is held through its own thread
    state_->loop = RunLoop::currentShared();
    state_->mainLoop = nullptr;
  }
  state_->scheduled = true;
  // Changes are reported from here on, against the flags as they are now.
  state_->last = reachabilityFlags(state_->target).value_or(0);
  return true;
}

void ReachabilityMonitor::unschedule() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->scheduled = false;
  state_->loop.reset();
  state_->mainLoop = nullptr;
}

const ReachabilityTarget& ReachabilityMonitor::target() const { return state_->target; }

}  // namespace platform::net
