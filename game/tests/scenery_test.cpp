// Scenery and lane machinery: side animations and TV movies read from their
// integer lists (and refuse corrupt records), the neon sign, the ball return,
// the sweeper and the pit, the crowd, the announcements, scrolling and fading.

#include <algorithm>
#include <set>
#include <vector>

#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

class Scenery : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    startGame(1);
    g->bwl_state = BWL_AIM;
    g->laneType = LANE_STAR;  // no member shift on this theme
  }

  // Installs `records` as side list `n` (0..7) at the start of the list store.
  void setSideList(int n, const std::vector<int>& records, int start = 0) {
    for (size_t i = 0; i < records.size(); ++i) g->animLists[start + i] = records[i];
    g->animListStarts[n] = start;
    g->animListCounts[n] = static_cast<int>(records.size());
  }

  void setMovie(const std::vector<int>& frames) {
    std::copy(frames.begin(), frames.end(), g->TVMovieList);
    g->TVMovieListLength = static_cast<int>(frames.size());
    g->TVMovieCnt = 0;
  }

  // Runs the left side until it is idle again; returns the frames it took.
  int runLeft(int limit = 100) {
    int f = 0;
    while (f < limit && g->leftAnimCnt >= 0) {
      g->doLeftAnimation();
      ++f;
    }
    return f;
  }

  const DirSprite& spr(int c) const { return g->sprite[c]; }
};

// One record: sound, unloads, loads, then sprites of seven fields each.
std::vector<int> record(int sound, std::vector<int> unloads, std::vector<int> loads,
                        std::vector<std::vector<int>> sprites) {
  std::vector<int> r{sound, static_cast<int>(unloads.size())};
  r.insert(r.end(), unloads.begin(), unloads.end());
  r.push_back(static_cast<int>(loads.size()));
  r.insert(r.end(), loads.begin(), loads.end());
  r.push_back(static_cast<int>(sprites.size()));
  for (const auto& s : sprites) r.insert(r.end(), s.begin(), s.end());
  return r;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Scenery, SideAnimationPlaysToItsEnd) {
  const auto list = concat({
      record(0, {}, {}, {{1, 1, 100, 120, 0, 0, 100}, {2, 2, 110, 130, 1, 0, 80}}),
      record(0, {}, {}, {{3, 0, 105, 125, 0, 1, 100}}),
      record(0, {}, {}, {{-1, 0, 0, 0, 0, 0, 0}}),
  });
  setSideList(0, list);
  g->startLeftAnimation(0);

  g->doLeftAnimation();
  EXPECT_EQ(spr(1).member, g->firstAnimMem + 1);
  EXPECT_EQ(spr(1).locH, 100);
  EXPECT_EQ(spr(1).locV, 120);
  EXPECT_EQ(spr(1).locZ, 2);  // depth code 1
  EXPECT_EQ(spr(2).member, g->firstAnimMem + 2);
  EXPECT_EQ(spr(2).locZ, g->scoreboardspr + 1);
  EXPECT_TRUE(spr(2).flipH);
  EXPECT_FLOAT_EQ(spr(2).blend, 80);
  for (int c : {3, 4, 9, 10, 11, 12}) {
    EXPECT_EQ(spr(c).member, 475) << c;  // the rest of the side is blanked
    EXPECT_GT(spr(c).locH, 1000) << c;
  }
  EXPECT_EQ(spr(5).member, 0);  // the right side is left alone

  g->doLeftAnimation();
  EXPECT_EQ(spr(1).member, g->firstAnimMem + 3);
  EXPECT_EQ(spr(1).locZ, -80);
  EXPECT_TRUE(spr(1).flipV);
  EXPECT_GT(spr(2).locH, 1000);

  g->doLeftAnimation();
  EXPECT_EQ(spr(1).member, 475);  // a negative picture hides the channel
  EXPECT_GT(spr(1).locH, 1000);
  EXPECT_EQ(g->leftAnimCnt, static_cast<int>(list.size()));
  g->doLeftAnimation();
  EXPECT_EQ(g->leftAnimCnt, -1);
}

TEST_F(Scenery, RightSideUsesItsOwnListAndChannels) {
  setSideList(6, record(0, {}, {}, {{5, 2, 300, 100, 0, 0, 100}}), 100);
  g->startRightAnimation(2);
  g->doRightAnimation();
  EXPECT_EQ(spr(5).member, g->firstAnimMem + 5);
  EXPECT_EQ(spr(6).member, 475);
  g->doRightAnimation();
  EXPECT_EQ(g->rightAnimCnt, -1);
  g->doRightAnimation();  // idle: parked behind the lane
  EXPECT_EQ(spr(5).locZ, -80);
  EXPECT_EQ(spr(7).locZ, g->scoreboardspr + 1);
}

TEST_F(Scenery, SideRecordWaitsForItsQueuedMembers) {
  const auto list = concat({
      record(0, {}, {10, 11, 12}, {{10, 0, 1, 1, 0, 0, 100}}),
      record(0, {}, {}, {{11, 0, 1, 1, 0, 0, 100}}),
  });
  setSideList(0, list);
  g->startLeftAnimation(0);
  g->doLeftAnimation();
  EXPECT_TRUE(g->sideAnimsToBeLoaded);
  EXPECT_EQ(g->sideAnimQueueLength, 2);
  EXPECT_EQ(g->sideAnimQueue[0], g->firstAnimMem + 9);
  const int after = g->leftAnimCnt;
  g->doLeftAnimation();
  g->doLeftAnimation();
  EXPECT_EQ(g->leftAnimCnt, after);  // held while members are queued

  g->loadSideAnimation(0);  // one at a time from the back
  EXPECT_EQ(g->sideAnimQueueLength, 1);
  g->loadSideAnimation(5);
  EXPECT_EQ(g->sideAnimQueueLength, 0);
  g->scrollV = 280;  // nor while the score sheet is shown
  g->doLeftAnimation();
  EXPECT_EQ(g->leftAnimCnt, after);
  g->scrollV = 0;
  g->doLeftAnimation();
  EXPECT_EQ(spr(1).member, g->firstAnimMem + 11);
  EXPECT_FALSE(g->sideAnimsToBeLoaded);
}

TEST_F(Scenery, SingleQueuedMemberDoesNotHoldTheList) {
  setSideList(0, concat({record(0, {}, {20}, {}), record(0, {}, {}, {{20, 0, 1, 1, 0, 0, 100}})}));
  g->startLeftAnimation(0);
  g->doLeftAnimation();
  EXPECT_EQ(g->sideAnimQueueLength, 0);
  g->doLeftAnimation();
  EXPECT_EQ(spr(1).member, g->firstAnimMem + 20);
}

TEST_F(Scenery, TavLaneTakesTheLastAnimationMembersThreeFurtherOn) {
  g->laneType = LANE_TAV;
  // Picture 265 is member 738; queued 266 is member 738 too.
  setSideList(0, record(0, {}, {266, 1}, {{265, 0, 1, 1, 0, 0, 100}, {263, 0, 1, 1, 0, 0, 100}}));
  g->startLeftAnimation(0);
  g->doLeftAnimation();
  EXPECT_EQ(spr(1).member, 741);
  EXPECT_EQ(spr(2).member, 736);
  EXPECT_EQ(g->sideAnimQueue[0], 741);
  EXPECT_EQ(g->sideAnimQueue[1], g->firstAnimMem);
}

// A record may queue as many members as the load queue holds (250), not one more.
TEST_F(Scenery, ARecordFillingTheLoadQueueIsTaken) {
  const std::vector<int> full(250, 1);
  setSideList(0, record(0, {}, full, {{1, 0, 10, 10, 0, 0, 100}}));
  g->startLeftAnimation(0);
  ::testing::internal::CaptureStderr();
  g->doLeftAnimation();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("bad record"), std::string::npos) << err;
  EXPECT_NE(g->leftAnimCnt, -1);
  EXPECT_EQ(g->sideAnimQueueLength, 249);
}

TEST_F(Scenery, CorruptSideRecordsAreRefusedWithoutHarm) {
  std::vector<int> farTooManySprites{0, 0, 0, 330};
  for (int i = 0; i < 330 * 7; ++i) farTooManySprites.push_back(1);  // would run past channel 319
  std::vector<int> overfullQueue{0, 0, 251};
  for (int i = 0; i < 251; ++i) overfullQueue.push_back(1);
  overfullQueue.push_back(0);
  const std::vector<std::vector<int>> cases = {
      {0, 5, 1, 2},                              // unload count reads past the list
      {0, 0, 3, 1},                              // load count reads past the list
      {0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 100},       // second sprite missing
      farTooManySprites,
      overfullQueue,                             // past the 250-entry load queue
      {0, 0, 0, 1, 900, 0, 0, 0, 0, 0, 100},     // picture beyond the cast
      {0, 1, -600, 0, 0},                        // unload before the cast
      {9, 0, 0, 0},                              // unknown sound
      {0, -1, 0, 0},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    for (int c = 0; c < kDirSpriteCount; ++c) g->sprite[c].member = 7;
    // A good record first, then the bad one.
    setSideList(0, concat({record(0, {}, {}, {{1, 0, 10, 10, 0, 0, 100}}), cases[k]}));
    g->sideAnimsToBeLoaded = 0;
    g->sideAnimQueueLength = 0;
    g->startLeftAnimation(0);
    ::testing::internal::CaptureStderr();
    runLeft();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g->leftAnimCnt, -1);
    EXPECT_NE(err.find("bad record"), std::string::npos);
    EXPECT_EQ(spr(1).member, g->firstAnimMem + 1);  // the good record played
    for (int c = 13; c < kDirSpriteCount; ++c) ASSERT_EQ(spr(c).member, 7) << c;
    EXPECT_EQ(g->sideAnimQueueLength, 0);
  }
}

TEST_F(Scenery, SideAnimationsStartOnlyForTheFirstLocalBowler) {
  g->leftAnimCnt = g->rightAnimCnt = -1;
  setSideList(0, record(0, {}, {}, {}));
  for (int n = 1; n < 8; ++n) setSideList(n, record(0, {}, {}, {}));
  g->leftAnimTimer = 1;
  g->playernum = 2;  // bowler 1 is the first of type 1
  g->players = 2;
  g->playerType[1] = 1;
  g->doLeftAnimation();
  EXPECT_EQ(g->leftAnimCnt, -1);
  g->playernum = 1;
  g->userTimeout = 500;  // idle player: the neighbours are quiet too
  g->leftAnimTimer = 1;
  g->doLeftAnimation();
  EXPECT_EQ(g->leftAnimCnt, -1);
  g->userTimeout = 0;
  g->leftAnimTimer = 1;
  g->doLeftAnimation();
  EXPECT_EQ(g->leftAnimCnt, 0);
  EXPECT_GE(g->leftAnimTimer, 241);
  EXPECT_LE(g->leftAnimTimer, 720);
  // The right side does not start while the left one runs.
  g->rightAnimTimer = 1;
  g->doRightAnimation();
  g->doLeftAnimation();
  EXPECT_EQ(g->rightAnimCnt, -1);
}

TEST_F(Scenery, TVMoviePlaysToItsEndThenTheQueue) {
  g->scrollV = 280;
  setMovie({
      4, 2, 7, 240, 300, 50, 40, 100, 8, 200, 310, 30, 30, 90,  // two sprites, cue 4
      0, 1, 0, 0, 0, 0, 0, 0,                                     // blank screen
  });
  const int tv = g->TVMovieSpr;
  EXPECT_FALSE(g->doTVMovie());
  EXPECT_EQ(spr(tv).member, 7 + 353);
  EXPECT_EQ(spr(tv).locH, 240);
  EXPECT_EQ(spr(tv).locV, 280 + 20);
  EXPECT_EQ(g->spriteVlist[tv], 20);
  EXPECT_EQ(spr(tv).width, 50u);
  EXPECT_EQ(spr(tv).height, 40u);
  EXPECT_EQ(spr(tv).locZ, tv);
  EXPECT_EQ(spr(tv + 1).member, 8 + 353);
  EXPECT_FLOAT_EQ(spr(tv + 1).blend, 90);
  EXPECT_GT(spr(tv + 2).locH, 1000);
  EXPECT_EQ(g->TVMovieCnt, 14);

  EXPECT_FALSE(g->doTVMovie());
  EXPECT_GT(spr(tv).locH, 1000);
  EXPECT_GT(spr(tv + 1).locH, 1000);

  g->queueMovie("no_such_movie");
  EXPECT_FALSE(g->doTVMovie());  // ended: the queued movie comes next
  EXPECT_EQ(g->movieQueueNext, g->movieQueueLast);
  EXPECT_EQ(g->scoreseq, 59);
  EXPECT_TRUE(g->doTVMovie());  // its list is not in this bundle: nothing left
}

TEST_F(Scenery, TVMovieStopsWhenTheSheetIsHidden) {
  g->scrollV = 0;
  setMovie({0, 1, 5, 1, 1, 1, 1, 100});
  EXPECT_TRUE(g->doTVMovie());
  EXPECT_EQ(g->TVMovieCnt, 999999);
  g->optionShowTV = 0;
  g->scoreseq = 3;
  g->playMovie("turkey");
  g->queueMovie("turkey");
  EXPECT_EQ(g->scoreseq, 3);
  EXPECT_EQ(g->movieQueueNext, g->movieQueueLast);
}

TEST_F(Scenery, CorruptTVFramesAreRefusedWithoutHarm) {
  const std::vector<std::vector<int>> cases = {
      {0, 14, 1, 1, 1, 1, 1, 1},        // more sprites than the TV has channels
      {0, 3, 1, 1, 1, 1, 1, 1},         // sprites past the end of the list
      {0},                              // a cue without a count
      {29, 0},                          // unknown cue
      {0, 1, 2000, 1, 1, 1, 1, 100},    // member beyond the cast
      {0, 1, -5, 1, 1, 1, 1, 100},
      {0, -2},
  };
  g->scrollV = 280;
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    for (int c = 0; c < kDirSpriteCount; ++c) g->sprite[c].member = 7;
    std::vector<int> frames{0, 1, 3, 10, 10, 5, 5, 100};  // one good frame first
    frames.insert(frames.end(), cases[k].begin(), cases[k].end());
    setMovie(frames);
    EXPECT_FALSE(g->doTVMovie());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(g->doTVMovie());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad frame"), std::string::npos);
    EXPECT_EQ(g->TVMovieCnt, 999999);
    for (int c = g->TVMovieSpr; c < g->TVMovieSpr + 13; ++c) EXPECT_GT(spr(c).locH, 1000) << c;
    for (int c = g->TVMovieSpr + 13; c < kDirSpriteCount; ++c) ASSERT_EQ(spr(c).member, 7) << c;
  }
}

TEST_F(Scenery, NeonSignWarmsUpThenCycles) {
  const int seq[8] = {0, 2, 1, 0, 2, 1, -1, 0};
  std::copy(seq, seq + 8, g->neonAnimList);
  g->neonState = 6;
  g->neonDelay = 0;
  for (int f = 0; f < 32; ++f) g->showNeon();
  EXPECT_EQ(g->neonState, 35);
  std::vector<int> shown;
  for (int f = 0; f < 12; ++f) {
    g->showNeon();
    shown.push_back(spr(g->neonspr).locH > 1000 ? -1 : spr(g->neonspr).member - g->neonBase);
  }
  // Pair (0, 2) holds for three frames, (1, 0) and (2, 1) for one and two, dark for one.
  EXPECT_EQ(shown, (std::vector<int>{0, 0, 0, 1, 2, 2, -1, 0, 0, 0, 1, 2}));

  g->laneType = LANE_TAV;  // no sign on this theme
  const int delay = g->neonDelay;
  g->showNeon();
  EXPECT_EQ(g->neonDelay, delay);
}

class Machinery : public Scenery {
 protected:
  void SetUp() override {
    Scenery::SetUp();
    for (int k = 0; k < 85; ++k) {
      g->ballReturnList[5 * k + 1] = 100 + k;
      g->ballReturnList[5 * k + 2] = 200 + k;
      g->ballReturnList[5 * k + 3] = 10;
      g->ballReturnList[5 * k + 4] = 10;
    }
    g->sprite[g->scoreboardspr].bottom = 1000;
  }
};

TEST_F(Machinery, BallReturnCompletes) {
  g->playernum = 1;
  g->ballState[0] = 0;
  g->startBallReturn(g->colorOffset * 2, 1);
  EXPECT_EQ(g->ballReturn[0], 1);
  EXPECT_EQ(g->ballState[0], 50);
  const int shadow = g->ballReturnSpr[0];
  int frames = 0;
  while (g->ballReturn[0] != 0 && frames < 200) {
    g->showBallReturn();
    ++frames;
    if (frames == 1) {
      EXPECT_EQ(spr(shadow).locH, 100);
      EXPECT_EQ(spr(shadow).width, 11u);  // the shadow is wider and flatter
      EXPECT_EQ(spr(shadow).height, 6u);
      EXPECT_EQ(spr(shadow + 1).member, g->ballReturnBase + g->colorOffset * 2 + 12);
    }
  }
  EXPECT_LT(frames, 85);  // it speeds up on the way
  EXPECT_EQ(g->ballState[0], 9);
  EXPECT_FLOAT_EQ(g->ballReturnAnimCnt[0], 0);
  g->showBallReturn();
  EXPECT_GT(spr(shadow).locH, 1000);
  EXPECT_GT(spr(shadow + 1).locH, 1000);
}

TEST_F(Machinery, BallsOnTheReturnKeepTheirDistanceAndAThirdIsDropped) {
  g->startBallReturn(0, 10);
  g->startBallReturn(0, 11);
  g->startBallReturn(0, 12);  // both slots are taken
  EXPECT_EQ(g->ballReturn[0], 10);
  EXPECT_EQ(g->ballReturn[1], 11);
  for (int f = 0; f < 200 && (g->ballReturn[0] || g->ballReturn[1]); ++f) {
    g->showBallReturn();
    const int a = static_cast<int>(g->ballReturnAnimCnt[0]);
    const int b = static_cast<int>(g->ballReturnAnimCnt[1]);
    if (g->ballReturn[0] && g->ballReturn[1] && a > 0 && b > 0) {
      EXPECT_GT(a, b);  // the front ball stays in front
    }
  }
  EXPECT_EQ(g->ballReturn[0], 0);
  EXPECT_EQ(g->ballReturn[1], 0);

  g->gamePaused = 1;
  g->startBallReturn(0, 10);
  g->showBallReturn();
  EXPECT_FLOAT_EQ(g->ballReturnAnimCnt[0], 0);
}

TEST_F(Machinery, RestoredReturnPositionOffThePathEndsTheReturn) {
  g->ballReturn[0] = 2;
  g->ballReturnAnimCnt[0] = 1e12f;
  g->ballReturn[1] = 10;
  g->ballReturnAnimCnt[1] = -50;
  g->showBallReturn();
  g->showBallReturn();
  EXPECT_EQ(g->ballReturn[0], 0);  // taken as arrived
  EXPECT_EQ(g->ballState[1], 9);
  EXPECT_GT(g->ballReturnAnimCnt[1], 0);
}

TEST_F(Machinery, BowlerWhoseBallIsOnTheRackGetsNoReturn) {
  g->playernum = 1;
  g->ballState[0] = 9;
  g->startBallReturn(0, 1);
  EXPECT_EQ(g->ballReturn[0], 0);
}

TEST_F(Machinery, SweeperAndSweep) {
  g->sweeperHeight = 20;
  g->sweepIn = 5;
  g->showSweeper();
  EXPECT_EQ(spr(g->sweeperspr).locV, 122 - 25);
  EXPECT_EQ(spr(g->sweeperRefl).locV, 20 + 164 - 5);
  EXPECT_FLOAT_EQ(spr(g->sweeperRefl).blend, 50);
  EXPECT_EQ(spr(g->sweeperspr).width, 109u);
  g->sweeperHeight = 45;
  g->showSweeper();
  EXPECT_EQ(spr(g->sweeperRefl).locV, 199);

  g->setterball = 1;
  g->p_standing[0] = 0;
  g->p_Z[0] = 6200;
  g->dosweep(6500);
  EXPECT_FLOAT_EQ(g->p_Z[0], 6500);
  EXPECT_FLOAT_EQ(g->p_Z2[0], 6450);
  EXPECT_FLOAT_EQ(g->p_Z[1], g->p_Z2[1]);  // standing pins stay on the first ball
  g->dosweep(8000);
  EXPECT_FLOAT_EQ(g->p_Y[0], -150);
  EXPECT_NE(g->p_Y[1], -150);
  g->setterball = 2;
  g->dosweep(8000);
  EXPECT_FLOAT_EQ(g->p_Y[1], -150);  // after the second ball everything goes
}

TEST_F(Machinery, ChurnDriftsPitPinsToTheMiddle) {
  g->p_standing[0] = g->p_standing[1] = g->p_standing[2] = 0;
  g->p_Z[0] = g->p_Z[1] = g->p_Z[2] = 6600;
  g->p_X[0] = 50.7f;
  g->p_X[1] = 330;
  g->p_X[2] = 180;
  g->p_Y[0] = g->p_Y[1] = g->p_Y[2] = 0;
  g->churn();
  EXPECT_FLOAT_EQ(g->p_X[0], 54);
  EXPECT_FLOAT_EQ(g->p_X[1], 326);
  EXPECT_FLOAT_EQ(g->p_X[2], 180);
  g->p_Y[0] = 10;
  for (int f = 0; f < 200; ++f) g->churn();
  EXPECT_GT(g->p_Y[0], 10);
  EXPECT_EQ(g->p_tilt[0], 3);
}

TEST_F(Machinery, CrowdFadesWhenThePlayerIsIdle) {
  g->ambientVol = 20;
  g->userTimeout = 0;
  for (int f = 0; f < 10; ++f) g->doAmbience();
  EXPECT_FLOAT_EQ(g->ambientVol, 60);
  g->userTimeout = 401;
  g->doAmbience();
  EXPECT_FLOAT_EQ(g->ambientVol, 60 * 0.995f);
  for (int f = 0; f < 700; ++f) g->doAmbience();
  EXPECT_LT(g->ambientVol, 3);
  EXPECT_GT(g->ambientVol, 0);
  g->userTimeout = 0;  // a touch brings the crowd back
  g->doAmbience();
  g->doAmbience();
  EXPECT_GT(g->ambientVol, 10);
  g->bwl_state = BWL_GAME_OVER;
  const float v = g->ambientVol;
  g->doAmbience();
  EXPECT_LT(g->ambientVol, v);
  g->showStrikesExplanation = 1;
  const float held = g->ambientVol;
  g->doAmbience();
  EXPECT_FLOAT_EQ(g->ambientVol, held);
}

TEST_F(Machinery, AnnouncementsPlayEachClipOnceBeforeRepeating) {
  g->playernum = 1;
  g->scrollV = 0;
  std::set<int> seen;
  for (int k = 0; k < 11; ++k) {
    g->PAdelay = 1;
    g->randomPA();
    EXPECT_GE(g->PAdelay, 601);
    EXPECT_LE(g->PAdelay, 2600);
    int marked = 0;
    for (int i = 0; i < 11; ++i) marked += g->PAplayed[i];
    EXPECT_EQ(marked, k + 1);
  }
  g->PAdelay = 1;
  g->randomPA();
  int marked = 0;
  for (int i = 0; i < 11; ++i) marked += g->PAplayed[i];
  EXPECT_EQ(marked, 1);  // all heard once: the marks start over

  g->PAdelay = 1;
  g->scrollV = 280;  // not while the sheet is shown
  g->randomPA();
  EXPECT_EQ(g->PAdelay, 1);
}

TEST_F(Machinery, SheetChannelsScrollAndFade) {
  g->spriteVlist[g->TVspr] = 10;
  g->spriteVlist[g->scrollEndspr] = 20;
  g->spriteVlist[g->scrollEndspr + 1] = 30;
  g->sprite[g->scrollEndspr + 1].locV = 30;
  g->scrollV = 100;
  g->doScroll();
  EXPECT_EQ(spr(g->TVspr).locV, 110);
  EXPECT_EQ(spr(g->scrollEndspr).locV, 120);
  EXPECT_EQ(spr(g->scrollEndspr + 1).locV, 30);

  g->players = 2;
  g->screenName[1] = "Bowler2";
  g->playerState[1] = 2;
  g->scoreFade = 80;
  for (int k = 0; k < 4; ++k) g->sprite[g->gridspr + k].bottom = 100.0f + 50.0f * k;
  g->sprite[g->scoreNumberPool].locV = 90;
  g->sprite[g->scoreNumberPool + 1].locV = 140;
  g->sprite[g->scoreNumberPool + 2].locV = 190;
  for (int c = g->scoreNumberPool + 3; c <= g->scoreNumberLast; ++c) g->sprite[c].locV = 190;
  g->showFade();
  EXPECT_FLOAT_EQ(spr(g->sheetspr).blend, 80);
  EXPECT_FLOAT_EQ(spr(g->gridspr + 1).blend, 80);
  EXPECT_FLOAT_EQ(spr(g->gridspr + 2).blend, 24);  // empty seat
  EXPECT_FLOAT_EQ(spr(g->firstNamespr + 3).blend, 24);
  EXPECT_FLOAT_EQ(spr(g->scoreNumberPool).blend, 80);
  EXPECT_FLOAT_EQ(spr(g->scoreNumberPool + 1).blend, 80);
  EXPECT_FLOAT_EQ(spr(g->scoreNumberPool + 2).blend, 24);
}

}  // namespace
}  // namespace game_test
