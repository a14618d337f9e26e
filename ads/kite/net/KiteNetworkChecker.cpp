/*
 * Watches reachability of the host from kite::reachabilityHost with a platform monitor scheduled
 * on the main run loop, and keeps the latest answer as a network type. startNetworkChecking
 * creates the monitor and posts an immediate probe; both report through one lambda that raises
 * loopback hosts to reachable before updating networkType_ and changeCount_. alive_ and
 * generation_ let late callbacks, including a posted probe after a stop or restart, return without
 * effect.
 */
#include "ads/kite/net/KiteNetworkChecker.h"

#include <arpa/inet.h>

#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_shared.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/strings.h"
#include "platform/net/reachability.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"

namespace {

const bool kCheckerResetRegistered =
    platform::registerInstanceReset([] { kite::SharedInstance<KiteNetworkChecker>::release(); });

bool isLoopbackHost(const std::string& host) {
  const std::string h = platform::toLowerAscii(host);
  if (h == "localhost" || h == "::1" || h == "[::1]") return true;
  in_addr a{};
  return inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

KiteNetworkChecker& KiteNetworkChecker::sharedChecker() {
  (void)kCheckerResetRegistered;
  // The shared checker is enabled as it is made.
  return kite::SharedInstance<KiteNetworkChecker>::get([] {
    auto checker = std::make_unique<KiteNetworkChecker>();
    checker->setEnabled(true);
    return checker;
  });
}

KiteNetworkChecker::KiteNetworkChecker() = default;

KiteNetworkChecker::~KiteNetworkChecker() {
  *alive_ = false;
  stopNetworkChecking();
}

void KiteNetworkChecker::setEnabled(bool enabled) {
  // Asking for the current state does nothing, so a running monitor is not recreated.
  if (enabled == isEnabled()) return;
  if (enabled)
    startNetworkChecking();
  else
    stopNetworkChecking();
}

uint32_t KiteNetworkChecker::flagsForHost(const std::string& host, uint32_t probed) {
  // A loopback host is marked reachable and local, whatever the probe gave, unless the platform
  // reports networking disabled.
  if (isLoopbackHost(host) && !platform::net::isNetworkDisabled())
    probed |= platform::net::kReachabilityReachable | platform::net::kReachabilityIsLocalAddress;
  return probed;
}

void KiteNetworkChecker::startNetworkChecking() {
  // The type is reset before the early return, so starting a running checker also forgets the last
  // answer until the next report.
  networkType_ = kNotKnown;
  if (networkRef_) return;
  platform::net::ReachabilityTarget target;
  target.hostName = kite::reachabilityHost();
  const std::string host = *target.hostName;
  std::weak_ptr<bool> alive = alive_;
  auto report = [this, alive, host](uint32_t flags) {
    auto a = alive.lock();
    // A null networkRef_ means stopped, so a monitor report after stop is ignored.
    if (!a || !*a || !networkRef_) return;
    setNetworkTypeFromFlags(flagsForHost(host, flags));
  };
  networkRef_ = std::make_unique<platform::net::ReachabilityMonitor>(target, report);
  networkRef_->schedule(platform::RunLoop::main());
  // The first report comes as soon as the target has been looked at.
  platform::RunLoop::main().post([report, target, generation = ++generation_, this, alive] {
    auto a = alive.lock();
    if (!a || !*a || generation != generation_) return;
    report(platform::net::reachabilityFlags(target).value_or(0));
  });
}

void KiteNetworkChecker::stopNetworkChecking() {
  if (!networkRef_) return;
  networkRef_->unschedule();
  networkRef_.reset();
  ++generation_;
  networkType_ = kNotKnown;
}

void KiteNetworkChecker::setNetworkTypeFromFlags(uint32_t flags) {
  // changeCount_ rises on every report, even one that leaves the type unchanged.
  ++changeCount_;
  if (!(flags & kFlagReachable))
    networkType_ = kNotReachable;
  else
    networkType_ = (flags & kFlagIsWWAN) ? kReachableViaCellular : kReachable;
}

std::optional<std::string> KiteNetworkChecker::networkTypeString() const {
  switch (networkType_) {
    case kReachable: return "wi";
    case kReachableViaCellular: return "ed";
    default: return std::nullopt;
  }
}
