// The screen against the fake leaderboard server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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
#include "tests/peers/refused_port.h"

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
  // In short slices: a condition on the peer's side wakes no run loop.
  bool waitFor(const std::function<bool()>& done) {
    for (int slice = 0; slice < 500; ++slice)
      if (RunLoop::main().runUntil(done, 0.02)) return true;
    return false;
  }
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
  // Inside the panel (305 wide): the first starts at its top, not under the
  // header above it, and none reaches past its right edge.
  EXPECT_EQ(0, view->offlineStoreButtons()[0]->frame().origin.y);
  EXPECT_EQ(190, view->offlineStoreButtons()[3]->frame().origin.y);
  for (const auto& b : view->offlineStoreButtons()) EXPECT_LE(b->frame().origin.x + b->frame().size.width, 305);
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

// A name of two words and fifteen characters, wide letters and all, keeps
// its row one line high like every other row.
TEST_F(LeaderboardScreenTest, ALongTwoWordNameKeepsItsRowOneLineHigh) {
  LeaderboardUtil util(settingsFor());
  util.setGlobalSubmitStatus(2);
  util.setModeView(0);
  platform::Array rows;
  for (int i = 0; i < 10; ++i)
    rows.push_back(platform::Dictionary{{"name", i == 2 ? "Wilhelmina Mohr" : i == 5 ? "Maximilian Wong" : i == 7 ? "Christina Moore" : "Ann"},
                                        {"score", 200 - i},
                                        {"date", platform::Date{leaderboard_test::kNow}}});
  defaults().setObject("ClassicScores", platform::Value(rows));
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_TRUE(waitFor([&] { return !view->localWebView()->isLoading(); }));
  const platform::image::Image img = frame(*view, "local_long_name");
  // Each row ends in a black line across the table: equal spacing.
  std::vector<int> lines;
  bool inLine = false;
  for (int y = 117; y < 402; ++y) {
    const uint8_t* p = img.pixel(33, y);
    const bool black = p[0] < 40 && p[1] < 40 && p[2] < 40;
    if (black && !inLine) lines.push_back(y);
    inLine = black;
  }
  ASSERT_EQ(lines.size(), 10u);
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i] - lines[i - 1], lines[1] - lines[0]) << "row " << i + 1;
  // The table keeps its width: the dates stay whole inside it.
  int right = 0;
  for (int y = lines.front(); y < lines.back(); ++y)
    for (int x = 200; x < 313; ++x)
      if (img.pixel(x, y)[0] < 60 && img.pixel(x, y)[1] < 60 && img.pixel(x, y)[2] < 60) right = std::max(right, x);
  EXPECT_LT(right, 305);
}

// Offline, each of the global tab's notices (no network; a server that cannot
// be reached) is centred in the page and the page's own colour fills the view
// below it.
TEST_F(LeaderboardScreenTest, TheOfflineGlobalNoticeFitsAndFillsItsPage) {
  peers::RefusedPort refused;
  const struct {
    bool noNetwork;
    const char* text;
  } cases[] = {{true, "requires a connection to a Wi-Fi network"}, {false, "was unable to reach"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.noNetwork) platform::Settings::shared().set("no-network", "true");
    else platform::Settings::shared().unset("no-network");
    platform::Value s = settingsFor();
    if (!c.noNetwork) s.mutableDictionary().find("Servers")->mutableDictionary().set("Staging", refused.baseURL());
    LeaderboardUtil util(s);
    util.setGlobalSubmitStatus(2);
    auto view = std::make_shared<LeaderboardView>(util);
    view->GoToLeaderBoard(nullptr);
    ASSERT_TRUE(loaded(view->globalWebView(), c.text));
    const platform::image::Image img = frame(*view, c.noNetwork ? "offline_global" : "unreachable_global");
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
}

// The bundle's offline more-games page lists the cross-sold games one to a row
// of store buttons, in the order of their positions.
TEST_F(LeaderboardScreenTest, TheOfflineMoreGamesPageListsTheCrossSoldGamesBesideTheirButtons) {
  platform::Settings::shared().set("no-network", "true");
  std::string error;
  auto bundled = platform::plist::readFile(std::filesystem::path(bundle::kBuiltResourceDir) / "Leaderboard.plist", &error);
  ASSERT_TRUE(bundled) << error;
  // As shipped, no promotion offers a stand-in address as its store: the
  // offline page has only the button of the one with a real link.
  {
    LeaderboardUtil shipped(*bundled);
    for (const auto& entry : shipped.CrossSellDefaults()) {
      const std::string link = entry[2].asString("");
      EXPECT_TRUE(link.empty() || link.find("127.0.0.1") == std::string::npos) << link;
    }
    for (const auto* list : {&shipped.DefaultBanner(), &shipped.DefaultInterstitial()})
      for (const auto& entry : *list) EXPECT_EQ(entry[1].asString("").find("127.0.0.1"), std::string::npos);
    auto view = std::make_shared<LeaderboardView>(shipped);
    ASSERT_TRUE(waitFor([&] { return view->offlineLoaded(); }));
    ASSERT_EQ(view->offlineStoreButtons().size(), 1u);
    EXPECT_EQ(view->offlineStoreButtons()[0]->currentTitle().value_or(""), "0TAVALLhttp://www.tavrelon.com/");
  }
  // A publisher's store links put the buttons in the page's rows.
  platform::Dictionary& crossSells = bundled->mutableDictionary().find("CrossSells")->mutableDictionary();
  std::vector<std::string> names;
  for (const auto& entry : crossSells) names.push_back(entry.first);
  for (const std::string& name : names) {
    platform::Array fields = crossSells.find(name)->array();
    if (fields.size() >= 3 && fields[2].asString("").empty())
      fields[2] = platform::Value("http://store.example/" + fields[1].asString(""));
    crossSells.set(name, platform::Value(fields));
  }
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

// The global page's loading state in a frame: a blank page with the grey
// wheel and word in its middle (the box around them, in screen points).
bool showsLoading(const platform::image::Image& img) {
  int white = 0, grey = 0, all = 0;
  for (int y = 195; y < 265; ++y)
    for (int x = 60; x < 260; ++x, ++all) {
      const uint8_t* p = img.pixel(x, y);
      const bool neutral = std::abs(p[0] - p[1]) < 8 && std::abs(p[1] - p[2]) < 8;
      white += p[0] > 245 && neutral;
      grey += p[0] > 60 && p[0] < 200 && neutral;
    }
  return white > all * 8 / 10 && grey > 100;
}

// A server that takes the request and never answers: the global page shows
// its loading state at once, the other tabs keep working, and leaving the
// page gives the wait up.
TEST_F(LeaderboardScreenTest, AServerThatNeverAnswersLocksNoTab) {
  peer_.pageGate().hold();
  LeaderboardUtil util(settingsFor());
  finishGame(util, 150, "2026-12-12 23:00:00 +0000");
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_TRUE(waitFor([&] { return !view->localWebView()->isLoading(); }));
  EXPECT_FALSE(showsLoading(frame(*view, "local_before_waiting")));
  // No engagement session here: the portal's gift cannot open it, and looks it.
  ASSERT_NE(view->mPointsBtn(), nullptr);
  platform::ui::Button* gift = view->mPointsBtn()->button();
  EXPECT_FALSE(gift->isEnabled());
  const auto normal = gift->backgroundImageForState(platform::ui::kControlStateNormal);
  const auto dimmed = gift->backgroundImageForState(platform::ui::kControlStateDisabled);
  ASSERT_TRUE(normal && dimmed);
  EXPECT_NE(normal, dimmed);

  view->GoToLeaderBoard(nullptr);
  ASSERT_TRUE(waitFor([&] { return peer_.boardRequests() == 1; }));
  EXPECT_EQ(view->iCurrentPage(), 2);
  EXPECT_TRUE(view->globalWebView()->isLoading());
  ASSERT_NE(view->globalLoadingView(), nullptr);
  EXPECT_FALSE(view->globalLoadingView()->isHidden());
  EXPECT_TRUE(showsLoading(frame(*view, "global_waiting")));
  for (auto* tab : {view->myScoreButton(), view->globalButton(), view->moreGamesButton()}) EXPECT_TRUE(tab->isEnabled());

  view->GoToMoreGames(nullptr);
  EXPECT_EQ(view->iCurrentPage(), 4);
  EXPECT_FALSE(view->globalWebView()->isLoading()) << "the wait goes with the page";
  EXPECT_TRUE(view->globalLoadingView()->isHidden());
  // The more-games page, asked for when the screen was made, waits as well.
  EXPECT_TRUE(view->moreGamesWebView()->isLoading());
  EXPECT_FALSE(view->moreGamesLoadingView()->isHidden());
  EXPECT_TRUE(showsLoading(frame(*view, "more_games_waiting")));
  view->GoToLocalLeadersAct(nullptr);
  EXPECT_EQ(view->iCurrentPage(), 1);
  // Each visit waits again, and each leaving ends it.
  view->GoToLeaderBoard(nullptr);
  ASSERT_TRUE(waitFor([&] { return peer_.boardRequests() == 2; }));
  EXPECT_FALSE(view->globalLoadingView()->isHidden());
  view->GoToLocalLeadersAct(nullptr);
  EXPECT_FALSE(view->globalWebView()->isLoading());
  peer_.pageGate().release();
}

// A submission that does not reach the server keeps the way to send it: the
// button is offered again on the local page, whether the player left the
// waiting page or the server could not be reached.
TEST_F(LeaderboardScreenTest, ASubmissionThatDoesNotArriveCanBeSentAgain) {
  peer_.pageGate().hold();
  LeaderboardUtil util(settingsFor());
  finishGame(util, 150, "2026-12-12 23:00:00 +0000");
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_NE(view->globalSendButton(), nullptr);
  view->globalSendButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  // The global page comes at once, waiting.
  EXPECT_EQ(view->iCurrentPage(), 2);
  EXPECT_EQ(view->globalSendButton()->superview(), nullptr);
  ASSERT_TRUE(waitFor([&] { return peer_.boardRequests() == 1; }));
  EXPECT_FALSE(view->globalLoadingView()->isHidden());
  view->GoToLocalLeadersAct(nullptr);
  ASSERT_NE(view->globalSendButton(), nullptr);
  EXPECT_EQ(view->globalSendButton()->superview(), view.get());
  EXPECT_EQ(view->iGlobalSubmit(), 1);
  EXPECT_EQ(util.getGlobalSubmitStatus(), 1);
  peer_.pageGate().release();
  // Sent again, it arrives.
  view->globalSendButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  ASSERT_TRUE(loaded(view->globalWebView(), "150"));
  ASSERT_EQ(peer_.scores().size(), 1u);
  EXPECT_EQ(util.getGlobalSubmitStatus(), 2);

  // With no server to reach: the notice on the global page, the button back
  // on the local one.
  peers::RefusedPort refused;
  platform::Value s = settingsFor();
  s.mutableDictionary().find("Servers")->mutableDictionary().set("Staging", refused.baseURL());
  LeaderboardUtil offline(s);
  finishGame(offline, 120, "2026-12-13 10:00:00 +0000");
  auto second = std::make_shared<LeaderboardView>(offline);
  second->globalSendButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  ASSERT_TRUE(loaded(second->globalWebView(), "Please try again later"));
  EXPECT_EQ(second->iCurrentPage(), 2);
  EXPECT_TRUE(second->globalLoadingView()->isHidden());
  second->GoToLocalLeadersAct(nullptr);
  ASSERT_NE(second->globalSendButton(), nullptr);
  EXPECT_EQ(second->globalSendButton()->superview(), second.get());
}

// Only the server's success answer takes the score: a refused submission
// (403, 500) shows the server's page, and the local page offers SUBMIT again
// until a press is taken.
TEST_F(LeaderboardScreenTest, ARefusedSubmissionKeepsTheButton) {
  int game = 0;
  for (int status : {403, 500}) {
    SCOPED_TRACE(status);
    ++game;
    LeaderboardUtil util(settingsFor());
    finishGame(util, 140 + game, "2026-12-1" + std::to_string(game) + " 23:00:00 +0000");
    auto view = std::make_shared<LeaderboardView>(util);
    const size_t kept = peer_.scores().size();
    peer_.refuseBoard(status);
    ASSERT_NE(view->globalSendButton(), nullptr);
    view->globalSendButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    ASSERT_TRUE(loaded(view->globalWebView(), "The board is closed"));
    EXPECT_EQ(view->globalWebView()->responseStatusCode(), status);
    EXPECT_EQ(view->iCurrentPage(), 2);
    EXPECT_EQ(peer_.scores().size(), kept);
    view->GoToLocalLeadersAct(nullptr);
    ASSERT_NE(view->globalSendButton(), nullptr);
    EXPECT_EQ(view->globalSendButton()->superview(), view.get());
    EXPECT_EQ(util.getGlobalSubmitStatus(), 1);
    view->globalSendButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    ASSERT_TRUE(loaded(view->globalWebView(), "Global Leaders"));
    EXPECT_EQ(peer_.scores().size(), kept + 1);
    view->GoToLocalLeadersAct(nullptr);
    EXPECT_EQ(view->globalSendButton()->superview(), nullptr);
  }
}

// Back on the local page after a SUBMIT that failed, nothing of the global
// page's notice shows in the strip between SUBMIT and the table (or anywhere):
// the page looks as it did before the press. Nor after a look at More Games.
TEST_F(LeaderboardScreenTest, TheLocalPageShowsNothingOfThePagesVisitedBefore) {
  peers::RefusedPort refused;
  platform::Value s = settingsFor();
  s.mutableDictionary().find("Servers")->mutableDictionary().set("Staging", refused.baseURL());
  LeaderboardUtil util(s);
  finishGame(util, 150, "2026-12-12 23:00:00 +0000");
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_TRUE(waitFor([&] { return !view->localWebView()->isLoading() && view->offlineLoaded(); }));
  const platform::image::Image before = frame(*view, "local_before_submit");
  auto differing = [&](const platform::image::Image& after) {
    int n = 0;
    for (int y = 101; y < 402; ++y)
      for (int x = 0; x < 320; ++x)
        n += std::memcmp(before.pixel(x, y), after.pixel(x, y), 3) != 0;
    return n;
  };
  view->globalSendButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  ASSERT_TRUE(loaded(view->globalWebView(), "Please try again later"));
  view->GoToLocalLeadersAct(nullptr);
  ASSERT_TRUE(waitFor([&] { return !view->localWebView()->isLoading(); }));
  EXPECT_EQ(differing(frame(*view, "local_after_failed_submit")), 0);
  view->GoToMoreGames(nullptr);
  view->GoToLocalLeadersAct(nullptr);
  ASSERT_TRUE(waitFor([&] { return !view->localWebView()->isLoading(); }));
  EXPECT_EQ(differing(frame(*view, "local_after_more_games")), 0);
}

// While SUBMIT TO GLOBAL is offered, CLEAR SCORES stays on show and under a
// tap, below all ten rows, where it stands without the offer; each press of
// either reaches its own button. Once the offer goes, the page is as before.
TEST_F(LeaderboardScreenTest, ClearScoresStaysBesideAnOfferedSubmit) {
  LeaderboardUtil util(settingsFor());
  finishGame(util, 150, "2026-12-12 23:00:00 +0000");
  util.setGlobalSubmitStatus(2);
  auto plain = std::make_shared<LeaderboardView>(util);
  ASSERT_TRUE(waitFor([&] { return !plain->localWebView()->isLoading(); }));
  ASSERT_TRUE(plain->globalSendButton() == nullptr || plain->globalSendButton()->superview() == nullptr);
  const platform::ui::Rect plainErase = plain->resetButton()->convertRectToView(plain->resetButton()->bounds(), plain.get());
  const platform::image::Image plainImg = frame(*plain, "local_without_offer");

  util.setGlobalSubmitStatus(0);
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_TRUE(waitFor([&] { return !view->localWebView()->isLoading(); }));
  platform::ui::Button* submit = view->globalSendButton();
  ASSERT_NE(submit, nullptr);
  ASSERT_EQ(submit->superview(), view.get());
  const platform::image::Image img = frame(*view, "local_with_offer");
  const platform::ui::Rect erase = view->resetButton()->convertRectToView(view->resetButton()->bounds(), view.get());
  EXPECT_EQ(erase, plainErase);
  const platform::ui::Rect s = submit->frame();
  EXPECT_LE(s.origin.y + s.size.height, view->localContainer()->frame().origin.y) << "SUBMIT over the table";

  auto centre = [](const platform::ui::Rect& r) {
    return platform::ui::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  };
  EXPECT_EQ(view->hitTest(centre(erase), nullptr), view->resetButton());
  EXPECT_EQ(view->hitTest(centre(s), nullptr), submit);
  // Drawn as without the offer: the button's picture, pixel for pixel.
  int differing = 0;
  for (int y = static_cast<int>(erase.origin.y); y < erase.origin.y + erase.size.height; ++y)
    for (int x = static_cast<int>(erase.origin.x); x < erase.origin.x + erase.size.width; ++x)
      differing += std::memcmp(img.pixel(x, y), plainImg.pixel(x, y), 3) != 0;
  EXPECT_EQ(differing, 0);
  // The ten rows' lines (left of the names) all end above it.
  int lines = 0;
  bool inLine = false;
  for (int y = static_cast<int>(view->localContainer()->frame().origin.y) + 1; y < 402; ++y) {
    const uint8_t* p = img.pixel(36, y);
    const bool black = p[0] < 40 && p[1] < 40 && p[2] < 40;
    if (black && !inLine) {
      ++lines;
      EXPECT_LT(y, erase.origin.y - 8) << "row " << lines << " runs into CLEAR SCORES";
    }
    inLine = black;
  }
  EXPECT_EQ(lines, 10);

  // Once the score is sent the offer goes: the local page is as without it.
  submit->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  ASSERT_TRUE(loaded(view->globalWebView(), "150"));
  view->GoToLocalLeadersAct(nullptr);
  ASSERT_TRUE(waitFor([&] { return !view->localWebView()->isLoading(); }));
  ASSERT_EQ(submit->superview(), nullptr);
  EXPECT_EQ(view->localContainer()->frame(), plain->localContainer()->frame());
  const platform::image::Image after = frame(*view, "local_offer_gone");
  differing = 0;
  for (int y = 101; y < 402; ++y)
    for (int x = 0; x < 320; ++x) differing += std::memcmp(after.pixel(x, y), plainImg.pixel(x, y), 3) != 0;
  EXPECT_EQ(differing, 0);
}

// The offline more-games page says the player is offline only when there is
// no connection; when only the game's server cannot be reached, it says so.
TEST_F(LeaderboardScreenTest, TheOfflineMoreGamesPageSaysWhatFailed) {
  peers::RefusedPort refused;
  for (bool noNetwork : {true, false}) {
    SCOPED_TRACE(noNetwork);
    if (noNetwork) platform::Settings::shared().set("no-network", "true");
    else platform::Settings::shared().unset("no-network");
    platform::Value s = settingsFor();
    s.mutableDictionary().find("Servers")->mutableDictionary().set("Staging", refused.baseURL());
    LeaderboardUtil util(s);
    util.setGlobalSubmitStatus(2);
    auto view = std::make_shared<LeaderboardView>(util);
    ASSERT_TRUE(waitFor([&] { return view->offlineLoaded() && !view->moreGamesWebView()->isLoading(); }));
    const std::string page = view->moreGamesWebView()->documentSource();
    EXPECT_EQ(page.find("You are offline.") != std::string::npos, noNetwork);
    EXPECT_EQ(page.find("server cannot be reached") != std::string::npos, !noNetwork);
  }
}

// Only SUBMIT TO GLOBAL sends the score: a look at the global board first
// only views it and leaves the button to come back on the local page. A game
// whose score the board would not take (0 points) is not offered.
TEST_F(LeaderboardScreenTest, OnlyThePressSendsTheScore) {
  LeaderboardUtil util(settingsFor());
  finishGame(util, 133, "2026-12-12 23:00:00 +0000");
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_NE(view->globalSendButton(), nullptr);
  view->GoToLeaderBoard(nullptr);
  ASSERT_TRUE(waitFor([&] { return peer_.boardRequests() == 1 && !view->globalWebView()->isLoading(); }));
  EXPECT_TRUE(peer_.scores().empty());
  EXPECT_EQ(view->globalSendButton()->superview(), nullptr);
  view->GoToMoreGames(nullptr);
  view->GoToLocalLeadersAct(nullptr);
  ASSERT_NE(view->globalSendButton(), nullptr);
  EXPECT_EQ(view->globalSendButton()->superview(), view.get());
  view->globalSendButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  ASSERT_TRUE(loaded(view->globalWebView(), "133"));
  ASSERT_EQ(peer_.scores().size(), 1u);
  EXPECT_EQ(peer_.scores()[0].value, 133);
  // Sent: not offered again for this game.
  view->GoToLocalLeadersAct(nullptr);
  EXPECT_TRUE(view->globalSendButton()->superview() == nullptr);

  LeaderboardUtil zero(settingsFor());
  finishGame(zero, 0, "2026-12-13 10:00:00 +0000");
  auto second = std::make_shared<LeaderboardView>(zero);
  EXPECT_TRUE(second->globalSendButton() == nullptr || second->globalSendButton()->superview() == nullptr);
}

// A promotion link the platform cannot open uses up nothing: the page's
// buttons keep working.
TEST_F(LeaderboardScreenTest, AStoreLinkThatCannotBeOpenedLeavesTheButtonsWorking) {
  platform::Settings::shared().set("no-network", "true");
  LeaderboardUtil util(settingsFor());
  auto view = std::make_shared<LeaderboardView>(util);
  ASSERT_TRUE(waitFor([&] { return view->offlineLoaded(); }));
  std::vector<std::string> asked;
  bool opens = false;
  auto previous = platform::ui::UrlOpener::shared().setHandler([&](const std::string& url) {
    asked.push_back(url);
    return opens;
  });
  const auto& buttons = view->offlineStoreButtons();
  buttons[0]->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  buttons[1]->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  opens = true;
  buttons[2]->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  buttons[3]->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);  // one link a showing
  platform::ui::UrlOpener::shared().setHandler(previous);
  EXPECT_EQ(asked, (std::vector<std::string>{"http://127.0.0.1/store/1", "http://127.0.0.1/store/2",
                                             "http://127.0.0.1/store/3"}));
}

}  // namespace
