/*
 * Checks what initColdStartVariables leaves in a newly built SpriteBaseAppDelegate: the first
 * screen and game choices, the options, the prepared stage and the button table. It also checks
 * how clearTrophyValues resets the honour lists, the high scores and the player records. SetUp
 * runs the cold start once per test, so each test starts from an untouched object.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/SpriteBaseAppDelegate.h"

namespace {

class ColdStart : public ::testing::Test {
 protected:
  void SetUp() override { g.initColdStartVariables(); }
  SpriteBaseAppDelegate g;
};

TEST_F(ColdStart, GameSetUpAndOptions) {
  EXPECT_EQ(g._state, SCREEN_TITLE);
  EXPECT_EQ(g.gameMode, GAME_MODE_NONE);
  EXPECT_EQ(g.laneType, LANE_TAV);
  // All four player slots start with ball colour and weight at -1 and an empty name, whatever the
  // number of players.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.ballColor[i], -1);
    EXPECT_EQ(g.ballWeight[i], -1);
    EXPECT_EQ(g.screenName[i], "");
  }
  EXPECT_EQ(g._soundVolume, 1.0f);
  EXPECT_EQ(g._musicVolume, 1.0f);
  EXPECT_EQ(g.loadedMusicTrack, -1);
  EXPECT_EQ(g.missesRemaining, -1);
  EXPECT_EQ(g._sliderSoundNobX, 287);
  EXPECT_EQ(g.scrollH, 80);
  EXPECT_TRUE(g.optionShowScore);
  EXPECT_TRUE(g.optionShowTV);
  EXPECT_TRUE(g.useAccelerometer);
  // The touch point starts at -1 on both axes, not 0.
  EXPECT_EQ(g.hardTouchPoint.x, -1.0f);
  EXPECT_EQ(g.hardTouchPoint.y, -1.0f);
  // The cold start leaves highGameScore at 0, while clearTrophyValues below sets it to -1.
  EXPECT_EQ(g.highGameScore, 0);
}

TEST_F(ColdStart, PreparesTheStage) {
  // The stage preparation ran: channels, members and sounds are assigned.
  EXPECT_EQ(g.lightspr, 63);
  EXPECT_EQ(g.ballLightspr, 73);
  EXPECT_EQ(g.reactionsnd, 24);
  EXPECT_EQ(g.players, 1);
  EXPECT_EQ(g.bwl_state, BWL_WAIT_PLAYERS);
  EXPECT_EQ(g.laneRightEdge, 360);
  // The trig tables use 256 steps per turn: index 64 is a quarter turn (sin 1) and 128 a half turn
  // (cos -1), each compared within 1e-5.
  EXPECT_NEAR(g.sinTbl[64], 1.0f, 1e-5f);
  EXPECT_NEAR(g.cosTbl[128], -1.0f, 1e-5f);
}

TEST_F(ColdStart, ButtonTable) {
  struct Row {
    int button, off, on, touched;
  };
  // Each row gives a button index and the member numbers of its off, on and touched looks; some
  // buttons use one member for all three, as 5 and 6 do with 84.
  const Row rows[] = {
      {0, 11, 11, 12},  {4, 7, 7, 8},       {5, 84, 84, 84},  {6, 84, 84, 84},   {7, 86, 86, 86},
      {8, 86, 86, 86},  {10, 36, 37, 37},   {13, 48, 49, 49}, {16, 48, 49, 49},  {17, 46, 47, 47},
      {20, 46, 47, 47}, {24, 60, 61, 61},   {30, 76, 77, 77}, {32, 335, 336, 336}, {34, 3, 3, 4},
      {35, 5, 5, 6},    {36, 80, 80, 81},   {38, 82, 82, 83}, {40, 3, 3, 4},     {41, 5, 5, 6},
      {42, 3, 3, 4},    {43, 5, 5, 6},      {44, 31, 31, 32}, {45, 33, 33, 34},
  };
  for (const Row& r : rows) {
    const ButtonRec& b = g.buttonTable[r.button];
    EXPECT_EQ(b.offmem, r.off) << "button " << r.button;
    EXPECT_EQ(b.onmem, r.on) << "button " << r.button;
    EXPECT_EQ(b.touchmem, r.touched) << "button " << r.button;
    EXPECT_EQ(b.disablemem, -1) << "button " << r.button;
    // Each listed button starts on its off member, with disablemem -1, enabled and not yet bound
    // to a sprite.
    EXPECT_EQ(b.currentmem, r.off) << "button " << r.button;
    EXPECT_TRUE(b.enable) << "button " << r.button;
    EXPECT_EQ(b.sprite, 0) << "button " << r.button;
  }
  // Indexes 39 and 46 stay zeroed and disabled, with disablemem 0 rather than -1.
  for (int unused : {39, 46}) {
    const ButtonRec& b = g.buttonTable[unused];
    EXPECT_EQ(b.offmem, 0);
    EXPECT_EQ(b.onmem, 0);
    EXPECT_EQ(b.touchmem, 0);
    EXPECT_EQ(b.disablemem, 0);
    EXPECT_FALSE(b.enable) << "button " << unused;
  }
}

TEST_F(ColdStart, ClearTrophyValues) {
  g.Names300[0] = "Ann";
  g.Names710[4] = "Bob";
  g.NamesTrophy[2] = "Cy";
  g.highGameScore = 250;
  platform::Dictionary records;
  // The two records differ on purpose: one has four mixed values including a double, the other a
  // single value.
  records.set("Ann", platform::Value(platform::Array{platform::Value(3), platform::Value(512),
                                                     platform::Value(170.5), platform::Value(1)}));
  records.set("Bob", platform::Value(platform::Array{platform::Value(1)}));
  g.playersData = platform::Value(records);

  g.clearTrophyValues();

  EXPECT_EQ(g.Names300[0], "");
  EXPECT_EQ(g.Names710[4], "");
  EXPECT_EQ(g.NamesTrophy[2], "");
  // All three high scores become -1, not 0.
  EXPECT_EQ(g.highGameScore, -1);
  EXPECT_EQ(g.highAverageScore, -1);
  EXPECT_EQ(g.highSeriesScore, -1);
  // Every stored record becomes exactly four integer zeros, whatever its old length or value
  // types.
  for (const char* name : {"Ann", "Bob"}) {
    const platform::Value& record = g.playersData[name];
    ASSERT_EQ(record.count(), 4u) << name;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(record[i].isInteger()) << name << " position " << i;
      EXPECT_EQ(record[i].asInt(), 0);
    }
  }
}

TEST_F(ColdStart, ClearTrophyValuesWithoutRecords) {
  g.clearTrophyValues();
  EXPECT_EQ(g.highSeriesScore, -1);
  // With no records, playersData must not turn into a non-empty dictionary; it may stay absent or
  // empty.
  EXPECT_FALSE(g.playersData.isDictionary() && g.playersData.count() > 0);
}

}  // namespace
