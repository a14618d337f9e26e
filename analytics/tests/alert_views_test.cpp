#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "analytics/TallyAlertViews.h"
#include "analytics/TallyPageViewDelegate.h"
#include "analytics/tests/analytics_fixture.h"
#include "platform/foundation/device.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/alert_view.h"
#include "platform/ui/view.h"

namespace {

class AlertViewsTest : public analytics_test::AnalyticsFixture {
 protected:
  void SetUp() override {
    AnalyticsFixture::SetUp();
    TallyUtil::setAlertPresenter(makeTallyAlertViews());
  }
  void TearDown() override {
    AnalyticsFixture::TearDown();
    TallyUtil::setAlertPresenter(nullptr);
  }
};

TEST_F(AlertViewsTest, RefusalAlertIsAPlatformAlertThatCancelTakesAway) {
  TallyAnalytics::startSession("K");
  TallyAnalytics::startSession("K");
  const auto onScreen = platform::ui::AlertView::visibleAlerts();
  ASSERT_EQ(1u, onScreen.size());
  EXPECT_EQ("startSession has been called already. It should only be called once.", onScreen[0]->message());
  EXPECT_EQ("Cancel", onScreen[0]->buttonTitleAtIndex(onScreen[0]->cancelButtonIndex()));
  ASSERT_EQ(1u, TallyUtil::shownAlerts().size());
  onScreen[0]->clickButtonAtIndex(onScreen[0]->cancelButtonIndex());
  EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty());
  EXPECT_TRUE(TallyUtil::shownAlerts().empty());
}

// The canvas follows the status bar unless an orientation text is given; the
// screen's height carries its tenth of a point.
TEST(TallyCanvas, OrientationAndScreenBounds) {
  using platform::ui::makeRect;
  auto& app = platform::ui::Application::shared();
  const struct {
    int statusBar;
    const char* name;
    bool landscape;
  } cases[] = {{1, "portrait", false}, {2, "portraitUpsideDown", false}, {3, "landscapeRight", true},
               {4, "landscapeLeft", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.setStatusBarOrientation(c.statusBar);
    EXPECT_EQ(c.name, TallyUtil::getCanvasOrientation());
    EXPECT_EQ(c.landscape, TallyUtil::canvasInLandscape());
    EXPECT_EQ(c.landscape, TallyUtil::canvasInLandscape(std::nullopt));
    EXPECT_EQ(c.landscape ? makeRect(0, 0, 480.1f, 320) : makeRect(0, 0, 320, 480.1f), TallyUtil::screenBounds());
  }
  EXPECT_TRUE(TallyUtil::canvasInLandscapeLeft());
  // A text decides, in any case, whatever the status bar says.
  EXPECT_TRUE(TallyUtil::canvasInLandscapeRight(std::string("LANDSCAPERIGHT")));
  EXPECT_FALSE(TallyUtil::canvasInLandscapeRight(std::string("landscape")));
  EXPECT_TRUE(TallyUtil::canvasInPortraitUpsideDown(std::string("portraitupsidedown")));
  EXPECT_EQ(makeRect(0, 0, 320, 480.1f), TallyUtil::screenBounds(std::string("portrait")));
  EXPECT_EQ(makeRect(0, 0, 480.1f, 320), TallyUtil::screenBounds(std::optional<std::string>()));
  platform::Device::shared().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  EXPECT_EQ(makeRect(0, 0, 1024.1f, 768), TallyUtil::screenBounds(std::string("LandscapeRight")));
  EXPECT_EQ(makeRect(0, 0, 768, 1024.1f), TallyUtil::screenBounds(std::string("portrait")));
  platform::Device::shared().reset();
  app.setStatusBarOrientation(1);

  auto parent = std::make_shared<platform::ui::View>();
  auto child = std::make_shared<platform::ui::View>();
  parent->addSubview(child);
  TallyUtil::removeViewFromSuperview(child.get());
  EXPECT_TRUE(parent->subviews().empty());
  TallyUtil::removeViewFromSuperview(nullptr);
}

// What the controllers' own delegates hear, and whether they let a tab go.
struct FormerDelegate : platform::ui::NavigationControllerDelegate, platform::ui::TabBarControllerDelegate {
  std::vector<std::string> calls;
  bool allow = true;
  bool fail = false;
  void navigationControllerWillShowViewControllerAnimated(platform::ui::NavigationController&,
                                                          platform::ui::ViewController*, bool) override {
    calls.push_back("willShow");
  }
  void navigationControllerDidShowViewControllerAnimated(platform::ui::NavigationController&,
                                                         platform::ui::ViewController*, bool) override {
    calls.push_back("didShow");
  }
  bool tabBarControllerShouldSelectViewController(platform::ui::TabBarController&,
                                                  platform::ui::ViewController*) override {
    calls.push_back("should");
    if (fail) throw std::runtime_error("delegate broke");
    return allow;
  }
  void tabBarControllerDidSelectViewController(platform::ui::TabBarController&, platform::ui::ViewController*) override {
    calls.push_back("didSelect");
  }
  void tabBarControllerDidEndCustomizingViewControllersChanged(
      platform::ui::TabBarController&, const std::vector<std::shared_ptr<platform::ui::ViewController>>&,
      bool changed) override {
    calls.push_back(changed ? "didEnd changed" : "didEnd");
  }
};

class PageViewTest : public analytics_test::AnalyticsFixture {};

// Screens shown through a navigation or tab-bar controller count as page
// views of the session current when logging began (at most one per 0.3 s);
// the controllers' own delegates still hear everything.
TEST_F(PageViewTest, ScreensShownCountAndTheFormerDelegateStillHears) {
  auto first = TallySession::createActiveTallySession("K");
  auto root = std::make_shared<platform::ui::ViewController>();
  platform::ui::NavigationController nav(root);
  FormerDelegate former;
  nav.setDelegate(&former);
  TallyAnalytics::logAllPageViews(&nav);
  ASSERT_NE(static_cast<platform::ui::NavigationControllerDelegate*>(&former), nav.delegate());
  nav.viewWillAppear(true);
  nav.viewDidAppear(true);
  EXPECT_EQ((std::vector<std::string>{"willShow", "didShow"}), former.calls);
  EXPECT_EQ(1, first->pageViewCount());
  clock_->advance(0.2);
  nav.viewDidAppear(false);
  EXPECT_EQ(1, first->pageViewCount());  // too soon after the last
  clock_->advance(0.2);
  nav.viewDidAppear(false);
  EXPECT_EQ(2, first->pageViewCount());

  // A later session: the proxy keeps counting into the one it was made with.
  auto second = TallySession::createActiveTallySession("K");
  platform::ui::TabBarController tabs;
  tabs.setViewControllers({std::make_shared<platform::ui::ViewController>(),
                           std::make_shared<platform::ui::ViewController>()});
  FormerDelegate tabsFormer;
  tabs.setDelegate(&tabsFormer);
  TallyAnalytics::logAllPageViews(&tabs);
  clock_->advance(1);
  tabsFormer.allow = false;
  EXPECT_FALSE(tabs.selectTabAtIndex(1));
  EXPECT_EQ(0, second->pageViewCount());
  tabsFormer.allow = true;
  EXPECT_TRUE(tabs.selectTabAtIndex(1));
  EXPECT_EQ(1, second->pageViewCount());
  EXPECT_EQ(2, first->pageViewCount());
  // A delegate that throws: caught, and the tab still goes.
  tabsFormer.fail = true;
  clock_->advance(1);
  EXPECT_TRUE(tabs.selectTabAtIndex(0));
  EXPECT_EQ(2, second->pageViewCount());
  tabs.beginCustomizingTabBar();
  tabs.endCustomizingTabBar(true);
  EXPECT_EQ((std::vector<std::string>{"should", "should", "didSelect", "should", "didSelect", "didEnd changed"}),
            tabsFormer.calls);

  // Any other controller (or none) gets no proxy.
  EXPECT_EQ(nullptr, TallyPageViewDelegate::createDelegateOnTarget(root.get()));
  TallyAnalytics::logAllPageViews(nullptr);
}

// A former delegate that is a view controller, held only by a shared pointer:
// the proxy keeps it alive and goes on passing calls to it after its owner
// let go (the controller holds its delegate unowned).
TEST_F(PageViewTest, TheFormerDelegateIsKeptAlive) {
  struct ScreenDelegate : platform::ui::ViewController, platform::ui::NavigationControllerDelegate {
    explicit ScreenDelegate(std::shared_ptr<int> heard) : heard(std::move(heard)) {}
    void navigationControllerDidShowViewControllerAnimated(platform::ui::NavigationController&,
                                                           platform::ui::ViewController*, bool) override {
      ++*heard;
    }
    std::shared_ptr<int> heard;
  };
  TallySession::createActiveTallySession("K");
  platform::ui::NavigationController nav(std::make_shared<platform::ui::ViewController>());
  auto heard = std::make_shared<int>(0);
  auto screen = std::make_shared<ScreenDelegate>(heard);
  std::weak_ptr<ScreenDelegate> alive = screen;
  nav.setDelegate(screen.get());
  TallyAnalytics::logAllPageViews(&nav);
  screen.reset();
  ASSERT_FALSE(alive.expired());
  nav.viewDidAppear(false);
  EXPECT_EQ(1, *heard);
}

}  // namespace
