/*
 * Connects the Lumen engine to the ad rotor's mediation view as a banner adapter. Engine start and
 * the time of the last handed-over banner live in one process-wide state, shared by every adapter
 * instance. getAd wraps the banner slot's view and ends each request in exactly one of
 * bannerAdReady or fail. The first request of a process waits for the engine's readiness callback
 * or a timer. Later requests check the refresh interval, the download state and whether the
 * banner's refresh actually starts.
 */
#include "ads/lumen/adapter/AdRotorAdapterLumen.h"

#include "ads/lumen/controller/LMAdEngine.h"
#include "ads/lumen/core/LMAdSlotDescription.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "platform/foundation/error.h"
#include "platform/foundation/instances.h"
#include "platform/runloop/clock.h"

namespace {

// Shared by all adapters, so a second adapter neither starts the engine again nor ignores the
// interval set by an earlier banner.
struct ProcessState {
  bool engineStarted = false;
  double lastDisplayTime = 0.0;
};
ProcessState& state() {
  static ProcessState s;
  return s;
}

// Registers resetForTesting with the platform's instance resets so that this process state can be
// returned to that of a fresh process.
[[maybe_unused]] const bool kAdapterResets = platform::registerInstanceReset([] { AdRotorAdapterLumen::resetForTesting(); });

double now() { return platform::Clock::shared().wallSeconds(); }

}  // namespace

void AdRotorAdapterLumen::resetForTesting() { state() = {}; }
bool AdRotorAdapterLumen::engineStarted() { return state().engineStarted; }
double AdRotorAdapterLumen::lastBannerDisplayTime() { return state().lastDisplayTime; }

AdRotorAdapterClass AdRotorAdapterLumen::adapterClass() {
  return AdRotorAdapterClass::of<AdRotorAdapterLumen>(networkType(), "AdRotorAdapterLumen");
}

void AdRotorAdapterLumen::load(AdRotorAdNetworkRegistry& registry) { registry.registerClass(adapterClass()); }

AdRotorAdapterLumen::AdRotorAdapterLumen(AdRotorDelegate* delegate, AdRotorView* view,
                                         std::shared_ptr<AdRotorConfig> config,
                                         std::shared_ptr<AdRotorAdNetworkConfig> networkConfig)
    : AdRotorAdNetworkAdapter(delegate, view, std::move(config), networkConfig) {
  // Construction starts the engine only while the shared flag is unset. A failed start leaves the
  // flag unset, so the next adapter tries again.
  if (state().engineStarted) return;
  try {
    LMAdEngine::startupWithAppIDAdSlotDescriptions(
        networkConfig ? networkConfig->pubId() : std::nullopt,
        {LMAdSlotDescription::descriptionWithSizeName(1, kBannerSlot),
         LMAdSlotDescription::descriptionWithSizeName(2, kFullScreenSlot)});
    state().engineStarted = true;
  } catch (const platform::Exception& e) {
    // An exception with this name is taken to mean the engine is already running, for example
    // after the flag was lost, so the flag is set and no failure is recorded.
    if (e.name() == "NSInternalInconsistencyException") {
      state().engineStarted = true;
    } else {
      // Not started: this request fails, and the next adapter tries again.
      AdRotorLogWarn("Lumen could not start: %s", e.reason().c_str());
      m_startupFailed = true;
    }
  }
}

// Cancels a pending timer and releases the banner's delegate so the engine never calls back into a
// destroyed adapter.
AdRotorAdapterLumen::~AdRotorAdapterLumen() { stopBeingDelegate(); }

void AdRotorAdapterLumen::getAd() {
  m_requesting = true;
  if (m_startupFailed) return fail();
  std::shared_ptr<LMAdView> banner;
  try {
    banner = LMAdView::adViewForSlotNamedDelegate(kBannerSlot, this);
  } catch (const platform::Exception& e) {
    AdRotorLogWarn("Lumen has no banner view: %s", e.reason().c_str());
    return fail();
  }
  using platform::ui::makeRect;
  // The inner container is always 320x50, while the outer one takes the banner's own frame.
  m_innerContainer = std::make_shared<platform::ui::View>(makeRect(0, 0, 320, 50));
  m_innerContainer->setBackgroundColor({0, 0, 0, 0});
  m_innerContainer->addSubview(banner);
  m_outerContainer = std::make_shared<platform::ui::View>(banner->frame());
  m_outerContainer->setBackgroundColor({0, 0, 0, 0});
  m_outerContainer->addSubview(m_innerContainer);
  setAdNetworkView(m_outerContainer);

  const double last = state().lastDisplayTime;
  // With no banner shown yet, last is 0, so elapsed is the whole wall time and passes the interval
  // check. Example: last=100 and now=104.9 gives elapsed 4.9, which is not above 5.0, so the
  // request fails below.
  const double elapsed = now() - last;
  if (elapsed > kMinRefreshInterval) {
    // Covers a process that has not yet shown a banner.
    if (!(last > 0.0)) {
      // A banner whose content loaded while no request waited for it is reported now.
      if (banner->controller()->hasContentLoaded()) return bannerAdReady();
      // The first banner is reported by the engine's readiness, within a time.
      m_timeout = platform::RunLoop::main().scheduleTimer(kFirstRequestTimeout, false, [this](platform::Timer&) {
        // Cleared before fail so that cancelTimeout finds no timer and does not invalidate the one
        // that is firing.
        m_timeout.reset();
        AdRotorLogDebug("Failing Lumen banner ad request because no banner arrived within %.0f seconds.",
                        kFirstRequestTimeout);
        fail();
      });
      return;
    }
    bool downloaded = false;
    try {
      downloaded = LMAdEngine::isNextAdDownloadedForSlotNamed(kBannerSlot);
    } catch (const platform::Exception&) {
    }
    if (!downloaded) {
      AdRotorLogDebug("Failing Lumen banner ad request because the next banner ad has not yet been downloaded.");
      return fail();
    }
    // Only a display that starts is a new banner (an expanded banner or a
    // display under way refuses it).
    if (banner->refresh()) return bannerAdReady();
    AdRotorLogDebug("Failing Lumen banner ad request because the banner did not start showing its next ad.");
    return fail();
  }
  AdRotorLogDebug(
      "Failing Lumen ad request because Lumen's minimum refresh interval of %f has not elapsed since the previous "
      "banner display.",
      kMinRefreshInterval);
  fail();
}

void AdRotorAdapterLumen::cancelTimeout() {
  if (m_timeout) {
    m_timeout->invalidate();
    m_timeout.reset();
  }
}

void AdRotorAdapterLumen::fail() {
  cancelTimeout();
  // Makes a timeout, a readiness report or a stop after the request ended report nothing.
  if (!m_requesting) return;
  m_requesting = false;
  if (AdRotorView* view = adRotorView()) view->adapterDidFailAd(this, std::nullopt);
}

void AdRotorAdapterLumen::bannerAdReady() {
  cancelTimeout();
  // Only a banner handed to the mediation counts as shown: a report that
  // finds no request waiting starts no interval.
  if (!m_requesting) return;
  m_requesting = false;
  AdRotorLogDebug("Lumen received banner ad.");
  state().lastDisplayTime = now();
  AdRotorView* view = adRotorView();
  if (!view) return;
  // The mediation pings its impression as it takes the banner.
  m_reportingBanner = true;
  view->adapterDidReceiveAdView(this, adNetworkView());
  m_reportingBanner = false;
}

void AdRotorAdapterLumen::lumenAdReadyForSlotNamed(const std::string& slotName) {
  // Readiness reports count only until the first banner of the process is shown; after that, getAd
  // decides on its own.
  if (slotName == kBannerSlot && state().lastDisplayTime == 0.0) bannerAdReady();
}

void AdRotorAdapterLumen::lumenClickthroughDidOpenForSlotNamed(const std::string& slotName) {
  if (slotName != kBannerSlot || m_clickReported || !networkConfig()) return;
  AdRotorView* view = adRotorView();
  if (!view) return;
  // Set before reporting so each adapter reports at most one click.
  m_clickReported = true;
  view->reportExClickNetType(networkConfig()->nid(), networkConfig()->networkType());
}

void AdRotorAdapterLumen::stopBeingDelegate() {
  cancelTimeout();
  m_requesting = false;
  // Without a started engine there is no banner whose delegate could be this adapter.
  if (!state().engineStarted) return;
  // The banner is let go only while it is still this adapter's: a newer
  // adapter that took it keeps hearing it.
  LMAdViewHost* host = LMAdViewHost::existing();
  auto banner = host ? host->viewForSlotNamed(kBannerSlot) : nullptr;
  if (banner && banner->controller()->delegate() == this) banner->setDelegate(nullptr);
}
