#pragma once
// The mediation banner: fetches the configuration of the delegate's key,
// picks an ad network for each request (weighted for a fresh request, by
// priority when rolling over after a failure), drives that network's adapter,
// shows the ad it returns, pings the metrics server on impressions and clicks,
// and refreshes on a timer.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/rotor/AdRotorAdNetworkAdapter.h"
#include "ads/rotor/AdRotorConfig.h"
#include "ads/rotor/AdRotorConfigStore.h"
#include "ads/rotor/AdRotorDelegate.h"
#include "ads/rotor/rotor_limits.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/view.h"

class AdRotorView : public platform::ui::View,
                    public AdRotorConfigDelegate,
                    public ARNetworkReachabilityDelegate {
 public:
  // Tag of the current ad view among the subviews.
  static constexpr int kAdViewTag = 1000;
  // Minimum seconds between two requests (the single-precision 4.9).
  static constexpr double kMinRequestInterval = static_cast<double>(4.9f);
  // Seconds a transition takes.
  static constexpr double kTransitionSeconds = 1.0;
  // Setting naming the host probed before a roll-over.
  static constexpr const char* kRollOverHostSetting = "adrotor-rollover-host";

  // A banner for the delegate, which starts fetching its configuration.
  // Throws "AdRotorIncompleteDelegateException" without a delegate.
  static std::shared_ptr<AdRotorView> requestAdRotorViewWithDelegate(AdRotorDelegate* delegate);
  explicit AdRotorView(AdRotorDelegate* delegate);
  ~AdRotorView() override;

  // Fetches without a view, one at a time: a fresh fetch, or the cached
  // configuration. The delegate hears adRotorDidReceiveConfig(nullptr).
  static void updateAdRotorConfigWithDelegate(AdRotorDelegate* delegate);
  static void startPreFetchingConfigurationDataWithDelegate(AdRotorDelegate* delegate);

  AdRotorDelegate* delegate() const { return delegate_; }
  void setDelegate(AdRotorDelegate* d);

  void startGetConfig();
  void updateAdRotorConfig();
  void attemptFetchConfig();
  void requestFreshAd();
  void rollOver();

  void ignoreAutoRefreshTimer() { ignoreAutoRefreshTimer_ = true; }
  void doNotIgnoreAutoRefreshTimer() { ignoreAutoRefreshTimer_ = false; }
  bool isIgnoringAutoRefreshTimer() const { return ignoreAutoRefreshTimer_; }
  void ignoreNewAdRequests() { ignoreNewAdRequests_ = true; }
  void doNotIgnoreNewAdRequests() { ignoreNewAdRequests_ = false; }
  bool isIgnoringNewAdRequests() const { return ignoreNewAdRequests_; }
  bool showingModalView() const { return showingModalView_; }
  void setShowingModalView(bool v) { showingModalView_ = v; }
  bool isRequesting() const { return requesting_; }
  bool isAppInactive() const { return appInactive_; }

  bool adExists() const;
  std::optional<std::string> mostRecentNetworkName() const;
  // The current ad's size; 320 x 50 while there is none.
  platform::ui::Size actualAdSize() const;
  void rotateToOrientation(int orientation);
  void replaceBannerViewWith(std::shared_ptr<platform::ui::View> view) { transitionToView(std::move(view)); }

  const std::shared_ptr<AdRotorConfig>& config() const { return config_; }
  const std::vector<std::shared_ptr<AdRotorAdNetworkConfig>>& prioritizedAdNetCfgs() const {
    return prioritizedAdNetCfgs_;
  }
  const std::shared_ptr<AdRotorAdNetworkAdapter>& currAdapter() const { return currAdapter_; }
  const std::shared_ptr<AdRotorAdNetworkAdapter>& lastAdapter() const { return lastAdapter_; }
  const std::optional<platform::Error>& lastError() const { return lastError_; }
  const std::shared_ptr<platform::Timer>& refreshTimer() const { return refreshTimer_; }
  unsigned configFetchAttempts() const { return configFetchAttempts_; }
  // Fixed darts in place of random ones (tests).
  void setTestDarts(std::vector<double> darts) {
    testDarts_ = std::move(darts);
    testDartIndex_ = 0;
  }
  // How often the configuration and fresh ads were asked for.
  int configFetchCount() const { return configFetchCount_; }
  int freshAdRequestCount() const { return freshAdRequestCount_; }

  // Adapter callbacks.
  void adapterDidReceiveAdView(AdRotorAdNetworkAdapter* adapter, std::shared_ptr<platform::ui::View> view);
  void adapterDidFailAd(AdRotorAdNetworkAdapter* adapter, const std::optional<platform::Error>& error);
  void adapterDidFinishAdRequest(AdRotorAdNetworkAdapter* adapter);

  // AdRotorConfigDelegate.
  std::optional<std::string> adRotorConfigURL() override;
  void adRotorConfigDidReceiveConfig(AdRotorConfig* config) override;
  void adRotorConfigDidFailError(AdRotorConfig* config, const platform::Error& error) override;
  // ARNetworkReachabilityDelegate (the roll-over probe).
  void reachabilityBecameReachable(ARNetworkReachabilityWrapper* reachability) override;
  void reachabilityNotReachable(ARNetworkReachabilityWrapper* reachability) override;

  // A touch inside the view reports one click per adapter.
  bool pointInside(platform::ui::Point point, const platform::ui::Event* event) const override;
  void didMoveToSuperview() override;

  void timerRequestFreshAd();
  void transitionToView(std::shared_ptr<platform::ui::View> view);
  void reportExImpressionNetType(const std::string& nid, int netType);
  void reportExClickNetType(const std::string& nid, int netType);

 private:
  void buildPrioritizedAdNetCfgsAndMakeRequest();
  void makeAdRequest(bool isFirst);
  std::shared_ptr<AdRotorAdNetworkConfig> nextNetworkCfgByPriority();
  std::shared_ptr<AdRotorAdNetworkConfig> nextNetworkCfgByPercent();
  double nextDart();
  // The adapter's pending entry goes; false when it is not the current adapter.
  bool adRequestReturnsForAdapter(AdRotorAdNetworkAdapter* adapter);
  bool tooSoonSinceLastRequest(double* elapsed) const;
  void notifyDelegateOfErrorWithCodeDescription(long code, const std::string& description);
  void notifyDelegateOfError(const platform::Error& error);
  void metricPing(const std::string& base, const std::string& nid, int netType);
  void stopRefreshTimer();
  // Fetches the configuration again after the back-off (once at a time).
  void scheduleConfigRetry();
  void dropRollOverReachability();
  void finishTransition(std::shared_ptr<platform::ui::View> oldView, bool finished);
  std::shared_ptr<platform::ui::View> currentAdView() const;
  // Queues work for the main loop's next turn; dropped if this view is gone.
  void postToMain(std::function<void()> task, double delay = 0);

  AdRotorDelegate* delegate_ = nullptr;
  std::shared_ptr<AdRotorConfig> config_;
  std::vector<std::shared_ptr<AdRotorAdNetworkConfig>> prioritizedAdNetCfgs_;
  double totalPercent_ = 0;
  bool ignoreAutoRefreshTimer_ = false;
  bool ignoreNewAdRequests_ = false;
  bool appInactive_ = false;
  bool showingModalView_ = false;
  bool requesting_ = false;
  std::shared_ptr<AdRotorAdNetworkAdapter> currAdapter_;
  std::shared_ptr<AdRotorAdNetworkAdapter> lastAdapter_;
  std::optional<double> lastRequestTime_;  // monotonic seconds
  std::map<int, std::shared_ptr<AdRotorAdNetworkAdapter>> pendingAdapters_;
  std::shared_ptr<platform::Timer> refreshTimer_;
  mutable std::weak_ptr<AdRotorAdNetworkAdapter> lastNotifyAdapter_;
  std::optional<platform::Error> lastError_;
  std::unique_ptr<ARNetworkReachabilityWrapper> rollOverReachability_;
  unsigned configFetchAttempts_ = 0;
  double configRetryDelay_ = rotor::limits::kConfigRetrySeconds;
  bool configRetryPending_ = false;
  std::vector<double> testDarts_;
  size_t testDartIndex_ = 0;
  int configFetchCount_ = 0;
  int freshAdRequestCount_ = 0;
  // Set while this object is alive; queued work checks it when no shared
  // owner exists (a view made on the stack in a test).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The older entry class: made without starting a configuration fetch.
class AdReelView : public AdRotorView {
 public:
  using AdRotorView::AdRotorView;
  static std::shared_ptr<AdReelView> requestRollerViewWithDelegate(AdRotorDelegate* delegate) {
    return std::make_shared<AdReelView>(delegate);
  }
  void getNextAd() { requestFreshAd(); }
  void setDelegateToNil() { setDelegate(nullptr); }
};
