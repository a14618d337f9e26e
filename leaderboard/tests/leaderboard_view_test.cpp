#include <gtest/gtest.h>

#include "engagement/KDSession.h"
#include "engagement/Kudos.h"
#include "leaderboard/LeaderboardView.h"
#include "platform/image/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/url_opener.h"
#include "leaderboard/tests/leaderboard_fixture.h"

namespace {

using leaderboard_test::LeaderboardFixture;
using leaderboard_test::settings;
namespace fs = std::filesystem;

class CallLog : public LeaderboardMainDelegate {
 public:
  void BackToGame() override { calls.push_back("BackToGame"); }
  void hideAd() override { calls.push_back("hideAd"); }
  void showLeaderboardAd(LeaderboardView* v) override {
    calls.push_back("showLeaderboardAd");
    shownOn = v;
  }
  void switchToUpsell() override { calls.push_back("switchToUpsell"); }
  void bringAdToFront() override { calls.push_back("bringAdToFront"); }
  std::vector<std::string> calls;
  LeaderboardView* shownOn = nullptr;
};

using LeaderboardViewTest = LeaderboardFixture;

TEST_F(LeaderboardViewTest, FrameFollowsTheOrientationSetting) {
  LeaderboardUtil portrait(settings());
  EXPECT_EQ(platform::ui::makeRect(0, 0, 320, 480), LeaderboardView(portrait).frame());
  platform::Value s = settings();
  s.mutableDictionary().find("Settings")->mutableDictionary().set("IsLandscape", true);
  LeaderboardUtil landscape(s);
  EXPECT_EQ(platform::ui::makeRect(0, 0, 480, 320), LeaderboardView(landscape).frame());
}

TEST_F(LeaderboardViewTest, NameEntryOnlyForAScoreAboveTheTenthRow) {
  struct Case {
    int status;
    int lastScore;
    bool nameEntry;
    int storedStatus;
  } cases[] = {
      {1, 21, true, 1},   // beats the tenth default row (20)
      {1, 20, false, 0},  // equal is not enough
      {0, 500, false, 0},
      {3, 500, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "status " << c.status << " score " << c.lastScore);
    defaults().removeObject("ClassicScores");
    LeaderboardUtil util(settings());
    CallLog game;
    util.setMainDelegate(&game);
    util.setLastGameMode(0);
    util.setModeView(0);
    util.setLastGameScore(c.lastScore);
    util.setGameStamp("2026-12-12 23:00:00 +0000");
    util.setLocalSubmitStatus(c.status);
    util.setGlobalSubmitStatus(0);
    LeaderboardView view(util);
    EXPECT_EQ(c.nameEntry, view.isNameEntryShown());
    // Without the name entry the local page offers the global submission at once.
    EXPECT_EQ(c.nameEntry ? -1 : 1, view.iGlobalSubmit());
    EXPECT_EQ(1, view.iCurrentPage());
    EXPECT_EQ(c.storedStatus, util.getLocalSubmitStatus());
    // The default banner goes in first and brings the ad placement forward.
    ASSERT_EQ((std::vector<std::string>{"bringAdToFront", "showLeaderboardAd"}), game.calls);
    EXPECT_EQ(&view, game.shownOn);
  }
}

// The name typed in the entry is the one the next entry offers.
TEST_F(LeaderboardViewTest, TheTypedNameIsOfferedAtTheNextEntry) {
  LeaderboardUtil util(settings());
  auto showEntry = [&] {
    util.setLastGameMode(0);
    util.setModeView(0);
    util.setLastGameScore(500);
    util.setLocalSubmitStatus(1);
    return std::make_unique<LeaderboardView>(util);
  };
  auto first = showEntry();
  ASSERT_TRUE(first->isNameEntryShown());
  EXPECT_EQ(first->textField()->text(), "");
  first->textField()->setText("Zoe Quinn");
  first->textFieldDidEndEditing(first->textField());
  EXPECT_EQ(defaults().stringForKey("userName").value_or(""), "Zoe Quinn");
  auto next = showEntry();
  ASSERT_TRUE(next->isNameEntryShown());
  EXPECT_EQ(next->textField()->text(), "Zoe Quinn");
}

// An erased board stays empty: the local page does not fill it with the
// default rows again, this showing or the next, and a new score is its only row.
TEST_F(LeaderboardViewTest, AnErasedBoardIsNeverRefilled) {
  LeaderboardUtil util(settings());
  util.setModeView(0);
  util.setLastGameMode(0);
  util.setGlobalSubmitStatus(2);
  auto view = std::make_unique<LeaderboardView>(util);
  ASSERT_EQ(table("ClassicScores").size(), 10u);
  view->EraseLocalBoard();
  EXPECT_TRUE(table("ClassicScores").empty());
  EXPECT_EQ(view->localPageSource().find("class=\"scorerow\""), std::string::npos);
  view->loadView();
  auto later = std::make_unique<LeaderboardView>(util);
  EXPECT_TRUE(table("ClassicScores").empty());
  util.storeSubmitStatusFlags(0);
  util.submitScore(77, "Ann");
  EXPECT_EQ(scores("ClassicScores"), (std::vector<int64_t>{77}));
}

// The erase button asks "Erase your local board?"; its first button erases,
// the other leaves the board as it was.
TEST_F(LeaderboardViewTest, TheEraseQuestionErasesOnlyOnItsFirstButton) {
  LeaderboardUtil util(settings());
  util.setModeView(0);
  util.setGlobalSubmitStatus(2);
  LeaderboardView view(util);
  view.ConfirmLocalScoreErase(nullptr);
  platform::ui::AlertView* alert = view.eraseAlert();
  EXPECT_EQ(alert->title().value_or(""), "Erase your local board?");
  EXPECT_EQ(alert->buttonTitleAtIndex(0).value_or(""), "Erase");
  EXPECT_EQ(alert->buttonTitleAtIndex(1).value_or(""), "Cancel");
  view.alertViewClickedButtonAtIndex(alert, 1);
  EXPECT_EQ(table("ClassicScores").size(), 10u);
  view.alertViewClickedButtonAtIndex(alert, 0);
  EXPECT_TRUE(table("ClassicScores").empty());
}

// The local page fills a board of 8 rows or fewer with the default rows; one
// of 9 is shown as it is.
TEST_F(LeaderboardViewTest, OnlyABoardOfEightRowsOrFewerIsFilledWithTheDefaults) {
  for (size_t rows : {8u, 9u}) {
    SCOPED_TRACE(rows);
    platform::Array own;
    for (size_t i = 0; i < rows; ++i)
      own.push_back(platform::Dictionary{{"name", "Own"}, {"score", 500 - static_cast<int>(i)}});
    defaults().setObject("ClassicScores", platform::Value(own));
    LeaderboardUtil util(settings());
    util.setModeView(0);
    util.setGlobalSubmitStatus(2);
    LeaderboardView view(util);
    EXPECT_EQ(table("ClassicScores").size(), rows == 8 ? 10u : 9u);
    EXPECT_EQ(view.localPageSource().find("Own") != std::string::npos, rows == 9);
  }
}

// A clicked link to a file stays on the screen; a clicked web link is handed
// to the platform and the screen stays; other navigations load.
TEST_F(LeaderboardViewTest, ClickedWebLinksLeaveAndFileLinksStay) {
  LeaderboardUtil util(settings());
  LeaderboardView view(util);
  platform::ui::UrlOpenRecorder opened;
  platform::web::WebView web;
  const struct {
    const char* url;
    platform::web::NavigationType type;
    bool loads;
  } cases[] = {
      {"file:///bundle/more_games.html", platform::web::NavigationType::LinkClicked, true},
      {"http://store.test/BWL3DP", platform::web::NavigationType::LinkClicked, false},
      {"https://store.test/BWL3DP", platform::web::NavigationType::LinkClicked, false},
      {"http://board.test/TavBoard.aspx", platform::web::NavigationType::Other, true},
      {"http://board.test/form", platform::web::NavigationType::FormSubmitted, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(view.webViewShouldStartLoadWithRequestNavigationType(web, platform::net::URLRequest(c.url), c.type),
              c.loads)
        << c.url;
  EXPECT_EQ(opened.opened, (std::vector<std::string>{"http://store.test/BWL3DP", "https://store.test/BWL3DP"}));
  // The logo opens the maker's page.
  view.LaunchTavrelon(nullptr);
  EXPECT_EQ(opened.opened.back(), "http://www.tavrelon.com/");
}

// The lite edition's upsell art, made per language, follows the player's
// first language; any other language gets the English art.
TEST_F(LeaderboardViewTest, TheLocalizedUpsellArtFollowsThePlayersLanguage) {
  platform::image::Image picture;
  picture.width = picture.height = 2;
  picture.rgba.assign(16, 255);
  const std::pair<const char*, const char*> cases[] = {{"fr", "fr"},  {"it", "it"},  {"es", "esp"},
                                                       {"de", "ger"}, {"pt", "por"}, {"nl", "eng"}};
  for (const auto& [language, suffix] : cases) {
    SCOPED_TRACE(language);
    for (const auto& entry : fs::directory_iterator(sandbox_.bundleDir())) fs::remove(entry.path());
    ASSERT_TRUE(platform::image::writePng(sandbox_.bundleDir() / (std::string("gl_buy_") + suffix + ".png"), picture));
    defaults().setObject("AppleLanguages", platform::Array{language, "en"});
    platform::Value s = settings(true);
    s.mutableDictionary().find("Settings")->mutableDictionary().set("IsLocalized", true);
    LeaderboardUtil util(s);
    LeaderboardView view(util);
    EXPECT_TRUE(view.upsellBuyButton()->imageForState(platform::ui::kControlStateNormal));
  }
}

TEST_F(LeaderboardViewTest, LiteWithoutGlobalStartsWithGlobalOffered) {
  LeaderboardUtil util(settings(/*lite=*/true));
  LeaderboardView view(util);
  EXPECT_EQ(2, view.iGlobalSubmit());
  view.setSubmittedScore(true);
  view.loadView();
  EXPECT_TRUE(view.submittedScore());  // a new showing leaves it to the game
  view.setSubmittedScore(false);
  EXPECT_FALSE(view.submittedScore());
}

TEST_F(LeaderboardViewTest, LeavingGoesBackThroughTheMainDelegateOrRemovesTheScreen) {
  LeaderboardUtil util(settings());
  CallLog app;
  util.setApplicationDelegate(&app);
  auto window = std::make_shared<platform::ui::View>(platform::ui::makeRect(0, 0, 320, 480));
  auto view = std::make_shared<LeaderboardView>(util);
  window->addSubview(view);
  app.calls.clear();

  view->returnToGame();  // no main delegate: the application delegate hides the ad
  EXPECT_EQ(std::vector<std::string>{"hideAd"}, app.calls);
  EXPECT_EQ(2, util.LeaderboardStatus());
  EXPECT_EQ(nullptr, view->superview());
  EXPECT_TRUE(window->subviews().empty());

  CallLog game;
  util.setMainDelegate(&game);
  window->addSubview(view);
  view->returnToGame();
  EXPECT_EQ(window.get(), view->superview());  // the game hides it itself
  view->AppSwitchToUpsell();
  EXPECT_EQ((std::vector<std::string>{"hideAd", "BackToGame", "switchToUpsell", "bringAdToFront"}), game.calls);
}

TEST_F(LeaderboardViewTest, PlayAgainClearsTheSubmitFlagsAndGoesBackToTheGame) {
  LeaderboardUtil util(settings());
  CallLog game;
  util.setMainDelegate(&game);
  util.storeSubmitStatusFlags(3);
  auto view = std::make_shared<LeaderboardView>(util);
  game.calls.clear();

  // The button sits in the top-left corner, over the screen's background.
  ASSERT_EQ(view->playAgainButton(), view->hitTest({40, 24}, nullptr));
  EXPECT_EQ(view.get(), view->hitTest({316, 300}, nullptr));
  view->playAgainButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  EXPECT_EQ(0, util.readSubmitStatusFlags());
  EXPECT_EQ((std::vector<std::string>{"hideAd", "BackToGame"}), game.calls);
}

TEST_F(LeaderboardViewTest, TheLiteBuyButtonLeavesAScreenNobodyElseHoldsAndStillOpensThePaidEdition) {
  LeaderboardUtil util(settings(/*lite=*/true));
  std::vector<std::string> opened;
  std::weak_ptr<LeaderboardView> screen;
  bool screenAliveWhenOpened = false;
  auto previous = platform::ui::UrlOpener::shared().setHandler([&](const std::string& url) {
    opened.push_back(url);
    screenAliveWhenOpened = !screen.expired();
    return true;
  });
  auto window = std::make_shared<platform::ui::View>(platform::ui::makeRect(0, 0, 320, 480));
  {
    auto view = std::make_shared<LeaderboardView>(util);
    window->addSubview(view);
    screen = view;
    view->BackToGame(nullptr);  // the overlay is up
  }
  // Only the window holds the screen: its first action takes it out of the tree.
  std::shared_ptr<platform::ui::Button> buy =
      std::static_pointer_cast<platform::ui::Button>(screen.lock()->upsellBuyButton()->shared_from_this());
  buy->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  EXPECT_TRUE(window->subviews().empty());
  EXPECT_EQ(2, util.LeaderboardStatus());
  EXPECT_EQ(std::vector<std::string>{"http://127.0.0.1:9/paid"}, opened);
  EXPECT_TRUE(screenAliveWhenOpened);  // its second action ran on a live screen
  platform::RunLoop::current().runOnce();
  EXPECT_TRUE(screen.expired());  // let go once the tap is over
  platform::ui::UrlOpener::shared().setHandler(std::move(previous));
}

}  // namespace

namespace {

// Everything the engagement session was told, once `marker` has arrived after it.
std::vector<std::string> actionsUpTo(const std::string& marker) {
  Kudos::sharedInstance()->logAction(marker);
  // The session logs on its own thread and tells the main loop nothing: wake
  // it once everything posted so far, the marker included, has been logged.
  KDSession::currentSession()->thread().post([] { platform::RunLoop::main().wake(); });
  platform::RunLoop::main().runUntil([&] {
    auto a = KDSession::currentSession()->loggedActions();
    return !a.empty() && a.back() == marker;
  });
  auto actions = KDSession::currentSession()->loggedActions();
  if (!actions.empty() && actions.back() == marker) actions.pop_back();
  return actions;
}

TEST_F(LeaderboardViewTest, CarriesThePortalButtonAndReportsAScoreSubmissionOncePerShowing) {
  KDSession::currentSession()->resetForTesting();
  LeaderboardUtil util(settings());
  LeaderboardView view(util);
  KDPortalButton* portal = view.mPointsBtn();
  ASSERT_NE(portal, nullptr);
  EXPECT_EQ(portal->superview(), &view);
  // The inner button follows the frame it is given, so the gift stays on the
  // screen and sizeToFit keeps that size.
  EXPECT_EQ(portal->frame(), platform::ui::makeRect(280, 14, 30, 30));
  EXPECT_EQ(portal->button()->frame(), platform::ui::makeRect(0, 0, 30, 30));
  EXPECT_LE(portal->frame().origin.x + portal->frame().size.width, view.bounds().size.width);
  EXPECT_EQ(portal->badgePosition(), 2);
  EXPECT_EQ(portal->badgeCenter(), (platform::ui::Point{-5, 2}));

  platform::web::WebView web;
  auto load = [&](const std::string& url) {
    view.webViewShouldStartLoadWithRequestNavigationType(web, platform::net::URLRequest(url),
                                                         platform::web::NavigationType::Other);
  };
  const std::string submit = "http://board.test/TavBoard.aspx?Data=x&VMode=ScoreSubmit&Stat1Value=120";
  view.setSubmittedScore(false);
  load("file:///local.html?VMode=ScoreSubmit&Stat1Value=1");      // the local page never counts
  load("http://board.test/TavBoard.aspx?Data=x&VMode=ViewScore");  // viewing only
  EXPECT_TRUE(actionsUpTo("m1").empty());
  load(submit);
  load(submit);  // a reload of the same showing
  EXPECT_TRUE(view.submittedScore());
  EXPECT_EQ(actionsUpTo("m2"), (std::vector<std::string>{"m1", "submitscore"}));
  view.setSubmittedScore(false);  // shown again
  load(submit);
  EXPECT_EQ(actionsUpTo("m3"), (std::vector<std::string>{"m1", "submitscore", "m2", "submitscore"}));
  KDSession::currentSession()->resetForTesting();
}

}  // namespace
