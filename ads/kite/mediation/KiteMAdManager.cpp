/*
 * Runs one ad object's mediation waterfall. mediateForAdTypeConfig copies the configuration's
 * network list. makeAdRequest takes the next network that has an adapter class, builds a banner or
 * interstitial connector for it, arms a time-out and starts the adapter. The connector answers
 * through the adRequest… callbacks, which accept only the requesting connector. On success that
 * connector becomes receivedConnector_; on failure or time-out the next network is tried until
 * none is left and a no-fill is reported. requesting_ and the timer mark an attempt in flight.
 * Connectors that are replaced are detached and released at the end of the turn.
 */
#include "ads/kite/mediation/KiteMAdManager.h"

#include <algorithm>

#include "ads/kite/core/KiteErrorDomain.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/core/kite_release.h"
#include "ads/kite/core/kite_value_text.h"
#include "ads/kite/mediation/KiteMAdNetworkConnectorBanner.h"
#include "ads/kite/mediation/KiteMAdNetworkConnectorInterstitial.h"
#include "ads/kite/mediation/KiteMSharedContext.h"
#include "ads/kite/mediation/KiteMUtilities.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/request/KiteRequestError.h"
#include "platform/runloop/clock.h"

namespace {

// Clears both back-links, so a detached connector reaches neither the delegate nor this manager.
void detach(KiteMAdNetworkConnectorImpl& c) {
  c.setGadmDelegate(nullptr);
  c.setAdManager(nullptr);
}

}  // namespace

KiteMAdManager::~KiteMAdManager() {
  invalidateTimer();
  requesting_ = false;
  // A connector may be the one reporting right now: it goes at the end of the turn.
  for (auto* slot : {&requestingConnector_, &receivedConnector_}) {
    if (*slot) detach(**slot);
    kite::releaseAtEndOfTurn(std::move(*slot));
  }
}

// A connector counts as detached once its adManager() no longer points here, which detach ensures.
void KiteMAdManager::setDelegate(KiteMDelegate* delegate) {
  delegate_ = delegate;
  // Detached connectors stay detached.
  for (auto* c : {requestingConnector_.get(), receivedConnector_.get()})
    if (c && c->adManager() == this) c->setGadmDelegate(delegate);
}

// std::exchange hands back the old connector, whose release is deferred to the end of the turn
// rather than done at once.
void KiteMAdManager::setRequestingConnector(std::shared_ptr<KiteMAdNetworkConnectorImpl> connector) {
  kite::releaseAtEndOfTurn(std::exchange(requestingConnector_, std::move(connector)));
}

void KiteMAdManager::setReceivedConnector(std::shared_ptr<KiteMAdNetworkConnectorImpl> connector) {
  kite::releaseAtEndOfTurn(std::exchange(receivedConnector_, std::move(connector)));
}

void KiteMAdManager::invalidateTimer() {
  if (adNetworkTimeoutTimer_) adNetworkTimeoutTimer_->invalidate();
  // Dropping the pointer makes a later invalidateTimer do nothing.
  adNetworkTimeoutTimer_.reset();
}

void KiteMAdManager::mediateForAdTypeConfig(const KiteAdType& adType, std::shared_ptr<KiteMConfig> config) {
  adType_ = adType;
  config_ = std::move(config);
  // While an attempt is in flight the list is not rebuilt: the running waterfall keeps its
  // remaining networks but builds its next connectors with the new type and configuration.
  if (requesting_) return;
  // A null configuration gives an empty list, so makeAdRequest goes straight to noNetworkLeft.
  // That tells the delegate of no fill, but sends no ping, since pingForConnector needs a
  // configuration.
  prioritizedAdNetCfgs_ = config_ ? config_->adNetworkConfigs() : std::vector<std::shared_ptr<KiteMAdNetworkConfig>>{};
  // Timings start empty so the pings carry only this waterfall's adapters.
  KiteStatistics::sharedStatistics().resetTimingAdapters();
  makeAdRequest();
}

std::shared_ptr<KiteMAdNetworkConfig> KiteMAdManager::nextNetworkCfgByPriority() {
  while (!prioritizedAdNetCfgs_.empty()) {
    // The usable entry is left at the front; makeAdRequest erases it once its connector is set up.
    auto& first = prioritizedAdNetCfgs_.front();
    if (first->adapterClass()) return first;
    KiteStatistics::sharedStatistics().endTimingAdapterWithExitCode(4);
    prioritizedAdNetCfgs_.erase(prioritizedAdNetCfgs_.begin());
  }
  return nullptr;
}

void KiteMAdManager::makeAdRequest() {
  if (prioritizedAdNetCfgs_.empty()) {
    noNetworkLeft();
    return;
  }
  // Off the main thread the call re-posts itself holding the manager weakly; if the manager is
  // gone by then, nothing happens.
  if (!platform::RunLoop::isMainThread()) {
    std::weak_ptr<KiteMAdManager> weak = weak_from_this();
    platform::performOnMainThread(
        [weak] {
          if (auto self = weak.lock()) self->makeAdRequest();
        },
        false);
    return;
  }
  requesting_ = true;
  KiteStatistics::sharedStatistics().startTimingAdapter();
  auto network = nextNetworkCfgByPriority();
  // Null here means every remaining entry lacked an adapter class and has been dropped.
  if (!network) {
    noNetworkLeft();
    return;
  }
  std::shared_ptr<KiteMAdNetworkConnectorImpl> connector;
  // No ad type, or a non-interstitial one, gives a banner connector.
  if (adType_ && adType_->isInterstitial())
    connector = std::make_shared<KiteMAdNetworkConnectorInterstitial>(config_, network);
  else
    connector = std::make_shared<KiteMAdNetworkConnectorBanner>(config_, network);
  connector->setGadmDelegate(delegate_);
  connector->setAdManager(this);
  // The one before, unless it shows the current ad, hears nothing more.
  if (requestingConnector_ && requestingConnector_ != receivedConnector_) detach(*requestingConnector_);
  setRequestingConnector(connector);
  prioritizedAdNetCfgs_.erase(prioritizedAdNetCfgs_.begin());
  lastRequestTime_ = platform::Date{platform::Clock::shared().wallSeconds()};

  invalidateTimer();
  std::weak_ptr<KiteMAdManager> weak = weak_from_this();
  std::weak_ptr<KiteMAdNetworkConnectorImpl> weakConnector = connector;
  // The configuration's time-out is clamped at zero, so -5 fires on the next timer turn; without a
  // configuration kite::limits::kNetworkAttemptSeconds is used.
  const double timeout = config_ ? std::max(0.0, config_->adNetworkTimeout()) : kite::limits::kNetworkAttemptSeconds;
  adNetworkTimeoutTimer_ =
      platform::RunLoop::main().scheduleTimer(timeout, false, [weak, weakConnector](platform::Timer&) {
        if (auto self = weak.lock()) self->adNetworkTimeoutHandler(weakConnector.lock());
      });
  // The adapter is started last, so an answer given during this call already finds
  // requestingConnector_ set and a timer to cancel.
  connector->getAdFromAdapterWithType(adType_);
}

void KiteMAdManager::noNetworkLeft() {
  invalidateTimer();
  reportNoFill();
  // The waterfall is over: the next request starts a new one.
  resetRequestingState();
  // The delegate is told last, after the state is reset, so it may start a new waterfall from
  // within the callback.
  notifyDelegateOfFailureToReceiveWithError(KiteRequestError::errorWithCode(kKiteErrorMediationNoFill));
}

void KiteMAdManager::notifyDelegateOfFailureToReceiveWithError(const platform::Error& error) {
  // Lives through the call even when the delegate lets go of its owner.
  auto self = shared_from_this();
  if (delegate_) delegate_->kitemDidFailToReceiveAdWithError(error);
}

void KiteMAdManager::adNetworkTimeoutHandler(const std::shared_ptr<KiteMAdNetworkConnectorImpl>& connector) {
  auto self = shared_from_this();
  // Exit code 3 marks the timed-out network. It is asked to stop and detached, unless it shows the
  // current ad, and the next network is tried.
  KiteStatistics::sharedStatistics().endTimingAdapterWithExitCode(3);
  resetRequestingState();
  if (connector) {
    connector->askAdapterToStopBeingDelegate();
    if (connector != receivedConnector_) detach(*connector);
  }
  requestNextAdNetwork();
}

bool KiteMAdManager::shouldProcessResponseFromConnector(KiteMAdNetworkConnectorImpl* connector) {
  // Only the attempt's own answer ends it: the shown network refreshing on its
  // own must not take the time-out of the attempt after it.
  if (!connector || connector != requestingConnector_.get()) return false;
  // Accepting an answer stops the timer and clears requesting_, so the time-out cannot fire for an
  // attempt that has already answered.
  resetRequestingState();
  return true;
}

void KiteMAdManager::adRequestReturnsFromConnectorWithView(KiteMAdNetworkConnectorImpl* connector,
                                                           std::shared_ptr<platform::ui::View> view) {
  if (!shouldProcessResponseFromConnector(connector)) return;
  auto self = shared_from_this();
  KiteStatistics::sharedStatistics().endTimingAdapterWithExitCode(0);
  // A shown connector that answers again keeps its place. Otherwise the old shown one is detached
  // and the requesting one takes its slot. For banners requestingConnector_ stays set, so both
  // slots hold the same connector until the next attempt.
  if (connector != receivedConnector_.get()) {
    if (receivedConnector_) detach(*receivedConnector_);
    setReceivedConnector(requestingConnector_);
  }
  if (delegate_) delegate_->kitemDidReceiveAd(std::move(view));
}

void KiteMAdManager::adRequestReturnsFromConnectorWithInterstitial(KiteMAdNetworkConnectorImpl* connector,
                                                                   std::shared_ptr<void> interstitial) {
  if (!shouldProcessResponseFromConnector(connector)) return;
  auto self = shared_from_this();
  // Exit code 0 is recorded only for a connector that was not already shown.
  if (connector != receivedConnector_.get()) {
    KiteStatistics::sharedStatistics().endTimingAdapterWithExitCode(0);
    if (receivedConnector_) detach(*receivedConnector_);
    setReceivedConnector(requestingConnector_);
  }
  if (delegate_) delegate_->kitemDidReceiveInterstitial(std::move(interstitial));
  // After an interstitial answer, the connector is held only as receivedConnector_.
  setRequestingConnector(nullptr);
}

void KiteMAdManager::adRequestFailedFromConnectorWithError(KiteMAdNetworkConnectorImpl* connector,
                                                           const platform::Error& error) {
  if (!shouldProcessResponseFromConnector(connector)) return;
  auto self = shared_from_this();
  // The refresh flag is read before the connector is detached and dropped from its slot.
  const bool refresh = connector->didNetworkRefresh();
  if (requestingConnector_ != receivedConnector_) detach(*requestingConnector_);
  setRequestingConnector(nullptr);
  // A shown banner network that failed its own refresh keeps its ad.
  if (adType_ && !adType_->isInterstitial() && refresh) return;
  // Only failures that end an attempt of the waterfall record timings and move on to the next
  // network.
  updateAdapterTimingsForError(error);
  requestNextAdNetwork();
}

void KiteMAdManager::updateAdapterTimingsForError(const platform::Error& error) {
  // A no-fill in the Kite domain gives exit code 1; any other error gives 2.
  const bool noAd = error.domain == kKiteErrorDomain && error.code == kKiteErrorNoFill;
  KiteStatistics::sharedStatistics().endTimingAdapterWithExitCode(noAd ? 1 : 2);
}

void KiteMAdManager::cancelPendingActions() {
  platform::RunLoop::main().cancelPreviousPerformRequests(this);
  invalidateTimer();
}

void KiteMAdManager::cancel() {
  cancelPendingActions();
  // Both connectors stay in their slots, detached. setDelegate then passes them no delegate,
  // because their adManager is cleared.
  for (auto* c : {requestingConnector_.get(), receivedConnector_.get()}) {
    if (!c) continue;
    c->askAdapterToStopBeingDelegate();
    detach(*c);
  }
  // Nothing is in flight any more: the next request starts a new waterfall.
  resetRequestingState();
}

void KiteMAdManager::resetRequestingState() {
  invalidateTimer();
  requesting_ = false;
}

bool KiteMAdManager::changeAdTypeTo(const std::optional<KiteAdType>& adType) {
  // The type is stored even when false is returned. The size goes only to the shown connector's
  // adapter, and a missing type sends a default KiteAdSize.
  adType_ = adType;
  KiteMAdNetworkAdapter* adapter = receivedConnector_ ? receivedConnector_->adapter() : nullptr;
  if (!adapter || !adapter->answersChangeAdSizeTo()) return false;
  adapter->changeAdSizeTo(adType ? adType->adSize() : KiteAdSize{});
  return true;
}

void KiteMAdManager::presentInterstitialFromRootViewController(platform::ui::ViewController* controller) {
  // Without a shown adapter that answers, nothing is presented and nothing is reported.
  KiteMAdNetworkAdapter* adapter = receivedConnector_ ? receivedConnector_->adapter() : nullptr;
  if (adapter && adapter->answersPresentInterstitialFromRootViewController())
    adapter->presentInterstitialFromRootViewController(controller);
}

void KiteMAdManager::pingForConnector(KiteMAdNetworkConnectorImpl* connector,
                                      const std::optional<platform::Array>& urls, const std::string& defaultUrl,
                                      bool refresh, bool withTimings) {
  if (!config_) return;
  std::optional<std::string> durations, exitCodes;
  if (withTimings) {
    auto& statistics = KiteStatistics::sharedStatistics();
    // Missing statistics become empty text. The adapter timings are then reset, so the next timed
    // ping starts fresh; without timings both values stay nullopt.
    durations = statistics.adapterDurationsParameter().value_or("");
    exitCodes = statistics.adapterExitCodesParameter().value_or("");
    statistics.resetTimingAdapters();
  }
  std::optional<std::string> networkId, allocationId;
  if (connector) {
    networkId = connector->networkConfig()->nid();
    allocationId = kite::plainText(connector->networkConfig()->allocationId());
  }
  pingMediationUrlsDefaultUrl(urls, defaultUrl, networkId, allocationId, config_->qdata(), config_->appKey(), refresh,
                              durations, exitCodes);
}

void KiteMAdManager::reportNoFill() {
  pingForConnector(nullptr, config_ ? config_->noFillUrls() : std::nullopt, defaultNoFillURL(), false, true);
}

void KiteMAdManager::reportImpressionFromConnectorIsRefresh(KiteMAdNetworkConnectorImpl* connector, bool isRefresh) {
  // Only the shown connector's impressions are pinged. The network's own impression URLs take
  // precedence over the configuration's.
  if (!connector || connector != receivedConnector_.get() || !config_) return;
  const auto& own = connector->networkConfig()->impressionURLs();
  pingForConnector(connector, own ? own : config_->impressionUrls(), defaultImpressionURL(), isRefresh, true);
}

void KiteMAdManager::reportClickFromConnectorIsRefresh(KiteMAdNetworkConnectorImpl* connector, bool isRefresh) {
  if (!connector || connector != receivedConnector_.get() || !config_) return;
  // One click ping per shown connector: a second click on the same connector returns here, while a
  // new connector may ping again.
  if (lastConnectorNotifiedForAClick_.lock() == receivedConnector_) return;
  lastConnectorNotifiedForAClick_ = receivedConnector_;
  pingForConnector(connector, config_->clickUrls(), defaultClickURL(), isRefresh, false);
}

void KiteMAdManager::pingMediationUrlsDefaultUrl(const std::optional<platform::Array>& urls,
                                                 const std::string& defaultUrl,
                                                 const std::optional<std::string>& networkId,
                                                 const std::optional<std::string>& allocationId,
                                                 const std::optional<std::string>& qData, const std::string& appKey,
                                                 bool refresh, const std::optional<std::string>& durations,
                                                 const std::optional<std::string>& exitCodes) {
  // A missing list means the single default template; an empty list sends nothing.
  const platform::Array templates = urls ? *urls : platform::Array{platform::Value(defaultUrl)};
  if (templates.empty()) return;
  auto& context = KiteMSharedContext::sharedInstance();
  const std::string sessionId = std::to_string(context.sessionId());
  const std::string q = qData.value_or("");
  for (const auto& t : templates) {
    // Entries that are not text are skipped without using a sequence number.
    if (!t.isString()) continue;
    // Each template gets its own sequence number, so two templates are sent with consecutive
    // numbers.
    const std::string seq = context.getSeqNumAndIncrement();
    auto url = KiteMUtilities::mediationUrlFrom(t.string(), appKey, refresh, allocationId, networkId, q, sessionId, seq,
                                                exitCodes, durations);
    // The configuration's pings take their turn among the other outside ones.
    KiteClickTrackerCollection::sharedInstance().trackOutsideURL(url);
  }
}

// Carries no network id or refresh flag; like the impression template it has fields for the
// adapter timings.
std::string KiteMAdManager::defaultNoFillURL() {
  return "http://" + kite::mediationPingHost() +
         "/nofill?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&js=@gw_sdkver@&session_id=@gw_sessid@&seq_num=@gw_seqnum@"
         "&aec=@gw_aec@&adt=@gw_adt@";
}

// Has no timing fields, matching that click pings are sent without timings.
std::string KiteMAdManager::defaultClickURL() {
  return "http://" + kite::mediationPingHost() +
         "/clk?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&ad_network_id=@gw_adnetid@&js=@gw_sdkver@"
         "&session_id=@gw_sessid@&seq_num=@gw_seqnum@&nr=@gw_adnetrefresh@";
}

std::string KiteMAdManager::defaultImpressionURL() {
  return "http://" + kite::mediationPingHost() +
         "/imp?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&ad_network_id=@gw_adnetid@&js=@gw_sdkver@"
         "&session_id=@gw_sessid@&seq_num=@gw_seqnum@&nr=@gw_adnetrefresh@&adt=@gw_adt@&aec=@gw_aec@";
}
