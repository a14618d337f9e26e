// Game start-up routines and the per-turn control mode.

#include "game/SpriteBaseAppDelegate.h"
#include "game/stage_channels.h"
#include "stage/Director.h"

// Puts the game flow into its starting states. coldStart clears the side and TV animation lists,
// hides the second returning ball, stops the sounds and empties the roll, curve and aim records.
// initGameVariables resets the screen, the timers and the strike-mode counters, then calls
// bowlGameStart. bowlGameStart zeroes the marks, sets frame 1 and player 1, racks the pins,
// empties the four score lists and parks the ball at -9999. initAll sets the scale ratios and the
// ball defaults. setControlMode decides from playerType who drives the current turn. Under remote
// control only, playbackFailsafe knocks down the pins that the played-back roll left down.
void SpriteBaseAppDelegate::coldStart() {
  leftAnimListLength = 0;
  leftAnimCnt = -1;
  leftAnimTimer = 200;
  rightAnimListLength = 0;
  rightAnimCnt = -1;
  rightAnimTimer = 400;
  TVMovieList[0] = 0;
  TVMovieListLength = 0;
  TVMovieCnt = 2;
  TVMovieTimer = 100;
  spriteHide(ballReturnSpr[1] + 1);  // the second returning ball
  stopAllSounds();
  fluorescent = 5;
  rollRecord = initRoll();
  rollPlayback = initRoll();
  curveRecord = Director::blankList();
  aimRecord.count = 0;
  rollRetries = 0;
  rollWaitCounter = 0;
  myRolls = Director::blankList();
  playbackFIFO = Director::blankList();
  colorOffset = 21;
}

void SpriteBaseAppDelegate::bowlGameStart() {
  calculatedAchievements = 0;
  gameOverStepsDone = 0;
  for (int i = 0; i < 4; ++i) frm10mark[i] = marklist[i] = turkeylist[i] = 0;
  myRolls = Director::blankList();
  playbackFIFO = Director::blankList();
  gamePaused = 0;
  bwl_state = BWL_START_GAME;
  neonState = 6;
  neonDelay = 0;
  showNeon();
  if (fluorescent == 5) {
    fluorcnt = 25;
    ambientVol = 0.0f;
  }
  gameFrame = 1;
  playernum = 1;
  setBallcnt(0);
  setPins();
  for (float& y : p_Y) y = 0.0f;
  score1 = score2 = score3 = score4 = Director::blankList();
  scoreseq = 8;
  showScore();
  for (int i = 0; i < 2; ++i) {
    ballReturn[i] = 0;
    ballReturnColorList[i] = 0;
    ballReturnAnimCnt[i] = 0;
    ballReturnPic[i] = 0;
  }
  ballX = -9999.0f;
  ballY = 0.0f;
  ballZ = -9999.0f;
  sortObjects();
  for (int& s : ballState) s = 9;
  handH = 240;
  scrollH = 80;
  scrollV = 0;
  revealMenuButton();
  playMode = 10;
  // The start is tracked once per game. initTitle sets gameStartTracked back to 0, so the next
  // game from the title is tracked again.
  if (gameStartTracked == 0) {
    gameStartTracked = 1;
    trackGameStart();
  }
  updateFrameDisplay(11);
}

void SpriteBaseAppDelegate::initGameVariables() {
  _editing = 0;
  _waittimer = 0;
  _frameTimer = 0;
  justThrewBall = 0;
  allowFieldGoalMovie = 1;
  _state = SCREEN_GAME;
  strikeCount = 0;
  missesRemaining = -1;
  turkeyBonus = 0;
  sixpackBonus = 0;
  strikesTotalScore = 0;
  bowlGameStart();
}

void SpriteBaseAppDelegate::setControlMode() {
  controlMode = CONTROL_LOCAL;
  const int p = playernum - 1;
  // With playernum outside 1 to 4, the mode stays local.
  if (p < 0 || p > 3) return;
  // A type of 12 makes the turn remote and a type of 1 makes it recorded. Every other type leaves
  // the turn local.
  if (playerType[p] == 12) controlMode = CONTROL_REMOTE;
  if (playerType[p] == 1) controlMode = CONTROL_RECORD;
}

void SpriteBaseAppDelegate::playbackFailsafe() {
  if (controlMode != CONTROL_REMOTE) return;
  for (int i = 0; i < 10; ++i) {
    // Only pins that still stand here but are down in the playback are knocked over. They get
    // fixed fall speeds and angles, and all other pins are left as they are.
    if (rollPlayback.pinsStanding[i] == 0 && p_standing[i]) {
      p_standing[i] = 0;
      p_spd1[i] = 2.0f;
      p_spd2[i] = 8.0f;
      p_ang1[i] = 64.0f;
      p_ang2[i] = 64.0f;
    }
  }
}

void SpriteBaseAppDelegate::initAll() {
  oldmouseH = oldmouseV = 0;
  Sratio = 186;
  Xratio = 305;
  scoreFade = 100;
  movieFade = 0;
  frameDisplayH = 0;
  frameDisplayState = 24;
  PAdelay = 2000;
  ballX = 0;
  ballY = 100.0f;
  ballZ = 0;
  rolling = falling = rollcnt = drawBack = releaseFlag = ballenab = 0;
  scoreseq = 2;
  // Passes the current ballcnt back in, so the count keeps its value and setBallcnt's side effects
  // are applied again.
  setBallcnt(ballcnt);
  scrollV = 0;
  rX = 15.0f;
  rZ = 15.0f;
  rB = 50.0f;
  // With rB 50 and rX 15, b_ratio is 64/65, about 0.985, and p_ratio is 32/15, about 2.13.
  b_ratio = 64.0f / (rB + rX);
  p_ratio = 32.0f / rX;
  setPins();
  for (float& y : p_Y) y = 0.0f;
  bwl_state = BWL_START_GAME;
}
