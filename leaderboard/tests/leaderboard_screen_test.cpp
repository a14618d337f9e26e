// The screen against the fake leaderboard server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bundle/bundle_paths.h"
#include "leaderboard/LeaderboardPages.h"
#include "leaderboard/LeaderboardView.h"
#include "leaderboard/tests/leaderboard_fixture.h"
#include "platform/foundation/settings.h"
#include "platform/image/image.h"
#include "platform/ui/controls/compositor.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/url_opener.h"
#include "tests/peers/leaderboard_peer.h"
#include "tests/peers/peer_host.h"

namespace {

using leaderboard_test::LeaderboardFixture;
using platform::RunLoop;

class LeaderboardScreenTest : public LeaderboardFixture {
 protected:
  LeaderboardScreenTest() { sandbox_.useBundle(bundle::kBuiltResourceDir); }
  ~LeaderboardScreenTest() override { platform::Settings::shared().unset("no-network"); }

  platform::Value settingsFor(bool lite = false) {
    platform::Value s = leaderboard_test::settings(lite);
    auto& d = s.mutableDictionary();
    d.find("Servers")->mutableDictionary().set("Staging", host_.baseURL());
    d.find("Settings")->mutableDictionary().set("GameBaseId", "BWL3DF");
    d.set("CrossSells", platform::Dictionary{{"a", platform::Array{"1", "PINPAL", "http://127.0.0.1/store/1"}},
                                             {"b", platform::Array{"2", "LANES2", "http://127.0.0.1/store/2"}},
                                             {"c", platform::Array{"3", "SPARE3", "http://127.0.0.1/store/3"}},
                                             {"d", platform::Array{"4", "STRIKE", "http://127.0.0.1/store/4"}}});
    d.set("DefaultBanners",
          platform::Dictionary{{"DefaultBanner", platform::Array{"DEFBAN", "http://127.0.0.1/store/def", "but_go.png"}},
                               {"InterStitialBanner",
                                platform::Array{"DEFINT", "http://127.0.0.1/store/int", "but_go.png"}}});
    return s;
  }
  // A classic game just finished with `score`, as the game flow leaves it.
  void finishGame(LeaderboardUtil& util, int score, const std::string& stamp) {
    util.setModeView(0);
    util.setGameStamp(stamp);
    util.setLastGameMode(0);
    util.storeSubmitStatusFlags(0);
    util.submitScore(score, "Ann");
    util.setLastGameScore(score);
    util.setGlobalSubmitStatus(0);
  }
  // The screen as a person sees it; kept as a PNG when LEADERBOARD_FRAMES names a folder.
  platform::image::Image frame(LeaderboardView& view, const std::string& name) {
    platform::image::Image img;
    img.width = 320;
    img.height = 480;
    auto bytes = platform::ui::renderViewTree(view, 320, 480);
    if (bytes) img.rgba = *bytes;
    img.premultiplied = true;
    img.hasAlpha = true;
    if (const char* dir = std::getenv("LEADERBOARD_FRAMES")) {
      EXPECT_TRUE(platform::image::writePng(std::string(dir) + "/" + name + ".png", img)) << bytes.has_value();
    }
    return img;
  }
  // Distinct dark pixels in the page area: drawn text.
  static int darkPixels(const platform::image::Image& img) {
    int n = 0;
    for (int y = 130; y < 400 && !img.rgba.empty(); ++y)
      for (int x = 20; x < 300; ++x)
        if (img.pixel(x, y)[0] < 60 && img.pixel(x, y)[1] < 60 && img.pixel(x, y)[2] < 60) ++n;
    return n;
  }
  bool waitFor(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 10); }
  bool loaded(platform::web::WebView* w, const std::string& text) {
    return waitFor([&] { return !w->isLoading() && w->documentSource().find(text) != std::string::npos; });
  }

  peers::LeaderboardPeer peer_{{{"GID000", "secret"}, {"GID001", "secret"}}};
  peers::PeerHost host_{peer_};
};

TEST_F(LeaderboardScreenTest, GlobalBoardAcceptsTheSignatureAndTakesTheScoreOncePerGame) {
  LeaderboardUtil util(settingsFor());
  finishGame(util, 187, "2026-12-12 23:00:00 +0000");
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_NE(nullptr, view->globalSendButton());
  EXPECT_EQ(1, view->iGlobalSubmit());
  EXPECT_NE(std::string::npos, view->localPageSource().find("bgcolor='yellow'"));
  ASSERT_TRUE(waitFor([&] { return !view->localWebView()->isLoading(); }));
  EXPECT_GT(darkPixels(frame(*view, "local")), 200);

  view->globalSendButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  ASSERT_TRUE(loaded(view->globalWebView(), "187"));
  EXPECT_TRUE(waitFor([&] { return view->iGlobalLoadDone() == 0; }));
  EXPECT_EQ(2, view->iCurrentPage());
  EXPECT_EQ(2, util.getGlobalSubmitStatus());
  EXPECT_EQ(0, peer_.badSignatures());
  ASSERT_EQ(1u, peer_.scores().size());
  EXPECT_EQ(187, peer_.scores()[0].value);
  EXPECT_EQ("202601201223000010000", peer_.scores()[0].stamper);
  EXPECT_GT(darkPixels(frame(*view, "global")), 100);

  // The next showing loads the board again: the same game is not kept twice.
  view->loadView();
  view->GoToLeaderBoard(nullptr);
  EXPECT_TRUE(waitFor([&] { return peer_.boardRequests() >= 2 && !view->globalWebView()->isLoading(); }));
  EXPECT_EQ(1u, peer_.scores().size());
  for (const auto& line : host_.log().lines()) EXPECT_EQ(std::string::npos, line.find("secret")) << line;

  // A wrong key is refused by the server.
  auto bad = leaderboard::globalRequest(host_.baseURL(), "GID000", "wrong", "x", 5, true);
  view->globalWebView()->loadRequest(platform::net::URLRequest(bad.url));
  EXPECT_TRUE(waitFor([&] { return peer_.badSignatures() == 1; }));
  EXPECT_EQ(1u, peer_.scores().size());
}

TEST_F(LeaderboardScreenTest, WithoutNetworkTheErrorPageAndTheOfflineMoreGamesPageShow) {
  platform::Settings::shared().set("no-network", "true");
  LeaderboardUtil util(settingsFor());
  auto view = std::make_shared<LeaderboardView>(util);
  EXPECT_TRUE(waitFor([&] { return view->offlineLoaded() && !view->moreGamesWebView()->isLoading(); }));
  ASSERT_EQ(4u, view->offlineStoreButtons().size());
  EXPECT_EQ("0PINPALhttp://127.0.0.1/store/1", view->offlineStoreButtons()[0]->currentTitle().value_or(""));
  EXPECT_EQ(-5, view->offlineStoreButtons()[0]->frame().origin.y);
  EXPECT_EQ(190, view->offlineStoreButtons()[3]->frame().origin.y);
  EXPECT_NE(std::string::npos, view->moreGamesWebView()->documentSource().find("moregames-v.css"));
  view->GoToMoreGames(nullptr);
  frame(*view, "offline_more_games");

  view->GoToLeaderBoard(nullptr);
  EXPECT_TRUE(loaded(view->globalWebView(), "requires a connection to a Wi-Fi network"));
  EXPECT_EQ(0, peer_.boardRequests());

  // One store link per showing.
  platform::ui::UrlOpenRecorder opened;
  view->offlineStoreButtons()[1]->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  view->offlineStoreButtons()[2]->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  EXPECT_EQ(std::vector<std::string>{"http://127.0.0.1/store/2"}, opened.opened);
}

TEST_F(LeaderboardScreenTest, PromotionXmlSetsBannerAndInterstitialPictures) {
  LeaderboardUtil util(settingsFor(/*lite=*/true));
  auto view = std::make_shared<LeaderboardView>(util);
  EXPECT_EQ("1DEFBANhttp://127.0.0.1/store/def", view->upsellBanner()->currentTitle().value_or(""));
  view->LoadXmlAssets();  // returns at once: the XML comes on a later turn
  EXPECT_TRUE(waitFor([&] {
    auto img = view->upsellBanner()->currentImage();
    return img && img->width == 305;
  }));
  auto banner = view->upsellBanner()->currentImage();
  EXPECT_EQ(0x20, banner->pixel(1, 1)[0]);
  EXPECT_EQ(0xd0, banner->pixel(1, 1)[2]);
  EXPECT_EQ("1PINPALhttp://127.0.0.1/store/PINPAL", view->upsellBanner()->currentTitle().value_or(""));
  EXPECT_EQ(host_.baseURL() + "/promo/interstitial.png", view->interstitialImageLocation());

  // The play-again button in the lite edition opens the overlay and fetches the interstitial.
  view->playAgainButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  EXPECT_TRUE(view->isInterstitialView());
  EXPECT_TRUE(waitFor([&] {
    auto img = view->upsellFooter()->currentImage();
    return img && img->width == 305;
  }));
  EXPECT_EQ(0xd0, view->upsellFooter()->currentImage()->pixel(1, 1)[0]);
  EXPECT_EQ("2LANES2http://127.0.0.1/store/LANES2", view->upsellFooter()->currentTitle().value_or(""));
  // The banner kept its own picture.
  EXPECT_EQ(0x20, view->upsellBanner()->currentImage()->pixel(1, 1)[0]);

  platform::ui::UrlOpenRecorder opened;
  view->upsellNoButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  EXPECT_FALSE(view->isInterstitialView());
  EXPECT_TRUE(opened.opened.empty());
}

TEST_F(LeaderboardScreenTest, StoreLinksFromTheServerOpenOnlyWithAllowedSchemes) {
  LeaderboardUtil util(settingsFor());
  auto view = std::make_shared<LeaderboardView>(util);
  platform::ui::UrlOpenRecorder opened;
  view->upsellBanner()->setTitleForState("1PINPALfile:///etc/passwd", platform::ui::kControlStateNormal);
  view->LaunchAppStore(view->upsellBanner());
  EXPECT_TRUE(opened.opened.empty());
}

TEST_F(LeaderboardScreenTest, MoreGamesTabShowsTheServersPage) {
  LeaderboardUtil util(settingsFor());
  util.setGlobalSubmitStatus(1);
  auto view = std::make_shared<LeaderboardView>(util);
  EXPECT_TRUE(loaded(view->moreGamesWebView(), "More Tavrelon Games"));
  view->GoToMoreGames(nullptr);
  EXPECT_EQ(4, view->iCurrentPage());
  EXPECT_FALSE(view->offlineLoaded());
}

}  // namespace
