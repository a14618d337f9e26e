#include "ads/lumen/adapter/AdRotorAdapterLumen.h"

#include "ads/lumen/controller/LMAdEngine.h"
#include "ads/lumen/core/LMAdSlotDescription.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "platform/foundation/error.h"
#include "platform/foundation/instances.h"
#include "platform/runloop/clock.h"

namespace {

struct ProcessState {
  bool engineStarted = false;
  double lastDisplayTime = 0.0;
};
ProcessState& state() {
  static ProcessState s;
  return s;
}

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
  if (state().engineStarted) return;
  try {
    LMAdEngine::startupWithAppIDAdSlotDescriptions(
        networkConfig ? networkConfig->pubId() : std::nullopt,
        {LMAdSlotDescription::descriptionWithSizeName(1, kBannerSlot),
         LMAdSlotDescription::descriptionWithSizeName(2, kFullScreenSlot)});
    state().engineStarted = true;
  } catch (const platform::Exception& e) {
    if (e.name() == "NSInternalInconsistencyException") {
      state().engineStarted = true;
    } else {
      // Not started: this request fails, and the next adapter tries again.
      AdRotorLogWarn("Lumen could not start: %s", e.reason().c_str());
      m_startupFailed = true;
    }
  }
}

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
  m_innerContainer = std::make_shared<platform::ui::View>(makeRect(0, 0, 320, 50));
  m_innerContainer->setBackgroundColor({0, 0, 0, 0});
  m_innerContainer->addSubview(banner);
  m_outerContainer = std::make_shared<platform::ui::View>(banner->frame());
  m_outerContainer->setBackgroundColor({0, 0, 0, 0});
  m_outerContainer->addSubview(m_innerContainer);
  setAdNetworkView(m_outerContainer);

  const double last = state().lastDisplayTime;
  const double elapsed = now() - last;
  if (elapsed > kMinRefreshInterval) {
    if (!(last > 0.0)) {
      // The first banner is reported by the engine's readiness, within a time.
      m_timeout = platform::RunLoop::main().scheduleTimer(kFirstRequestTimeout, false, [this](platform::Timer&) {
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
    if (downloaded) {
      banner->refresh();
      bannerAdReady();
      return;
    }
    AdRotorLogDebug("Failing Lumen banner ad request because the next banner ad has not yet been downloaded.");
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
  if (!m_requesting) return;
  m_requesting = false;
  if (AdRotorView* view = adRotorView()) view->adapterDidFailAd(this, std::nullopt);
}

void AdRotorAdapterLumen::bannerAdReady() {
  AdRotorLogDebug("Lumen received banner ad.");
  state().lastDisplayTime = now();
  cancelTimeout();
  if (!m_requesting) return;
  m_requesting = false;
  if (AdRotorView* view = adRotorView()) view->adapterDidReceiveAdView(this, adNetworkView());
}

void AdRotorAdapterLumen::lumenAdReadyForSlotNamed(const std::string& slotName) {
  if (slotName == kBannerSlot && state().lastDisplayTime == 0.0) bannerAdReady();
}

void AdRotorAdapterLumen::stopBeingDelegate() {
  cancelTimeout();
  m_requesting = false;
  if (!state().engineStarted) return;
  try {
    auto view = LMAdView::adViewForSlotNamedDelegate(kBannerSlot, nullptr);
    (void)view;
  } catch (const platform::Exception&) {
  }
}
