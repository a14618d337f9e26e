/*
 * Implements the mediation banner. It gets its key's configuration from the shared store, orders
 * the ad network entries by priority, picks one (weighted on a fresh request, the front entry on
 * roll-over), builds that network's adapter and asks it for an ad. Every adapter answer passes
 * through adRequestReturnsForAdapter, which clears the pending entry and reports whether the
 * caller is still current. A received view is swapped in with a transition, while a failure first
 * probes reachability and then rolls over. A repeating timer set from the configuration drives
 * refreshes, and deferred work goes through the main run loop, dropped once alive_ is gone.
 */
#include "ads/rotor/AdRotorView.h"

#include <algorithm>

#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorFetch.h"
#include "ads/rotor/rotor_limits.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/random.h"
#include "platform/ui/animation.h"
#include "platform/ui/transition.h"

namespace {

// Monotonic seconds, so wall-clock changes do not move the request spacing measured from
// lastRequestTime_.
double now() { return platform::Clock::shared().monotonicSeconds(); }

// random() is seeded once per process, before its first draw.
long nextRandom() {
  static bool seeded = false;
  if (!seeded) {
    seeded = true;
    // The seed is the wall clock's seconds cast to uint32_t, which drops the fraction.
    platform::random::seed(static_cast<uint32_t>(platform::Clock::shared().wallSeconds()));
  }
  return platform::random::nextLong();
}

}  // namespace

std::shared_ptr<AdRotorView> AdRotorView::requestAdRotorViewWithDelegate(AdRotorDelegate* delegate) {
  // A null delegate throws before any view exists, so nothing is registered or fetched.
  if (!delegate) {
    throw platform::Exception("AdRotorIncompleteDelegateException",
                              "AdRotorDelegate must implement viewControllerForPresentingModalView");
  }
  auto view = std::make_shared<AdRotorView>(delegate);
  // The configuration fetch starts only once the shared pointer owns the view, so the
  // weak_from_this locks in later callbacks find an owner.
  view->startGetConfig();
  return view;
}

AdRotorView::AdRotorView(AdRotorDelegate* delegate)
    : platform::ui::View(platform::ui::makeRect(0, 0, 320, 50)), delegate_(delegate) {
  setBackgroundColor(platform::ui::Color::clear());
  // The fixed 320 x 50 frame clips its subviews, so ads sliding in from either side (transition
  // types 5 and 6) stay hidden until inside the bounds.
  setClipsToBounds(true);
  auto& center = platform::NotificationCenter::defaultCenter();
  // Observers capture a weak reference to alive_, so a notification that arrives after destruction
  // has begun returns early. `this` is also the observer token the destructor removes.
  std::weak_ptr<bool> alive = alive_;
  center.addObserver(
      platform::kApplicationWillResignActiveNotification, nullptr,
      [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        AdRotorLogDebug("App become inactive, AdRotorView will stop requesting ads");
        // Only timerRequestFreshAd reads this flag; explicit requestFreshAd calls still go through
        // while the app is inactive.
        appInactive_ = true;
      },
      this);
  center.addObserver(
      platform::kApplicationDidBecomeActiveNotification, nullptr,
      [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        AdRotorLogDebug("App become active, AdRotorView will resume requesting ads");
        appInactive_ = false;
      },
      this);
}

AdRotorView::~AdRotorView() {
  // Expiring alive_ first makes every queued postToMain task, timer tick and transition end that
  // checks it return without touching the view.
  alive_.reset();
  platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
  // Drops delayed tasks registered with this view as target, such as config retries. Zero-delay
  // posts are left to the alive_ check.
  platform::RunLoop::main().cancelPreviousPerformRequests(this);
  dropRollOverReachability();
  delegate_ = nullptr;
  if (config_) config_->removeDelegate(this);
  // Current and last adapters are detached so they no longer reach the destroyed view; pending
  // adapters below get the same treatment.
  for (auto* adapter : {currAdapter_.get(), lastAdapter_.get()}) {
    if (!adapter) continue;
    adapter->setAdRotorDelegate(nullptr);
    adapter->setAdRotorView(nullptr);
  }
  for (auto& [type, adapter] : pendingAdapters_) {
    adapter->setAdRotorDelegate(nullptr);
    adapter->setAdRotorView(nullptr);
  }
  stopRefreshTimer();
}

void AdRotorView::postToMain(std::function<void()> task, double delay) {
  std::weak_ptr<bool> alive = alive_;
  auto guarded = [alive, task = std::move(task)] {
    if (!alive.expired()) task();
  };
  // Delayed tasks are registered with this view as target so the destructor's
  // cancelPreviousPerformRequests can drop them.
  if (delay > 0) {
    platform::RunLoop::main().performAfterDelay(this, delay, std::move(guarded));
  } else {
    platform::RunLoop::main().post(std::move(guarded));
  }
}

void AdRotorView::setDelegate(AdRotorDelegate* d) {
  // Only the current and last adapters get the new delegate; adapters held only in
  // pendingAdapters_ keep the old one.
  delegate_ = d;
  if (currAdapter_) currAdapter_->setAdRotorDelegate(d);
  if (lastAdapter_) lastAdapter_->setAdRotorDelegate(d);
}

// ---------------------------------------------------------------------------
// Configuration

void AdRotorView::stopRefreshTimer() {
  // Invalidated before release so the repeating timer stops firing even if another holder keeps
  // the Timer object.
  if (refreshTimer_) refreshTimer_->invalidate();
  refreshTimer_.reset();
}

void AdRotorView::startGetConfig() {
  // Counted even when there is no delegate and nothing is fetched.
  ++configFetchCount_;
  stopRefreshTimer();
  configFetchAttempts_ = 0;
  if (!delegate_) return;
  auto config = AdRotorConfigStore::sharedStore().getConfigDelegate(delegate_->adRotorApplicationKey(), this);
  // A config object different from the previous one must stop calling this view, hence
  // removeDelegate on the old one.
  if (config_ && config_ != config) config_->removeDelegate(this);
  config_ = config;
}

void AdRotorView::updateAdRotorConfig() {
  ++configFetchCount_;
  stopRefreshTimer();
  AdRotorLogDebug("======== Updating config ========");
  // Resetting the attempt count gives a fresh run of tries before the error path in
  // adRotorConfigDidFailError.
  configFetchAttempts_ = 0;
  attemptFetchConfig();
}

void AdRotorView::attemptFetchConfig() {
  if (!delegate_) return;
  auto& store = AdRotorConfigStore::sharedStore();
  auto config = store.fetchConfigDelegate(delegate_->adRotorApplicationKey(), this);
  // A null result while the store is busy with another fetch leads to the backed-off retry. A null
  // result otherwise leaves config_ as it was.
  if (config) {
    if (config_ && config_ != config) config_->removeDelegate(this);
    config_ = config;
  } else if (store.isFetching()) {
    scheduleConfigRetry();  // another fetch holds the store
  }
}

void AdRotorView::scheduleConfigRetry() {
  // At most one retry is queued, so further failures while it waits do not double the delay again.
  if (configRetryPending_) return;
  configRetryPending_ = true;
  const double wait = configRetryDelay_;
  // Doubles the next wait up to kConfigRetryMaxSeconds, giving base, 2x, 4x and so on until the
  // cap. A received config resets it to kConfigRetrySeconds.
  configRetryDelay_ = std::min(configRetryDelay_ * 2, rotor::limits::kConfigRetryMaxSeconds);
  AdRotorLogWarn("Asking for the ad network config again in %.0f s (kConfigRetrySeconds)", wait);
  postToMain(
      [this] {
        configRetryPending_ = false;
        // Runs the full update, which resets configFetchAttempts_ and so allows the quick retries
        // again.
        updateAdRotorConfig();
      },
      wait);
}

std::optional<std::string> AdRotorView::adRotorConfigURL() {
  return delegate_ ? delegate_->adRotorConfigURL() : std::nullopt;
}

void AdRotorView::adRotorConfigDidReceiveConfig(AdRotorConfig* config) {
  // Callbacks from any config other than config_ are ignored, for example one replaced by a later
  // startGetConfig.
  if (config != config_.get()) {
    AdRotorLogWarn("AdRotorView: getting adRotorConfigDidReceiveConfig callback from unknown AdRotorConfig object");
    return;
  }
  // Holds a strong reference when one exists, so a delegate callback that drops the banner cannot
  // destroy it mid-method.
  auto self = platform::ui::View::weak_from_this().lock();
  AdRotorLogDebug("Fetched Ad network config: %s", config->description().c_str());
  configRetryDelay_ = rotor::limits::kConfigRetrySeconds;
  if (delegate_) delegate_->adRotorDidReceiveConfig(this);
  // When ads are off, the delegate is told, no request is made and this method leaves the refresh
  // timer as it was.
  if (config->adsAreOff()) {
    if (delegate_) delegate_->adRotorReceivedNotificationAdsAreOff(this);
    return;
  }
  // The first request runs on the next turn, after the delegate's callback above has returned.
  postToMain([this] { buildPrioritizedAdNetCfgsAndMakeRequest(); });
  stopRefreshTimer();
  // Uses the same single-precision 4.9 threshold as kMinRequestInterval. An interval of 30 repeats
  // every 30 s, while 0 leaves no timer and so no automatic refresh.
  if (config->refreshInterval() > static_cast<double>(4.9f)) {
    std::weak_ptr<bool> alive = alive_;
    refreshTimer_ = platform::RunLoop::main().scheduleTimer(config->refreshInterval(), true,
                                                            [this, alive](platform::Timer&) {
                                                              if (!alive.expired()) timerRequestFreshAd();
                                                            });
  }
}

void AdRotorView::adRotorConfigDidFailError(AdRotorConfig* config, const platform::Error& error) {
  // While config_ is still null, any config is accepted, so a failure before the first assignment
  // still counts.
  if (config_ && config != config_.get()) {
    AdRotorLogWarn("AdRotorView: getting adRotorConfigDidFail callback from unknown AdRotorConfig object");
    return;
  }
  ++configFetchAttempts_;
  // Failures 1 and 2 retry on the next turn. The 3rd reports the error and switches to the
  // backed-off retry, whose update resets the count to 0.
  if (configFetchAttempts_ > 2) {
    AdRotorLogError("Failed fetching AdRotor config: %s", error.localizedDescription().c_str());
    notifyDelegateOfError(error);
    // One bad answer must not end the banner's ads for the session.
    scheduleConfigRetry();
  } else {
    postToMain([this] { attemptFetchConfig(); });
  }
}

// The class-level fetch: one at a time, its delegate held (not owned) here.
namespace {

// A single shared slot: a non-null delegate means a view-less fetch is in flight, and the slot
// itself is the config delegate the store calls back.
class ClassLevelFetch : public AdRotorConfigDelegate {
 public:
  static ClassLevelFetch& shared() {
    // Allocated once and never destroyed, so the slot stays valid for store callbacks at any point
    // in the process.
    static ClassLevelFetch* f = new ClassLevelFetch();
    return *f;
  }
  // One class-level fetch at a time: `ask` (the store's fetch or get) asks
  // for the delegate's key; `caller` names the operation in the warning.
  static void start(AdRotorDelegate* delegate, const char* caller,
                    std::shared_ptr<AdRotorConfig> (AdRotorConfigStore::*ask)(const std::string&,
                                                                               AdRotorConfigDelegate*)) {
    ClassLevelFetch& slot = shared();
    // When the slot is busy, the new request is dropped with a warning rather than queued.
    if (slot.delegate) {
      AdRotorLogWarn("Called %s when another fetch is in progress", caller);
      return;
    }
    if (!delegate) return;
    slot.delegate = delegate;
    // `ask` is a member pointer to the store's fetchConfigDelegate or getConfigDelegate. A null
    // config frees the slot at once so a later call can start.
    if (!(AdRotorConfigStore::sharedStore().*ask)(delegate->adRotorApplicationKey(), &slot)) slot.delegate = nullptr;
  }
  std::optional<std::string> adRotorConfigURL() override {
    return delegate ? delegate->adRotorConfigURL() : std::nullopt;
  }
  void adRotorConfigDidReceiveConfig(AdRotorConfig* config) override {
    AdRotorLogDebug("Fetched Ad network config: %s", config->description().c_str());
    AdRotorDelegate* d = delegate;
    // The slot is freed before the delegate is called, so the delegate may start another
    // class-level fetch from inside adRotorDidReceiveConfig.
    delegate = nullptr;
    config->removeDelegate(this);
    if (d) d->adRotorDidReceiveConfig(nullptr);
  }
  void adRotorConfigDidFailError(AdRotorConfig* config, const platform::Error& error) override {
    AdRotorLogError("Failed pre-fetching AdRotor config: %s", error.localizedDescription().c_str());
    // On failure the slot is freed and the delegate is not told.
    delegate = nullptr;
    config->removeDelegate(this);
  }
  AdRotorDelegate* delegate = nullptr;
};

}  // namespace

void AdRotorView::updateAdRotorConfigWithDelegate(AdRotorDelegate* delegate) {
  // Goes through the store's fetch path.
  ClassLevelFetch::start(delegate, "updateConfig", &AdRotorConfigStore::fetchConfigDelegate);
}

void AdRotorView::startPreFetchingConfigurationDataWithDelegate(AdRotorDelegate* delegate) {
  // Goes through the store's get path.
  ClassLevelFetch::start(delegate, "startPreFetchingConfig", &AdRotorConfigStore::getConfigDelegate);
}

// ---------------------------------------------------------------------------
// Requests

bool AdRotorView::tooSoonSinceLastRequest(double* elapsed) const {
  // Never too soon before the first request. Example: a last request at 100.0 and now at 104.0
  // gives 4.0 ≤ 4.9, which is too soon; now at 105.0 gives 5.0, which is allowed.
  if (!lastRequestTime_) return false;
  const double e = now() - *lastRequestTime_;
  if (elapsed) *elapsed = e;
  return e <= kMinRequestInterval;
}

void AdRotorView::requestFreshAd() {
  // When called off the main thread, the request is re-posted to the main loop and the checks run
  // there.
  if (!platform::RunLoop::isMainThread()) {
    postToMain([this] { requestFreshAd(); });
    return;
  }
  ++freshAdRequestCount_;
  // The checks run in this order, each reporting its own error code through the delegate; the
  // first that matches wins.
  if (ignoreNewAdRequests_) return notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestIgnoredError, "ignoreNewAdRequests flag set");
  if (requesting_) return notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestInProgressError, "Ad request already in progress");
  if (showingModalView_) return notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestModalActiveError, "Modal view active");
  if (!config_) return notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestNoConfigError, "No ad configuration");
  double elapsed = 0;
  if (tooSoonSinceLastRequest(&elapsed)) {
    return notifyDelegateOfErrorWithCodeDescription(
        AdRotorAdRequestTooSoonError,
        platform::format("Requesting fresh ad too soon! It has been only %lfs. Minimum %lfs", elapsed,
                         kMinRequestInterval));
  }
  // Rebuilds the network list, so a fresh request starts from every network rather than the
  // leftovers of earlier roll-overs.
  buildPrioritizedAdNetCfgsAndMakeRequest();
}

void AdRotorView::rollOver() {
  if (!platform::RunLoop::isMainThread()) {
    postToMain([this] { rollOver(); });
    return;
  }
  // Unlike requestFreshAd, roll-over skips the too-soon, in-progress and config checks and
  // continues with the remaining list by priority.
  if (ignoreNewAdRequests_) return;
  makeAdRequest(false);
}

void AdRotorView::buildPrioritizedAdNetCfgsAndMakeRequest() {
  if (!config_) return;
  std::vector<std::shared_ptr<AdRotorAdNetworkConfig>> list;
  for (const auto& ration : config_->adNetworkConfigs()) {
    // A network type whose adapter is still waiting for its answer is left out of this list.
    if (pendingAdapters_.count(ration->networkType())) {
      AdRotorLogDebug("Already has pending ad request for network type %d, not adding ad network config %s",
                      ration->networkType(), ration->description().c_str());
      continue;
    }
    list.push_back(ration);
  }
  // Equal priorities keep the configuration's order.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
  // The total covers only the kept entries. For example, percentages 50, 30 and 20 with the 30
  // still pending give 70.
  totalPercent_ = 0;
  for (const auto& r : list) totalPercent_ += r->trafficPercentage();
  prioritizedAdNetCfgs_ = std::move(list);
  makeAdRequest(true);
}

void AdRotorView::makeAdRequest(bool isFirst) {
  // An empty list means every entry was taken or skipped since the last rebuild.
  if (prioritizedAdNetCfgs_.empty()) {
    return notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestNoMoreAdNetworks, "No more ad networks to roll over");
  }
  if (showingModalView_) {
    AdRotorLogDebug("Modal view is active, not going to request another ad");
    return;
  }
  // Any roll-over reachability probe still running is dropped so its callback cannot start a
  // second request.
  dropRollOverReachability();
  if (requesting_) AdRotorLogDebug("Already requesting ad, will request a new one.");
  requesting_ = true;
  // The weighted choice is used only for the first pick after a rebuild and only when some weight
  // exists. Roll-overs and all-zero weights take the front entry, the lowest priority value.
  auto ration = (isFirst && totalPercent_ > 0.0) ? nextNetworkCfgByPercent() : nextNetworkCfgByPriority();
  if (!ration) {
    requesting_ = false;
    return notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestNoMoreAdNetworks, "No more ad networks to request");
  }
  // The adapter factory may be absent or return null. Either way the entry is removed below, so
  // the next roll-over moves past it.
  auto adapter = ration->adapterClass().make ? ration->adapterClass().make(delegate_, this, config_, ration) : nullptr;
  // The chosen entry always comes from this list, so find locates it; removing it keeps later
  // roll-overs from picking it again.
  prioritizedAdNetCfgs_.erase(std::find(prioritizedAdNetCfgs_.begin(), prioritizedAdNetCfgs_.end(), ration));
  if (!adapter) {
    requesting_ = false;
    return notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestNoMoreAdNetworks, "No more ad networks to request");
  }
  // The previous current adapter stays alive as lastAdapter_ until finishTransition releases it.
  lastAdapter_ = currAdapter_;
  currAdapter_ = adapter;
  // Only a request that actually reached an adapter starts the too-soon window.
  lastRequestTime_ = now();
  pendingAdapters_[ration->networkType()] = adapter;
  if (lastAdapter_ && lastAdapter_->networkConfig() &&
      lastAdapter_->networkConfig()->networkType() == ration->networkType()) {
    // The older adapter of the same network type is told to stop being a delegate, since the
    // pending entry for that type now names the new one.
    lastAdapter_->stopBeingDelegate();
  }
  // Called after all the bookkeeping, so an adapter answering from inside getAd already finds
  // itself current and pending.
  adapter->getAd();
}

std::shared_ptr<AdRotorAdNetworkConfig> AdRotorView::nextNetworkCfgByPriority() {
  if (prioritizedAdNetCfgs_.empty()) return nullptr;
  // The front is the lowest priority value, since the list is sorted ascending.
  auto r = prioritizedAdNetCfgs_.front();
  AdRotorLogDebug(">>>> By Priority chosen %s (%s)", r->nid().c_str(), r->networkName().c_str());
  return r;
}

std::shared_ptr<AdRotorAdNetworkConfig> AdRotorView::nextNetworkCfgByPercent() {
  if (prioritizedAdNetCfgs_.empty()) return nullptr;
  const double dart = nextDart();
  double sum = 0;
  // Fallback when the dart is not below any running sum.
  std::shared_ptr<AdRotorAdNetworkConfig> chosen = prioritizedAdNetCfgs_.back();
  // Walks the running sums. With 50, 30 and 20 and a dart of 65, the sums go 50 then 80, so the
  // second entry is chosen; a dart of 10 picks the first.
  for (const auto& r : prioritizedAdNetCfgs_) {
    sum += r->trafficPercentage();
    if (dart < sum) {
      chosen = r;
      break;
    }
  }
  AdRotorLogDebug(">>>> By Percent chosen %s (%s), dart %lf in %lf", chosen->nid().c_str(),
                  chosen->networkName().c_str(), dart, totalPercent_);
  return chosen;
}

double AdRotorView::nextDart() {
  if (!testDarts_.empty()) {
    // Test darts cycle: after the last one the index wraps back to the first.
    if (testDartIndex_ >= testDarts_.size()) testDartIndex_ = 0;
    double dart = testDarts_[testDartIndex_++];
    // Darts at or above the total (or NaN) are clamped just below it. With a total of 100, a dart
    // of 100 becomes 99.999 and picks the last entry.
    if (!(dart < totalPercent_)) dart = totalPercent_ - 0.001;
    return dart;
  }
  const long r = nextRandom() - 1;
  // Scales r by totalPercent_ / 2147483647. For example, r = 1073741823 with a total of 100 gives
  // a dart near 50.
  return static_cast<double>(r) / 2147483647.0 * totalPercent_;
}

// ---------------------------------------------------------------------------
// Adapter callbacks

bool AdRotorView::adRequestReturnsForAdapter(AdRotorAdNetworkAdapter* adapter) {
  // Entries are keyed by network type; an adapter without a network config looks under 0.
  const int type = adapter->networkConfig() ? adapter->networkConfig()->networkType() : 0;
  auto it = pendingAdapters_.find(type);
  if (it != pendingAdapters_.end()) {
    // A mismatch is logged, but the stored entry is still removed.
    if (it->second.get() != adapter) {
      AdRotorLogError("Stored pending adapter %s for network type %d is different from the one sending the adapter "
                      "callback %s",
                      it->second->className().c_str(), type, adapter->className().c_str());
    }
    // The adapter may be the caller: it lives to the end of this turn.
    platform::RunLoop::main().postAtEndOfTurn([keep = it->second] {});
    pendingAdapters_.erase(it);
  }
  // Answers from an adapter replaced by a later request clear their pending entry, but the callers
  // otherwise ignore them.
  return adapter == currAdapter_.get();
}

void AdRotorView::adapterDidReceiveAdView(AdRotorAdNetworkAdapter* adapter, std::shared_ptr<platform::ui::View> view) {
  if (!adRequestReturnsForAdapter(adapter)) {
    AdRotorLogDebug("Received didReceiveAdView from a stale adapter %s", adapter->className().c_str());
    return;
  }
  auto self = platform::ui::View::weak_from_this().lock();
  AdRotorLogDebug("Received ad from adapter (nid %s)", adapter->networkConfig()->nid().c_str());
  // The swap happens on the next turn, so the delegate's adRotorDidReceiveAd below runs before the
  // new view is on screen.
  postToMain([this, view] { transitionToView(view); });
  requesting_ = false;
  if (adapter->shouldSendExMetric()) {
    reportExImpressionNetType(adapter->networkConfig()->nid(), adapter->networkConfig()->networkType());
  }
  if (delegate_) delegate_->adRotorDidReceiveAd(this);
}

void AdRotorView::adapterDidFinishAdRequest(AdRotorAdNetworkAdapter* adapter) {
  if (!adRequestReturnsForAdapter(adapter)) {
    AdRotorLogDebug("Received adapterDidFinishAdRequest from a stale adapter");
    return;
  }
  // A request that ends without a view still clears requesting_ and sends an impression ping when
  // the adapter asks for one.
  requesting_ = false;
  if (adapter->shouldSendExMetric()) {
    reportExImpressionNetType(adapter->networkConfig()->nid(), adapter->networkConfig()->networkType());
  }
}

void AdRotorView::adapterDidFailAd(AdRotorAdNetworkAdapter* adapter, const std::optional<platform::Error>& error) {
  if (!adRequestReturnsForAdapter(adapter)) {
    AdRotorLogDebug("Received didFailAd from a stale adapter %s: %s", adapter->className().c_str(),
                    error ? error->localizedDescription().c_str() : "(null)");
    return;
  }
  AdRotorLogDebug("Failed to receive ad from adapter (nid %s): %s", adapter->networkConfig()->nid().c_str(),
                  error ? error->localizedDescription().c_str() : "(null)");
  requesting_ = false;
  // With nothing left to roll over to, this reports and stops; the next fresh request rebuilds the
  // list.
  if (prioritizedAdNetCfgs_.empty()) {
    return notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestNoMoreAdNetworks, "No more ad networks to roll over");
  }
  dropRollOverReachability();
  // Before rolling over, the host named by kRollOverHostSetting (or the fixed default) is probed.
  // The roll-over itself happens in reachabilityBecameReachable.
  rollOverReachability_ = ARNetworkReachabilityWrapper::reachabilityWithHostnameCallbackDelegate(
      platform::Settings::shared().get(kRollOverHostSetting, "www.example.com"), this);
  // A probe that cannot be made or scheduled is dropped and reported at once as having no network.
  if (!rollOverReachability_ || !rollOverReachability_->scheduleInCurrentRunLoop()) {
    rollOverReachability_.reset();
    notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestNoNetworkError, "Failed network reachability test");
  }
}

void AdRotorView::dropRollOverReachability() {
  if (!rollOverReachability_) return;
  // The delegate is cleared before release so a probe kept alive elsewhere cannot call back into
  // this view.
  rollOverReachability_->setDelegate(nullptr);
  rollOverReachability_.reset();
}

void AdRotorView::reachabilityBecameReachable(ARNetworkReachabilityWrapper* reachability) {
  // Only the current probe counts; answers from a dropped one are logged and ignored.
  if (reachability != rollOverReachability_.get()) {
    AdRotorLogWarn("Unrecognized reachability called reachable %s:%d", __FILE__, __LINE__);
    return;
  }
  auto self = platform::ui::View::weak_from_this().lock();
  // The earlier failure is forgotten, and the delegate is told, with true, that a backup network
  // is being tried.
  lastError_.reset();
  if (delegate_) delegate_->adRotorDidFailToReceiveAdUsingBackup(this, true);
  dropRollOverReachability();
  // rollOver leads to makeAdRequest(false), which takes the next entry by priority.
  rollOver();
}

void AdRotorView::reachabilityNotReachable(ARNetworkReachabilityWrapper* reachability) {
  if (reachability != rollOverReachability_.get()) {
    AdRotorLogWarn("Unrecognized reachability called not reachable %s:%d", __FILE__, __LINE__);
    return;
  }
  dropRollOverReachability();
  // The roll-over stops here; the remaining list stays for a later rollOver call.
  notifyDelegateOfErrorWithCodeDescription(AdRotorAdRequestNoNetworkError, "No network connection for rollover");
}

void AdRotorView::notifyDelegateOfErrorWithCodeDescription(long code, const std::string& description) {
  notifyDelegateOfError(AdRotorError::errorWithCodeDescription(code, description));
}

void AdRotorView::notifyDelegateOfError(const platform::Error& error) {
  auto self = platform::ui::View::weak_from_this().lock();
  // The callback carries only the false flag, so lastError_ is where the delegate finds what
  // failed.
  lastError_ = error;
  if (delegate_) delegate_->adRotorDidFailToReceiveAdUsingBackup(this, false);
}

// ---------------------------------------------------------------------------
// Refresh

void AdRotorView::timerRequestFreshAd() {
  // Any of these conditions skips only this tick; the timer keeps repeating and tries again at the
  // next interval.
  if (ignoreNewAdRequests_ || ignoreAutoRefreshTimer_ || appInactive_ || showingModalView_) {
    AdRotorLogDebug("Not going to refresh due to flags, app not active or modal");
    return;
  }
  // A tick too soon after a manual request is skipped silently rather than reported as an error,
  // unlike requestFreshAd.
  if (tooSoonSinceLastRequest(nullptr)) {
    AdRotorLogDebug("Ad refresh timer fired too soon after last ad request, ignoring");
    return;
  }
  AdRotorLogDebug("======== Refreshing ad due to timer ========");
  buildPrioritizedAdNetCfgsAndMakeRequest();
}

void AdRotorView::didMoveToSuperview() {
  // Leaving the view hierarchy stops the refresh timer. Being added again does not restart it;
  // only the next received config does.
  if (!superview()) stopRefreshTimer();
}

// ---------------------------------------------------------------------------
// Showing ads

std::shared_ptr<platform::ui::View> AdRotorView::currentAdView() const {
  // The ad view is the first subview tagged kAdViewTag. transitionToView retags the outgoing view
  // to 0, so only the incoming one matches.
  for (const auto& v : subviews()) {
    if (v->tag() == kAdViewTag) return v;
  }
  return nullptr;
}

bool AdRotorView::adExists() const { return currentAdView() != nullptr; }

std::optional<std::string> AdRotorView::mostRecentNetworkName() const {
  if (!currAdapter_ || !currAdapter_->networkConfig()) return std::nullopt;
  return currAdapter_->networkConfig()->networkName();
}

platform::ui::Size AdRotorView::actualAdSize() const {
  // Uses the size of the current adapter's own view when there is one.
  if (currAdapter_ && currAdapter_->adNetworkView()) return currAdapter_->adNetworkView()->frame().size;
  return {320, 50};
}

void AdRotorView::rotateToOrientation(int orientation) {
  if (currAdapter_) currAdapter_->rotateToOrientation(orientation);
}

void AdRotorView::transitionToView(std::shared_ptr<platform::ui::View> view) {
  // Null views are ignored, and a view that is already current is not animated onto itself.
  if (!view) return;
  auto current = currentAdView();
  if (current == view) {
    AdRotorLogDebug("ignoring ad transition to itself");
    return;
  }
  view->setTag(kAdViewTag);
  // For the non-animated cases below, the delegate hears of the new ad on the next turn, not from
  // inside this call.
  auto notifyAnimated = [this] {
    postToMain([this] {
      auto self = platform::ui::View::weak_from_this().lock();
      if (delegate_) delegate_->adRotorDidAnimateToNewAdIn(this);
    });
  };
  if (!current) {
    addSubview(view);
    notifyAnimated();
    return;
  }
  current->setTag(0);
  int type = config_ ? config_->bannerAnimationType() : 0;
  // Type 8 means random: nextRandom() % 7 + 1 gives 1 to 7 for non-negative draws.
  if (type == 8) {
    type = static_cast<int>(nextRandom() % 7 + 1);
    AdRotorLogDebug("Animation type chosen by random is %d", type);
  }
  // The current adapter can refuse the type, which falls back to 0, a plain swap.
  if (currAdapter_ && !currAdapter_->isBannerAnimationOK(type)) type = 0;
  // Types outside 1 to 7, including 0, replace the old view at once.
  if (type <= 0 || type > 7) {
    current->removeFromSuperview();
    addSubview(view);
    notifyAnimated();
    return;
  }
  platform::ui::Rect f = view->frame();
  // Type 5 starts the incoming view just off the left edge and type 6 just off the right, both
  // sliding to x = 0. Type 7 starts it transparent and fades it in.
  if (type == 5) f.origin.x = -f.size.width;
  if (type == 6) f.origin.x = frame().size.width;
  if (type == 5 || type == 6) view->setFrame(f);
  if (type == 7) view->setAlpha(0);
  // For types 5 to 7 the new view is added before animating over the old one; for 1 to 4 the add
  // and remove happen inside the transition block.
  if (type >= 5) addSubview(view);
  AdRotorLogDebug("Beginning AdRotorAdTransition animation currAdView %p incoming %p", static_cast<void*>(current.get()),
                  static_cast<void*>(view.get()));
  // The views take their end state at once and are drawn on their way; the
  // old one leaves when the one-second animation ends.
  std::weak_ptr<bool> alive = alive_;
  // The old view is captured so finishTransition can remove it; the end callback does nothing once
  // the view is gone.
  auto ended = [this, alive, current](bool finished) {
    if (!alive.expired()) finishTransition(current, finished);
  };
  auto self = platform::ui::View::weak_from_this().lock();
  if (type <= 4) {
    // Types 1 to 4 map in order to flip from left, flip from right, curl up and curl down.
    static constexpr platform::ui::TransitionKind kKinds[] = {
        platform::ui::TransitionKind::flipFromLeft, platform::ui::TransitionKind::flipFromRight,
        platform::ui::TransitionKind::curlUp, platform::ui::TransitionKind::curlDown};
    platform::ui::transitionWithView(
        self, kKinds[type - 1], kTransitionSeconds,
        [&] {
          addSubview(view);
          current->removeFromSuperview();
        },
        ended);
  } else {
    platform::ui::animateWithDuration(kTransitionSeconds, [&] {
      if (type == 7) {
        view->setAlpha(1);
      } else {
        f.origin.x = 0;
        view->setFrame(f);
      }
    }, ended);
  }
}

void AdRotorView::finishTransition(std::shared_ptr<platform::ui::View> oldView, bool finished) {
  AdRotorLogDebug("animation %s finished %s context %p", "AdRotorAdTransition", finished ? "YES" : "NO",
                  static_cast<void*>(oldView.get()));
  // For types 1 to 4 the old view already left in the transition block; for 5 to 7 it leaves here.
  oldView->removeFromSuperview();
  // The adapter replaced by the last request is detached and released only now, after its view has
  // left the screen.
  if (lastAdapter_) {
    lastAdapter_->setAdRotorDelegate(nullptr);
    lastAdapter_->setAdRotorView(nullptr);
    lastAdapter_.reset();
  }
  auto self = platform::ui::View::weak_from_this().lock();
  if (delegate_) delegate_->adRotorDidAnimateToNewAdIn(this);
}

// ---------------------------------------------------------------------------
// Metrics

void AdRotorView::metricPing(const std::string& base, const std::string& nid, int netType) {
  using platform::kUrlUnreserved;
  using platform::percentEncode;
  // The app key is empty while there is no config. A "locale" setting overrides the device locale.
  const std::string appKey = config_ ? config_->appKey() : std::string();
  const std::string locale = platform::Settings::shared().get("locale", platform::currentLocaleIdentifier());
  // Each value is percent-encoded with the unreserved set, so characters such as & or = in a nid
  // cannot split the query.
  const std::string url = AdRotorURLWithQuery(
      base, platform::format("?appid=%s&nid=%s&type=%d&country_code=%s&appver=%d&client=1",
                             percentEncode(appKey, kUrlUnreserved).c_str(), percentEncode(nid, kUrlUnreserved).c_str(),
                             netType, percentEncode(locale, kUrlUnreserved).c_str(), kAdRotorAppVersion));
  AdRotorLogDebug("Sending metric ping to %s", url.c_str());
  // The answer is ignored and the returned Fetch handle is not kept.
  rotor::startFetch(url, rotor::kDefaultFetchTimeout, [](const rotor::FetchResponse&) {});
}

void AdRotorView::reportExImpressionNetType(const std::string& nid, int netType) {
  std::optional<std::string> base = delegate_ ? delegate_->adRotorImpMetricURL() : std::nullopt;
  // The delegate's URL wins when it is non-empty; otherwise the default metrics server's exmet.php
  // is used.
  metricPing(base && !base->empty() ? *base : AdRotorDefaultMetricsServer() + "/exmet.php", nid, netType);
}

void AdRotorView::reportExClickNetType(const std::string& nid, int netType) {
  std::optional<std::string> base = delegate_ ? delegate_->adRotorClickMetricURL() : std::nullopt;
  // Same choice for clicks, with exclick.php on the default server.
  metricPing(base && !base->empty() ? *base : AdRotorDefaultMetricsServer() + "/exclick.php", nid, netType);
}

bool AdRotorView::pointInside(platform::ui::Point point, const platform::ui::Event* event) const {
  const bool inside = platform::ui::View::pointInside(point, event);
  // Only the first hit per adapter reports a click. lastNotifyAdapter_ is weak, so it does not
  // keep an old adapter alive.
  if (inside && currAdapter_ && currAdapter_ != lastNotifyAdapter_.lock() && currAdapter_->shouldSendExMetric()) {
    lastNotifyAdapter_ = currAdapter_;
    // pointInside is const, so the click report goes through a const_cast of this.
    auto* self = const_cast<AdRotorView*>(this);
    self->reportExClickNetType(currAdapter_->networkConfig()->nid(), currAdapter_->networkConfig()->networkType());
  }
  return inside;
}
