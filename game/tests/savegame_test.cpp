#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

class SavedGame : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    g->initColdStartVariables();
    g->gameSaveSignature = 81492;
  }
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
  const Case cases[] = {{7, 0, 6, 3}, {SCREEN_INACTIVE, SCREEN_INFO, SCREEN_INFO, 0}, {SCREEN_GAME, 0, SCREEN_GAME, 0}};
  for (const Case& c : cases) {
    g->_state = c.saved;
    g->_waittimer = 0;
    g->restoreState = 99;
    g->saveGame(1);
    auto r = freshRestoring(g->saveGameArray);
    r->restoreState2 = c.restoreState2;
    r->restoreGame();
    EXPECT_EQ(r->_state, SCREEN_PAUSE) << "saved state " << c.saved;
    EXPECT_EQ(r->restoreState, c.expectRestoreState) << "saved state " << c.saved;
    EXPECT_EQ(r->_waittimer, c.expectWait) << "saved state " << c.saved;
  }
}

TEST_F(SavedGame, LongBallListKeepsItsFirstTwentyBalls) {
  g->score1 = Director::blankList();
  for (int i = 1; i <= 21; ++i) Director::add(&g->score1, static_cast<float>(i % 10));
  g->saveGame(1);
  EXPECT_EQ(g->saveGameArray[size_t{80}].asInt(), 21);
  EXPECT_EQ(g->saveGameArray[size_t{100}].asInt(), 0);  // item 20 = 20 % 10
  auto r = freshRestoring(g->saveGameArray);
  r->restoreGame();
  EXPECT_EQ(r->score1.count, 20);
  EXPECT_FLOAT_EQ(r->score1.val[19], 9.0f);
}

TEST_F(SavedGame, LaterPlayersItemWins) {
  g->saveGame(1);
  platform::Array a = g->saveGameArray.array();
  a[32] = platform::Value(1);
  a[58] = platform::Value(3);
  auto r = freshRestoring(platform::Value(a));
  r->restoreGame();
  EXPECT_EQ(r->players, 3);
}

TEST_F(SavedGame, DamagedOrShortSavesAreSafe) {
  g->saveGame(1);
  platform::Array a = g->saveGameArray.array();
  a[24] = platform::Value(1000);        // ballColor[0]
  a[216] = platform::Value(9);          // playernum
  a[217] = platform::Value(-5);         // gameFrame
  a[80] = platform::Value(9999);        // score1 count
  a[5] = platform::Value(42);           // a name that is not a string
  a[2] = platform::Value("loud");       // a volume that is not a number
  auto r = freshRestoring(platform::Value(a));
  r->restoreGame();
  EXPECT_EQ(r->ballColor[0], 3);
  EXPECT_EQ(r->playernum, 4);
  EXPECT_EQ(r->gameFrame, 1);
  EXPECT_EQ(r->score1.count, 20);
  EXPECT_EQ(r->Names300[0], "");
  EXPECT_FLOAT_EQ(r->_soundVolume, 0.0f);

  // Flag 1 but fewer than 365 items: nothing at all is restored.
  a.resize(200);
  a[18] = platform::Value(250);
  auto shortSave = freshRestoring(platform::Value(a));
  shortSave->restoreGame();
  EXPECT_EQ(shortSave->highGameScore, 0);
  EXPECT_EQ(shortSave->_state, SCREEN_GAME);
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
  ASSERT_EQ(a.size(), 42u);

  auto r = freshRestoring(platform::Value(a));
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
  other->legacyRestore(12345);
  EXPECT_EQ(other->highGameScore, 0);
}

}  // namespace
}  // namespace game_test
