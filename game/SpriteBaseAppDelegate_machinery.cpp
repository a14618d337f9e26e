// The lane end's machinery and the sound bed around it: ball return, sweeper,
// the pit, the rolling sound, the crowd, the announcements, and the channels
// that scroll and fade with the score sheet.

#include <algorithm>

#include "game/SpriteBaseAppDelegate.h"
#include "stage/Director.h"

namespace {

// Animates the lane end once per call: up to two balls roll back along a fixed path, the sweeper
// bar and its reflection follow sweeperHeight and sweepIn, and fallen pins are swept and churned
// in the pit. The same code keeps the crowd bed looped and faded, plays public-address clips in
// shuffled order, shifts the scrolling channels by scrollV and fades score-sheet rows.
// startBallReturn claims a free slot and showBallReturn moves each slot along ballReturnList,
// freeing it at the end and setting the owner's ballState to 9.
constexpr int kReturnEnd = 85;
constexpr int kReturnListSize = 431;

}  // namespace

// A slot value of 0 means free; with both slots busy the request is dropped. Owners below 10 must
// be players 1 to 4 and their ball state becomes 50, but nothing launches while the current
// player's ball is racked.
void SpriteBaseAppDelegate::startBallReturn(int colour, int owner) {
  int slot;
  if (ballReturn[0] == 0)
    slot = 0;
  else if (ballReturn[1] == 0)
    slot = 1;
  else
    return;
  if (owner < 10) {
    if (owner < 1 || owner > 4) return;
    const int current = std::clamp(playernum - 1, 0, 3);
    if (ballState[current] == 9) return;  // that ball is already on the rack
    ballState[owner - 1] = 50;
  }
  ballReturn[slot] = owner;
  ballReturnColorList[slot] = colour;
  ballReturnPic[slot] = 12;
  ballReturnAnimCnt[slot] = 0;
  playSound(ballReturnSnd, 1.0f);
}

void SpriteBaseAppDelegate::showBallReturn() {
  if (gamePaused) return;
  for (int s = 0; s < 2; ++s) {
    const int t = 1 - s;
    const int shadow = ballReturnSpr[s];
    const int ball = shadow + 1;
    if (shadow < 0 || ball >= kDirSpriteCount) continue;
    // A restored game may carry any position: keep it on the return path.
    int a = static_cast<int>(std::clamp(ballReturnAnimCnt[s], 0.0f, static_cast<float>(kReturnEnd)) + 0.5f);
    sprite[shadow].puppet = true;

    if (ballReturn[s] == 0) {
      spriteHide(shadow);
      spriteHide(ball);
      ballReturnPic[s] = 12;
      continue;
    }

    // The rear ball waits while the other one is just ahead of it.
    const int b = static_cast<int>(std::clamp(ballReturnAnimCnt[t], 0.0f, static_cast<float>(kReturnEnd)));
    // Example: this ball at step 3 with the other at step 10 holds; at step 20 it moves on. The
    // other ball at step 0 or past step 14 never blocks.
    if (!(b < a || b > 14 || b == 0)) {
      ballReturnAnimCnt[s] = static_cast<float>(a);
      continue;
    }

    a = std::clamp(a, 0, kReturnEnd - 1);
    // Each step is five ints, and fields 1 to 4 give x, y, width and height; the shadow is drawn
    // 1.1 times as wide and 0.6 times as tall.
    const int* rec = &ballReturnList[5 * a];
    const int x = rec[1], y = rec[2], w = rec[3], h = rec[4];
    DirSprite& sh = sprite[shadow];
    sh.locH = x;
    sh.locV = y;
    sh.width = static_cast<uint32_t>(std::max(0, static_cast<int>(static_cast<float>(w) * 1.1f)));
    sh.height = static_cast<uint32_t>(std::max(0, static_cast<int>(static_cast<float>(h) * 0.6f)));
    DirSprite& bs = sprite[ball];
    bs.puppet = true;
    bs.member = ballReturnBase + ballReturnColorList[s] + ballReturnPic[s];
    DirectorSystem->prepareForDisplay(movie, sprite.get(), ball, member.get());
    bs.locH = x;
    bs.locV = y;
    bs.width = static_cast<uint32_t>(std::max(0, w));
    bs.height = static_cast<uint32_t>(std::max(0, h));
    // At least 12 below the scoreboard's bottom, the pair is drawn above the scoreboard.
    if (sprite[scoreboardspr].bottom + 12 <= static_cast<float>(y)) {
      sh.locZ = scoreboardspr + 9;
      bs.locZ = scoreboardspr + 10;
    } else {
      sh.locZ = shadow;
      bs.locZ = ball;
    }

    // The ball gathers speed down the return.
    const int next = (a + 1) + (a + 1) / 30;
    // Steps skip as the count grows: from step 29 the next is 31, and from step 59 it is 62.
    // Reaching 85 frees the slot, plays the second return sound and racks the owner's ball.
    if (next >= kReturnEnd) {
      ballReturnAnimCnt[s] = 0;
      spriteHide(shadow);
      playSound(ballReturnSnd + 1, 1.0f);
      const int owner = ballReturn[s];
      if (owner >= 1 && owner <= 4) ballState[owner - 1] = 9;
      ballReturn[s] = 0;
    } else {
      ballReturnAnimCnt[s] = static_cast<float>(next);
    }
    ballReturnPic[s] -= 1;
    if (ballReturnPic[s] < 0) ballReturnPic[s] = 12;
  }
  static_assert(5 * (kReturnEnd - 1) + 4 < kReturnListSize, "return path records");
}

// The reflection moves down as the sweeper rises until height 40, then holds at 204 minus sweepIn.
// Its blend falls from 70 at height 0 to 30 at height 40.
void SpriteBaseAppDelegate::showSweeper() {
  const int h = sweeperHeight, s = sweepIn;
  showspr(sweeperspr, sweeperpic, 240, 122 - h - s);
  showspr(sweeperRefl, sweeperpic + 2, 240, h < 40 ? h + 164 - s : 204 - s);
  sprite[sweeperRefl].blend = static_cast<float>(70 - h);
  const uint32_t width = static_cast<uint32_t>(std::max(0, 114 - s));
  sprite[sweeperspr].width = width;
  sprite[sweeperRefl].width = width;
}

// With setterball 2, standing pins are swept too. A depth of 7900 or more lifts pins away; below
// that a pin's depth only grows, so it is never pulled back.
void SpriteBaseAppDelegate::dosweep(int depth) {
  for (int i = 0; i < 10; ++i) {
    if (p_standing[i] && setterball != 2) continue;
    if (depth >= 7900) {
      p_Y[i] = -150;  // lifted out of view
    } else if (p_Z[i] < static_cast<float>(depth)) {
      p_Z[i] = static_cast<float>(depth);
      p_Z2[i] = static_cast<float>(depth - 10 * sweepIn);
      if (setterball == 2 && leftstanding >= 5 && !soundIsPlaying(sweepsnd)) playSound(sweepsnd, 1.0f);
    }
  }
}

void SpriteBaseAppDelegate::churn() {
  for (int i = 0; i < 10; ++i) {
    if (p_standing[i] || p_Z[i] < 6541) continue;
    int x = static_cast<int>(p_X[i]);
    int y = static_cast<int>(p_Y[i]);
    // Pins within 200 of an edge move 4 inward, and positions and depth are truncated to whole
    // numbers.
    if (x < laneLeftEdge + 200) x += 4;
    if (x > laneRightEdge - 200) x -= 4;
    if (y >= 1 && random(10) < 4) {
      y += 1;
      if (p_tilt[i] < 3) p_tilt[i] += 1;
    }
    p_X[i] = static_cast<float>(x);
    p_Y[i] = static_cast<float>(y);
    p_Z[i] = static_cast<float>(static_cast<int>(p_Z[i]));
  }
  if (!soundIsPlaying(churnsnd)) playSound(churnsnd, 0.35f);
}

// While the game runs and userTimeout is under 401, the volume climbs 5 per call up to 60.
// Otherwise it drops 0.5% per call, taking about 600 calls to fall from 60 to under 3, when the
// bed stops. At zero volume nothing here starts it.
void SpriteBaseAppDelegate::doAmbience() {
  if (showStrikesExplanation) return;
  if (soundIsPlaying(ambience)) {
    ambientTimer += 1;
    if (ambientTimer >= 211) {
      // The bed is a short loop: start it again before it runs out.
      stopSound(ambience);
      playSound(ambience, ambientVol / 255.0f);
      ambientTimer = 0;
    }
  }
  if (ambientVol > 0) {
    const bool playing = bwl_state != BWL_GAME_OVER && userTimeout < 401;
    if (playing) {
      if (!soundIsPlaying(ambience)) playSound(ambience, ambientVol / 255.0f);
      ambientVol = std::min(60.0f, ambientVol + 5.0f);
    } else {
      ambientVol *= 0.995f;
      if (ambientVol < 3) stopSound(ambience);
    }
    ambientVol = std::clamp(ambientVol, 0.0f, 60.0f);
    setSoundVolume(ambience, ambientVol / 255.0f);
  }
}

// Clips are dealt without repeats; once all have played, the flags clear and any clip may come
// next. The pick is sent as sync event 60.
void SpriteBaseAppDelegate::randomPA() {
  if (!firstLocalBowlerUp() || scrollV > 0 || userTimeout > 600) return;
  if (PAdelay < 1) return;
  PAdelay -= 1;
  if (PAdelay != 0) return;
  PAdelay = random(2000) + 600;

  const int count = std::clamp(PAcount, 0, 11);
  if (count == 0) return;
  int unplayed[11];
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (!PAplayed[i]) unplayed[n++] = i;
  int index;
  if (n == 0) {
    for (int i = 0; i < count; ++i) PAplayed[i] = 0;
    index = random(count) - 1;
  } else {
    index = unplayed[random(n) - 1];
  }
  playSound(PAmem + index, 1.0f);
  PAplayed[index] = 1;
  sendSyncEvent(60, index);
}

void SpriteBaseAppDelegate::doScroll() {
  const int first = std::max(TVspr, 0);
  const int last = std::min(scrollEndspr, kDirSpriteCount - 1);
  for (int c = first; c <= last; ++c) sprite[c].locV = spriteVlist[c] + scrollV;
}

void SpriteBaseAppDelegate::showFade() {
  const float fade = static_cast<float>(scoreFade);
  if (gameMode == PLAY_STRIKES_IN_A_ROW) {
    for (int c = sheetspr; c < sheetspr + 8; ++c) sprite[c].blend = fade;
    return;
  }
  for (int c = sheetspr; c <= sheetspr + 2; ++c) sprite[c].blend = fade;
  float rowBlend[4];
  for (int k = 0; k < 4; ++k) {
    // A seat that is absent, nameless or in playerState 36 gets 30%, so a fade of 100 gives 30.
    const bool seated = k + 1 <= players && playerState[k] != 36 && !screenName[k].empty();
    rowBlend[k] = seated ? fade : fade * 0.3f;
    sprite[gridspr + k].blend = rowBlend[k];
    sprite[firstNamespr + k].blend = rowBlend[k];
  }
  // Digits are laid out row after row: each takes the fade of the row it is on.
  int row = 0;
  const int last = std::min(scoreNumberLast, kDirSpriteCount - 1);
  // The row index only moves forward, so the digit channels must be ordered top to bottom.
  for (int c = scoreNumberPool; c <= last; ++c) {
    while (row < 3 && static_cast<float>(sprite[c].locV) > sprite[gridspr + row].bottom) row += 1;
    sprite[c].blend = rowBlend[row];
  }
}
