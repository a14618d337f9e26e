// The banner as the application makes it: sizes, the missing controller, alpha.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/kite/banner/KiteBannerView.h"
#include "ads/kite/banner/KiteObjectPrivate.h"
#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/request/KiteRequest.h"
#include "ads/kite/request/KiteRequestError.h"
#include "ads/kite/script/KiteJavaScriptController.h"
#include "platform/testing/sandbox.h"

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

  banner->setAlphaValue(0.5f);
  EXPECT_EQ(1.0f, banner->alpha());
  banner->setAlphaValue(0);
  EXPECT_EQ(0.0f, banner->alpha());
  KiteMacros::setLogChecker(nullptr);
}

}  // namespace
