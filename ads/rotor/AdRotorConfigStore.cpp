/*
 * Keeps one mediation configuration per application key and fetches missing ones, one at a time,
 * after probing the configuration host. A fetch goes fetchConfigDelegate → checkReachability,
 * which schedules a probe. The probe calls back on its next turn with reachabilityBecameReachable,
 * or with reachabilityNotReachable, which retries every kRecheckSeconds while fetchingConfig_ is
 * set. Once the host is reachable, startFetchingAssumingReachable issues a rotor fetch that
 * completes in connectionDidFinish. Every ending passes through finishedFetching, which clears
 * connection_ and fetchingConfig_ so that the next fetch may start. A failed fetch is removed from
 * the cache and its delegates are told.
 */
#include "ads/rotor/AdRotorConfigStore.h"

#include "ads/rotor/AdRotorError.h"
#include "platform/runloop/run_loop.h"

// ---------------------------------------------------------------------------
// Host probe

std::unique_ptr<ARNetworkReachabilityWrapper> ARNetworkReachabilityWrapper::reachabilityWithHostnameCallbackDelegate(
    const std::string& hostname, ARNetworkReachabilityDelegate* delegate) {
  // An empty reference means no probe can be built for the host, so callers get null.
  auto reference = Reachability::reachabilityWithHostName(hostname);
  if (!reference) {
    AdRotorLogError("Error creating SCNetworkReachability");
    return nullptr;
  }
  std::unique_ptr<ARNetworkReachabilityWrapper> w(new ARNetworkReachabilityWrapper());
  w->hostname_ = hostname;
  w->reachability_ = std::move(reference);
  w->delegate_ = delegate;
  return w;
}

ARNetworkReachabilityWrapper::~ARNetworkReachabilityWrapper() { unscheduleFromCurrentRunLoop(); }

bool ARNetworkReachabilityWrapper::scheduleInCurrentRunLoop() {
  // Disarms any probe already queued, so only the latest scheduling reaches the delegate.
  if (scheduled_) *scheduled_ = false;
  scheduled_ = std::make_shared<bool>(true);
  // The queued task holds only a weak token, so once unscheduling or destruction clears or drops
  // it, the task returns without touching this.
  std::weak_ptr<bool> token = scheduled_;
  platform::RunLoop::current().post([this, token] {
    auto live = token.lock();
    // The flag is cleared before reporting, so each scheduling reports at most once.
    if (!live || !*live) return;
    *live = false;
    const auto flags = reachability_->currentFlags();
    // Flags that cannot be read count as 0, which isReachable reports as not reachable.
    gotCallbackFlags(reachability_.get(), flags.value_or(0));
  });
  return true;
}

bool ARNetworkReachabilityWrapper::unscheduleFromCurrentRunLoop() {
  if (scheduled_) *scheduled_ = false;
  scheduled_.reset();
  return true;
}

std::string ARNetworkReachabilityWrapper::describeFlags(uint32_t flags) {
  // Transient connection is bit 0; the rest are Reachability's constants.
  auto c = [&](uint32_t bit, char ch) { return (flags & bit) ? ch : '-'; };
  std::string s;
  // Builds nine characters, one per flag plus a fixed '-' in sixth place; with only Reachable and
  // IsWWAN set the result is "-R------W".
  s += c(0x1, 't');
  s += c(Reachability::kFlagReachable, 'R');
  s += c(Reachability::kFlagConnectionRequired, 'c');
  s += c(Reachability::kFlagConnectionOnTraffic, 'C');
  s += c(Reachability::kFlagInterventionRequired, 'i');
  s += '-';
  s += c(0x10000, 'l');
  s += c(Reachability::kFlagIsDirect, 'd');
  s += c(Reachability::kFlagIsWWAN, 'W');
  return s;
}

bool ARNetworkReachabilityWrapper::isReachable(uint32_t flags) {
  if (!(flags & Reachability::kFlagReachable)) return false;
  // A required connection counts only if it comes up on traffic without intervention:
  // Reachable|ConnectionRequired|ConnectionOnTraffic is reachable, but adding InterventionRequired
  // makes it not; with IsWWAN set the requirement is ignored.
  if ((flags & Reachability::kFlagConnectionRequired) && !(flags & Reachability::kFlagIsWWAN)) {
    const bool onTraffic = flags & Reachability::kFlagConnectionOnTraffic;
    const bool intervention = flags & Reachability::kFlagInterventionRequired;
    if (!(onTraffic && !intervention)) return false;
  }
  return true;
}

void ARNetworkReachabilityWrapper::gotCallbackFlags(const Reachability* reference, uint32_t flags) {
  if (reference != reachability_.get()) {
    AdRotorLogError("Unrelated reachability calling back to this object");
    return;
  }
  AdRotorLogDebug("Reachability flag status: %s", describeFlags(flags).c_str());
  // The delegate may drop this probe while it is told; nothing is touched after.
  if (!isReachable(flags)) {
    notifyDelegateNotReachable();
  } else if (delegate_) {
    delegate_->reachabilityBecameReachable(this);
  }
}

void ARNetworkReachabilityWrapper::notifyDelegateNotReachable() {
  if (delegate_) delegate_->reachabilityNotReachable(this);
}

// ---------------------------------------------------------------------------
// Store

namespace {
std::unique_ptr<AdRotorConfigStore>& sharedSlot() {
  static std::unique_ptr<AdRotorConfigStore> store;
  return store;
}
}  // namespace

AdRotorConfigStore& AdRotorConfigStore::sharedStore() {
  auto& slot = sharedSlot();
  if (!slot) slot.reset(new AdRotorConfigStore());
  return *slot;
}

void AdRotorConfigStore::resetStore() {
  auto& slot = sharedSlot();
  if (!slot) return;
  // The old store is destroyed first, so its destructor cancels its recheck, probe delegate and
  // fetch before the new one exists.
  slot.reset();
  slot.reset(new AdRotorConfigStore());
}

AdRotorConfigStore::~AdRotorConfigStore() {
  // Drops the delayed recheck queued by reachabilityNotReachable, whose task captures this.
  platform::RunLoop::main().cancelPreviousPerformRequests(this);
  if (reachability_) reachability_->setDelegate(nullptr);
  // Cancelling discards the fetch's completion, which also captures this.
  if (connection_) connection_->cancel();
}

std::shared_ptr<AdRotorConfig> AdRotorConfigStore::getConfigDelegate(const std::string& appKey,
                                                                     AdRotorConfigDelegate* delegate) {
  auto it = configs_.find(appKey);
  // An unknown key starts a fetch, which yields null while another fetch runs.
  if (it == configs_.end()) return fetchConfigDelegate(appKey, delegate);
  std::shared_ptr<AdRotorConfig> config = it->second;
  // A cached entry may still be mid-fetch (hasConfig false), in which case the delegate is only
  // added, not told now.
  config->addDelegate(delegate);
  if (config->hasConfig() && delegate) {
    // Told on the next turn, and only while the delegate is still registered
    // (a delegate that went away has removed itself).
    platform::RunLoop::main().post([config, delegate] {
      if (config->hasDelegate(delegate)) delegate->adRotorConfigDidReceiveConfig(config.get());
    });
  }
  return config;
}

std::shared_ptr<AdRotorConfig> AdRotorConfigStore::fetchConfigDelegate(const std::string& appKey,
                                                                       AdRotorConfigDelegate* delegate) {
  auto config = std::make_shared<AdRotorConfig>(appKey, delegate);
  // Only one fetch runs at a time; the new config is dropped and nothing is cached.
  if (fetchingConfig_) {
    AdRotorLogWarn("Another fetch is in progress, wait until finished.");
    return nullptr;
  }
  // Set before probing because checkReachability reads the URL from it; on failure that path
  // clears it and tells the new config's delegate before null is returned.
  fetchingConfig_ = config;
  if (!checkReachability()) return nullptr;
  // Cached only once probing is under way, so a failed start leaves no entry.
  configs_[appKey] = config;
  return config;
}

bool AdRotorConfigStore::checkReachability() {
  AdRotorLogDebug("Checking if config is reachable at %s", fetchingConfig_->configURL().c_str());
  // A leftover probe is reused; otherwise one is made for the host of the configuration URL.
  if (!reachability_) {
    reachability_ = ARNetworkReachabilityWrapper::reachabilityWithHostnameCallbackDelegate(
        AdRotorHostOfURL(fetchingConfig_->configURL()), this);
  }
  if (!reachability_) {
    failedFetchingWithError(AdRotorError::errorWithCodeDescription(
        AdRotorConfigConnectionError, "Error setting up reachability check to config server"));
    return false;
  }
  if (!reachability_->scheduleInCurrentRunLoop()) {
    reachability_.reset();
    failedFetchingWithError(AdRotorError::errorWithCodeDescription(
        AdRotorConfigConnectionError, "Error scheduling reachability check to config server"));
    return false;
  }
  return true;
}

void AdRotorConfigStore::reachabilityNotReachable(ARNetworkReachabilityWrapper* reachability) {
  if (reachability != reachability_.get()) {
    AdRotorLogWarn("Unrecognized reachability object called not reachable %s:%d", __FILE__, __LINE__);
    return;
  }
  AdRotorLogDebug("Config host %s not (yet) reachable, check back later", reachability->hostname().c_str());
  reachability_.reset();
  // Queued against this so that the destructor can cancel it; it does nothing if the fetch has
  // ended meanwhile.
  platform::RunLoop::main().performAfterDelay(this, kRecheckSeconds, [this] {
    if (fetchingConfig_) checkReachability();
  });
}

void AdRotorConfigStore::reachabilityBecameReachable(ARNetworkReachabilityWrapper* reachability) {
  if (reachability != reachability_.get()) {
    AdRotorLogWarn("Unrecognized reachability object called reachable %s:%d", __FILE__, __LINE__);
    return;
  }
  reachability_.reset();
  startFetchingAssumingReachable();
}

void AdRotorConfigStore::startFetchingAssumingReachable() {
  if (!fetchingConfig_) return;
  if (!connection_) {
    // A refused status ends the load at once: its body is never read.
    connection_ = rotor::startFetch(
        fetchingConfig_->configURL(), rotor::kDefaultFetchTimeout,
        [this](const rotor::FetchResponse& r) { connectionDidFinish(r); },
        [](long status) { return status >= 200 && status <= 299; });
  }
  if (!connection_) {
    failedFetchingWithError(
        AdRotorError::errorWithCodeDescription(AdRotorConfigConnectionError, "Error creating connection to config server"));
  }
}

void AdRotorConfigStore::connectionDidFinish(const rotor::FetchResponse& response) {
  // There are three failures: a transport error (AdRotorConfigConnectionError, underlying error
  // attached), a status outside 200–299 such as 404 (AdRotorConfigStatusError), or a body that
  // fails to parse (the parser's own error).
  if (response.error) {
    failedFetchingWithError(AdRotorError::errorWithCodeDescriptionUnderlyingError(
        AdRotorConfigConnectionError, "Error connecting to config server", *response.error));
    return;
  }
  if (response.status < 200 || response.status > 299) {
    AdRotorLogWarn("AdRotorConfig: HTTP %ld, cancelling %s", response.status, fetchingConfig_->configURL().c_str());
    failedFetchingWithError(
        AdRotorError::errorWithCodeDescription(AdRotorConfigStatusError, "Config server did not return status 200"));
    return;
  }
  // A reply that does not parse is reported and not kept, so the next request
  // fetches again instead of waiting on an empty configuration.
  std::shared_ptr<AdRotorConfig> config = fetchingConfig_;
  platform::Error error;
  if (!config->parseConfigError(response.body, &error)) {
    AdRotorLogError("Cannot parse config from %s: %s", config->configURL().c_str(),
                    error.localizedDescription().c_str());
    failedFetchingWithError(error);
    return;
  }
  finishedFetching();
}

void AdRotorConfigStore::failedFetchingWithError(const platform::Error& error) {
  // Taken before finishedFetching clears the slot. This may run inside the fetch's own callback,
  // and the fetch keeps itself alive while connection_ is released.
  std::shared_ptr<AdRotorConfig> config = fetchingConfig_;
  finishedFetching();
  if (!config) return;
  auto it = configs_.find(config->appKey());
  // Only this very object is removed, so a different config cached under the same key stays.
  if (it != configs_.end() && it->second == config) configs_.erase(it);
  // Delegates are told last, with the store idle, so a delegate may start a new fetch from its
  // callback.
  config->notifyDelegatesOfFailure(error);
}

void AdRotorConfigStore::finishedFetching() {
  connection_.reset();
  fetchingConfig_.reset();
}
