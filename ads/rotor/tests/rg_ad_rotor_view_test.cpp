/*
 * Exercises rgAdRotorView, a large host view that places a rotor banner and a cover button over a
 * game view. The fixture writes flat PNG covers into a temp directory used as the bundle's
 * resource directory and installs a fake online or offline probe. It also resets the shared config
 * store and builds a 320x480 screen that holds a game view. Tests drive the host through its
 * placement calls, then feed it the banner's delegate callbacks by hand. They check cover
 * visibility, subview order, frames and hit testing. No configuration fetch ever runs, so every ad
 * arrival or failure is simulated.
 */
#include "ads/rotor/rgAdRotorView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include <filesystem>

#include "ads/rotor/AdRotorConfigStore.h"
#include "ads/rotor/Reachability.h"
#include "platform/foundation/bundle.h"
#include "platform/testing/temp_dir.h"
#include "platform/image/image.h"
#include "platform/ui/view_controller.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::makeRect;
using platform::ui::View;

// Only the size matters, because the host sizes the cover frame from the image. Every RGBA byte is
// 0x80, so 320x60 needs 320*60*4 = 76800 bytes.
void writeCover(const fs::path& dir, const std::string& name, int w, int h) {
  platform::image::Image img;
  img.width = w;
  img.height = h;
  img.hasAlpha = true;
  img.rgba.assign(static_cast<size_t>(w) * h * 4, 0x80);
  ASSERT_TRUE(platform::image::writePng(dir / (name + ".png"), img));
}

// Returns the child's position among the parent's subviews, with later indexes lying in front. An
// absent child gives SIZE_MAX, so order comparisons fail visibly.
size_t indexIn(const View& parent, const View* child) {
  const auto& subs = parent.subviews();
  for (size_t i = 0; i < subs.size(); ++i)
    if (subs[i].get() == child) return i;
  return SIZE_MAX;
}

class RotorViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    // The four covers are the portrait and landscape images for the leaderboard and upsell
    // placements, as the later tests pick them by orientation.
    writeCover(dir_, "mg_cover", 320, 60);
    writeCover(dir_, "mgh_cover", 480, 40);
    writeCover(dir_, "is_cover", 320, 80);
    writeCover(dir_, "ish_cover", 480, 70);
    platform::Bundle::setMainResourceDir(dir_);
    // Online by default; the offline test overrides this before creating the host.
    setOnline(true);
    // Each test's banner starts its own configuration fetch (never run here).
    AdRotorConfigStore::resetStore();
    screen_ = std::make_shared<View>(makeRect(0, 0, 320, 480));
    game_ = std::make_shared<View>(makeRect(0, 0, 320, 480));
    screen_->addSubview(game_);
  }
  void TearDown() override {
    Reachability::setProbe(nullptr);
    AdRotorConfigStore::resetStore();
  }
  // Replaces the probe; the host reads connectivity only when it is created, so calling this
  // afterwards does not change amIConnected.
  void setOnline(bool online) {
    Reachability::setProbe([online](const Reachability::Target&) {
      return std::optional<uint32_t>(online ? Reachability::kFlagReachable : 0u);
    });
  }
  std::shared_ptr<rgAdRotorView> make(bool portrait = true) {
    // The screen and controller are passed as raw pointers, so the fixture members must outlive
    // the host.
    return rgAdRotorView::init("0123456789abcdef0123456789abcdef", portrait, screen_.get(), &controller_);
  }

  platform::testutil::TempDir tmp_;
  fs::path dir_;
  std::shared_ptr<View> screen_;
  std::shared_ptr<View> game_;
  platform::ui::ViewController controller_;
};

TEST_F(RotorViewTest, HostCoversEverythingAndLetsTouchesThrough) {
  auto host = make();
  // The host frame is 1024x1024 whatever the screen size, yet the next hit test shows its empty
  // area still passes touches to the game.
  EXPECT_EQ(makeRect(0, 0, 1024, 1024), host->frame());
  EXPECT_EQ(screen_.get(), host->superview());
  EXPECT_EQ("0123456789abcdef0123456789abcdef", host->adRotorApplicationKey());
  EXPECT_EQ(&controller_, host->viewControllerForPresentingModalView());
  EXPECT_EQ(1, host->adRotorCurrentOrientation().value_or(0));
  EXPECT_EQ(game_.get(), screen_->hitTest({100, 100}, nullptr));

  host->showLeaderboardAd(0, 410);
  host->adRotorDidReceiveAd(host->bannerAd().get());
  // The cover spans the bottom strip (y 420 to 480), so (10, 470) hits it, while a point higher up
  // still reaches the game.
  EXPECT_EQ(host->theCover(), screen_->hitTest({10, 470}, nullptr));  // the cover itself takes touches
  EXPECT_EQ(game_.get(), screen_->hitTest({10, 100}, nullptr));
}

TEST_F(RotorViewTest, LeaderboardPlacementMakesCoverAndRequestsABanner) {
  auto host = make();
  auto later = std::make_shared<View>(makeRect(0, 0, 10, 10));
  screen_->addSubview(later);  // the host must come back in front of it
  ::testing::internal::CaptureStdout();
  host->showLeaderboardAd(0, 410);
  std::string out = ::testing::internal::GetCapturedStdout();
  // The first placement prints both lines; a later placement prints only the bring-to-front line.
  EXPECT_EQ("cover clicked \nadrotor - bring ad to front \n", out);

  EXPECT_EQ("LeaderboardAd", host->whichAmI());
  rotor::CoverButton* cover = host->theCover();
  ASSERT_TRUE(cover);
  // Cover height comes from the 60-pixel image and sits on the screen's bottom edge: 480 - 60 =
  // 420.
  EXPECT_EQ(makeRect(0, 420, 320, 60), cover->frame());
  // No frame before an ad has come: a server that never answers leaves none.
  EXPECT_TRUE(cover->isHidden());
  EXPECT_EQ(game_.get(), screen_->hitTest({10, 450}, nullptr));
  EXPECT_NE(std::string::npos, cover->imageSource().find("mg_cover.png"));
  EXPECT_FALSE(cover->adjustsImageWhenHighlighted());

  auto banner = host->bannerAd();
  ASSERT_TRUE(banner);
  EXPECT_EQ(host.get(), banner->delegate());
  EXPECT_EQ(1, banner->configFetchCount());
  // The first placement starts a configuration fetch rather than a fresh ad request.
  EXPECT_EQ(0, banner->freshAdRequestCount());
  EXPECT_EQ(nullptr, banner->superview());  // added with its first ad
  EXPECT_EQ(0, host->adPosX());
  EXPECT_EQ(410, host->adPosY());
  ASSERT_FALSE(screen_->subviews().empty());
  // The placement brings the host back in front of the view added after it.
  EXPECT_EQ(screen_->subviews().back().get(), host.get());

  host->bringAdToFront();
  // Before any ad has arrived, bringing the ad to front keeps the cover hidden.
  EXPECT_TRUE(cover->isHidden());

  host->adRotorDidReceiveAd(banner.get());
  EXPECT_FALSE(cover->isHidden());
  EXPECT_EQ(host.get(), banner->superview());
  // The banner takes its 320x50 frame at the stored position (0, 410) and sits in front of the
  // cover.
  EXPECT_EQ(makeRect(0, 410, 320, 50), banner->frame());
  EXPECT_GT(indexIn(*host, banner.get()), indexIn(*host, cover));
}

TEST_F(RotorViewTest, SecondPlacementKeepsTheBannerAndAsksForAFreshAd) {
  auto host = make();
  host->showLeaderboardAd(0, 410);
  auto banner = host->bannerAd();
  host->adRotorDidReceiveAd(banner.get());

  // hideAd hides the banner and cover and makes the banner ignore its auto-refresh timer.
  host->hideAd();
  EXPECT_TRUE(banner->isHidden());
  EXPECT_TRUE(banner->isIgnoringAutoRefreshTimer());
  EXPECT_TRUE(host->theCover()->isHidden());

  ::testing::internal::CaptureStdout();
  host->showLeaderboardAd(30, 100);
  EXPECT_EQ("adrotor - bring ad to front \n", ::testing::internal::GetCapturedStdout());  // no second cover click
  EXPECT_EQ(banner, host->bannerAd());
  EXPECT_FALSE(banner->isHidden());
  EXPECT_EQ(1, banner->freshAdRequestCount());
  // The second placement's coordinates are not taken up: the stored y stays at 410.
  EXPECT_EQ(410, host->adPosY());
  // No configuration came (as offline): the fresh request fails before it
  // returns, and that failure stands, so no empty "SPONSORED" frame is shown.
  EXPECT_TRUE(host->didFail());
  EXPECT_TRUE(host->theCover()->isHidden());
  EXPECT_TRUE(banner->isIgnoringAutoRefreshTimer());

  host->adRotorDidReceiveAd(banner.get());  // the fresh ad resumes the refresh
  EXPECT_FALSE(host->didFail());
  EXPECT_FALSE(host->theCover()->isHidden());
  EXPECT_FALSE(banner->isIgnoringAutoRefreshTimer());
  EXPECT_EQ(makeRect(0, 410, 320, 50), banner->frame());
}

TEST_F(RotorViewTest, UpsellCoverOnlyOnceACoverExists) {
  auto host = make();
  host->switchToUpsell();
  // Switching to upsell before any cover exists creates nothing.
  EXPECT_FALSE(host->theCover());
  host->showLeaderboardAd(0, 410);
  host->switchToUpsell();
  EXPECT_NE(std::string::npos, host->theCover()->imageSource().find("is_cover.png"));
  // The upsell cover is 80 high, so it sits at 480 - 80 = 400.
  EXPECT_EQ(makeRect(0, 400, 320, 80), host->theCover()->frame());
}

TEST_F(RotorViewTest, LandscapeUsesTheWideCovers) {
  auto host = make(/*portrait=*/false);
  host->showLeaderboardAd(0, 270);
  host->showLeaderboardAd(0, 270);
  EXPECT_NE(std::string::npos, host->theCover()->imageSource().find("mgh_cover.png"));
  // In landscape the screen's bottom is taken as 320, giving 320 - 40 = 280 at the wide 480 width;
  // upsell gives 320 - 70 = 250.
  EXPECT_EQ(makeRect(0, 280, 480, 40), host->theCover()->frame());
  host->switchToUpsell();
  EXPECT_EQ(makeRect(0, 250, 480, 70), host->theCover()->frame());
}

TEST_F(RotorViewTest, OfflineAtCreationKeepsTheCoverHiddenAndBehind) {
  setOnline(false);
  auto host = make();
  EXPECT_FALSE(host->amIConnected());
  auto other = std::make_shared<View>(makeRect(0, 0, 5, 5));
  host->addSubview(other);
  host->showLeaderboardAd(0, 410);
  EXPECT_TRUE(host->theCover()->isHidden());
  // Offline at creation, the cover stays hidden and at the back, behind the other subview.
  EXPECT_EQ(0u, indexIn(*host, host->theCover()));

  setOnline(true);  // sampled once, at creation
  auto banner = host->bannerAd();
  host->adRotorDidReceiveAd(banner.get());  // an arriving ad still comes to the front
  EXPECT_FALSE(host->theCover()->isHidden());
  // While offline, bringing the ad to front hides the cover again and leaves the order at cover 0,
  // banner 1.
  host->bringAdToFront();
  EXPECT_TRUE(host->theCover()->isHidden());
  EXPECT_EQ(0u, indexIn(*host, host->theCover()));
  EXPECT_EQ(1u, indexIn(*host, banner.get()));
}

TEST_F(RotorViewTest, FailureWithoutBackupSendsBannerAndCoverBack) {
  auto host = make();
  auto other = std::make_shared<View>(makeRect(0, 0, 5, 5));
  host->showLeaderboardAd(0, 410);
  auto banner = host->bannerAd();
  host->adRotorDidReceiveAd(banner.get());
  host->addSubview(other);

  // A failure with backup marks the host failed but changes neither the order nor the cover.
  host->adRotorDidFailToReceiveAdUsingBackup(banner.get(), true);
  EXPECT_TRUE(host->didFail());
  EXPECT_EQ(2u, indexIn(*host, other.get()));
  EXPECT_FALSE(host->theCover()->isHidden());
  // A failure without backup sends the banner and cover to indexes 0 and 1 and hides the cover.
  host->adRotorDidFailToReceiveAdUsingBackup(banner.get(), false);
  EXPECT_EQ(0u, indexIn(*host, banner.get()));
  EXPECT_EQ(1u, indexIn(*host, host->theCover()));
  // No empty frame is left over the screen, nor brought back without an ad.
  EXPECT_TRUE(host->theCover()->isHidden());
  // bringAdToFront shows the cover again only after an ad has been received.
  host->bringAdToFront();
  EXPECT_TRUE(host->theCover()->isHidden());
  host->adRotorDidReceiveAd(banner.get());
  EXPECT_FALSE(host->theCover()->isHidden());
  host->bringAdToFront();
  EXPECT_FALSE(host->theCover()->isHidden());
}

// A refresh that fails while an ad is on show leaves that ad where it was,
// in its frame, until the next one comes.
TEST_F(RotorViewTest, AFailedRefreshKeepsTheAdOnShowInItsFrame) {
  auto host = make();
  host->showLeaderboardAd(0, 410);
  auto banner = host->bannerAd();
  // Giving the banner a content view makes adExists true, which is what keeps the ad and its cover
  // on show through the failure.
  banner->replaceBannerViewWith(std::make_shared<View>(makeRect(0, 0, 320, 50)));
  ASSERT_TRUE(banner->adExists());
  host->adRotorDidReceiveAd(banner.get());
  host->adRotorDidFailToReceiveAdUsingBackup(banner.get(), false);
  EXPECT_TRUE(host->didFail());
  EXPECT_FALSE(host->theCover()->isHidden());
  EXPECT_GT(indexIn(*host, banner.get()), indexIn(*host, host->theCover()));
  host->bringAdToFront();
  EXPECT_FALSE(host->theCover()->isHidden());
  EXPECT_GT(indexIn(*host, banner.get()), indexIn(*host, host->theCover()));
}

TEST_F(RotorViewTest, ConfigUpdateAndPublisherData) {
  auto host = make();
  host->updateAdRotorConfig();  // no banner yet: nothing to ask
  // Publisher strings are stored and returned as optionals.
  host->setKitePublisherData("Tavrelon", "Bowling 3D", "123456789");
  EXPECT_EQ("Tavrelon", host->kitePublisherCompanyName().value_or(""));
  EXPECT_EQ("Bowling 3D", host->kitePublisherAppName().value_or(""));
  EXPECT_EQ("123456789", host->kitePublisherApplicationAppleID().value_or(""));
  host->showLeaderboardAd(0, 410);
  host->updateAdRotorConfig();
  // One fetch comes from the placement and one from this update.
  EXPECT_EQ(2, host->bannerAd()->configFetchCount());
}

TEST_F(RotorViewTest, MissingCoverImageGivesAnEmptyButtonOnTheBottomEdge) {
  fs::remove(dir_ / "mg_cover.png");
  auto host = make();
  host->showLeaderboardAd(0, 410);
  EXPECT_FALSE(host->theCover()->image());
  // Without its image the cover has zero size and sits on the bottom edge: 480 - 0 = 480.
  EXPECT_EQ(makeRect(0, 480, 0, 0), host->theCover()->frame());
}

}  // namespace

namespace {

TEST_F(RotorViewTest, TitlePlacementTurnsInLandscapeAndShowsItsDefaultWhenNoAdComes) {
  writeCover(dir_, "title_default", 100, 20);
  auto host = make(/*portrait=*/false);
  // The default image is placed at (5, 6) with its own 100x20 size and stays hidden until an ad
  // fails.
  host->setTitleDefault("title_default", 5, 6);
  ASSERT_TRUE(host->titleDefault());
  EXPECT_TRUE(host->titleDefault()->isHidden());
  EXPECT_EQ(makeRect(5, 6, 100, 20), host->titleDefault()->frame());

  host->showTitleScreenAd(10, 20);
  EXPECT_EQ("TitleAd", host->whichAmI());
  EXPECT_TRUE(host->doViewTransform());
  // The stored position (250, 10) differs from the arguments (10, 20) because the title placement
  // positions a turned banner.
  EXPECT_EQ(250, host->adPosX());
  EXPECT_EQ(10, host->adPosY());

  host->adRotorDidFailToReceiveAdUsingBackup(host->bannerAd().get(), false);
  // A failure without backup shows the title default, and the next received ad hides it.
  EXPECT_FALSE(host->titleDefault()->isHidden());
  host->adRotorDidReceiveAd(host->bannerAd().get());
  EXPECT_TRUE(host->titleDefault()->isHidden());
  // A quarter turn: the banner stands 50 wide and 320 high at (250, 10), and
  // is touched there.
  EXPECT_EQ(platform::ui::AffineTransform::rotation(1.5707964f), host->bannerAd()->transform());
  // The frame of a rotated view is computed in floats, so it is compared with a tolerance.
  auto near = [](platform::ui::Rect a, platform::ui::Rect b) {
    return std::abs(a.origin.x - b.origin.x) < 0.01f && std::abs(a.origin.y - b.origin.y) < 0.01f &&
           std::abs(a.size.width - b.size.width) < 0.01f && std::abs(a.size.height - b.size.height) < 0.01f;
  };
  EXPECT_TRUE(near(makeRect(250, 10, 50, 320), host->bannerAd()->frame()));
  EXPECT_EQ(makeRect(0, 0, 320, 50), host->bannerAd()->bounds());
  // The turned frame spans x 250 to 300 and y 10 to 330, so (275, 300) is inside and (310, 60)
  // lies to its right.
  EXPECT_TRUE(host->bannerAd()->pointInside(host->bannerAd()->convertPointFromView({275, 300}, host.get()), nullptr));
  EXPECT_FALSE(host->bannerAd()->pointInside(host->bannerAd()->convertPointFromView({310, 60}, host.get()), nullptr));

  // Repositioning moves the turned frame and keeps its 50x320 extent.
  host->repositionAd(30, 40);
  EXPECT_TRUE(near(makeRect(30, 40, 50, 320), host->bannerAd()->frame()));
  // The leaderboard placement never turns.
  host->showLeaderboardAd(0, 280);
  EXPECT_FALSE(host->doViewTransform());
}

TEST_F(RotorViewTest, FullScreenAdPausesTheMainApplication) {
  struct App : rgAdRotorMainApp {
    // Counts calls so the test can see the host pause the app when a full-screen modal is shown.
    void pauseForModal() override { ++pauses; }
    int pauses = 0;
  } app;
  auto host = make();
  host->adRotorWillPresentFullScreenModal();  // none set: nothing to tell
  host->setMainApp(&app);
  host->adRotorWillPresentFullScreenModal();
  EXPECT_EQ(1, app.pauses);
}

}  // namespace
