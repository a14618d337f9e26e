// Bookkeeping after each ball: same bowler again, next bowler, next frame or game over.

#include "game/SpriteBaseAppDelegate.h"

void SpriteBaseAppDelegate::nextBall() {
  const int p = playernum - 1;
  const bool tenthMark = gameFrame == 10 && p >= 0 && p <= 3 && frm10mark[p] != 0;
  int limit = tenthMark ? 4 : 3;
  if (gameMode == PLAY_STRIKES_IN_A_ROW) {
    ballcnt = 1;
    limit = 2;
  }
  ballcnt += 1;
  if (ballcnt == limit) {
    nextPlayer();
    drawScore();
  }
  setBallcnt(ballcnt);
}

void SpriteBaseAppDelegate::nextPlayer() {
  ballcnt = 1;
  const int p = playernum - 1;
  if (p >= 0 && p <= 3) {
    frm10mark[p] = 0;
    if (gameFrame == 10) {
      marklist[p] = 0;
      frameDisplayState = 51;
      updateFrameDisplay(11);
    }
  }

  // Pass over bowlers who are out of the game. A saved game can mark every
  // bowler out; after one full round without finding anyone the game ends.
  const int count = (players >= 1 && players <= 4) ? players : 1;
  bool wrapped = false;
  bool found = false;
  int next = playernum;
  for (int step = 0; step < count; ++step) {
    next += 1;
    if (next > count || next < 1) {
      next = 1;
      wrapped = true;
    }
    if (playerState[next - 1] != 36) {
      found = true;
      break;
    }
  }
  playernum = next;
  frameDisplayState = 51;

  if (found && gameMode != PLAY_STRIKES_IN_A_ROW && !wrapped) {
    if (scrollV >= 1) drawScore();
    setControlMode();
    return;
  }

  testBeer();
  gameFrame = (gameMode == PLAY_STRIKES_IN_A_ROW) ? 1 : gameFrame + 1;
  const bool over = !found || gameFrame > 10 ||
                    (gameMode == PLAY_STRIKES_IN_A_ROW && missesRemaining < 1);
  if (over) {
    setScoreSeq(18);
    bwl_state = BWL_GAME_OVER;
    frameDisplayState = 24;
    for (int& m : marklist) m = 0;
  }
  if (scrollV >= 1) drawScore();
  setControlMode();
}

void SpriteBaseAppDelegate::setBallcnt(int n) {
  ballcnt = n;
  showBallLight(n == 0 || bwl_state == BWL_UNUSED_21 ? -1 : (setterball == 2 ? 1 : 0));
}

void SpriteBaseAppDelegate::goFrame(int) { unpuppetAll(); }
