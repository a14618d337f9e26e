// The per-ball state machine: one step per game frame. A handler that changes
// bwl_state takes effect from the next frame; the state timer is reset then.

#include "game/SpriteBaseAppDelegate.h"
#include "game/stage_channels.h"
#include "platform/foundation/bundle.h"
#include "stage/Director.h"

namespace {

// The once-a-game steps of the game-over sequence.
constexpr int kGameOverRecords = 1, kGameOverStateSent = 2, kGameOverScoreboard = 4;

}  // namespace

// Shared by the aim and hands-up states: it lets the 3D scene run eight steps per game frame and
// turns display state 24 into 51.
void SpriteBaseAppDelegate::settlingSteps() {
  if (frameDisplayState == 24) frameDisplayState = 51;
  scene3DSteps(8);
}

// Falls back to bowler 0 when playernum is outside 1..4, so ballColor, ballWeight and ballState
// are never indexed out of range.
int SpriteBaseAppDelegate::currentPlayerIndex() const {
  const int p = playernum - 1;
  return (p >= 0 && p <= 3) ? p : 0;
}

void SpriteBaseAppDelegate::BowlingGameLogic() {
  // The reset runs before the handler. A state set during one frame therefore sees a timer of 0 on
  // its first frame, because the increment at the end of this method belongs to the old state.
  if (bwl_state != bwl_oldState) {
    bwl_stateTimer = 0;
    bwl_oldState = bwl_state;
  }
  const int p = currentPlayerIndex();

  switch (bwl_state) {
    case BWL_WAIT_PLAYERS:
      playMode = 10;
      // playMode is set to 10 just above, so this test passes and the game starts on the first
      // frame.
      if (players > 0 || playMode == 10) {
        updateGameSettings();
        PAVolume = 100;
        bwl_state = BWL_START_GAME;
      }
      break;

    case BWL_START_GAME:
      bowlGameStart();
      setBallcnt(0);
      setPins();
      for (float& y : p_Y) y = 0.0f;
      // While showStrikesExplanation is set, the state stays BWL_START_GAME and the steps above
      // repeat every frame.
      if (!showStrikesExplanation) {
        neonDelay = 0;
        sweeperHeight = 50;
        if (missesRemaining < 0) missesRemaining = 3;
        scoreZoom = 0;
        missesZoom = 0;
        handH = 240;
        handV = 650;
        showHands();
        movePins();
        churn();
        bwl_state = BWL_LIGHTS_ON;
      }
      break;

    case BWL_LIGHTS_ON: {
      for (float& y : p_Y) y = 0.0f;
      neonDelay = 0;
      // fluorcnt falls by one each frame, so the test against random(30) succeeds more and more
      // often and the lights flicker on. Slot 13 sounds only when they switch from 5 to 31.
      fluorcnt -= 1;
      const int r = random(30);
      if (fluorcnt <= r) {
        if (fluorescent == 5) playSound(13, 0.35f);
        fluorescent = 31;
      } else {
        fluorescent = 5;
      }
      // Once the count runs out, the lights stay on. settercnt is set to -1 and is clamped to 0 in
      // BWL_NEXT_BALL.
      if (fluorcnt < 1) {
        settercnt = -1;
        fluorescent = 31;
        setBallcnt(1);
        ambientTimer = 0;
        ambientVol = 20.0f;
        bwl_state = BWL_NEXT_BALL;
      }
      break;
    }

    case BWL_NEXT_BALL:
      handH = 240;
      justHands();
      // After a five-frame pause, the setter rises 4 and the sweeper 5 per frame. A setter at 44
      // reaches 0 after 11 such frames, which the test at the end of this state waits for.
      if (bwl_stateTimer >= 5) {
        settercnt -= 4;
        sweeperHeight += 5;
      }
      showSetter(false);
      if (settercnt < 0) settercnt = 0;
      showSweeper();
      if (sweeperHeight > 50) {
        sweeperHeight = 50;
        showSweeper();
      }
      setControlMode();
      if (soundIsPlaying(churnsnd)) {
        stopSound(churnsnd);
        playSound(churnend, 0.35f);
      }
      // The lane is ready only with the sweeper fully up at 50 and the setter at 0. The roll and
      // hand fields are cleared for the next ball.
      if (sweeperHeight == 50 && settercnt == 0) {
        rolling = falling = rollcnt = drawBack = releaseFlag = 0;
        hardDragPoint.y = 1000.0f;
        handH = 240;
        handV = 650;
        if (controlMode == CONTROL_REMOTE) {
          aimTimer = 0;
          aimRecord.count = 0;
          scoreseq = 8;
          rollRetries = 0;
          rollWaitCounter = 720;
          bwl_state = BWL_WAIT_REMOTE;
        } else {
          makeAimRecord();
          sendMyAim();
          bwl_state = BWL_LOCAL_TURN;
        }
      }
      break;

    case BWL_WAIT_REMOTE:
      justHands();
      showHands();
      frameDisplayState = 35;
      if (aimRecord.count >= 1) {
        handsUp(480);
        ballColor[p] = aimRecord.color;
        releaseFlag = 0;
        if (scoreseq == 39) scoreseq = 8;
      }
      // Until a roll arrives the state stays here, and the display shows state 45 each frame.
      if (getNextRoll() != 0) {
        updateFrameDisplay(42);
        frameDisplayState = 43;
        handH = 240;
        bwl_state = BWL_RACK_3D;
      } else {
        updateFrameDisplay(45);
        frameDisplayState = 43;
      }
      break;

    case BWL_LOCAL_TURN:
      justHands();
      showHands();
      if (scrollV == 280 && TVMovieCnt >= TVMovieListLength && scoreFade == 100) loadSideAnimation(5);
      if (scrollV == 0) {
        frameDisplayState = 35;
        rollRecord = initRoll();
        curveRecord = Director::blankList();
        aimTimer = 0;
        aimRecord.count = 0;
        bwl_state = BWL_RACK_3D;
      }
      break;

    case BWL_RACK_3D: {
      loadSideAnimation(30);
      for (int i = 0; i < 10; ++i) last3DpinSetup[i] = p_standing[i];
      scene3DRack(ballColor[p], ballWeight[p]);
      scene3DSteps(90);
      // The state is set before the first step, so handsUpStep may move straight on to BWL_AIM
      // within this frame.
      bwl_state = BWL_HANDS_UP;
      handsUpStep(p);
      break;
    }

    case BWL_HANDS_UP:
      handsUpStep(p);
      break;

    case BWL_AIM:
      settlingSteps();
      // The hands follow the pointer only before the ball is drawn back or released.
      if (!releaseFlag && !drawBack) {
        if (testMouse())
          handsUp(480);
        else
          handsDown(576);
      }
      showSetter(false);
      moveHands();
      showHands();
      movePins();
      break;

    case BWL_ROLLING:
      if (frameDisplayState == 24) frameDisplayState = 51;
      spriteHide(handspr);
      rollBall();
      allowCurve();
      movePins();
      break;

    case BWL_BALL_DONE:
      sweeperHeight -= 5;
      showSweeper();
      // The sweeper drops 5 per frame until it is below 0. On the first ball of a normal frame,
      // scoring waits for BWL_SETTER_DOWN; otherwise the ball is scored here.
      if (sweeperHeight < 0) {
        sweeperHeight = 0;
        showSweeper();
        showBallLight(-1);
        if (ballcnt == 3) setterball = 2;
        playMode = 10;
        playbackFailsafe();
        ballReturnColor = colorOffset * ballColor[p];
        startBallReturn(ballReturnColor, playernum);
        if (setterball != 2 && gameMode != PLAY_STRIKES_IN_A_ROW) {
          bwl_state = BWL_SETTER_DOWN;
        } else {
          clearPinLights();
          ballScore();
          countPins();
          testResult();
          if (gameMode == PLAY_STRIKES_IN_A_ROW) setterball = 2;
          if (bwl_state == BWL_GAME_OVER) return;  // scoring ended the game: this frame stops here
          if (gameFrame != 10) {
            frameDisplayState = 24;
            if (optionShowScore && scoreseq != 8) setScoreSeq(18);
          }
          frameTimer = 1;
          bwl_state = BWL_FRAME_DONE;
        }
      }
      movePins();
      churn();
      break;

    case BWL_FRAME_DONE:
      if (frameTimer >= 19) {
        finalMovie();
        if (controlMode == CONTROL_RECORD) {
          completeRollRecord();
          sendMyRoll();
        }
        bwl_state = BWL_SWEEP_OUT;
      }
      break;

    case BWL_SETTER_DOWN:
      // The setter lowers 4 per frame, from 0 to 44 in 11 frames. The ball is scored once, on the
      // frame the setter reaches the bottom.
      settercnt += 4;
      if (settercnt >= 44) settercnt = 44;
      showSetter(false);
      movePins();
      churn();
      if (settercnt >= 44) {
        ballScore();
        countPins();
        testResult();
        showPinLights();
        if (controlMode == CONTROL_RECORD) {
          completeRollRecord();
          sendMyRoll();
        }
        bwl_state = BWL_SETTER_UP;
      }
      break;

    case BWL_SETTER_UP:
      // Rising also waits five frames in this state. Only on setterball 1 does showSetter carry
      // the pins.
      if (bwl_stateTimer >= 5) settercnt -= 4;
      if (settercnt < 1) settercnt = 0;
      showSetter(setterball == 1);
      churn();
      if (settercnt < 1) {
        sweepIn = 0;
        const bool cue = optionShowScore && scoreseq != 8;
        if (gameFrame == 10) {
          if (setterball == 3 && cue) setScoreSeq(18);
        } else if (setterball == 2) {
          frameDisplayState = 24;
          if (cue) setScoreSeq(18);
        }
        bwl_state = BWL_SWEEP_OUT;
      }
      break;

    case BWL_SWEEP_OUT:
    case BWL_SWEEP_OUT_2:
      sweepIn += 1;
      showSweeper();
      // sweepIn counts 1 to 15, so dosweep gets 6429 up to 6835. On frame 15, dosweep(8000) runs
      // first and dosweep(6835) right after it.
      if (sweepIn >= 15) {
        dosweep(8000);
        bwl_state = bwl_state == BWL_SWEEP_OUT ? BWL_SWEEP_BACK : BWL_SWEEP_BACK_2;
      }
      dosweep(6400 + 29 * sweepIn);
      churn();
      break;

    case BWL_SWEEP_BACK:
    case BWL_SWEEP_BACK_2:
      sweepIn -= 1;
      showSweeper();
      churn();
      if (sweepIn < 1) {
        sweepIn = 0;
        showSweeper();
        // setterball alternates between 1 and 2. On 1 a full rack is set and shown on the lowered
        // setter.
        setterball = 3 - setterball;
        if (setterball == 1) {
          setPins();
          settercnt = 0;
          showSetter(true);
        }
        bwl_state = BWL_SET_PINS;
      }
      break;

    case BWL_SET_PINS:
      handH = 240;
      softDragPoint.x = 240.0f;
      justHands();
      settercnt += 4;
      if (settercnt >= 44) settercnt = 44;
      showSetter(true);
      churn();
      if (settercnt >= 44) {
        // The state is set before nextBall, so a game-ending nextPlayer can replace it with
        // BWL_GAME_OVER.
        bwl_state = BWL_NEXT_BALL;
        nextBall();
      }
      break;

    case BWL_GAME_OVER:
      gameOverStep();
      break;

    // Like BWL_BALL_DONE, the sweeper drops, but the ball is not scored; the lane goes straight to
    // the second sweep pair.
    case BWL_GUARD_DOWN_2:
      sweeperHeight -= 5;
      showSweeper();
      movePins();
      churn();
      if (sweeperHeight < 0) {
        sweeperHeight = 0;
        showSweeper();
        showBallLight(-1);
        bwl_state = BWL_SWEEP_OUT_2;
      }
      break;

    default:
      break;  // no handler: only the timer counts
  }

  bwl_stateTimer += 1;
}

// Hands rise only once the bowler's ballState is 9 and scrollV is 0. Reaching handV 576 starts
// aiming.
void SpriteBaseAppDelegate::handsUpStep(int p) {
  settlingSteps();
  if (ballState[p] == 9 && scrollV == 0) handsUp(576);
  if (handV == 576) bwl_state = BWL_AIM;
}

void SpriteBaseAppDelegate::gameOverStep() {
  clearPinLights();
  showBallLight(-1);
  fadeOutMusic();
  // Each bit of gameOverStepsDone lets its step run once per game, whatever the timer does
  // afterwards.
  auto once = [this](int step) {
    if (gameOverStepsDone & step) return false;
    gameOverStepsDone |= step;
    return true;
  };
  if (bwl_stateTimer >= 1 && once(kGameOverRecords)) checkHighScores();
  if (bwl_stateTimer >= 5 && once(kGameOverStateSent)) sendMyStateToAll(playernum, bwl_state);
  playMode = 10;
  if (bwl_stateTimer == 15) {
    member[341].text = platform::Bundle::main().localizedString("GameOver_Text");
    sprite[channel::kGameOverPlacard].visible = true;
    sprite[channel::kGameOverText].visible = true;
  }
  // The setter and sweeper return to their resting places at the same rates as in BWL_NEXT_BALL.
  if (sweeperHeight < 50 || settercnt != 0) {
    settercnt -= 4;
    if (settercnt < 0) settercnt = 0;
    showSetter(false);
    sweeperHeight += 5;
    if (sweeperHeight > 50) sweeperHeight = 50;
    showSweeper();
  }
  if (bwl_stateTimer == 600) {
    member[341].text = platform::Bundle::main().localizedString("GameOver_Loading");
    if (fluorescent == 31)
      for (int i = 0; i < 10; ++i) sprite[pinPool + i].member = 116;
    fluorescent = 5;
  }
  // On the first frame of this window the scores are sent and the board is shown. The next frame
  // finds the bit set, shows the board without sending, and sets the timer to 999, which closes
  // the window.
  if (bwl_stateTimer >= 602 && bwl_stateTimer < 999) {
    if (once(kGameOverScoreboard)) {
      trackGameEnd();
      displayScoreboard(true);
    } else {
      // A resumed game whose scores went to the board before: shown, not sent again.
      displayScoreboard(false);
      bwl_stateTimer = 999;
    }
  }
  // Called every game-over frame; calculateAchievements's own flag lets it report only once per
  // game.
  calculateAchievements();
}
