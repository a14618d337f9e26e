#include <gtest/gtest.h>

#include "analytics/TallyAlertViews.h"
#include "analytics/tests/analytics_fixture.h"
#include "platform/ui/controls/alert_view.h"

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

}  // namespace
