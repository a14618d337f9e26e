// Ten-pin arithmetic: racking, recording each ball, splits, reactions to a
// ball's result; the score of a ball list comes from the score line.

#include <algorithm>
#include <vector>

#include "game/SpriteBaseAppDelegate.h"
#include "game/bowling_score.h"
#include "stage/Director.h"

namespace {

// Pin pattern entries: 0 either, 1 must be down, 2 must stand.
using SplitPattern = int32_t[10];

// A row matches when each of its 1 pins is down and each of its 2 pins stands; allSplits reports a
// split on the first matching row, e.g. the 2-7 row needs pins 1 and 4 down with 2 and 7 standing.
constexpr SplitPattern kSplitTable[] = {
    // pins: 1  2  3  4  5  6  7  8  9  10
    {1, 2, 1, 0, 1, 2, 0, 0, 0, 0},  // 2-6
    {1, 2, 0, 1, 0, 0, 2, 0, 0, 0},  // 2-7
    {1, 2, 1, 0, 1, 0, 0, 0, 2, 0},  // 2-9
    {1, 2, 1, 0, 1, 0, 0, 0, 0, 2},  // 2-10
    {1, 1, 2, 2, 1, 0, 0, 0, 0, 0},  // 3-4
    {1, 1, 2, 0, 0, 1, 0, 0, 0, 2},  // 3-10
    {1, 1, 2, 0, 1, 0, 0, 2, 0, 0},  // 3-8
    {1, 1, 2, 0, 1, 0, 2, 0, 0, 0},  // 3-7
    {1, 1, 1, 2, 1, 2, 0, 0, 0, 0},  // 4-6
    {1, 1, 1, 2, 1, 0, 0, 0, 2, 0},  // 4-9
    {1, 1, 1, 2, 1, 0, 0, 0, 0, 2},  // 4-10
    {1, 1, 1, 1, 2, 0, 2, 1, 0, 0},  // 5-7
    {1, 1, 1, 1, 2, 1, 0, 0, 1, 2},  // 5-10
    {1, 1, 1, 1, 1, 2, 2, 1, 0, 0},  // 6-7
    {1, 1, 1, 1, 1, 2, 0, 2, 1, 0},  // 6-8
    {1, 1, 1, 1, 1, 1, 2, 1, 2, 0},  // 7-9
    {1, 1, 1, 1, 1, 1, 2, 1, 0, 2},  // 7-10
    {1, 1, 1, 1, 1, 1, 2, 0, 1, 2},  // 7-10
    {1, 1, 1, 1, 1, 1, 1, 2, 1, 2},  // 8-10
};

// Exactly pins 7 and 10 standing.
constexpr SplitPattern kSplit710 = {1, 1, 1, 1, 1, 1, 2, 1, 1, 2};

// Rack positions indexed from pin 1: pin 1 sits at z 6180, pins 2-3 at 6266, 4-6 at 6360 and 7-10
// at 6446.
constexpr float kRackX[10] = {180, 134, 226, 87, 180, 273, 41, 134, 226, 319};
constexpr float kRackZ[10] = {6180, 6266, 6266, 6360, 6360, 6360, 6446, 6446, 6446, 6446};

int standingCount(const char* standing) {
  int n = 0;
  for (int i = 0; i < 10; ++i)
    if (standing[i]) ++n;
  return n;
}

}  // namespace

// Full rack reset; leftstanding returns to 10, so the next ballScore counts its pins from a full
// rack.
void SpriteBaseAppDelegate::setPins() {
  for (int i = 0; i < 10; ++i) {
    p_X[i] = p_X2[i] = kRackX[i];
    p_Z[i] = p_Z2[i] = kRackZ[i];
    p_Y[i] = -45.0f;
    p_ang1[i] = p_spd1[i] = p_ang2[i] = p_spd2[i] = 0.0f;
    p_tilt[i] = p_dspang[i] = 0;
    p_standing[i] = 1;
  }
  settercnt = 0;
  setterball = 1;
  clearPinLights();
  leftstanding = 10;
}

// The pattern needs ten entries; the function returns 1 only if all ten agree with p_standing.
int SpriteBaseAppDelegate::testSplit(const int32_t* pattern) {
  for (int i = 0; i < 10; ++i) {
    if (pattern[i] == 1 && p_standing[i]) return 0;
    if (pattern[i] == 2 && !p_standing[i]) return 0;
  }
  return 1;
}

char SpriteBaseAppDelegate::allSplits() {
  for (const auto& pattern : kSplitTable)
    if (testSplit(pattern)) return 1;
  return 0;
}

void SpriteBaseAppDelegate::ballScore() {
  const int p = playernum - 1;
  // Pins standing before the ball minus pins standing now, so this must run before countPins
  // refreshes leftstanding; otherwise knocked is 0.
  const int knocked = leftstanding - standingCount(p_standing);

  int flag = 0;
  // Splits are checked only on balls 1 and 3; a split adds 100 to the stored value, which
  // nextBalScr strips with % 100: 8 pins on a split are stored as 108 and read back as 8.
  if (ballcnt == 1 || ballcnt == 3) {
    const bool split = allSplits() != 0;
    // split710 and allowFieldGoalMovie are read later by testResult.
    split710 = testSplit(kSplit710) ? 1 : 0;
    allowFieldGoalMovie = split710;
    splitStanding = split ? 1 : 0;
    if (split) flag = 100;
  }

  // A bowler number outside 1..4 (a damaged save) records nothing and keeps no marks.
  if (p < 0 || p > 3) return;

  // Strikes-in-a-row mode records nothing in the score lists.
  if (gameMode != PLAY_STRIKES_IN_A_ROW) {
    DirList* lists[4] = {&score1, &score2, &score3, &score4};
    DirList* list = lists[p];
    // A ten-frame game needs at most 21 balls; never write past the list's capacity.
    if (list->count < 50) Director::add(list, static_cast<float>(knocked + flag));
  }

  // A mark counts down once per ball and drops straight from 1 to 0, so a 3 reads 2 after the next
  // ball and 0 after the one after.
  if (marklist[p] > 0) {
    --marklist[p];
    if (marklist[p] == 1) marklist[p] = 0;
  }

  // Only the tenth frame sets marks.
  if (gameFrame != 10) return;
  const bool strike = knocked == 10;
  if (ballcnt == 1 && strike) {
    marklist[p] = 3;
    frm10mark[p] = 1;
  }
  // On ball 2 a strike after an earlier tenth-frame mark keeps a strike mark, and clearing every
  // remaining pin gives mark 1.
  if (ballcnt == 2) {
    if (strike && frm10mark[p]) {
      marklist[p] = 3;
      frm10mark[p] = 1;
    } else if (knocked == leftstanding) {
      // The 7-10 conversion is entered on the honour list by testResult, which sees
      // every converted split; entering it here as well would list the bowler twice.
      marklist[p] = 1;
      frm10mark[p] = 1;
    }
  }
  // These later checks override the ones above for the same ball.
  if (ballcnt == 1) {
    if (marklist[p] == 1) marklist[p] = 0;
    if (strike) marklist[p] = 3;
  }
  if (ballcnt == 2) {
    if (marklist[p] == 2) marklist[p] = 0;
    if (knocked == leftstanding) marklist[p] = 1;
  }
}

// Refreshes leftstanding for the next ballScore, then redraws the frame display and, when
// scrolled, the score.
void SpriteBaseAppDelegate::countPins() {
  leftstanding = standingCount(p_standing);
  updateFrameDisplay(11);
  if (scrollV > 0) drawScore();
}

void SpriteBaseAppDelegate::testResult() {
  const int p = playernum;
  const bool validPlayer = p >= 1 && p <= 4;

  // In strikes-in-a-row mode any standing pin costs a miss; a clear rack counts a strike.
  if (gameMode == PLAY_STRIKES_IN_A_ROW) {
    if (leftstanding > 0) {
      missesRemaining -= 1;
      missesZoom = 60;
    } else {
      strikeCount += 1;
      scoreZoom = 30;
      playSound(58, 1.0f);
      drawScore();
    }
  }

  // The field-goal movie needs frames 1-9, exactly two pins left after the second ball of a 7-10
  // split, and no gutter.
  if (gameFrame >= 1 && gameFrame <= 9 && leftstanding == 2 && setterball == 2 && split710 && !gutter &&
      allowFieldGoalMovie)
    playMovie("fieldgoal");

  if (leftstanding == 0) {
    // A clear rack on the second ball is a conversion; on the first ball it is a strike.
    if (setterball == 2) {
      if (split710) {
        if (validPlayer) markUp710(p - 1);
        playMovie("710Pickup");
        playSound(37, 1.0f);
      } else if (splitStanding) {
        playMovie("split");
      }
      if (validPlayer) turkeylist[p - 1] = 0;
    } else if (setterball == 1) {
      if (optionShowScore && gameFrame != 10) scoreseq = 18;
      if (gameFrame >= 1 && gameFrame <= 9) ballcnt = 2;
      setterball = 2;
      if (validPlayer) {
        const int n = turkeylist[p - 1] + 1;
        // n == 3 is tested first, so a third strike in a row gives a turkey, 6 and 12 give a
        // sixpack, and 9 gives neither.
        if (n == 3) {
          playMovie("turkey");
          turkeyBonus += 1;
          logEngagementAction("turkey");
        } else if (n % 6 == 0) {
          playMovie("sixpack");
          sixpackBonus += 1;
          logEngagementAction("sixpack");
        }
        turkeylist[p - 1] = n;
      }
    }
  } else if (validPlayer) {
    // Any standing pin breaks the strike run.
    turkeylist[p - 1] = 0;
  }
}

// Mirrors p_standing onto the deck lights and remembers pinLightsOn for reapplyDeckLights.
void SpriteBaseAppDelegate::showPinLights() {
  pinLightsOn = true;
  for (int i = 0; i < 10; ++i) {
    if (p_standing[i]) {
      spriteShow(lightspr + i);
      spriteShow(lightRefl + i);
    } else {
      spriteHide(lightspr + i);
      spriteHide(lightRefl + i);
    }
  }
}

void SpriteBaseAppDelegate::clearPinLights() {
  pinLightsOn = false;
  for (int i = 0; i < 10; ++i) {
    spriteHide(lightspr + i);
    spriteHide(lightRefl + i);
  }
}

// which 0 or 1 lights that pair; any other value hides both.
void SpriteBaseAppDelegate::showBallLight(int which) {
  ballLightOn = which;
  for (int i = 0; i < 2; ++i) {
    if (i == which) {
      spriteShow(ballLightspr + i);
      spriteShow(ballLightRefl + i);
    } else {
      spriteHide(ballLightspr + i);
      spriteHide(ballLightRefl + i);
    }
  }
}

// Restores both light sets from their remembered states.
void SpriteBaseAppDelegate::reapplyDeckLights() {
  if (pinLightsOn)
    showPinLights();
  else
    clearPinLights();
  showBallLight(ballLightOn);
}

int SpriteBaseAppDelegate::nextBalScr(DirList list) {
  // Lists are 1-based; returns -1 past the recorded balls or past 50.
  if (scoreIndex < 1 || scoreIndex > list.count || scoreIndex > 50) return -1;
  const int v = static_cast<int>(list.val[scoreIndex]);
  scoreIndex += 1;
  return v % 100;
}

// Copies up to 50 recorded values, rebuilds trailsMEM from the score line's glyphs, and leaves the
// partial score in cumScore and the next ball in scoreIndex; computePartialScore relies on these
// side effects.
int SpriteBaseAppDelegate::computeScore(DirList list, int frame) {
  const int n = std::clamp(list.count, 0, 50);
  std::vector<int> balls;
  balls.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) balls.push_back(static_cast<int>(list.val[i]));
  const game::ScoreLine line = game::scoreLine(balls, frame);
  trailsMEM = Director::blankList();
  for (int glyph : line.glyphs) Director::add(&trailsMEM, static_cast<float>(glyph));
  cumScore = line.partial;
  scoreIndex = line.nextBall;
  return line.total;
}

int SpriteBaseAppDelegate::computePartialScore(DirList list, int frame) {
  computeScore(list, frame);
  return cumScore;
}

// Sums raw stored values, split flags included: a list {108, 2} gives 110.
int SpriteBaseAppDelegate::totalScore(DirList list) {
  float sum = 0.0f;
  const int n = list.count > 50 ? 50 : list.count;
  for (int i = 1; i <= n; ++i) sum += list.val[i];
  return static_cast<int>(sum);
}

void SpriteBaseAppDelegate::completeRollRecord() {
  for (int i = 0; i < 10; ++i) rollRecord.pinsStanding[i] = p_standing[i];
  allowPinCollisions = 0;
  // Stores gutterZ only for a gutter ball, else 0.
  rollRecord.gutter = gutter ? gutterZ : 0.0f;
}

void SpriteBaseAppDelegate::setScoreSeq(int seq) {
  // Sequences 59 and 61 cannot be replaced through this method; only direct assignments to
  // scoreseq change them.
  if (scoreseq == 59 || scoreseq == 61) return;
  scoreseq = seq;
}
