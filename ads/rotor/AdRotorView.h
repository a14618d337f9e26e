#pragma once
// The mediation banner. This first shape keeps what it is asked to do (fetch
// the configuration, request an ad, pause the refresh timer) so the host view
// can be driven; choosing and driving ad networks comes with the mediation
// layer.

#include <memory>

#include "ads/rotor/AdRotorDelegate.h"
#include "platform/ui/view.h"

class AdRotorView : public platform::ui::View {
 public:
  // A banner for the delegate, which starts fetching its configuration.
  static std::shared_ptr<AdRotorView> requestAdRotorViewWithDelegate(AdRotorDelegate* delegate);
  explicit AdRotorView(AdRotorDelegate* delegate);

  AdRotorDelegate* delegate() const { return delegate_; }
  void setDelegate(AdRotorDelegate* d) { delegate_ = d; }

  void startGetConfig();
  void updateAdRotorConfig();
  void requestFreshAd();

  void ignoreAutoRefreshTimer() { ignoreAutoRefreshTimer_ = true; }
  void doNotIgnoreAutoRefreshTimer() { ignoreAutoRefreshTimer_ = false; }
  bool isIgnoringAutoRefreshTimer() const { return ignoreAutoRefreshTimer_; }
  void ignoreNewAdRequests() { ignoreNewAdRequests_ = true; }
  void doNotIgnoreNewAdRequests() { ignoreNewAdRequests_ = false; }
  bool isIgnoringNewAdRequests() const { return ignoreNewAdRequests_; }

  // The current ad's size; 320 x 50 while there is none.
  platform::ui::Size actualAdSize() const { return {320, 50}; }

  // How often the configuration and fresh ads were asked for.
  int configFetchCount() const { return configFetchCount_; }
  int freshAdRequestCount() const { return freshAdRequestCount_; }

 private:
  AdRotorDelegate* delegate_ = nullptr;
  bool ignoreAutoRefreshTimer_ = false;
  bool ignoreNewAdRequests_ = false;
  int configFetchCount_ = 0;
  int freshAdRequestCount_ = 0;
};
