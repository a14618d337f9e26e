/*
 * Drives the touch menus through the game fixture by setting screen state and button sprites by
 * hand, feeding tap, grab and throw events, and checking the state fields those events change. The
 * place helper ties a button table entry to a visible sprite, and tapAt sends a press and release
 * at one point with no drag between. Tests rely on call order: a tap opens a touch, grabs move it,
 * and a throw ends it.
 */
#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

class Touches : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    // Runs after the base SetUp so each test starts from cold-start values. The seat and ball
    // expectations in the goBowling tests depend on these values.
    g->initColdStartVariables();
  }
  // Puts a button on a visible channel with a touch area around (h, v).
  void place(int button, int channel, int h, int v) {
    g->buttonTable[button].sprite = channel;
    g->buttonTable[button].enable = true;
    // Offsets around the sprite's location. With h 20 and v 23 the box spans x 0 to 40 and y 3 to
    // 43.
    g->buttonTable[button].touchRect = DirRect{-20, -20, 20, 20};
    g->sprite[channel].visible = true;
    g->sprite[channel].locH = h;
    g->sprite[channel].locV = v;
  }
  // A whole touch at one stage point (orientation 0: view points are stage points).
  void tapAt(float x, float y) {
    g->handleTap(x, y);
    // With no grab in between there is no drag, so taps on toggles count. ToggleFlipsOnlyOnATap
    // shows that a 4-point drag cancels the flip.
    g->handleThrow(x, y);
  }
};

TEST_F(Touches, OrientationTurnsViewPointsIntoStagePoints) {
  g->movie.orientation = 1;
  // The expectations fit (x, y) becoming (480 - y, x). For orientation 2 they fit (y, 320 - x), so
  // (10, 20) becomes (20, 310).
  EXPECT_EQ(g->translateLocation(10, 20), (CGPoint{460, 10}));
  g->movie.orientation = 2;
  EXPECT_EQ(g->translateLocation(10, 20), (CGPoint{20, 310}));
  g->movie.orientation = 0;
  EXPECT_EQ(g->translateLocation(10, 20), (CGPoint{10, 20}));
}

TEST_F(Touches, HistoryOfOneTouch) {
  g->_state = static_cast<ScreenState>(7);  // a screen that ignores touches in the handler
  g->handleTap(100, 200);
  g->handleThrow(100, 150);
  EXPECT_EQ(g->touchFIFOindex, 1);
  EXPECT_EQ(g->touchFIFOwrapped, 0);
  EXPECT_EQ(g->touchList[0], (CGPoint{100, 200}));
  // The throw ends the touch without adding a point, which leaves the index at 1.
  EXPECT_FALSE(g->movie.mouseDown);

  g->handleTap(100, 200);
  // Ten points (the tap and nine moves) go into eight slots. The tap and move 1 are overwritten,
  // so the write index now points at move 2.
  for (int i = 1; i <= 9; ++i) g->handleGrab(100, 200 - 10.0f * i);
  EXPECT_EQ(g->touchFIFOwrapped, 1);
  for (int i = 0; i < 8; ++i) EXPECT_NE(g->touchList[i], (CGPoint{100, 200})) << "slot " << i;
  EXPECT_EQ(g->touchList[g->touchFIFOindex], (CGPoint{100, 180}));  // the oldest kept point: move 2
}

TEST_F(Touches, PointFormTakesTheSameRoute) {
  g->_state = static_cast<ScreenState>(7);
  g->handleTap(CGPoint{100, 200});
  g->handleGrab(CGPoint{100, 150});
  // The point overloads store the same fields as the float forms. A grab records the drag point
  // and sets mouseDown.
  EXPECT_EQ(g->hardDragPoint, (CGPoint{100, 150}));
  EXPECT_TRUE(g->movie.mouseDown);
  g->handleThrow(CGPoint{100, 120});
  EXPECT_EQ(g->hardReleasePoint, (CGPoint{100, 120}));
  EXPECT_FALSE(g->movie.mouseDown);
}

TEST_F(Touches, NothingDuringThe3DPhase) {
  g->userTimeout = 77;
  g->run3D = 1;
  g->handleTap(100, 200);
  g->handleGrab(100, 100);
  g->handleThrow(100, 50);
  // An unchanged userTimeout and an untouched hardTouchPoint show that all three handlers return
  // early while run3D is set.
  EXPECT_EQ(g->userTimeout, 77u);
  EXPECT_FALSE(g->movie.mouseDown);
  EXPECT_EQ(g->hardTouchPoint, (CGPoint{-1, -1}));
}

TEST_F(Touches, GameScreenThrowingAreaAndTopStrip) {
  startGame(1);
  g->bwl_state = BWL_AIM;
  g->showStrikesExplanation = 1;
  // y 94 falls outside the throwing area, so the explanation stays up. At y 95 the press reaches
  // mouseDown and clears it.
  g->handleTap(200, 94);
  EXPECT_TRUE(g->showStrikesExplanation);
  g->handleThrow(200, 94);
  g->handleTap(200, 95);
  EXPECT_FALSE(g->showStrikesExplanation);  // mouseDown ran
  g->handleThrow(200, 95);

  // x 80 and x 245 lie outside the top strip. x 81 inside it moves scoreseq from 8 to 18, but only
  // while aiming, not while rolling.
  for (float x : {80.0f, 245.0f}) {
    g->scoreseq = 8;
    tapAt(x, 50);
    EXPECT_EQ(g->scoreseq, 8) << "x " << x;
  }
  tapAt(81, 50);
  EXPECT_EQ(g->scoreseq, 18);
  g->scoreseq = 8;
  g->bwl_state = BWL_ROLLING;
  tapAt(120, 50);
  EXPECT_EQ(g->scoreseq, 8);
}

TEST_F(Touches, OptionsFromTheGameAndBack) {
  startGame(1);
  // Button 4 opens the info screen and records where to return to.
  place(4, 303, 20, 23);
  tapAt(20, 23);
  EXPECT_EQ(g->_state, SCREEN_INFO);
  EXPECT_TRUE(g->cameFromGame);
  EXPECT_EQ(g->restoreState, SCREEN_GAME);

  place(36, 3, 400, 280);
  tapAt(400, 280);
  EXPECT_EQ(g->_state, SCREEN_GAME);
  // Coming back from options resets handV to 650.
  EXPECT_EQ(g->handV, 650);

  // Paused: back to the pause menu. The game stage is scrolled: buttons are hit at soft points.
  EXPECT_EQ(g->movie.stageLeft, 80);
  g->movie.stageLeft = 0;
  place(4, 303, 20, 23);
  tapAt(20, 23);
  // Set after entering the info screen, so the back button takes the paused branch to
  // SCREEN_PAUSE.
  g->gamePaused = 1;
  place(36, 3, 400, 280);
  tapAt(400, 280);
  EXPECT_EQ(g->_state, SCREEN_PAUSE);
}

TEST_F(Touches, OptionsFromTheTitleReturnToTheTitle) {
  g->_state = SCREEN_TITLE;
  place(4, 303, 294, 457);
  tapAt(294, 457);
  ASSERT_EQ(g->_state, SCREEN_INFO);
  EXPECT_FALSE(g->cameFromGame);
  place(36, 3, 400, 280);
  tapAt(400, 280);
  EXPECT_EQ(g->_state, SCREEN_TITLE);
}

TEST_F(Touches, VolumeKnobsStayOnTheirTrack) {
  g->initInfo();
  place(5, 11, 200, 225);
  // A box 600 wide lets the drag leave the knob without losing the button.
  g->buttonTable[5].touchRect = DirRect{-300, -20, 300, 20};
  g->handleTap(200, 225);
  g->handleGrab(300, 225);
  // The knob clamps to a track from 105 to 287. Its ends map to volume 1.0 and 0.0.
  EXPECT_EQ(g->_sliderSoundNobX, 287);
  EXPECT_FLOAT_EQ(g->_soundVolume, 1.0f);
  g->handleGrab(50, 225);
  EXPECT_EQ(g->_sliderSoundNobX, 105);
  EXPECT_FLOAT_EQ(g->_soundVolume, 0.0f);
  g->handleThrow(50, 225);
}

TEST_F(Touches, ToggleFlipsOnlyOnATap) {
  g->initInfo();
  const char before = g->optionShowScore;
  place(7, 14, 100, 150);
  g->handleTap(100, 150);
  // A 4-point move before release cancels the toggle. The 3-point move below still flips it.
  g->handleGrab(104, 150);
  g->handleThrow(104, 150);
  EXPECT_EQ(g->optionShowScore, before);
  g->handleTap(100, 150);
  g->handleGrab(103, 150);
  g->handleThrow(103, 150);
  EXPECT_NE(g->optionShowScore, before);
}

TEST_F(Touches, GoBowlingWithoutNames) {
  g->gameMode = PLAY_CLASSIC;
  // With no names entered, classic mode seats one bowler called "Single" with ball colour 0 and
  // weight 3. Strikes mode calls that bowler "Player".
  g->goBowling();
  EXPECT_EQ(g->players, 1);
  EXPECT_EQ(g->screenName[0], "Single");
  EXPECT_EQ(g->ballColor[0], 0);
  EXPECT_EQ(g->ballWeight[0], 3);
  EXPECT_EQ(g->_state, SCREEN_GAME);
  g->gameMode = PLAY_STRIKES_IN_A_ROW;
  g->nameEntered[0] = 0;
  g->goBowling();
  EXPECT_EQ(g->screenName[0], "Player");
}

TEST_F(Touches, GoBowlingClosesAGap) {
  g->gameMode = PLAY_CLASSIC;
  g->screenName[0] = "Ann";
  g->nameEntered[0] = 1;
  g->ballColor[0] = 1;
  g->screenName[2] = "Cy";
  g->nameEntered[2] = 1;
  g->ballColor[2] = 2;
  g->ballWeight[2] = 5;
  // Cy moves down from seat 2 to the empty seat 1 and keeps colour and weight. Unused seats get
  // playerType 2 and empty names.
  g->goBowling();
  EXPECT_EQ(g->players, 2);
  EXPECT_EQ(g->screenName[1], "Cy");
  EXPECT_EQ(g->ballColor[1], 2);
  EXPECT_EQ(g->ballWeight[1], 5);
  EXPECT_EQ(g->ballWeight[0], 3);
  for (int i : {2, 3}) {
    EXPECT_EQ(g->playerType[i], 2);
    EXPECT_EQ(g->screenName[i], "");
  }
  EXPECT_EQ(g->playerType[0], 1);
  EXPECT_EQ(g->playerState[1], 2);
}

TEST_F(Touches, GoBowlingClosesEveryGap) {
  // Two empty seats before a named bowler: the bowler keeps the name and plays.
  g->gameMode = PLAY_CLASSIC;
  g->screenName[2] = "Cy";
  g->nameEntered[2] = 1;
  g->ballColor[2] = 2;
  g->ballWeight[2] = 5;
  g->screenName[3] = "Di";
  g->nameEntered[3] = 1;
  g->goBowling();
  EXPECT_EQ(g->players, 2);
  EXPECT_EQ(g->screenName[0], "Cy");
  EXPECT_EQ(g->ballColor[0], 2);
  EXPECT_EQ(g->ballWeight[0], 5);
  EXPECT_EQ(g->screenName[1], "Di");
  EXPECT_EQ(g->ballColor[1], 0);
  EXPECT_EQ(g->ballWeight[1], 3);
  for (int i : {2, 3}) {
    EXPECT_EQ(g->playerType[i], 2);
    EXPECT_EQ(g->screenName[i], "");
  }

  // Only the last seat named.
  g->goBowling();
  for (int i = 0; i < 4; ++i) g->nameEntered[i] = 0;
  g->screenName[3] = "Ed";
  g->nameEntered[3] = 1;
  // Ed moves from seat 3 to seat 0, and players becomes 1.
  g->goBowling();
  EXPECT_EQ(g->players, 1);
  EXPECT_EQ(g->screenName[0], "Ed");
}

TEST_F(Touches, StrikesSetUpHasOneSeat) {
  g->gameMode = PLAY_STRIKES_IN_A_ROW;
  g->_state = SCREEN_PLAYER_SETUP;
  g->screenName[0] = "Ann";
  g->nameEntered[0] = 1;
  g->screenName[2] = "Cy";
  g->nameEntered[2] = 1;
  g->highlightedTextBox = 0;
  place(15, 7, 100, 200);   // name box 3
  place(19, 3, 200, 200);   // clear box 3
  // In strikes mode, touching name box 3 leaves the highlight at 0 and empties seats 2 to 4.
  tapAt(100, 200);
  EXPECT_EQ(g->highlightedTextBox, 0);
  EXPECT_EQ(g->screenName[2], "");  // seats 2-4 emptied on every touch
  EXPECT_FALSE(g->nameEntered[2]);
  // Clearing box 3 must not touch seat 0's name.
  tapAt(200, 200);
  EXPECT_EQ(g->screenName[0], "Ann");
  EXPECT_TRUE(g->nameEntered[0]);

  place(17, 1, 50, 200);  // clear box 1 still works
  tapAt(50, 200);
  EXPECT_FALSE(g->nameEntered[0]);
  EXPECT_EQ(g->highlightedTextBox, -1);
}

TEST_F(Touches, BallChoiceNeedsANameThenAColour) {
  g->gameMode = PLAY_CLASSIC;
  g->_state = SCREEN_PLAYER_SETUP;
  g->highlightedTextBox = 0;
  g->nameEntered[0] = 0;
  place(21, 13, 100, 100);   // black
  place(26, 19, 200, 100);   // 8 lb
  // Weight is ignored before a colour is chosen, and colour is ignored until the seat has a name.
  tapAt(200, 100);
  EXPECT_EQ(g->ballWeight[0], -1);  // no colour yet
  tapAt(100, 100);
  EXPECT_EQ(g->ballColor[0], -1);   // no name yet
  g->nameEntered[0] = 1;
  g->screenName[0] = "Ann";
  tapAt(100, 100);
  // Choosing a colour also sets the default weight 3. The 8 lb button then sets weight 1.
  EXPECT_EQ(g->ballColor[0], 0);
  EXPECT_EQ(g->ballWeight[0], 3);
  tapAt(200, 100);
  EXPECT_EQ(g->ballWeight[0], 1);
}

TEST_F(Touches, TrophyRoomReset) {
  g->initTrophy();
  g->_state = SCREEN_TROPHY_ROOM;
  g->Names300[0] = "Ann";
  g->highGameScore = 250;
  place(32, 18, 100, 100);
  // Button 32 only asks for confirmation: it shows sprite 19 and disables button 33.
  tapAt(100, 100);
  EXPECT_TRUE(g->sprite[19].visible);
  EXPECT_FALSE(g->buttonTable[33].enable);
  place(34, 22, 300, 100);
  // Confirming with button 34 clears the 300 names, sets the high score to -1 and empties member
  // 110's text.
  tapAt(300, 100);
  EXPECT_EQ(g->Names300[0], "");
  EXPECT_EQ(g->highGameScore, -1);
  EXPECT_EQ(g->member[110].text, "");
}

}  // namespace
}  // namespace game_test
