#pragma once
// Lumen banners through the mediation view (network type 7): the engine is
// started once per process with the network key and two slots, the banner
// slot's view is wrapped in two containers, and a banner is not asked for
// again within the engine's minimum interval. The first request of a process
// waits for the engine's readiness report, at most kFirstRequestTimeout.
// A mere touch of the banner is no click: the adapter reports the click to
// the mediation when the ad opens its landing page, once per adapter.

#include <memory>
#include <string>

#include "ads/lumen/views/LumenDelegate.h"
#include "ads/rotor/AdRotorAdNetworkAdapter.h"
#include "platform/runloop/run_loop.h"

class AdRotorAdapterLumen : public AdRotorAdNetworkAdapter, public LumenDelegate {
 public:
  static constexpr const char* kBannerSlot = "lmBanner";
  static constexpr const char* kFullScreenSlot = "lmFullScreen";
  static constexpr double kMinRefreshInterval = 5.0;
  // How long the first banner of a process may take to arrive.
  static constexpr double kFirstRequestTimeout = 20.0;

  AdRotorAdapterLumen(AdRotorDelegate* delegate, AdRotorView* view, std::shared_ptr<AdRotorConfig> config,
                      std::shared_ptr<AdRotorAdNetworkConfig> networkConfig);
  ~AdRotorAdapterLumen() override;

  static int networkType() { return 7; }
  static AdRotorAdapterClass adapterClass();
  static void load(AdRotorAdNetworkRegistry& registry);
  // Tests: a new process (engine not started, no banner shown).
  static void resetForTesting();
  static bool engineStarted();
  static double lastBannerDisplayTime();

  void getAd() override;
  void stopBeingDelegate() override;
  // The mediation's own pings: the impression as the banner is handed over,
  // no click for a touch (lumenClickthroughDidOpenForSlotNamed reports it).
  bool shouldSendExMetric() override { return m_reportingBanner; }
  std::string className() const override { return "AdRotorAdapterLumen"; }
  void bannerAdReady();

  // LumenDelegate.
  void lumenAdReadyForSlotNamed(const std::string& slotName) override;
  void lumenFullScreenDisplayWillOpen() override { helperNotifyDelegateOfFullScreenModal(); }
  void lumenFullScreenDisplayWillClose() override { helperNotifyDelegateOfFullScreenModalDismissal(); }
  void lumenClickthroughDidOpenForSlotNamed(const std::string& slotName) override;

  platform::ui::View* innerContainer() const { return m_innerContainer.get(); }
  platform::ui::View* outerContainer() const { return m_outerContainer.get(); }

 private:
  void fail();
  void cancelTimeout();

  std::shared_ptr<platform::ui::View> m_innerContainer;
  std::shared_ptr<platform::ui::View> m_outerContainer;
  // A request ends in one callback: nothing is reported after the first.
  bool m_requesting = false;
  bool m_startupFailed = false;
  bool m_reportingBanner = false;
  bool m_clickReported = false;
  std::shared_ptr<platform::Timer> m_timeout;
};
