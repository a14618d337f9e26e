#pragma once
// Stand-ins for the banner around the ad web view: an ad object with the
// load state, type and URLs a test gives it, a delegate manager that writes
// down what the application would hear, and the application's screen with
// the ad in its banner.

#include <memory>
#include <string>
#include <vector>

#include "ads/kite/request/KiteRequestError.h"
#include "ads/kite/views/KiteWebAdObject.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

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
  bool isAdShown() const override { return state_ == 6; }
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

// The application launched and on screen: a key window, its root controller,
// a banner view at the bottom and the ad's new web view (320x50) in it.
struct BannerOnScreen {
  explicit BannerOnScreen(StandInAd& ad) {
    platform::ui::Application::shared().launch(std::make_unique<platform::ui::ApplicationDelegate>());
    window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
    root = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    banner = std::make_shared<platform::ui::View>(platform::ui::makeRect(0, 430, 320, 50));
    root->view()->addSubview(banner);
    ad.view = std::make_shared<KiteWebView>(platform::ui::makeRect(0, 0, 320, 50));
    banner->addSubview(ad.view);
    ad.root = root.get();
  }
  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<platform::ui::ViewController> root;
  std::shared_ptr<platform::ui::View> banner;
};

}  // namespace kitetest
