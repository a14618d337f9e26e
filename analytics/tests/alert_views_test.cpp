#include <gtest/gtest.h>

#include "analytics/TallyAlertViews.h"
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

}  // namespace
