#pragma once
// Stand-ins for the banner around the ad web view: an ad object with the
// load state, type and URLs a test gives it, and a delegate manager that
// writes down what the application would hear.

#include <memory>
#include <string>
#include <vector>

#include "ads/kite/request/KiteRequestError.h"
#include "ads/kite/views/KiteWebAdObject.h"
#include "ads/kite/views/KiteWebView.h"

namespace kitetest {

struct RecordingDelegateManager : KiteDelegateManagerBase {
  std::vector<std::string> calls;
  void didReceiveAd() override { calls.push_back("didReceiveAd"); }
  void didFailToReceiveAdWithError(const platform::Error& e) override {
    calls.push_back("didFailToReceiveAd " + std::to_string(e.code));
  }
  void willPresentScreen() override { calls.push_back("willPresentScreen"); }
  void willDismissScreen() override { calls.push_back("willDismissScreen"); }
  void didDismissScreen() override { calls.push_back("didDismissScreen"); }
  void willLeaveApplication() override { calls.push_back("willLeaveApplication"); }
  void didReceiveAppEventWithInfo(const std::string& name, const std::optional<std::string>& info) override {
    calls.push_back("appEvent " + name + " " + info.value_or("(nil)"));
  }
};

struct StandInAd : KiteWebAdObject {
  int state_ = 5;
  double shownAt = 0;
  KiteAdType type = KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner);
  platform::ui::ViewController* root = nullptr;
  std::shared_ptr<RecordingDelegateManager> manager = std::make_shared<RecordingDelegateManager>();
  std::shared_ptr<KiteWebView> view;
  bool mraid = false;
  int orientations = 1;
  platform::Array tracking, clicks;

  int state() const override { return state_; }
  void setState(int s) override { state_ = s; }
  double timeLastLoaded() const override { return shownAt; }
  KiteAdType adType() const override { return type; }
  platform::ui::ViewController* rootViewController() const override { return root; }
  std::shared_ptr<KiteDelegateManagerBase> delegateManager() const override { return manager; }
  KiteWebView* webView() const override { return view.get(); }
  bool isMRAID() const override { return mraid; }
  void setIsMRAID(bool m) override { mraid = m; }
  int supportedOrientations() const override { return orientations; }
  platform::Array pendingTrackingURLs() const override { return tracking; }
  platform::Array pendingClickURLs() const override { return clicks; }
  platform::Error requestErrorWithCode(int code) const override { return KiteRequestError::errorWithCode(code); }
};

}  // namespace kitetest
