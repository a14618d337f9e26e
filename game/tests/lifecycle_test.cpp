/*
 * Exercises the application delegate from launch to termination: each test writes an optional
 * Info.plist into its sandbox, then `launch()` builds a fresh delegate and runs its launch
 * routine. Persistence tests follow a fixed order (terminate, destroy the delegate, reset the
 * shared defaults, launch again) so the second instance reads only what the first one stored.
 * Other groups drive the scoreboard and leaderboard flags, the accelerometer filter, the pause
 * overlay, the text field, asset and sound loading, and music fading. The `Records` fixture builds
 * open-frame games and checks the stored per-name records and the trophy values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>

#include "engine/sound/Sound.h"
#include "game/SpriteBaseAppDelegate.h"
#include "leaderboard/LeaderboardUtil.h"
#include "leaderboard/LeaderboardView.h"
#include "stage/Director.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gl/headless_context.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/window.h"
#include "platform/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Its own bundle folder and data folder per test.
class Launch : public ::testing::Test {
 protected:
  // Runs before each test, and so before any `launch()` in a test body or in a derived fixture's
  // `SetUp`.
  void SetUp() override { SpriteBaseAppDelegate::initialize(); }
  // Google Test runs TearDown before the fixture is destroyed, so the delegate goes away while the
  // sandbox it used still exists.
  void TearDown() override { g.reset(); }
  // Must be called before `launch()`, because launch reads the orientation. With no Info file
  // written, the stage comes up in portrait.
  void writeInfo(const std::string& orientation) {
    platform::Dictionary info;
    info.set("UIInterfaceOrientation", platform::Value(orientation));
    info.set("CFBundleIdentifier", platform::Value("com.example.bowling"));
    // An ASSERT in a void helper returns only from the helper, so a failed write leaves the test
    // running with no Info file.
    ASSERT_TRUE(platform::plist::writeFile(root_ / "bundle" / "Info.plist", platform::Value(info)));
    platform::Bundle::setMainResourceDir(root_ / "bundle");  // read the new Info afresh
  }
  // Each call replaces any earlier delegate. The relaunch tests reset `g` and the shared defaults
  // first, so the new instance reads only stored data.
  void launch() {
    g = std::make_unique<SpriteBaseAppDelegate>();
    g->applicationDidFinishLaunching();
  }

  // Declared before `root_`, so it is built first and `root_` can take its path. Reordering these
  // members would read an unconstructed sandbox.
  platform::testutil::Sandbox sandbox_;
  fs::path root_ = sandbox_.root();
  // Declared last, so the delegate would still be destroyed before the sandbox even without
  // TearDown.
  std::unique_ptr<SpriteBaseAppDelegate> g;
};

TEST_F(Launch, ColdLaunchEndsOnTheTitleScreen) {
  writeInfo("UIInterfaceOrientationLandscapeRight");
  // Capture has to start before the launch so the banner line printed during it is collected.
  testing::internal::CaptureStdout();
  launch();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("init banner ads \n"), std::string::npos);
  EXPECT_EQ(g->_state, SCREEN_TITLE);
  EXPECT_EQ(g->gameMode, GAME_MODE_NONE);
  EXPECT_EQ(g->version, "20101118.1");
  // This is the same signature the termination test puts at the head of the save array.
  EXPECT_EQ(g->gameSaveSignature, 81492);
  // LandscapeRight gives orientation 2 and a 480 by 320 stage, the portrait size turned on its
  // side.
  EXPECT_EQ(g->movie.orientation, 2);
  EXPECT_EQ(g->movie.stageRight, 480);
  EXPECT_EQ(g->movie.stageBottom, 320);
  EXPECT_EQ(g->member[2].type, kDirMemberText);
  EXPECT_EQ(g->buttonTable[0].sprite, 11);
  EXPECT_EQ(g->buttonTable[4].sprite, 303);
  EXPECT_TRUE(g->playersData.isDictionary());
  EXPECT_EQ(g->saveGameArray.count(), 0u);
}

// No `writeInfo`, so there is no orientation key: orientation 0 and a 320 by 480 stage.
TEST_F(Launch, PortraitWithoutOrientation) {
  launch();
  EXPECT_EQ(g->movie.orientation, 0);
  EXPECT_EQ(g->movie.stageRight, 320);
  EXPECT_EQ(g->movie.stageBottom, 480);
}

TEST_F(Launch, LaunchDrawsWithAGLContext) {
  writeInfo("UIInterfaceOrientationLandscapeLeft");
  // The context stays alive through the three logic ticks below, and it is sized to the landscape
  // stage.
  platform::gl::HeadlessContext gl(480, 320, 16);
  launch();
  EXPECT_EQ(g->movie.orientation, 1);
  for (int i = 0; i < 3; ++i) g->gameLogic();
  EXPECT_EQ(g->_state, SCREEN_TITLE);
}

// A second become-active call must leave the state alone, not restore it again over the live
// screen.
TEST_F(Launch, ResignAndBecomeActive) {
  launch();
  g->_state = SCREEN_GAME;
  g->applicationWillResignActive();
  EXPECT_EQ(g->_state, SCREEN_INACTIVE);
  g->applicationDidBecomeActive();
  EXPECT_EQ(g->_state, SCREEN_GAME);
  g->applicationDidBecomeActive();
  EXPECT_EQ(g->_state, SCREEN_GAME);
}

TEST_F(Launch, TerminateStoresTheSaveAndTheRecords) {
  launch();
  platform::Dictionary records;
  // Only index 1, the previous game, is checked after the round trip. The other values only have
  // to survive it.
  records.set("Ann", platform::Value(platform::Array{platform::Value(2), platform::Value(300), platform::Value(150.0),
                                                     platform::Value(1)}));
  g->playersData = platform::Value(records);
  g->saveGameArray = platform::Value(platform::Array{platform::Value(81492), platform::Value(0)});
  g->applicationWillTerminate();
  // Gets a new shared instance, so the lookups read what termination stored rather than an
  // in-memory copy.
  platform::UserDefaults::resetShared();
  platform::UserDefaults& defaults = platform::UserDefaults::shared();
  EXPECT_EQ(defaults.objectForKey("BowlersPriorScores")["Ann"][1].asInt(), 300);
  EXPECT_EQ(defaults.objectForKey("Bowling3Dgamesave")[size_t{0}].asInt(), 81492);
}

TEST_F(Launch, GameInProgressFlag) {
  launch();
  struct Case {
    int state;
    int bowl;
    bool cameFromGame;
    bool inactive;
    int expected;
  };
  // A game counts as in progress while playing, paused, or in options entered from the game. A
  // finished game counts only when the app is going inactive.
  const Case cases[] = {
      {SCREEN_TITLE, BWL_AIM, false, false, 0},      {SCREEN_GAME, BWL_AIM, false, false, 1},
      {SCREEN_PAUSE, BWL_ROLLING, false, false, 1},  {SCREEN_INFO, BWL_AIM, false, false, 0},
      {SCREEN_INFO, BWL_AIM, true, false, 1},        {SCREEN_GAME, BWL_GAME_OVER, false, false, 0},
      {SCREEN_GAME, BWL_GAME_OVER, false, true, 1},  {SCREEN_GAME, BWL_START_GAME, false, false, 0},
      {SCREEN_TROPHY_ROOM, BWL_AIM, false, false, 0},
  };
  for (const Case& c : cases) {
    // Every field is set again on each pass, so no case inherits the previous case's values.
    g->_state = static_cast<ScreenState>(c.state);
    g->bwl_state = static_cast<BowlState>(c.bowl);
    g->cameFromGame = c.cameFromGame;
    g->gameMode = PLAY_CLASSIC;
    EXPECT_EQ(g->gameInProgressFlag(c.inactive), c.expected) << "state " << c.state << " bowl " << c.bowl;
  }
  // A strikes-in-a-row game with no misses left is over even while aiming on the game screen.
  g->_state = SCREEN_GAME;
  g->bwl_state = BWL_AIM;
  g->gameMode = PLAY_STRIKES_IN_A_ROW;
  g->missesRemaining = 0;
  EXPECT_EQ(g->gameInProgressFlag(false), 0);
}

// A game saved at termination and picked up by the next launch.
TEST_F(Launch, ResumedGameEntersThePauseMenuAsItWasLeft) {
  struct Case {
    const char* name;
    int mode;
    int state;
    int restoreState;
    bool cameFromGame;
    int bowl;
    bool run3D;
    bool inactive;
    int missesRemaining;
    int expectRestoreState;
    int expectBowl;
  };
  // The 3D roll resumes as rolling from the saved ball values. Options opened outside the game go
  // back to the game screen. A finished strikes game saved while inactive comes back still over.
  const Case cases[] = {
      {"3D roll", PLAY_CLASSIC, SCREEN_GAME, 0, true, BWL_AIM, true, false, -1, SCREEN_GAME, BWL_ROLLING},
      {"options not from the game", PLAY_CLASSIC, SCREEN_PAUSE, SCREEN_INFO, false, BWL_AIM, false, false, -1,
       SCREEN_GAME, BWL_AIM},
      {"strikes game out of misses", PLAY_STRIKES_IN_A_ROW, SCREEN_GAME, 0, true, BWL_GAME_OVER, false, true, 0,
       SCREEN_GAME, BWL_GAME_OVER},
  };
  // Each case runs a full terminate-and-relaunch cycle. The cleanup at the end removes the save so
  // the next case's launch starts cold.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launch();
    g->gameMode = static_cast<GameMode>(c.mode);
    g->initGameVariables();
    g->players = 1;
    g->screenName[0] = "Ann";
    g->missesRemaining = c.missesRemaining;
    g->_state = static_cast<ScreenState>(c.state);
    g->restoreState = static_cast<ScreenState>(c.restoreState);
    g->cameFromGame = c.cameFromGame;
    g->bwl_state = static_cast<BowlState>(c.bowl);
    g->run3D = c.run3D;
    // These saved ball values are checked after the relaunch only in the 3D case.
    g->saveX = 150.5f;
    g->saveZ = 3000.0f;
    g->saveSpd = 41.7f;
    g->saveAng = 63.5f;
    g->handH = 100;
    g->handV = 480;
    g->hardTouchPoint = CGPoint{50.0f, 200.0f};
    // Going inactive first makes termination take the inactive branch of the in-progress check, so
    // a finished game is still saved.
    if (c.inactive) g->applicationWillResignActive();
    g->applicationWillTerminate();
    g.reset();
    platform::UserDefaults::resetShared();
    launch();

    // Every resumed game lands in the pause menu with the overlay channel 298 showing and the 3D
    // flag cleared.
    EXPECT_EQ(g->_state, SCREEN_PAUSE);
    EXPECT_EQ(g->restoreState, c.expectRestoreState);
    EXPECT_EQ(g->bwl_state, c.expectBowl);
    EXPECT_EQ(g->gameMode, c.mode);
    EXPECT_TRUE(g->sprite[298].visible);
    EXPECT_EQ(g->run3D, 0);
    if (c.run3D) {
      EXPECT_FLOAT_EQ(g->ballX, 150.5f);
      EXPECT_FLOAT_EQ(g->ballZ, 3000.0f);
      // The saved speed 41.7 comes back as the integer 41.
      EXPECT_EQ(g->ballspd, 41);
      EXPECT_FLOAT_EQ(g->ballangle, 63.5f);
      EXPECT_EQ(g->rolling, 1);
      EXPECT_EQ(g->ballenab, 1);
      EXPECT_EQ(g->falling, 0);
    }
    // Here the touch and hand values set before termination (50,200 and 100,480) are replaced by
    // fixed ones, so the options screen's touches don't carry into the game.
    if (c.restoreState == SCREEN_INFO && !c.cameFromGame) {
      EXPECT_EQ(g->hardTouchPoint.x, 160.0f);
      EXPECT_EQ(g->hardTouchPoint.y, 1000.0f);
      EXPECT_EQ(g->hardDragPoint.y, 1000.0f);
      EXPECT_EQ(g->handH, 240);
      EXPECT_EQ(g->handV, 650);
    }
    g.reset();
    platform::UserDefaults::resetShared();
    // Removing the key and synchronizing makes sure the next case's launch finds no save.
    platform::UserDefaults::shared().removeObject("Bowling3Dgamesave");
    platform::UserDefaults::shared().synchronize();
  }
}

// A game resumed in its fourth frame shows its bowler, running score and frame
// in the top panel at once, and the sheet's glyphs stay with the hidden sheet
// (none peeks in at the top of the lane while the sheet is up).
TEST_F(Launch, ResumedGameShowsItsFrameAndKeepsTheSheetGlyphsHidden) {
  launch();
  g->gameMode = PLAY_CLASSIC;
  g->initGameVariables();
  g->players = 1;
  g->screenName[0] = "Ann";
  // The balls 8,0 | 5,5 | 8,0 give 8, then a spare 10+8 for 26, then 34, which is the total shown
  // with the name.
  for (float b : {8.0f, 0.0f, 5.0f, 5.0f, 8.0f, 0.0f}) Director::add(&g->score1, b);
  g->gameFrame = 4;
  g->playernum = 1;
  g->_state = SCREEN_GAME;
  g->bwl_state = BWL_AIM;
  g->applicationWillTerminate();
  g.reset();
  platform::UserDefaults::resetShared();
  launch();

  ASSERT_EQ(g->_state, SCREEN_PAUSE);
  ASSERT_EQ(g->gameFrame, 4);
  // Frame 4 shows member `frameDisplaymem + 3`, so frame n takes offset n-1.
  EXPECT_EQ(g->sprite[g->frameDisplaySpr + 2].member, g->frameDisplaymem + 3);
  EXPECT_EQ(g->member[g->frameDisplayNamemem].text, "Ann (34)");
  // With no vertical scroll, each placed glyph must sit exactly at its listed vertical position.
  ASSERT_EQ(g->scrollV, 0);
  int glyphs = 0;
  for (int c = g->scoreNumberPool; c <= g->scoreNumberLast; ++c) {
    // Glyphs parked beyond 1000 horizontally are off stage and are not checked.
    if (g->sprite[c].locH > 1000) continue;
    ++glyphs;
    EXPECT_EQ(g->sprite[c].locV, g->spriteVlist[c] + g->scrollV) << "glyph channel " << c;
  }
  // At least one glyph must be placed, or the loop above would prove nothing.
  EXPECT_GT(glyphs, 0);
  g.reset();
  platform::UserDefaults::resetShared();
}

// A scoreboard left on screen with both submissions made sends the launch to
// the title, and no game mode remains.
TEST_F(Launch, InterruptedScoreboardReturnsToTheTitle) {
  launch();
  g->gameMode = PLAY_CLASSIC;
  g->players = 1;
  g->_state = SCREEN_GAME;
  g->bwl_state = BWL_AIM;
  g->leaderboardWasInterrupted = 1;
  // 3 is the stored flag value for both submissions made. After the relaunch it reads back as 0.
  LeaderboardUtil::sharedInstance().storeSubmitStatusFlags(3);
  g->applicationWillTerminate();
  g.reset();
  platform::UserDefaults::resetShared();
  launch();
  EXPECT_EQ(g->_state, SCREEN_TITLE);
  EXPECT_EQ(g->gameMode, GAME_MODE_NONE);
  EXPECT_EQ(LeaderboardUtil::sharedInstance().getGlobalSubmitStatus(), 1);
  EXPECT_EQ(LeaderboardUtil::sharedInstance().readSubmitStatusFlags(), 0);
}

// Each reading is blended as 0.1 × new + 0.9 × old from zero: x goes 0.1 then 0.1 + 0.09 = 0.19,
// and z goes 0.05 then 0.05 + 0.045 = 0.095.
TEST_F(Launch, AccelerometerIsLowPassFiltered) {
  launch();
  g->accelerometerDidAccelerate(1.0, -1.0, 0.5);
  EXPECT_DOUBLE_EQ(g->_accelerometer[0], 0.1);
  EXPECT_DOUBLE_EQ(g->_accelerometer[1], -0.1);
  g->accelerometerDidAccelerate(1.0, -1.0, 0.5);
  EXPECT_NEAR(g->_accelerometer[0], 0.19, 1e-12);
  EXPECT_NEAR(g->_accelerometer[2], 0.095, 1e-12);
}

// With a horizontal scroll of 80, the overlay channels 298 to 302 take the positions asserted
// below. Hiding clears their visibility.
TEST_F(Launch, PauseOverlayFollowsTheStageScroll) {
  launch();
  g->scrollH = 80;
  g->showPause(true);
  EXPECT_EQ(g->sprite[298].locH, 240);
  EXPECT_EQ(g->sprite[300].locH, 241);
  EXPECT_EQ(g->sprite[302].locH, 302);
  for (int c = 298; c <= 302; ++c) EXPECT_TRUE(g->sprite[c].visible);
  g->showPause(false);
  EXPECT_FALSE(g->sprite[299].visible);
}

TEST_F(Launch, TextFieldStoresTheUserName) {
  launch();
  g->textFieldDidBeginEditing();
  EXPECT_EQ(g->_editing, 1);
  // The finished text is written through to the defaults under `userName`.
  g->textFieldDidEndEditing("Dora");
  EXPECT_EQ(platform::UserDefaults::shared().stringForKey("userName").value_or(""), "Dora");

  // Return closes the keyboard.
  auto window = std::make_shared<platform::ui::Window>(platform::ui::makeRect(0, 0, 320, 480));
  // The field is put in a window before asking it to become first responder. Return must then
  // resign it and report true.
  auto field = std::make_shared<platform::ui::TextField>(platform::ui::makeRect(70, 100, 181, 28));
  window->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(g->textFieldShouldReturn(field.get()));
  EXPECT_FALSE(field->isFirstResponder());
}

}  // namespace

namespace {

// Ann bowls twenty balls of 4 for 80 and Bob bowls zeros. Classic mode is recorded as mode 0.
TEST_F(Launch, FinishedClassicGameGoesToTheScoreboard) {
  launch();
  g->gameMode = PLAY_CLASSIC;
  g->players = 2;
  g->screenName[0] = "Ann";
  g->screenName[1] = "Bob";
  g->score1 = Director::blankList();
  g->score2 = Director::blankList();
  for (int i = 0; i < 20; ++i) {
    Director::add(&g->score1, 4);
    Director::add(&g->score2, 0);
  }
  g->displayScoreboard(true);
  LeaderboardUtil& util = LeaderboardUtil::sharedInstance();
  EXPECT_EQ(util.getLastGameScore(), 80);
  // The game stores 0; the screen's local page then offers the global submission (1).
  EXPECT_EQ(util.getGlobalSubmitStatus(), 1);
  EXPECT_EQ(util.getLastGameMode(), 0);
  EXPECT_EQ(g->bwl_stateTimer, 999);
  EXPECT_TRUE(g->leaderboardWasInterrupted);
  ASSERT_TRUE(g->leaderboardView);
  EXPECT_FALSE(g->leaderboardView->isHidden());

  g->_state = SCREEN_GAME;
  // Leaving the scoreboard hides the view, clears the interrupted flag and goes to the title
  // rather than back to the game.
  g->BackToGame();
  EXPECT_FALSE(g->leaderboardWasInterrupted);
  EXPECT_TRUE(g->leaderboardView->isHidden());
  EXPECT_EQ(g->_state, SCREEN_TITLE);
}

// Opened from the menu, the scoreboard offers the global page but stores no game score.
TEST_F(Launch, ScoreboardFromTheMenuSubmitsNothing) {
  launch();
  g->players = 1;
  g->displayScoreboard(false);
  LeaderboardUtil& util = LeaderboardUtil::sharedInstance();
  EXPECT_EQ(util.getGlobalSubmitStatus(), 1);
  EXPECT_TRUE(g->leaderboardWasInterrupted);
}

// An all-zero game still stores 0 as the last score, not nothing.
TEST_F(Launch, GameOfZerosStoresALastScoreOfZero) {
  launch();
  g->gameMode = PLAY_CLASSIC;
  g->players = 1;
  g->score1 = Director::blankList();
  for (int i = 0; i < 20; ++i) Director::add(&g->score1, 0);
  g->displayScoreboard(true);
  EXPECT_EQ(LeaderboardUtil::sharedInstance().getLastGameScore(), 0);
}

// The same request is allowed on the title screen and refused during a game.
TEST_F(Launch, EngagementAutopresentsOnlyOnTheTitle) {
  launch();
  g->_state = SCREEN_TITLE;
  EXPECT_EQ(g->kudosShouldAutopresentActivity(nullptr, 1), std::optional<bool>(true));
  g->_state = SCREEN_GAME;
  EXPECT_EQ(g->kudosShouldAutopresentActivity(nullptr, 1), std::optional<bool>(false));
}

}  // namespace

namespace {

// The two lists go end to end in `animLists`. The five strike values start at 0, the missing list
// 1 takes no room at 5, and the seven gutter values run 5 to 11, so list 3 starts at 12.
TEST_F(Launch, AssetsFillTheSoundTableAndTheAnimationLists) {
  std::ofstream(root_ / "bundle" / "L_strike.txt") << "1,2,3,4,5";
  std::ofstream(root_ / "bundle" / "L_guttersix.txt") << "7,7,7,7,7,7,7\n";
  launch();
  for (int i = 0; i < SpriteBaseAppDelegate::kSoundCount; ++i) ASSERT_TRUE(g->_sounds[i]) << "slot " << i;
  EXPECT_NE(g->_sounds[8].get(), g->_sounds[9].get());
  EXPECT_EQ(g->animListStarts[0], 0);
  EXPECT_EQ(g->animListCounts[0], 5);
  EXPECT_EQ(g->animListStarts[1], 5);
  EXPECT_EQ(g->animListCounts[1], 0);
  EXPECT_EQ(g->animListStarts[2], 5);
  EXPECT_EQ(g->animListCounts[2], 7);
  EXPECT_EQ(g->animListStarts[3], 12);
  EXPECT_EQ(g->animLists[4], 5);
  EXPECT_EQ(g->animLists[5], 7);

  // Before any announcement set: eleven handles with nothing loaded; the
  // shared clips sit in two handles each.
  SpriteBaseAppDelegate fresh;
  // Assets are loaded on a delegate that was never launched, so no announcement set has been
  // chosen.
  fresh.loadAssets();
  for (int slot = 26; slot <= 36; ++slot) {
    ASSERT_TRUE(fresh._sounds[slot]) << "slot " << slot;
    EXPECT_FALSE(fresh._sounds[slot]->mainPath().has_value()) << "slot " << slot;
  }
  // Each shared clip loads into two distinct handles with the same path, not one handle stored
  // twice.
  for (auto [a, b, clip] : {std::tuple{8, 9, "few_pins.caf"}, std::tuple{11, 12, "one_pin.caf"}}) {
    ASSERT_TRUE(fresh._sounds[a]->mainPath() && fresh._sounds[b]->mainPath());
    EXPECT_NE(fresh._sounds[a].get(), fresh._sounds[b].get());
    EXPECT_NE(fresh._sounds[a]->mainPath()->find(clip), std::string::npos);
    EXPECT_EQ(*fresh._sounds[a]->mainPath(), *fresh._sounds[b]->mainPath());
  }
  ASSERT_TRUE(fresh._sounds[37]->mainPath());
  EXPECT_NE(fresh._sounds[37]->mainPath()->find("reactionC.caf"), std::string::npos);
}

// Changing the announcement set loads new clips into the handles that already exist, so pointers
// held elsewhere stay valid.
TEST_F(Launch, AnnouncementSetFollowsTheLane) {
  launch();
  Sound* first = g->_sounds[26].get();
  g->loadPAsounds(LANE_STAR);
  EXPECT_EQ(g->_sounds[26].get(), first);  // the handles are kept
  ASSERT_TRUE(g->_sounds[26]->mainPath().has_value());
  EXPECT_NE(g->_sounds[26]->mainPath()->find("r_ball_returnA.caf"), std::string::npos);
  // Lane 2 is expected to give the same first clip as the star lane.
  g->loadPAsounds(2);
  EXPECT_NE(g->_sounds[26]->mainPath()->find("r_ball_returnA.caf"), std::string::npos);
  g->loadPAsounds(LANE_TAV);
  EXPECT_NE(g->_sounds[36]->mainPath()->find("m_shoes.caf"), std::string::npos);
}

// Asking again for the track already loaded keeps its handle. From 0.8 the fade takes 276 steps to
// reach zero.
TEST_F(Launch, MusicFadesOutAndStops) {
  launch();
  g->musicTrack = 0;
  g->playMusic(0.8f);
  ASSERT_TRUE(g->songChoice);
  Sound* handle = g->songChoice.get();
  g->playMusic(0.8f);
  EXPECT_EQ(g->songChoice.get(), handle);  // the same track is not loaded again
  int steps = 0;
  while (g->songVol > 0.0f && steps < 1000) {
    g->fadeOutMusic();
    ++steps;
  }
  EXPECT_EQ(steps, 276);
  // A further fade step at zero must leave the volume at zero, not take it below.
  g->fadeOutMusic();
  EXPECT_EQ(g->songVol, 0.0f);
  g->stopAllSounds();
  EXPECT_EQ(g->ambientTimer, -1);
}

}  // namespace

namespace {

// Every Records test starts launched and in classic mode.
class Records : public Launch {
 protected:
  void SetUp() override {
    Launch::SetUp();
    launch();
    g->gameMode = PLAY_CLASSIC;
  }
  // Player i bowls ten open frames of (pins, 0): a game of 10 x pins.
  void game(std::initializer_list<int> totalsPerBall) {
    // Each value in the call is one player's game, in player order.
    DirList* lists[4] = {&g->score1, &g->score2, &g->score3, &g->score4};
    int i = 0;
    for (int pins : totalsPerBall) {
      *lists[i] = Director::blankList();
      // Even balls take the pins and odd balls take 0, so ten open frames give 10 × pins. For
      // example, 4 gives 40.
      for (int b = 0; b < 20; ++b) Director::add(lists[i], static_cast<float>(b % 2 == 0 ? pins : 0));
      ++i;
    }
    // The player count follows the number of values passed in.
    g->players = i;
    g->checkHighScores();
  }
  // A record is read as [last game, previous game, average, games bowled], keyed by the
  // upper-cased name.
  std::vector<double> record(const std::string& key) {
    std::vector<double> out;
    const platform::Value& r = g->playersData[key];
    for (size_t i = 0; i < r.count(); ++i) out.push_back(r[i].asDouble());
    return out;
  }
};

// A first game gives only the high game. Average and series stay 0 until a third game.
TEST_F(Records, FirstGameSetsOnlyTheHighGame) {
  g->screenName[0] = "Ann";
  g->scoreseq = 8;
  game({4});
  EXPECT_EQ(g->highGameScore, 40);
  EXPECT_EQ(g->NamesTrophy[0], "Ann");
  EXPECT_EQ(g->highAverageScore, 0);
  EXPECT_EQ(g->highSeriesScore, 0);
  EXPECT_EQ(g->scoreseq, 8);  // the first holder gets no movie
  EXPECT_EQ(record("ANN"), (std::vector<double>{40, 0, 40, 1}));
  // The average is kept as a real number even when it comes out whole.
  EXPECT_TRUE(g->playersData["ANN"][size_t{2}].isReal());
  // Written through at once.
  platform::UserDefaults::resetShared();
  EXPECT_EQ(platform::UserDefaults::shared().objectForKey("BowlersPriorScores")["ANN"][size_t{3}].asInt(), 1);
  EXPECT_EQ(platform::UserDefaults::shared().objectForKey("Bowling3Dgamesave")[size_t{18}].asInt(), 40);
}

TEST_F(Records, ThirdGameSetsAverageAndSeries) {
  g->screenName[0] = "Ann";
  game({3});
  game({4});
  // After two games no series is set yet.
  EXPECT_EQ(g->highSeriesScore, 0);
  g->scoreseq = 8;
  game({2});
  // average: (int(35) * 2 + 20) / 3 = 30; series 40 + 20 + 30.
  EXPECT_EQ(g->highAverageScore, 30);
  EXPECT_EQ(g->highSeriesScore, 90);
  EXPECT_EQ(g->NamesTrophy[2], "Ann");
  // Taking a trophy that had no holder queues no movie.
  EXPECT_EQ(g->movieQueueLast, 0);  // first holders: nothing queued
  EXPECT_EQ(record("ANN"), (std::vector<double>{20, 40, 30, 3}));
  // A fourth game of 50 gives an average of (30 × 3 + 50) / 4 = 35 and a series of the last three
  // games, 40 + 20 + 50 = 110.
  game({5});
  EXPECT_EQ(g->highGameScore, 50);
  EXPECT_EQ(g->highAverageScore, 35);
  EXPECT_EQ(g->highSeriesScore, 110);
  EXPECT_EQ(g->scoreseq, 59);          // "highGame" plays
  EXPECT_EQ(g->movieQueue[0], "highAve");
  EXPECT_EQ(g->movieQueue[1], "highSeries");
}

// Past ten games the old average counts as ten games, however many there were.
TEST_F(Records, TheAverageWeighsAtMostTenEarlierGames) {
  // Vi has 12 earlier games averaging 100, so the cap of ten applies.
  g->playersData = platform::Value(platform::Dictionary{
      {"VI", platform::Value(platform::Array{platform::Value(100), platform::Value(100), platform::Value(100.0f),
                                             platform::Value(12)})}});
  g->screenName[0] = "Vi";
  game({9});  // 90
  const std::vector<double> r = record("VI");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], 90);
  EXPECT_EQ(r[3], 13);
  EXPECT_NEAR(r[2], (100.0 * 10 + 90) / 11, 1e-4);  // not (100 * 12 + 90) / 13, nor (100 * 9 + 90) / 10
}

// "bob" bowls 10 and "BOB" bowls 20. Both land on key BOB as {20, 10, 15, 2}.
TEST_F(Records, NamesDifferingInCaseShareARecord) {
  g->screenName[0] = "bob";
  g->screenName[1] = "BOB";
  game({1, 2});
  EXPECT_EQ(record("BOB"), (std::vector<double>{20, 10, 15, 2}));
}

// Three spellings bowl 10, 20 and 30 into the one key with an upper-case É: the average is 20 and
// there are 3 games.
TEST_F(Records, NamesDifferingInCaseOutsideAsciiShareARecord) {
  g->screenName[0] = "Jos\u00E9";
  g->screenName[1] = "JOS\u00C9";
  g->screenName[2] = "jos\u00E9";
  game({1, 2, 3});
  EXPECT_EQ(record("JOS\u00C9"), (std::vector<double>{30, 20, 20, 3}));
  EXPECT_FALSE(g->playersData.dictionary().contains("JOS\u00E9"));
}

// A record an older build stored under its ASCII-only upper case is kept and
// carried on under the whole name's.
TEST_F(Records, ARecordStoredUnderTheOlderKeyCarriesOn) {
  // The old record is 40, 30, average 35 over 2 games. A game of 50 gives (35 × 2 + 50) / 3 = 40
  // and a series of 30 + 40 + 50 = 120.
  g->playersData = platform::Value(platform::Dictionary{
      {"JOS\u00E9", platform::Value(platform::Array{platform::Value(40), platform::Value(30), platform::Value(35.0f),
                                                   platform::Value(2)})}});
  g->screenName[0] = "Jos\u00E9";
  game({5});
  EXPECT_EQ(record("JOS\u00C9"), (std::vector<double>{50, 40, 40, 3}));
  EXPECT_FALSE(g->playersData.dictionary().contains("JOS\u00E9"));
  EXPECT_EQ(g->highSeriesScore, 120);
}

// A zero game still counts as a game bowled but sets no high score.
TEST_F(Records, ZeroGameUpdatesTheRecordOnly) {
  g->screenName[0] = "Cy";
  game({0});
  EXPECT_EQ(g->highGameScore, 0);
  EXPECT_EQ(record("CY")[3], 1.0);
}

// Strikes-mode games change neither the trophies nor the stored records.
TEST_F(Records, StrikesGameTakesNoPart) {
  g->gameMode = PLAY_STRIKES_IN_A_ROW;
  g->screenName[0] = "Di";
  game({9});
  EXPECT_EQ(g->highGameScore, 0);
  EXPECT_FALSE(g->playersData.isDictionary() && g->playersData.dictionary().contains("DI"));
}

}  // namespace
