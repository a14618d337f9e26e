// The banner as the application makes it: sizes, the missing controller, alpha.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ads/kite/banner/KiteBannerView.h"
#include "ads/kite/banner/KiteDelegateManager.h"
#include "ads/kite/banner/KiteObjectPrivate.h"
#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/request/KiteRequest.h"
#include "ads/kite/request/KiteRequestError.h"
#include "ads/kite/script/KiteJavaScriptController.h"
#include "platform/foundation/device.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/view.h"

namespace {

struct FailureRecorder : KiteBannerViewDelegate {
  void adViewDidFailToReceiveAdWithError(KiteBannerView*, const platform::Error& e) override { errors.push_back(e); }
  std::vector<platform::Error> errors;
};

TEST(KiteBannerViewTest, SizesControllerAndAlpha) {
  platform::testutil::Sandbox sandbox;
  std::vector<std::string> log;
  KiteMacros::setLogChecker([&](const std::string& line) { log.push_back(line); });

  EXPECT_EQ(nullptr, KiteBannerView::initWithAdSize(KiteAdSize{{0, 0}, 0}));
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(0u, log[0].rfind("Unable to set adSize property with KiteAdSize: ", 0)) << log[0];

  auto banner = KiteBannerView::initWithAdSize(KiteAdSizeFromCGSize({320, 50}));
  ASSERT_TRUE(banner);
  EXPECT_TRUE(KiteAdSizeIsEqual(kKiteAdSizeBanner, banner->adSize()));
  EXPECT_EQ(320, banner->frame().size.width);
  EXPECT_EQ(50, banner->frame().size.height);

  // No controller to present from: nothing is loaded, the delegate hears code 0.
  FailureRecorder recorder;
  banner->setDelegate(&recorder);
  banner->loadRequest(KiteRequest::request());
  ASSERT_EQ(1u, recorder.errors.size());
  EXPECT_EQ(kKiteErrorInvalidRequest, recorder.errors[0].code);
  EXPECT_EQ(KiteRequestError::localizedStringForErrorCode(0),
            recorder.errors[0].userInfo["NSLocalizedDescription"].asString());
  EXPECT_EQ(kKiteStateIdle, banner->privateObject()->state());
  EXPECT_EQ("Must set the rootViewController property of KiteBannerView before calling loadRequest:", log.back());

  // Through any pointer to it, the banner is shown fully or not at all.
  platform::ui::View* plain = banner.get();
  plain->setAlpha(0.5f);
  EXPECT_EQ(1.0f, banner->alpha());
  plain->setAlpha(0);
  EXPECT_EQ(0.0f, banner->alpha());
  KiteMacros::setLogChecker(nullptr);
}

// The size an ad size takes on the screen (320 x 480 points) by idiom.
TEST(KiteAdSizeTest, SizesOnScreen) {
  platform::testutil::Sandbox sandbox;
  using Idiom = platform::UserInterfaceIdiom;
  struct Case {
    Idiom idiom;
    KiteAdSize size;
    platform::ui::Size onScreen;
  };
  const Case cases[] = {
      {Idiom::Phone, kKiteAdSizeMediumRectangle, {300, 250}},
      {Idiom::Phone, kKiteAdSizeSmartBannerPortrait, {320, 50}},
      {Idiom::Phone, kKiteAdSizeSmartBannerLandscape, {480, 32}},
      {Idiom::Phone, kKiteAdSizeSmartBannerSkinnyPortrait, {320, 50}},  // no skinny phones
      {Idiom::Pad, kKiteAdSizeSmartBannerPortrait, {320, 90}},
      {Idiom::Pad, kKiteAdSizeSmartBannerSkinnyPortrait, {320, 66}},
      {Idiom::Pad, kKiteAdSizeSmartBannerSkinnyLandscape, {480, 66}},
      {Idiom::Phone, KiteAdSize{{0, 70}, kKiteAdSizeFlagFullWidth | kKiteAdSizeFlagCustom}, {320, 70}},
      {Idiom::Phone, KiteAdSizeFromCGSize({200, 40}), {200, 40}},
      {Idiom::Phone, KiteAdSize{{320, 50}, 4}, {0, 0}},  // neither standard nor custom
      {Idiom::Phone, kKiteAdSizeInvalid, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KiteAdSizeDescription(c.size));
    platform::Device::shared().setUserInterfaceIdiom(c.idiom);
    EXPECT_EQ(c.onScreen, KiteAdSizeToCGSize(c.size));
  }
  platform::Device::shared().setUserInterfaceIdiom(Idiom::Phone);
}

// The sizes a banner accepts as the ad server reads them: each as it is on
// the screen (a smart banner the screen's width), whole points.
TEST(KiteAdSizeTest, TheAcceptedSizesParameter) {
  platform::testutil::Sandbox sandbox;
  struct Case {
    std::vector<KiteAdSize> sizes;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{kKiteAdSizeBanner}, "320x50"},
      {{kKiteAdSizeBanner, kKiteAdSizeMediumRectangle, kKiteAdSizeSmartBannerLandscape}, "320x50|300x250|480x32"},
      {{KiteAdSizeFromCGSize({200.7f, 40.2f}), kKiteAdSizeInvalid}, "200x40|0x0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, KiteObjectPrivate::multipleAdSizeParameterFromSizes(c.sizes));
}

// The banner's size and its ad size follow each other: a smart banner takes the
// screen's width; a new frame (unless it is the ad size's own) or new bounds
// ask for ads of that size; the ad web view is in the banner from the start.
TEST(KiteBannerViewTest, FrameBoundsAndAdSizeFollowEachOther) {
  platform::testutil::Sandbox sandbox;
  auto banner = KiteBannerView::initWithAdSizeOrigin(kKiteAdSizeSmartBannerPortrait, {0, 430});
  ASSERT_TRUE(banner);
  EXPECT_EQ(platform::ui::makeRect(0, 430, 320, 50), banner->frame());
  EXPECT_TRUE(KiteAdSizeIsEqual(kKiteAdSizeSmartBannerPortrait, banner->adSize()));
  ASSERT_TRUE(banner->webView());
  EXPECT_EQ(banner.get(), banner->webView()->superview());
  EXPECT_TRUE(banner->webView()->isHidden());

  banner->setFrame(platform::ui::makeRect(0, 0, 320, 50));  // the smart banner's own size
  EXPECT_TRUE(KiteAdSizeIsEqual(kKiteAdSizeSmartBannerPortrait, banner->adSize()));
  static_cast<platform::ui::View*>(banner.get())->setFrame(platform::ui::makeRect(10, 10, 300, 250));
  EXPECT_TRUE(KiteAdSizeIsEqual(kKiteAdSizeMediumRectangle, banner->adSize()));
  EXPECT_TRUE(KiteAdSizeIsEqual(kKiteAdSizeMediumRectangle, banner->privateObject()->adType().adSize()));
  banner->setBounds(platform::ui::makeRect(0, 0, 250, 40));
  EXPECT_TRUE(KiteAdSizeIsEqual(KiteAdSize{{250, 40}, kKiteAdSizeFlagCustom}, banner->adSize()));
  banner->setAdSize(kKiteAdSizeLeaderboard);
  EXPECT_EQ((platform::ui::Size{728, 90}), banner->frame().size);
}


// Each callback raised on another thread reaches the delegate on the main
// thread, before the raising call returns.
TEST(KiteDelegateManagerTest, CallbacksFromAnotherThreadRunOnTheMainThreadFirst) {
  platform::testutil::Sandbox sandbox;
  struct Recorder : KiteBannerViewDelegate {
    void note(KiteBannerView* v, const char* name) {
      calls.push_back(std::string(name) + (v == view ? "" : " (other view)") +
                      (platform::RunLoop::main().isCurrent() ? "" : " (off main)") + (returned ? " (late)" : ""));
    }
    void adViewDidReceiveAd(KiteBannerView* v) override { note(v, "received"); }
    void adViewDidFailToReceiveAdWithError(KiteBannerView* v, const platform::Error&) override { note(v, "failed"); }
    void adViewWillPresentScreen(KiteBannerView* v) override { note(v, "willPresent"); }
    void adViewWillDismissScreen(KiteBannerView* v) override { note(v, "willDismiss"); }
    void adViewDidDismissScreen(KiteBannerView* v) override { note(v, "didDismiss"); }
    void adViewWillLeaveApplication(KiteBannerView* v) override { note(v, "willLeave"); }
    KiteBannerView* view = nullptr;
    std::atomic<bool> returned{false};
    std::vector<std::string> calls;
  } recorder;
  auto banner = KiteBannerView::initWithAdSize(kKiteAdSizeBanner);
  ASSERT_TRUE(banner);
  banner->setDelegate(&recorder);
  recorder.view = banner.get();
  KiteDelegateManager& manager = banner->privateObject()->bannerDelegateManager();

  struct Case {
    const char* name;
    std::function<void()> raise;
  };
  const Case cases[] = {
      {"received", [&] { manager.didReceiveAd(); }},
      {"failed", [&] { manager.didFailToReceiveAdWithError(KiteRequestError::errorWithCode(1)); }},
      {"willPresent", [&] { manager.willPresentScreen(); }},
      {"willDismiss", [&] { manager.willDismissScreen(); }},
      {"didDismiss", [&] { manager.didDismissScreen(); }},
      {"willLeave", [&] { manager.willLeaveApplication(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.calls.clear();
    recorder.returned = false;
    std::thread raiser([&] {
      c.raise();
      recorder.returned = true;
    });
    ASSERT_TRUE(platform::testutil::waitUntil([&] { return recorder.returned.load(); }));
    raiser.join();
    EXPECT_EQ(std::vector<std::string>{c.name}, recorder.calls);
  }
}

}  // namespace
