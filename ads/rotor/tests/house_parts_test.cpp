// The house-ad reply reader, the in-app browser and the system banner adapter,
// without a server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/rotor/AdRotorAdapterCustom.h"
#include "ads/rotor/AdRotorAdapterIAd.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "ads/rotor/AdRotorWebBrowserController.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/ad_banner_view.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"
#include "platform/foundation/strings.h"

namespace {

using platform::ui::makeRect;

// Code 0 marks accepted cases. Quoted numbers are read as integers. A top-level array gives code
// 60 and unparsable or empty data gives 50. Refused values seen here: ad_type 0 and 6, launch_type
// 4, webview_animation_type 10. A null, an array or 1e300 all read as 0 and so fail as ad_type 0.
TEST(HouseAdReply, ReadsTheDescriptionAndRefusesWhatTheServerMayNotSend) {
  struct Case {
    std::string json;
    long code;  // 0: accepted
    std::string description;
  };
  const std::string tail = R"(, "img_url": "http://h/i.png"})";
  const Case cases[] = {
      {R"({"ad_type": 1, "launch_type": 2, "webview_animation_type": 0)" + tail, 0, ""},
      {R"({"ad_type": "5", "launch_type": "3", "webview_animation_type": "9")" + tail, 0, ""},
      {R"([{"ad_type": 1}])", 60, "Expected top-level dictionary in custom ad data"},
      {"<html>", 50, "Error parsing custom ad JSON from server"},
      {"", 50, "Error parsing custom ad JSON from server"},
      {R"({"ad_type": 6, "launch_type": 1, "webview_animation_type": 0})", 60, "Custom ad: Invalid value for ad_type - 6"},
      {R"({"ad_type": 0, "launch_type": 1, "webview_animation_type": 0})", 60, "Custom ad: Invalid value for ad_type - 0"},
      {R"({"ad_type": 1, "webview_animation_type": 0})", 60, "Custom ad data has no 'launch_type' field"},
      {R"({"ad_type": 1, "launch_type": 4, "webview_animation_type": 0})", 60,
       "Custom ad: Invalid value for launch_type - 4"},
      {R"({"ad_type": 1, "launch_type": 1, "webview_animation_type": 10})", 60,
       "Custom ad: Invalid value for webview_animation_type - 10"},
      {R"({"ad_type": null, "launch_type": 1, "webview_animation_type": 0})", 60,
       "Custom ad: Invalid value for ad_type - 0"},
      {R"({"ad_type": [1], "launch_type": 1, "webview_animation_type": 0})", 60, "Custom ad: Invalid value for ad_type - 0"},
      // Past what an integer holds: no integer reading, as null.
      {R"({"ad_type": 1e300, "launch_type": 1, "webview_animation_type": 0})", 60,
       "Custom ad: Invalid value for ad_type - 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    AdRotorCustomAdInfo info;
    platform::Error error;
    const bool ok = AdRotorParseCustomAdInfo(platform::bytesOf(c.json), info, &error);
    EXPECT_EQ(c.code == 0, ok);
    // The error is checked only for refused cases. Accepted ones leave it untouched.
    if (c.code) {
      EXPECT_EQ(kAdRotorErrorDomain, error.domain);
      EXPECT_EQ(c.code, error.code);
      EXPECT_EQ(c.description, error.localizedDescription());
    }
  }
  // No error asked for: none made, still refused.
  AdRotorCustomAdInfo info;
  // A null error pointer still gets a false result and is never written to.
  EXPECT_FALSE(AdRotorParseCustomAdInfo(platform::bytesOf("[]"), info, nullptr));
}

// A redirect with a space, a numeric metrics_url and an array ad_text are each left unset instead
// of failing the parse, as is the absent img_url. The ad type still reads 2.
TEST(HouseAdReply, AddressesThatAreMissingOrMalformedAreLeftOutButTheAdStands) {
  AdRotorCustomAdInfo info;
  ASSERT_TRUE(AdRotorParseCustomAdInfo(platform::bytesOf(R"({"ad_type": 2, "launch_type": 1, "webview_animation_type": 0,
      "redirect_url": "http://a b/", "metrics_url": 7, "ad_text": ["x"]})"),
                                       info, nullptr));
  EXPECT_FALSE(info.redirectURL);
  EXPECT_FALSE(info.clickMetricsURL);
  EXPECT_FALSE(info.text);
  EXPECT_FALSE(info.imageURL);
  EXPECT_EQ(2, info.adType);
}

// A type-2 text ad gets a label 270 wide starting at x 50 in a 320x50 view. A type-1 ad has no
// label. In both, the tap button is the last subview and covers the whole ad, so it takes the
// touches over the label.
TEST(HouseAdView, TextAdHasItsLabelAndEveryAdItsTapButton) {
  AdRotorCustomAdView text(nullptr, std::string("Strike!"), std::nullopt, std::nullopt, 2, 1, 0,
                           platform::ui::Color{0, 0, 1, 1}, platform::ui::Color{1, 1, 0, 1});
  ASSERT_TRUE(text.textLabel());
  EXPECT_EQ("Strike!", text.textLabel()->text());
  EXPECT_EQ(makeRect(50, 0, 270, 50), text.textLabel()->frame());
  // A long text wraps, three lines at most.
  AdRotorCustomAdView longText(nullptr,
                               std::string("Bowl a perfect game tonight and win the golden pin, a season pass and a "
                                           "signed ball in our weekly tournament at the lanes downtown, open to all"),
                               std::nullopt, std::nullopt, 2, 1, 0, std::nullopt, std::nullopt);
  // The label allows three lines, and the long text really fills all three.
  EXPECT_EQ(3, longText.textLabel()->numberOfLines());
  EXPECT_EQ(3u, longText.textLabel()->drawnLines().size());
  EXPECT_EQ(text.subviews().back().get(), text.tapButton());
  EXPECT_TRUE(text.tapButton()->showsTouchWhenHighlighted());
  AdRotorCustomAdView banner(nullptr, std::nullopt, std::nullopt, std::nullopt, 1, 1, 0, std::nullopt, std::nullopt);
  EXPECT_FALSE(banner.textLabel());
  EXPECT_EQ(makeRect(0, 0, 320, 50), banner.tapButton()->frame());
  EXPECT_TRUE(banner.tapButton()->showsTouchWhenHighlighted());
}

// --- Browser ------------------------------------------------------------------

class Closed : public AdRotorWebBrowserControllerDelegate {
 public:
  // Records each closed controller, so the test can check it was told exactly once.
  void webBrowserClosed(AdRotorWebBrowserController* c) override { closed.push_back(c); }
  std::vector<AdRotorWebBrowserController*> closed;
};

// For banner animation types 0 to 9: 1 and 2 flip, 7 dissolves, and every other type covers
// vertically. Closing always clears the presenter's modal.
TEST(Browser, TransitionFollowsTheBannerAnimation) {
  platform::ui::ViewController presenter;
  for (int type = 0; type <= 9; ++type) {
    auto browser = std::make_shared<AdRotorWebBrowserController>();
    browser->presentWithControllerTransition(&presenter, type);
    const int expected = (type == 1 || type == 2) ? AdRotorModalTransitionStyleFlipHorizontal
                         : type == 7              ? AdRotorModalTransitionStyleCrossDissolve
                                                  : AdRotorModalTransitionStyleCoverVertical;
    EXPECT_EQ(expected, browser->modalTransitionStyle()) << type;
    EXPECT_EQ(browser.get(), presenter.modalViewController());
    browser->close();
    EXPECT_EQ(nullptr, presenter.modalViewController());
  }
}

// The two toolbar sets each hold only one of stop and reload. The toolbar starts in the loaded
// set. Starting a load switches to the loading set and shows the network indicator. A failed load
// switches back and hides it. Closing tells the delegate once.
TEST(Browser, ToolbarSwapsReloadAndStopAndTellsItsDelegateWhenGone) {
  platform::RunLoop::resetMainForTesting();
  platform::ui::ViewController presenter;
  auto browser = std::make_shared<AdRotorWebBrowserController>();
  Closed delegate;
  browser->setDelegate(&delegate);
  browser->presentWithControllerTransition(&presenter, 0);
  ASSERT_TRUE(browser->webView());
  auto has = [](const std::vector<std::shared_ptr<platform::ui::View>>& items, platform::ui::View* v) {
    for (const auto& i : items)
      if (i.get() == v) return true;
    return false;
  };
  EXPECT_TRUE(has(browser->loadingButtons(), browser->stopButton()));
  EXPECT_FALSE(has(browser->loadingButtons(), browser->reloadButton()));
  EXPECT_TRUE(has(browser->loadedButtons(), browser->reloadButton()));
  EXPECT_FALSE(has(browser->loadedButtons(), browser->stopButton()));
  EXPECT_EQ(browser->loadedButtons(), browser->toolBar()->items());

  browser->webViewDidStartLoad(*browser->webView());
  EXPECT_EQ(browser->loadingButtons(), browser->toolBar()->items());
  EXPECT_TRUE(platform::ui::Application::shared().isNetworkActivityIndicatorVisible());
  EXPECT_TRUE(browser->stopButton()->isEnabled());
  EXPECT_FALSE(browser->reloadButton()->isEnabled());
  // A page that fails ends like one that loads.
  browser->webViewDidFailLoadWithError(*browser->webView(), platform::Error{"x", 1, {}});
  EXPECT_EQ(browser->loadedButtons(), browser->toolBar()->items());
  EXPECT_FALSE(platform::ui::Application::shared().isNetworkActivityIndicatorVisible());
  EXPECT_TRUE(browser->reloadButton()->isEnabled());
  EXPECT_FALSE(browser->stopButton()->isEnabled());

  browser->close();
  EXPECT_EQ(std::vector<AdRotorWebBrowserController*>{browser.get()}, delegate.closed);
}

// mailto and tel links are handed to the system and not loaded, but only when the user clicked
// them. Other navigation to them does neither. http and https load in place. file, javascript and
// itms-apps addresses are neither loaded nor opened.
TEST(Browser, OnlyTappedMailAndCallLinksLeaveAndOnlyPagesLoad) {
  auto browser = std::make_shared<AdRotorWebBrowserController>();
  // Touching view() builds the controller's views, so webView() exists for the calls below.
  browser->view();
  auto& web = *browser->webView();
  using platform::web::NavigationType;
  struct Case {
    const char* url;
    NavigationType type;
    bool load;
    bool opened;
  };
  const Case cases[] = {
      // Mail and calls leave the game; the page stays in the browser.
      {"mailto:lanes@example.invalid", NavigationType::LinkClicked, false, true},
      {"tel:+15550100", NavigationType::LinkClicked, false, true},
      {"mailto:lanes@example.invalid", NavigationType::Other, false, false},  // a page's own script: not opened
      {"http://127.0.0.1/page", NavigationType::LinkClicked, true, false},
      {"https://127.0.0.1/page", NavigationType::FormSubmitted, true, false},
      {"file:///etc/passwd", NavigationType::LinkClicked, false, false},
      {"javascript:alert(1)", NavigationType::LinkClicked, false, false},
      {"itms-apps://store/app", NavigationType::LinkClicked, false, false},
  };
  for (const Case& c : cases) {
    platform::ui::UrlOpenRecorder opened;
    EXPECT_EQ(c.load, browser->webViewShouldStartLoadWithRequestNavigationType(web, platform::net::URLRequest(c.url),
                                                                                c.type))
        << c.url;
    EXPECT_EQ(c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{}, opened.opened) << c.url;
  }
}

// The arrow is 25x25 and is opaque at (15, 11) inside the triangle. A disabled button drops that
// pixel's alpha below 128. The forward button has no title and uses the arrow mirrored: pixel x
// maps to 24 - x. That is why its disabled check reads (9, 11), the mirror of (15, 11).
TEST(Browser, BackButtonDrawsALeftPointingArrow) {
  const platform::image::Image arrow = AdRotorBackButton::arrowImage();
  ASSERT_EQ(25, arrow.width);
  ASSERT_EQ(25, arrow.height);
  EXPECT_EQ(255, arrow.pixel(15, 11)[3]);  // inside the triangle
  EXPECT_EQ(0, arrow.pixel(2, 11)[3]);     // left of its tip
  EXPECT_EQ(0, arrow.pixel(15, 23)[3]);    // below it

  // With no page to go back to it is greyed out, and lit again when there is one.
  AdRotorBackButton button;
  // Sets up the button's images, which imageForState reads below.
  button.awakeFromNib();
  button.setEnabled(false);
  const auto greyed = button.imageForState(button.state());
  ASSERT_TRUE(greyed);
  EXPECT_LT(greyed->pixel(15, 11)[3], 128);
  button.setEnabled(true);
  EXPECT_EQ(255, button.imageForState(button.state())->pixel(15, 11)[3]);

  // Forward beside it is the same arrow turned round, not a word.
  auto browser = std::make_shared<AdRotorWebBrowserController>();
  browser->view();
  platform::ui::Button* forward = browser->forwardButton();
  ASSERT_TRUE(forward);
  EXPECT_FALSE(forward->titleForState(platform::ui::kControlStateNormal));
  const auto right = forward->imageForState(platform::ui::kControlStateNormal);
  ASSERT_TRUE(right);
  for (int x = 0; x < 25; ++x)
    for (int y = 0; y < 25; ++y) EXPECT_NEAR(arrow.pixel(x, y)[3], right->pixel(24 - x, y)[3], 3) << x << "," << y;
  forward->setEnabled(false);
  EXPECT_LT(forward->imageForState(forward->state())->pixel(9, 11)[3], 128);
}

// --- System banner ------------------------------------------------------------

class FakeBanner : public platform::ui::AdBannerView {
 public:
  using AdBannerView::AdBannerView;
};

class ReceivingDelegate : public AdRotorDelegate {
 public:
  std::string adRotorApplicationKey() override { return "k"; }
  platform::ui::ViewController* viewControllerForPresentingModalView() override { return nullptr; }
  std::optional<int> adRotorCurrentOrientation() override { return orientation; }
  void adRotorWillPresentFullScreenModal() override { ++modals; }
  std::optional<int> orientation;
  int modals = 0;
};

class SystemBanner : public ::testing::Test {
 protected:
  // The banner class factory is global, so it is cleared after every test.
  void TearDown() override { platform::ui::setAdBannerClass(nullptr); }
  std::shared_ptr<AdRotorAdapterIAd> adapter(ReceivingDelegate* d, AdRotorView* v) {
    return std::make_shared<AdRotorAdapterIAd>(d, v, nullptr, nullptr);
  }
};

// load registers type 19 only when a banner class factory is set, and it can be called again once
// one is.
TEST_F(SystemBanner, RegistersOnlyWhereTheSystemHasABannerClass) {
  AdRotorAdNetworkRegistry registry;
  AdRotorAdapterIAd::load(registry);
  EXPECT_EQ(nullptr, registry.adapterClassFor(19));
  platform::ui::setAdBannerClass([](platform::ui::Rect f) { return std::make_shared<FakeBanner>(f); });
  AdRotorAdapterIAd::load(registry);
  ASSERT_NE(nullptr, registry.adapterClassFor(19));
  EXPECT_EQ("AdRotorAdapterIAd", registry.adapterClassFor(19)->theClass().name);
}

// Orientations 3 and 4 select landscape. Unset, 0, 1, 5 and 6 select portrait. Both sizes are
// always required, and the adapter is the banner's delegate. Rotating also resets the banner's
// origin from (5, 6) to (0, 0). Animation type 7 is refused. A banner action counts as a
// full-screen modal for the delegate. stopBeingDelegate detaches the adapter.
TEST_F(SystemBanner, SizeFollowsOrientationAndTheFadeIsRefused) {
  platform::ui::setAdBannerClass([](platform::ui::Rect f) { return std::make_shared<FakeBanner>(f); });
  struct Case {
    std::optional<int> orientation;
    const char* size;
  };
  const Case cases[] = {{std::nullopt, platform::ui::kAdBannerContentSizeIdentifierPortrait},
                        {1, platform::ui::kAdBannerContentSizeIdentifierPortrait},
                        {3, platform::ui::kAdBannerContentSizeIdentifierLandscape},
                        {4, platform::ui::kAdBannerContentSizeIdentifierLandscape},
                        {0, platform::ui::kAdBannerContentSizeIdentifierPortrait},
                        {5, platform::ui::kAdBannerContentSizeIdentifierPortrait},
                        {6, platform::ui::kAdBannerContentSizeIdentifierPortrait}};
  for (const Case& c : cases) {
    ReceivingDelegate d;
    d.orientation = c.orientation;
    auto a = adapter(&d, nullptr);
    a->getAd();
    ASSERT_TRUE(a->banner());
    EXPECT_EQ(c.size, a->banner()->currentContentSizeIdentifier());
    EXPECT_EQ(2u, a->banner()->requiredContentSizeIdentifiers().size());
    EXPECT_EQ(a.get(), a->banner()->delegate());
  }
  ReceivingDelegate d;
  auto a = adapter(&d, nullptr);
  a->getAd();
  a->banner()->setFrame(makeRect(5, 6, 320, 50));
  a->rotateToOrientation(3);
  EXPECT_EQ(platform::ui::kAdBannerContentSizeIdentifierLandscape, a->banner()->currentContentSizeIdentifier());
  EXPECT_EQ(makeRect(0, 0, 320, 50), a->banner()->frame());
  for (int type = 0; type <= 9; ++type) EXPECT_EQ(type != 7, a->isBannerAnimationOK(type)) << type;
  // Its actions are full-screen: the application hears of them.
  EXPECT_TRUE(a->banner()->delegate()->bannerViewActionShouldBeginWillLeaveApplication(a->banner(), false));
  EXPECT_EQ(1, d.modals);
  a->stopBeingDelegate();
  EXPECT_EQ(nullptr, a->banner()->delegate());
}

// Loading an ad resets the banner's origin from (9, 9) to (0, 0) inside the mediation view.
TEST_F(SystemBanner, LoadedBannerGoesToTheMediationView) {
  platform::RunLoop::resetMainForTesting();
  platform::ui::setAdBannerClass([](platform::ui::Rect f) { return std::make_shared<FakeBanner>(f); });
  ReceivingDelegate d;
  AdRotorView view(&d);
  auto a = adapter(&d, &view);
  a->getAd();
  a->banner()->setFrame(makeRect(9, 9, 320, 50));
  a->bannerViewDidLoadAd(a->banner());
  EXPECT_EQ(makeRect(0, 0, 320, 50), a->banner()->frame());
}

}  // namespace
