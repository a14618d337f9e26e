#pragma once
// The mediation waterfall of one ad object: tries the configuration's
// networks in order, each through a connector and with its own time-out,
// until one delivers; reports no-fill, impressions and clicks by GET pings.
// Main thread only. Made with std::make_shared (timers and re-posts hold it weakly).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/mediation/KiteMAdNetworkConnectorImpl.h"
#include "ads/kite/mediation/KiteMConfig.h"
#include "ads/kite/mediation/KiteMDelegate.h"
#include "ads/kite/request/KiteAdType.h"
#include "platform/foundation/value.h"
#include "platform/runloop/run_loop.h"

class KiteMAdManager : public std::enable_shared_from_this<KiteMAdManager> {
 public:
  KiteMAdManager() = default;
  ~KiteMAdManager();
  KiteMAdManager(const KiteMAdManager&) = delete;
  KiteMAdManager& operator=(const KiteMAdManager&) = delete;

  // Starts a waterfall; while one runs, only the type and configuration are
  // replaced and the running one goes on with them.
  void mediateForAdTypeConfig(const KiteAdType& adType, std::shared_ptr<KiteMConfig> config);
  void requestNextAdNetwork() { makeAdRequest(); }
  void makeAdRequest();
  // The first network left that has an adapter class; those without are
  // recorded as skipped (exit code 4) and dropped.
  std::shared_ptr<KiteMAdNetworkConfig> nextNetworkCfgByPriority();

  // Ends the attempt in flight and detaches both connectors.
  void cancel();
  void cancelPendingActions();
  void resetRequestingState();
  bool changeAdTypeTo(const std::optional<KiteAdType>& adType);
  void presentInterstitialFromRootViewController(platform::ui::ViewController* controller);

  // From connectors.
  bool shouldProcessResponseFromConnector(KiteMAdNetworkConnectorImpl* connector);
  void adRequestReturnsFromConnectorWithView(KiteMAdNetworkConnectorImpl* connector,
                                             std::shared_ptr<platform::ui::View> view);
  void adRequestReturnsFromConnectorWithInterstitial(KiteMAdNetworkConnectorImpl* connector,
                                                     std::shared_ptr<void> interstitial);
  void adRequestFailedFromConnectorWithError(KiteMAdNetworkConnectorImpl* connector, const platform::Error& error);
  void reportImpressionFromConnectorIsRefresh(KiteMAdNetworkConnectorImpl* connector, bool isRefresh);
  void reportClickFromConnectorIsRefresh(KiteMAdNetworkConnectorImpl* connector, bool isRefresh);

  // Fills each template that is text and hands it to the click tracker
  // collection; no templates means the default one, an empty list none.
  static void pingMediationUrlsDefaultUrl(const std::optional<platform::Array>& urls, const std::string& defaultUrl,
                                          const std::optional<std::string>& networkId,
                                          const std::optional<std::string>& allocationId,
                                          const std::optional<std::string>& qData, const std::string& appKey,
                                          bool refresh, const std::optional<std::string>& durations,
                                          const std::optional<std::string>& exitCodes);
  // The default ping templates on the mediation ping host.
  static std::string defaultNoFillURL();
  static std::string defaultClickURL();
  static std::string defaultImpressionURL();

  KiteMDelegate* delegate() const { return delegate_; }
  // Also handed to the connectors still attached to this manager.
  void setDelegate(KiteMDelegate* delegate);
  const std::shared_ptr<KiteMConfig>& config() const { return config_; }
  const std::optional<KiteAdType>& adType() const { return adType_; }
  const std::vector<std::shared_ptr<KiteMAdNetworkConfig>>& prioritizedAdNetCfgs() const {
    return prioritizedAdNetCfgs_;
  }
  const std::shared_ptr<KiteMAdNetworkConnectorImpl>& requestingConnector() const { return requestingConnector_; }
  const std::shared_ptr<KiteMAdNetworkConnectorImpl>& receivedConnector() const { return receivedConnector_; }
  std::optional<platform::Date> lastRequestTime() const { return lastRequestTime_; }
  bool isRequesting() const { return requesting_; }

 private:
  void adNetworkTimeoutHandler(const std::shared_ptr<KiteMAdNetworkConnectorImpl>& connector);
  void updateAdapterTimingsForError(const platform::Error& error);
  void reportNoFill();
  void notifyDelegateOfFailureToReceiveWithError(const platform::Error& error);
  void noNetworkLeft();
  void invalidateTimer();
  void setRequestingConnector(std::shared_ptr<KiteMAdNetworkConnectorImpl> connector);
  void setReceivedConnector(std::shared_ptr<KiteMAdNetworkConnectorImpl> connector);
  // Network id, allocation id and the timings taken for a network's ping.
  void pingForConnector(KiteMAdNetworkConnectorImpl* connector, const std::optional<platform::Array>& urls,
                        const std::string& defaultUrl, bool refresh, bool withTimings);

  bool requesting_ = false;
  std::weak_ptr<KiteMAdNetworkConnectorImpl> lastConnectorNotifiedForAClick_;
  std::shared_ptr<platform::Timer> adNetworkTimeoutTimer_;
  KiteMDelegate* delegate_ = nullptr;
  std::shared_ptr<KiteMConfig> config_;
  std::optional<KiteAdType> adType_;
  std::vector<std::shared_ptr<KiteMAdNetworkConfig>> prioritizedAdNetCfgs_;
  std::shared_ptr<KiteMAdNetworkConnectorImpl> requestingConnector_;
  std::shared_ptr<KiteMAdNetworkConnectorImpl> receivedConnector_;
  std::optional<platform::Date> lastRequestTime_;
};
