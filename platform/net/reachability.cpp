/*
 * Answers reachability flags for a target and tells scheduled monitors when to look again. One
 * process-wide probe, replaceable under its own mutex, falls back to scanning the machine's
 * interfaces. Each ReachabilityMonitor keeps its data in a shared State that is also listed, by
 * weak pointer, in a global registry. notifyReachabilityChanged walks that registry and posts a
 * re-probe to each scheduled monitor's run loop, and the callback fires there only when the flags
 * differ from the last ones seen. A monitor must be scheduled before any change reaches it, and
 * NetworkReachability wraps one target with an optional monitor.
 */
#include "platform/net/reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/foundation/strings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"

namespace platform::net {

namespace {

std::mutex gProbeMutex;
ReachabilityProbe gProbe;

// Reachable when an interface other than loopback is up; a link-local target
// also needs an IPv4 address on that link. Loopback needs no other interface.
std::optional<uint32_t> interfaceProbe(const ReachabilityTarget& target) {
  // Loopback is tested after the disabled check, so a disabled network reports 0 even for
  // localhost.
  if (isNetworkDisabled()) return 0u;
  if (isLoopbackTarget(target)) return kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  const bool wantsLinkLocal =
      !target.hostName && (ntohl(target.address.sin_addr.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;
  bool up = false;
  bool onLink = false;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // Skips entries without an address, interfaces that are down or not running, and loopback
    // ones.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING) || (i->ifa_flags & IFF_LOOPBACK))
      continue;
    if (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6) up = true;
    if (i->ifa_addr->sa_family == AF_INET) onLink = true;
  }
  freeifaddrs(list);
  // Any up IPv4 or IPv6 interface gives Reachable. IsDirect is added only for a link-local target
  // when some interface has an IPv4 address.
  if (!up) return 0u;
  uint32_t flags = kReachabilityReachable;
  if (wantsLinkLocal && onLink) flags |= kReachabilityIsDirect;
  return flags;
}

}  // namespace

bool isLoopbackTarget(const ReachabilityTarget& target) {
  if (!target.hostName) return (ntohl(target.address.sin_addr.s_addr) >> 24) == 127;
  std::string host = toLowerAscii(*target.hostName);
  // "[::1]" becomes "::1", so the IPv6 parse below accepts bracketed literals.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "localhost." || hasSuffix(host, ".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// mu guards scheduled, loop, mainLoop and last. target and callback are set before the State is
// registered and are not changed afterwards.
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
  // Allocated once and never destroyed, so the registry stays usable during static destruction.
  static auto* list = new std::vector<std::weak_ptr<ReachabilityMonitor::State>>();
  return *list;
}

}  // namespace

void setReachabilityProbe(ReachabilityProbe probe) {
  {
    std::lock_guard<std::mutex> lock(gProbeMutex);
    gProbe = std::move(probe);
  }
  // Called after the lock is released, so monitors re-probe through the new probe.
  notifyReachabilityChanged();
}

std::optional<uint32_t> reachabilityFlags(const ReachabilityTarget& target) {
  ReachabilityProbe probe;
  {
    std::lock_guard<std::mutex> lock(gProbeMutex);
    // The probe is copied out and run without gProbeMutex held.
    probe = gProbe;
  }
  return probe ? probe(target) : interfaceProbe(target);
}

void notifyReachabilityChanged() {
  std::vector<std::shared_ptr<ReachabilityMonitor::State>> live;
  {
    std::lock_guard<std::mutex> lock(gMonitorsMutex);
    auto& list = monitors();
    // Expired entries are pruned here, the only place the registry shrinks.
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
    // The posted task holds only a weak pointer, so a queued re-probe does not keep a destroyed
    // monitor alive; it simply returns.
    std::weak_ptr<ReachabilityMonitor::State> weak = state;
    auto look = [weak] {
      auto s = weak.lock();
      if (!s) return;
      const uint32_t flags = reachabilityFlags(s->target).value_or(0);
      {
        std::lock_guard<std::mutex> lock(s->mu);
        // Rechecked on the loop because unschedule may have run after posting. Equal flags are not
        // reported, so repeated notifications stay silent.
        if (!s->scheduled || s->last == flags) return;
        s->last = flags;
      }
      // Runs without mu held.
      s->callback(flags);
    };
    // A worker loop that no longer exists fails to lock and, with mainLoop null, nothing is
    // posted.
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
  // The main loop is kept as a raw pointer. Any other loop must be this thread's own so that
  // currentShared yields a shared pointer to it.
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
  // Tasks already posted see scheduled false and return without calling back.
  state_->scheduled = false;
  state_->loop.reset();
  state_->mainLoop = nullptr;
}

const ReachabilityTarget& ReachabilityMonitor::target() const { return state_->target; }

std::unique_ptr<NetworkReachability> NetworkReachability::forHostName(const std::string& hostName) {
  // An empty host name gives no object rather than a target that cannot be probed.
  if (hostName.empty()) return nullptr;
  ReachabilityTarget t;
  t.hostName = hostName;
  return std::unique_ptr<NetworkReachability>(new NetworkReachability(std::move(t), false));
}

std::unique_ptr<NetworkReachability> NetworkReachability::forAddress(const sockaddr_in& address) {
  ReachabilityTarget t;
  t.address = address;
  return std::unique_ptr<NetworkReachability>(new NetworkReachability(std::move(t), false));
}

std::unique_ptr<NetworkReachability> NetworkReachability::forInternetConnection() {
  sockaddr_in zero{};
  zero.sin_family = AF_INET;
  return forAddress(zero);
}

std::unique_ptr<NetworkReachability> NetworkReachability::forLocalWiFi() {
  sockaddr_in linkLocal{};
  linkLocal.sin_family = AF_INET;
  linkLocal.sin_addr.s_addr = htonl(0xA9FE0000u);  // 169.254.0.0
  auto r = forAddress(linkLocal);
  // The flag is set after construction because forAddress builds a plain address target.
  r->localWiFi_ = true;
  return r;
}

NetworkReachability::~NetworkReachability() { stopNotifier(); }

std::string NetworkReachability::dottedQuad(const sockaddr_in& address) {
  const uint32_t a = ntohl(address.sin_addr.s_addr);
  return format("%d.%d.%d.%d", static_cast<int>(a >> 24), static_cast<int>((a >> 16) & 0xFF),
                static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF));
}

bool NetworkReachability::startNotifier(ReachabilityMonitor::Callback onChange) {
  // Replaces any earlier monitor; the old one unschedules as it is destroyed.
  monitor_ = std::make_unique<ReachabilityMonitor>(target_, std::move(onChange));
  return monitor_->schedule(RunLoop::current());
}

void NetworkReachability::stopNotifier() {
  // Unscheduling first silences any re-probe already queued before the monitor goes away.
  if (monitor_) monitor_->unschedule();
  monitor_.reset();
}

}  // namespace platform::net
