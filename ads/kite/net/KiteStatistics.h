#pragma once
// The SDK's usage statistics about its own ads: request and click counters,
// flags about what a click led to, and named timings. They go out with the
// next ad request (parameters()) and survive relaunches in the user defaults.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/net/KiteStatisticsCore.h"
#include "ads/kite/net/KiteTiming.h"
#include "ads/kite/net/KiteTimingManager.h"

class KiteStatistics {
 public:
  static KiteStatistics& sharedStatistics();
  static void releaseSharedStatistics();
  static const std::vector<std::string>& allTimingNames();
  static const std::vector<std::string>& sessionTimingNames();
  static const std::vector<std::string>& sessionStatsNames();
  static uint64_t randomUInt64();
  static void seedRandomIfNecessary();

  KiteStatistics();
  KiteStatistics(const KiteStatistics&) = delete;
  KiteStatistics& operator=(const KiteStatistics&) = delete;

  uint64_t sessionId() const { return sessionId_; }

  // The parameters of the next ad request; every timing but "ptime" is
  // reported once and then forgotten.
  platform::Dictionary parameters();
  // The same values read without side effects (nothing reset or forgotten),
  // for error reports.
  platform::Dictionary parametersSnapshot() const;
  void synchronize();

  int incrementAdRequestCount();
  int adRequestCount() const;
  void setAdRequestCount(int count);
  void incrementOfflineAdRequestCount();
  unsigned offlineAdRequestCount() const;

  std::shared_ptr<KiteTiming> timingNamed(const std::string& name) const;
  void startTimingNamed(const std::string& name);
  void endTimingNamed(const std::string& name);
  void removeTimingNamed(const std::string& name);
  bool isTimingClick() const;

  void setFlagWithParameterName(const std::string& name);
  void resetFlagWithParameterName(const std::string& name);
  void setBreakOutToSafari() { setFlagWithParameterName("pcbo"); }
  void resetBreakOutToSafari() { resetFlagWithParameterName("pcbo"); }
  void setAppOpenInterstitialTimeOut() { setFlagWithParameterName("aoi_timedout"); }
  void resetAppOpenInterstitialTimeOut() { resetFlagWithParameterName("aoi_timedout"); }
  void setAppOpenInterstitialNoFill() { setFlagWithParameterName("aoi_nofill"); }
  void resetAppOpenInterstitialNoFill() { resetFlagWithParameterName("aoi_nofill"); }
  void setClickBackgroundedApp() { setFlagWithParameterName("pclb"); }
  void resetClickBackgroundedApp() { resetFlagWithParameterName("pclb"); }

  void incrementPageNavigationCount() { statistics_->addValueNumberForKey(1, "plpnc"); }
  void resetPageNavigationCount() { statistics_->setNumberForKey(platform::Value(0), "plpnc"); }
  void incrementSSLPageNavigationCount() { statistics_->addValueNumberForKey(1, "plpsnc"); }
  void resetSSLPageNavigationCount() { statistics_->setNumberForKey(platform::Value(0), "plpsnc"); }
  void incrementClickCount() { statistics_->addValueNumberForKey(1, "pcc"); }
  void resetClickCount() { statistics_->setNumberForKey(platform::Value(0), "pcc"); }

  // Counts a click on `url` and may extend it; command URLs and "about:blank"
  // come back unchanged and count nothing.
  std::optional<std::string> urlForClick(const std::optional<std::string>& url);
  // Keeps the impression ticket of a click-tracking URL with the last click.
  void addClickTrackingURL(const std::optional<std::string>& url);
  // The signal appended to decorated click URLs as a bare query key ("" = none).
  void setClickSignal(std::string signal) { clickSignal_ = std::move(signal); }

  // The current mediation attempt.
  void startTimingAdapter() { startTimingNamed("adapter"); }
  void endTimingAdapterWithExitCode(int exitCode);
  void resetTimingAdapters();
  std::optional<std::string> adapterExitCodesParameter() const;
  std::optional<std::string> adapterDurationsParameter() const;

  KiteStatisticsCore& core() { return *statistics_; }
  KiteTimingManager& timingManager() { return *timingMgr_; }

 private:
  uint64_t sessionId_ = 0;
  std::unique_ptr<KiteStatisticsCore> statistics_;
  std::unique_ptr<KiteTimingManager> timingMgr_;
  std::string clickSignal_;
};
