// The screen against the fake leaderboard server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bundle/bundle_paths.h"
#include "leaderboard/LeaderboardPages.h"
#include "leaderboard/LeaderboardView.h"
#include "leaderboard/tests/leaderboard_fixture.h"
#include "platform/foundation/property_list.h"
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

// The heading and all ten rows of the local board stand above the erase
// button (the container does not scroll in portrait); in landscape the
// container scrolls over the taller content.
TEST_F(LeaderboardScreenTest, TheLocalBoardsTenRowsStandAboveTheEraseButton) {
  LeaderboardUtil util(settingsFor());
  util.setGlobalSubmitStatus(2);
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_TRUE(waitFor([&] { return !view->localWebView()->isLoading(); }));
  EXPECT_FALSE(view->localContainer()->isScrollEnabled());
  EXPECT_FALSE(view->localContainer()->bounces());
  const platform::image::Image img = frame(*view, "local_ten_rows");
  // Each row ends in a black line across the table; count them beside the
  // erase button, down to its top.
  const platform::ui::Rect erase = view->resetButton()->frame();
  const int top = 117 + static_cast<int>(erase.origin.y);
  int lines = 0;
  bool inLine = false;
  for (int y = 117; y < 402; ++y) {
    const uint8_t* p = img.pixel(60, y);
    const bool black = p[0] < 40 && p[1] < 40 && p[2] < 40;
    if (black && !inLine) {
      ++lines;
      EXPECT_LT(y, top) << "row " << lines << " ends under the erase button";
    }
    inLine = black;
  }
  EXPECT_EQ(lines, 10);

  platform::Value landscape = settingsFor();
  landscape.mutableDictionary().find("Settings")->mutableDictionary().set("IsLandscape", true);
  LeaderboardUtil wide(landscape);
  auto side = std::make_shared<LeaderboardView>(wide);
  platform::ui::ScrollView* c = side->localContainer();
  EXPECT_TRUE(c->isScrollEnabled());
  EXPECT_TRUE(c->bounces());
  EXPECT_FALSE(c->isPagingEnabled());
  EXPECT_EQ(c->contentSize(), (platform::ui::Size{394, 320}));
  EXPECT_GT(c->maximumContentOffset().y, 0);
}

// Offline, the global tab's notice is centred in the page and the page's own
// colour fills the view below it.
TEST_F(LeaderboardScreenTest, TheOfflineGlobalNoticeFitsAndFillsItsPage) {
  platform::Settings::shared().set("no-network", "true");
  LeaderboardUtil util(settingsFor());
  util.setGlobalSubmitStatus(2);
  auto view = std::make_shared<LeaderboardView>(util);
  view->GoToLeaderBoard(nullptr);
  ASSERT_TRUE(loaded(view->globalWebView(), "requires a connection to a Wi-Fi network"));
  const platform::image::Image img = frame(*view, "offline_global");
  int white = 0, left = 999, right = -1;
  for (int y = 117; y < 402; ++y)
    for (int x = 8; x < 313; ++x) {
      const uint8_t* p = img.pixel(x, y);
      if (p[0] > 235 && p[1] > 235 && p[2] > 235) ++white;
      // The notice's light text on the dark page.
      if (p[0] > 180 && p[2] > 150 && p[1] > 170) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  EXPECT_EQ(white, 0) << "white page ground";
  ASSERT_GT(right, left);
  EXPECT_NEAR((left + right) / 2.0, 8 + 305 / 2.0, 4) << "text from " << left << " to " << right;
}

// The bundle's offline more-games page lists the cross-sold games one to a row
// of store buttons, in the order of their positions.
TEST_F(LeaderboardScreenTest, TheOfflineMoreGamesPageListsTheCrossSoldGamesBesideTheirButtons) {
  platform::Settings::shared().set("no-network", "true");
  std::string error;
  auto bundled = platform::plist::readFile(std::filesystem::path(bundle::kBuiltResourceDir) / "Leaderboard.plist", &error);
  ASSERT_TRUE(bundled) << error;
  LeaderboardUtil util(*bundled);
  util.setGlobalSubmitStatus(2);
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_TRUE(waitFor([&] { return view->offlineLoaded() && !view->moreGamesWebView()->isLoading(); }));
  view->GoToMoreGames(nullptr);
  const platform::image::Image img = frame(*view, "offline_more_games_rows");
  const auto& buttons = view->offlineStoreButtons();
  ASSERT_EQ(buttons.size(), 4u);
  const std::string page = view->moreGamesWebView()->documentSource();
  size_t previous = 0;
  for (size_t k = 0; k < buttons.size(); ++k) {
    SCOPED_TRACE(k + 1);
    const std::string title = buttons[k]->currentTitle().value_or("");
    ASSERT_GE(title.size(), 7u);
    const size_t at = page.find("id=\"" + title.substr(1, 6) + "\"");
    ASSERT_NE(at, std::string::npos) << "the page does not list " << title.substr(1, 6);
    EXPECT_GT(at, previous);
    previous = at;
    // Its name and words stand left of the button, within the button's row.
    const platform::ui::Rect b = buttons[k]->frame();
    int text = 0;
    for (int y = 117 + std::max(0, static_cast<int>(b.origin.y)); y < 117 + static_cast<int>(b.origin.y + b.size.height); ++y)
      for (int x = 12; x < 8 + static_cast<int>(b.origin.x); ++x) {
        const uint8_t* p = img.pixel(x, y);
        text += p[0] > 180 && p[1] > 150;
      }
    EXPECT_GT(text, 150);
  }
}

}  // namespace
