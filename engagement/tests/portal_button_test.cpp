/*
 * Tests for the portal button and its badge. The badge reads "New" on the first button created in
 * a first launch and the unclaimed-achievement count otherwise. Count notifications show, hide and
 * resize the badge, and the session state decides whether the inner button is enabled. Taps that
 * land where the badge overlaps the button reach the button, and badge placement and the blurred
 * shadow are also checked. Each test starts and ends with a reset session.
 */
#include "engagement/KDPortalButton.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engagement/KDSession.h"
#include "engagement/Kudos.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/animation.h"
#include "platform/ui/controls/drawn_view.h"
#include "platform/image/image.h"

using platform::Dictionary;
using platform::RunLoop;

namespace {

class PortalButtonTest : public ::testing::Test {
 protected:
  // Clears counts and session state left by an earlier test, so each button starts from defaults.
  void SetUp() override { KDSession::currentSession()->resetForTesting(); }
  void TearDown() override {
    // Lets pending animations and notification work finish before the reset, so none of it lands
    // on the next test's session.
    RunLoop::main().pumpUntilIdle(1);
    KDSession::currentSession()->resetForTesting();
  }
  // `seconds`: how long the clock may then run on.
  void setUnclaimed(int count, double seconds = 1) {
    // Updates the stored player data and posts the same count by notification, so the stored value
    // and the notified one agree.
    KDSession::currentSession()->activityDataManager().updatePlayerData(
        Dictionary{{"unclaimed_achievement_count", count}});
    platform::NotificationCenter::defaultCenter().post(kKDUserInfoDidChangeNotification, nullptr,
                                                       Dictionary{{"unclaimed_achievement_count", count}});
    // With seconds at 0, pending work runs without the clock moving, so an animation the count
    // starts can be seen at its first frame.
    RunLoop::main().pumpUntilIdle(seconds);
  }
  platform::testutil::Sandbox sandbox_;
};

TEST_F(PortalButtonTest, TheFirstButtonShowsNewUntilTappedAndLaterOnesTheCount) {
  auto first = KDPortalButton::buttonWithType(platform::ui::ButtonType::roundedRect);
  ASSERT_TRUE(first);
  // The default size with no frame set; the badge-placement test relies on this 70-point width.
  EXPECT_EQ(first->frame().size, (platform::ui::Size{70, 46}));
  EXPECT_TRUE(first->isNewButton());
  EXPECT_EQ(first->achievementBadge()->badgeText(), "New");
  EXPECT_FALSE(first->achievementBadge()->isHidden());
  // Creating the first button records the first launch, so the next button is no longer "New".
  EXPECT_TRUE(platform::UserDefaults::shared().boolForKey(KDPortalButton::kFirstLaunchKey));

  auto second = KDPortalButton::buttonWithType(platform::ui::ButtonType::roundedRect);
  EXPECT_FALSE(second->isNewButton());
  EXPECT_EQ(second->achievementBadge()->badgeText(), "0");
  EXPECT_TRUE(second->achievementBadge()->isHidden()) << "hidden at 0";

  // Zero seconds catches the appearing animation before any time has passed.
  setUnclaimed(1, 0);
  EXPECT_FALSE(second->achievementBadge()->isHidden());
  EXPECT_EQ(second->achievementBadge()->frame().size, (platform::ui::Size{25, 25}));
  // It appears over half a second: drawn from nothing, transparent, growing and fading in.
  const KDBadge* badge = second->achievementBadge();
  ASSERT_TRUE(platform::ui::isAnimating(badge));
  EXPECT_EQ(badge->presentation().frame.size, (platform::ui::Size{0, 0}));
  EXPECT_EQ(badge->presentation().alpha, 0);
  // Half of the half-second animation: width 25 × 0.5 = 12.5 and alpha 1 × 0.5 = 0.5, a linear
  // progression.
  sandbox_.clock().advance(0.25);
  EXPECT_NEAR(badge->presentation().frame.size.width, 12.5, 0.1);
  EXPECT_NEAR(badge->presentation().alpha, 0.5, 0.01);
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_FALSE(platform::ui::isAnimating(badge));
  EXPECT_EQ(badge->presentation().frame, badge->frame());
  // Two digits need a wider badge than the 25 points that one digit takes.
  setUnclaimed(12);
  EXPECT_FALSE(platform::ui::isAnimating(badge)) << "a badge already shown just resizes";
  EXPECT_EQ(second->achievementBadge()->badgeText(), "12");
  EXPECT_GT(second->achievementBadge()->frame().size.width, 25);
  setUnclaimed(0);
  EXPECT_TRUE(second->achievementBadge()->isHidden());

  EXPECT_EQ(first->achievementBadge()->badgeText(), "New");
  // Opening the portal uses up the "New" state, and a count of 0 then leaves the badge hidden.
  first->presentPortal();
  EXPECT_FALSE(first->isNewButton());
  EXPECT_TRUE(first->achievementBadge()->isHidden());
}

// "New" is for a first launch only: where an earlier run stored
// "KDFirstLaunch", the first button made shows the count.
TEST_F(PortalButtonTest, AnInstallThatLaunchedBeforeShowsNoNew) {
  platform::UserDefaults::shared().setBool("KDFirstLaunch", true);
  auto button = KDPortalButton::buttonWithType(platform::ui::ButtonType::roundedRect);
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->isNewButton());
}

TEST_F(PortalButtonTest, EnabledOnlyWhileTheSessionIsOnline) {
  auto button = KDPortalButton::buttonWithType(platform::ui::ButtonType::roundedRect);
  // Before any session-state notification arrives, the button is disabled.
  EXPECT_FALSE(button->button()->isEnabled());
  // State 1 enables the button and 2, 3 and 0 disable it; the second 1 shows that disabling can be
  // undone.
  for (auto [state, enabled] : {std::pair{1, true}, {2, false}, {3, false}, {1, true}, {0, false}}) {
    platform::NotificationCenter::defaultCenter().post(kKDSessionStateNotification, nullptr,
                                                       Dictionary{{kKDSessionStateNotificationKey, state}});
    RunLoop::main().pumpUntilIdle(1);
    EXPECT_EQ(button->button()->isEnabled(), enabled) << state;
  }
  // A notification without the state changes nothing.
  platform::NotificationCenter::defaultCenter().post(kKDSessionStateNotification, nullptr, Dictionary{});
  RunLoop::main().pumpUntilIdle(1);
  // The last state posted was 0; a notification with no state must not re-enable the button.
  EXPECT_FALSE(button->button()->isEnabled());
}

// As the leaderboard places it: the "New" badge covers the gift's top half,
// which must still open the portal.
TEST_F(PortalButtonTest, ATapOnTheBadgeOverTheButtonIsTheButtons) {
  auto button = KDPortalButton::buttonWithType(platform::ui::ButtonType::roundedRect);
  button->setFrame(platform::ui::makeRect(280, 14, 30, 30));
  button->sizeToFit();
  // Position 2 is the only one that takes an explicit centre; (-5, 2) puts the badge over the
  // button's top-left corner.
  button->setBadgePosition(2);
  button->setBadgeCenter({-5, 2});
  platform::NotificationCenter::defaultCenter().post(kKDSessionStateNotification, nullptr,
                                                     Dictionary{{kKDSessionStateNotificationKey, 1}});
  RunLoop::main().pumpUntilIdle(1);
  ASSERT_TRUE(button->button()->isEnabled());
  const KDBadge* badge = button->achievementBadge();
  ASSERT_FALSE(badge->isHidden());
  const platform::ui::Rect b = badge->frame(), inner = button->button()->frame();
  // These lines intersect the two frames. For instance, a badge spanning x −17.5…7.5 over a button
  // spanning 0…70 gives left 0 and right 7.5.
  const float left = std::max(b.origin.x, inner.origin.x), top = std::max(b.origin.y, inner.origin.y);
  const float right = std::min(b.origin.x + b.size.width, inner.origin.x + inner.size.width);
  const float bottom = std::min(b.origin.y + b.size.height, inner.origin.y + inner.size.height);
  ASSERT_TRUE(left < right && top < bottom) << "the badge does not overlap the button";
  // Points one point inside the overlap's corners, plus its centre, all lie under the badge and
  // must still hit the inner button.
  for (platform::ui::Point p : {platform::ui::Point{left + 1, top + 1}, {(left + right) / 2, (top + bottom) / 2},
                                {right - 1, bottom - 1}})
    EXPECT_EQ(button->hitTest(p, nullptr), button->button()) << p.x << "," << p.y;
}

TEST_F(PortalButtonTest, BadgePlacement) {
  auto button = KDPortalButton::buttonWithType(platform::ui::ButtonType::roundedRect);
  // Placed before the inner button existed: the corner of an empty frame.
  EXPECT_EQ(button->badgeCenter(), (platform::ui::Point{0, 0}));
  button->setBadgePosition(1);
  // Position 1 is the top-right corner of the 70-point-wide button.
  EXPECT_EQ(button->badgeCenter(), (platform::ui::Point{70, 0}));
  button->setBadgeCenter({-5, 2});
  EXPECT_EQ(button->badgeCenter(), (platform::ui::Point{70, 0})) << "only position 2 takes a centre";
  button->setBadgePosition(2);
  button->setBadgeCenter({-5, 2});
  EXPECT_EQ(button->badgeCenter(), (platform::ui::Point{-5, 2}));
  EXPECT_EQ(button->achievementBadge()->center(), (platform::ui::Point{-5, 2}));
  // Switching the badge off hides it whatever the count or position.
  button->setShouldDisplayBadge(false);
  EXPECT_TRUE(button->achievementBadge()->isHidden());
}

// The badge's shadow lies under it offset by (1, 1) and blurred by 3: it fades
// out past the offset shape instead of ending at its edge.
TEST(BadgeDrawing, TheShadowIsBlurred) {
  KDBadge badge("3", 1.0f, false);
  badge.badgeFrame = false;
  // The 10-point inset inside a 45-point canvas leaves room for the offset, blurred shadow on
  // every side.
  const platform::image::Image picture = platform::ui::paint::drawnImage(45, 45, [&](cairo_t* cr) {
    cairo_translate(cr, 10, 10);
    badge.drawRect(cr, badge.bounds());
  });
  // Across the middle row, right of the fill (its shape ends at 10 + 25 - 2.5)
  // and of the offset shape's edge a point further.
  std::vector<int> alphas;
  // Row 22 lies near the badge's vertical middle (10 + 12.5). Index 1 is x = 34, just past the
  // offset edge at 33.5, and index 3 is x = 36.
  for (int x = 33; x < 45; ++x) alphas.push_back(picture.pixel(x, 22)[3]);
  EXPECT_GT(alphas[1], 0) << "the shadow just past the offset edge";
  EXPECT_GT(alphas[3], 0) << "the shadow two points past it";
  EXPECT_LT(alphas[3], alphas[1]);
  // Checking the reversed order confirms that alpha never rises from left to right.
  EXPECT_TRUE(std::is_sorted(alphas.rbegin(), alphas.rend())) << "it fades outwards";
  EXPECT_EQ(alphas.back(), 0);
}

}  // namespace
