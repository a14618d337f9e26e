/*
 * Checks the array saveGame writes and how restoreGame reads it back: its layout and item kinds,
 * round trips of a game in progress and of settings alone, screen-state corrections, the optional
 * 21st ball, the older 42-item layout, and the rejection of damaged or mis-sized arrays. Tests
 * save from g, then hand saveGameArray to a second game object built by freshRestoring, set up as
 * at launch with the same signature. A rejected array is reported on stderr with "saved game
 * ignored"; settings in items 2 to 42 survive damage that lies only after them.
 */
#include <cmath>
#include <string>

#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

class SavedGame : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    g->initColdStartVariables();
    // Item 0 of every save carries this signature, and the restoring object is given the same one.
    g->gameSaveSignature = 81492;
  }
  // Returns the object without restoring it, so a test can set restoreState2 first or call
  // legacyRestore instead of restoreGame.
  std::unique_ptr<SpriteBaseAppDelegate> freshRestoring(const platform::Value& array) {
    auto r = std::make_unique<SpriteBaseAppDelegate>();
    r->initColdStartVariables();
    r->gameSaveSignature = 81492;
    r->initGameVariables();
    r->saveGameArray = array;
    return r;
  }
};

TEST_F(SavedGame, LayoutHas365ItemsWithSignatureAndFlag) {
  g->saveGame(1);
  const platform::Value& a = g->saveGameArray;
  ASSERT_EQ(a.count(), 365u);
  EXPECT_EQ(a[size_t{0}].asInt(), 81492);
  EXPECT_EQ(a[size_t{1}].asInt(), 1);
  EXPECT_EQ(a[size_t{180}].asInt(), 0);
  EXPECT_TRUE(a[size_t{2}].isReal());     // _soundVolume
  EXPECT_TRUE(a[size_t{5}].isString());   // Names300[0]
  EXPECT_TRUE(a[size_t{181}].isReal());   // PAVolume as a float
  EXPECT_TRUE(a[size_t{198}].isInteger());  // ballangle truncated
}

TEST_F(SavedGame, GameInProgressRoundTrips) {
  startGame(2);
  g->Names300[1] = "Ann";
  g->screenName[1] = "Bob";
  g->laneType = LANE_STAR;
  g->_soundVolume = 0.5f;
  bowlAll({10, 7, 2, 3});
  leave({4, 6});
  // Item 198 holds ballangle as an integer, so 12.7 comes back as 12.
  g->ballangle = 12.7f;
  g->PAVolume = 5;
  g->ballX = 123.5f;
  g->run3D = 1;
  g->saveX = 170.25f;
  g->_state = SCREEN_GAME;
  g->bwl_state = BWL_AIM;
  g->saveGame(1);

  auto r = freshRestoring(g->saveGameArray);
  r->restoreGame();
  // A restored game in progress opens paused, with the screen it was saved on kept in
  // restoreState.
  EXPECT_EQ(r->_state, SCREEN_PAUSE);
  EXPECT_EQ(r->restoreState, SCREEN_GAME);
  EXPECT_EQ(r->Names300[1], "Ann");
  EXPECT_EQ(r->screenName[1], "Bob");
  EXPECT_EQ(r->laneType, LANE_STAR);
  EXPECT_FLOAT_EQ(r->_soundVolume, 0.5f);
  EXPECT_EQ(r->players, 2);
  EXPECT_EQ(r->playernum, g->playernum);
  EXPECT_EQ(r->gameFrame, g->gameFrame);
  EXPECT_EQ(r->ballcnt, g->ballcnt);
  EXPECT_EQ(r->score1.count, g->score1.count);
  EXPECT_EQ(r->score2.count, g->score2.count);
  EXPECT_EQ(r->computeScore(r->score1, 1), g->computeScore(g->score1, 1));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r->p_standing[i], g->p_standing[i]) << "pin " << i + 1;
  EXPECT_FLOAT_EQ(r->ballangle, 12.0f);
  EXPECT_EQ(r->PAVolume, 5);
  EXPECT_FLOAT_EQ(r->ballX, 123.5f);
  EXPECT_EQ(r->run3D, 1);
  EXPECT_FLOAT_EQ(r->saveX, 170.25f);
  EXPECT_EQ(r->bwl_state, BWL_AIM);
  EXPECT_EQ(r->loadedMusicTrack, -1);
  EXPECT_EQ(r->songVol, 0.0f);
  EXPECT_EQ(r->buttonTable[40].currentmem, 3);
  EXPECT_EQ(r->buttonTable[41].currentmem, 5);
  // Saving the restored game gives the same array.
  r->_state = SCREEN_GAME;
  r->songVol = g->songVol;
  r->restoreState = g->restoreState;
  r->saveGame(1);
  for (size_t i = 0; i < 365; ++i)
    EXPECT_EQ(r->saveGameArray[i], g->saveGameArray[i]) << "item " << i;
}

TEST_F(SavedGame, SettingsOnlySaveRestoresTheFirst43Items) {
  startGame(1);
  bowlAll({3, 4, 5});
  g->highGameScore = 187;
  g->optionShowTV = 0;
  // Flag 0 writes the settings only: they come back, but the game does not resume and its scores
  // start empty at frame 1.
  g->saveGame(0);
  auto r = freshRestoring(g->saveGameArray);
  r->restoreGame();
  EXPECT_EQ(r->highGameScore, 187);
  EXPECT_EQ(r->optionShowTV, 0);
  EXPECT_EQ(r->_state, SCREEN_GAME);  // not resumed
  EXPECT_EQ(r->score1.count, 0);
  EXPECT_EQ(r->gameFrame, 1);
  EXPECT_EQ(r->loadedMusicTrack, -1);
}

TEST_F(SavedGame, ScreenStateCorrections) {
  struct Case {
    int saved;
    int restoreState2;
    int expectRestoreState;
    int expectWait;
  };
  // Each case saves its _state with restoreState SCREEN_PLAYER_SETUP, then restores with the given
  // restoreState2; the restored game is always paused, and restoreState and the wait timer follow
  // the table, so SCREEN_INACTIVE with SCREEN_INFO in restoreState2 resumes to SCREEN_INFO.
  const Case cases[] = {{7, 0, 6, 3}, {SCREEN_INACTIVE, SCREEN_INFO, SCREEN_INFO, 0}, {SCREEN_GAME, 0, SCREEN_GAME, 0}};
  for (const Case& c : cases) {
    g->_state = static_cast<ScreenState>(c.saved);
    g->_waittimer = 0;
    g->restoreState = SCREEN_PLAYER_SETUP;
    g->saveGame(1);
    auto r = freshRestoring(g->saveGameArray);
    r->restoreState2 = static_cast<ScreenState>(c.restoreState2);
    r->restoreGame();
    EXPECT_EQ(r->_state, SCREEN_PAUSE) << "saved state " << c.saved;
    EXPECT_EQ(r->restoreState, c.expectRestoreState) << "saved state " << c.saved;
    EXPECT_EQ(r->_waittimer, c.expectWait) << "saved state " << c.saved;
  }
}

TEST_F(SavedGame, TwentyFirstBallSurvivesTheSave) {
  startGame(2);
  // Player 1: nine open frames, then 7, 3 and a fill ball of 8 in the tenth.
  g->score1 = Director::blankList();
  // Nine frames of 4 and 5 make 81, and the tenth's spare of 7 and 3 plus the fill ball 8 adds 18:
  // 99 in all, over 21 balls.
  for (int i = 0; i < 18; ++i) Director::add(&g->score1, i % 2 == 0 ? 4.0f : 5.0f);
  for (float b : {7.0f, 3.0f, 8.0f}) Director::add(&g->score1, b);
  // Player 2: a split ball keeps its flag.
  g->score2 = listOf({108, 1, 10, 10});
  const int before = g->computeScore(g->score1, 10);
  g->saveGame(1);

  const platform::Value& a = g->saveGameArray;
  // Item 80 holds player 1's ball count and items 81 to 100 balls 1 to 20, so ball 20 (3) sits at
  // 100; player 2's count follows at 101 and its first ball at 102, while ball 21 goes after item
  // 364.
  ASSERT_EQ(a.count(), 366u);  // the 365 items, then player 1's 21st ball
  EXPECT_EQ(a[size_t{80}].asInt(), 21);
  EXPECT_EQ(a[size_t{100}].asInt(), 3);  // ball 20 stays in its place
  EXPECT_EQ(a[size_t{365}].asInt(), 8);
  EXPECT_EQ(a[size_t{101}].asInt(), 4);
  EXPECT_EQ(a[size_t{102}].asInt(), 108);

  auto r = freshRestoring(a);
  r->restoreGame();
  ASSERT_EQ(r->score1.count, 21);
  EXPECT_FLOAT_EQ(r->score1.val[21], 8.0f);
  EXPECT_EQ(r->computeScore(r->score1, 10), before);
  EXPECT_EQ(before, 99);
  EXPECT_EQ(r->score2.count, 4);
  EXPECT_FLOAT_EQ(r->score2.val[1], 108.0f);

  // A save of the plain 365-item layout still reads; it never held ball 21.
  platform::Array plain = a.array();
  plain.resize(365);
  auto old = freshRestoring(platform::Value(plain));
  old->restoreGame();
  EXPECT_EQ(old->_state, SCREEN_PAUSE);
  EXPECT_EQ(old->score1.count, 20);
  EXPECT_FLOAT_EQ(old->score1.val[20], 3.0f);
}

TEST_F(SavedGame, LaterPlayersItemWins) {
  g->saveGame(1);
  platform::Array a = g->saveGameArray.array();
  // Items 32 and 58 both hold a player count; the restore keeps the one at 58.
  a[32] = platform::Value(1);
  a[58] = platform::Value(3);
  auto r = freshRestoring(platform::Value(a));
  r->restoreGame();
  EXPECT_EQ(r->players, 3);
}

TEST_F(SavedGame, DamagedSavesLoseTheirGameAndKeepTheirSettingsUnlessDamagedThere) {
  startGame(2);
  bowlAll({10, 7, 2});
  g->highGameScore = 187;
  g->Names300[0] = "Ann";
  g->_state = SCREEN_GAME;
  g->saveGame(1);
  const platform::Array good = g->saveGameArray.array();
  const double inf = HUGE_VAL;

  struct Case {
    const char* what;
    size_t item;
    platform::Value value;
  };
  const Case cases[] = {
      {"ball colour past the table", 24, platform::Value(1000)},
      {"bowler 9", 216, platform::Value(9)},
      {"frame -5", 217, platform::Value(-5)},
      {"ball count past the list", 80, platform::Value(9999)},
      {"a name that is a number", 5, platform::Value(42)},
      {"a volume that is text", 2, platform::Value("loud")},
      {"a volume past the slider", 2, platform::Value(5.5e18)},
      {"a negative music volume", 3, platform::Value(-0.5)},
      {"a ball of 57 pins", 81, platform::Value(57)},
      {"a standing flag of 2", 329, platform::Value(2)},
      {"an infinite ball x", 189, platform::Value(inf)},
      {"a ball 1e30 units behind the lane", 191, platform::Value(-1e30)},
      {"a pin a million units off the lane", 219, platform::Value(1e6)},
      {"a pin head far from its base", 280, platform::Value(-2e5)},
      {"a lane theme of 7", 21, platform::Value(7)},
      {"a player count of 0", 58, platform::Value(0)},
      {"a half pin count", 216, platform::Value(1.5)},
  };
  for (const Case& c : cases) {
    platform::Array bad = good;
    // Each case changes one item of the good array and restores it into a fresh object.
    bad[c.item] = c.value;
    auto r = freshRestoring(platform::Value(bad));
    // A rejected settings block leaves the music track as the fresh object had it; kept settings
    // show -1, as in the successful restores above.
    const int freshTrack = r->loadedMusicTrack;
    testing::internal::CaptureStderr();
    r->restoreGame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("saved game ignored"), std::string::npos) << c.what;
    // No game is taken from it.
    EXPECT_EQ(r->_state, SCREEN_GAME) << c.what;
    EXPECT_EQ(r->score1.count, 0) << c.what;
    // Damaged settings (items 2-42) lose them too; a damaged game keeps them.
    const bool settingsKept = c.item >= 43;
    EXPECT_EQ(r->highGameScore, settingsKept ? 187 : 0) << c.what;
    EXPECT_EQ(r->Names300[0], settingsKept ? "Ann" : "") << c.what;
    EXPECT_EQ(r->loadedMusicTrack, settingsKept ? -1 : freshTrack) << c.what;
    // And the array is left as it was.
    EXPECT_EQ(r->saveGameArray, platform::Value(bad)) << c.what;
  }

  // Lengths that do not fit: too short for the settings, a game in progress
  // cut short, and items after 364 that the ball lists do not account for.
  platform::Array tooShort(good.begin(), good.begin() + 42);
  // 42 items is one short of the settings, so they are lost too; 200 items keep the settings but
  // not the game; a 366th item that no 21st ball accounts for costs the game. None of the three
  // resumes.
  platform::Array cut(good.begin(), good.begin() + 200);
  platform::Array tail = good;
  tail.push_back(platform::Value(5));
  for (const platform::Array& bad : {tooShort, cut, tail}) {
    auto r = freshRestoring(platform::Value(bad));
    r->restoreGame();
    EXPECT_EQ(r->highGameScore, bad.size() < 43 ? 0 : 187) << bad.size() << " items";
    EXPECT_EQ(r->_state, SCREEN_GAME) << bad.size() << " items";
  }

  // A settings-only save is checked on its settings alone.
  platform::Array settingsOnly = good;
  // With flag 0 the bad player number in item 216 lies outside the settings and goes unchecked, so
  // the high score is kept.
  settingsOnly[1] = platform::Value(0);
  settingsOnly[216] = platform::Value(9);
  auto r = freshRestoring(platform::Value(settingsOnly));
  r->restoreGame();
  EXPECT_EQ(r->highGameScore, 187);
}

// States the game reaches by ordinary play must survive the checks a damaged
// save is put through; otherwise the whole save, settings and trophies with
// it, is thrown away at the next launch.
TEST_F(SavedGame, StatesReachedInPlayAreNotTakenForDamage) {
  enum Play { TrophyReset, FinishedGameLeftInactive, LongStrikeRun };
  struct Case {
    const char* what;
    Play play;
  };
  const Case cases[] = {
      {"after the trophy room's reset", TrophyReset},
      {"a finished game left while inactive", FinishedGameLeftInactive},
      {"a long run in strikes in a row", LongStrikeRun},
  };
  for (const Case& c : cases) {
    // Setup runs again for each case so that no case starts from the game the previous one left.
    SetUp();
    g->Names300[0] = "Ann";
    g->_soundVolume = 0.25f;
    int flag = 0;
    switch (c.play) {
      case TrophyReset:
        g->highGameScore = 187;
        g->clearTrophyValues();  // the three high scores become -1
        // The name is set again after the reset so it can be compared once restored.
        g->Names300[0] = "Ann";
        break;
      case FinishedGameLeftInactive:
        startGame(1);
        // Twelve strikes finish a one-player game, leaving it in BWL_GAME_OVER.
        bowlAll(std::vector<int>(12, 10));
        g->_state = SCREEN_GAME;
        ASSERT_EQ(g->bwl_state, BWL_GAME_OVER);
        flag = g->gameInProgressFlag(true);
        break;
      case LongStrikeRun:
        startGame(1, PLAY_STRIKES_IN_A_ROW);
        bowlAll(std::vector<int>(60, 10));
        g->_state = SCREEN_GAME;
        g->bwl_state = BWL_AIM;
        flag = g->gameInProgressFlag(false);
        break;
    }
    // The trophy case saves with flag 0, settings only, and so does not resume.
    if (c.play != TrophyReset) {
      ASSERT_EQ(flag, 1) << c.what;
    }
    g->saveGame(flag);
    auto r = freshRestoring(g->saveGameArray);
    testing::internal::CaptureStderr();
    r->restoreGame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("saved game ignored"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(r->Names300[0], "Ann") << c.what;
    EXPECT_FLOAT_EQ(r->_soundVolume, 0.25f) << c.what;
    EXPECT_EQ(r->highGameScore, g->highGameScore) << c.what;
    // Only a saved game in progress opens paused; otherwise the screen stays SCREEN_GAME.
    EXPECT_EQ(r->_state, flag == 1 ? SCREEN_PAUSE : SCREEN_GAME) << c.what;
    if (flag == 1) {
      EXPECT_EQ(r->gameFrame, g->gameFrame) << c.what;
      EXPECT_EQ(r->turkeylist[0], g->turkeylist[0]) << c.what;
      EXPECT_EQ(r->bwl_state, g->bwl_state) << c.what;
    }
  }
}

TEST_F(SavedGame, LegacyLayout) {
  platform::Array a;
  a.push_back(platform::Value(81490));
  a.push_back(platform::Value(1));
  a.push_back(platform::Value(0.25f));
  a.push_back(platform::Value(0.75f));
  a.push_back(platform::Value(1));
  for (int i = 0; i < 13; ++i) a.push_back(platform::Value(i == 0 ? "Cy" : ""));
  a.push_back(platform::Value(201));
  a.push_back(platform::Value(150));
  a.push_back(platform::Value(480));
  a.push_back(platform::Value(1));
  a.push_back(platform::Value(1));
  for (int i = 0; i < 4; ++i) a.push_back(platform::Value(2));  // colours
  for (int i = 0; i < 4; ++i) a.push_back(platform::Value(4));  // weights
  a.push_back(platform::Value(3));
  for (const char* n : {"A", "B", "C", ""}) a.push_back(platform::Value(n));
  for (int i = 0; i < 4; ++i) a.push_back(platform::Value(i < 3 ? 1 : 0));
  a.push_back(platform::Value(0));
  a.push_back(platform::Value(1));
  // The 42 items follow the older layout: signature, flag, two volumes, one more number, 13 names,
  // three high scores, two lane items, four colours, four weights, players, four screen names,
  // four name flags and two options.
  ASSERT_EQ(a.size(), 42u);

  auto r = freshRestoring(platform::Value(a));
  // gameMode is set before and checked after: the old layout leaves it as it was.
  r->gameMode = GAME_MODE_NONE;
  r->legacyRestore(81490);
  EXPECT_FLOAT_EQ(r->_soundVolume, 0.25f);
  EXPECT_EQ(r->Names300[0], "Cy");
  EXPECT_EQ(r->highGameScore, 201);
  EXPECT_EQ(r->laneType, 1);
  EXPECT_EQ(r->ballColor[3], 2);
  EXPECT_EQ(r->ballWeight[0], 4);
  EXPECT_EQ(r->players, 3);
  EXPECT_EQ(r->screenName[2], "C");
  EXPECT_EQ(r->nameEntered[2], 1);
  EXPECT_EQ(r->optionShowScore, 0);
  EXPECT_EQ(r->optionShowTV, 1);
  EXPECT_EQ(r->gameMode, GAME_MODE_NONE);
  EXPECT_EQ(r->loadedMusicTrack, -1);

  auto other = freshRestoring(platform::Value(a));
  // A signature legacyRestore does not handle restores nothing, so the high score stays 0.
  other->legacyRestore(12345);
  EXPECT_EQ(other->highGameScore, 0);
}

}  // namespace
}  // namespace game_test
