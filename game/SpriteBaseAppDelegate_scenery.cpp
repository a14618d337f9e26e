// The scenery beside the lane: the neighbours' side animations, interpreted
// record by record from their integer lists, and the neon sign.

#include <algorithm>

#include "game/SpriteBaseAppDelegate.h"
#include "platform/foundation/log.h"
#include "stage/Director.h"

namespace {

// Member set on every side-animation channel that a record hides or leaves unused, in both the
// per-sprite loop and the trailing hide loop of showSideAnim.
constexpr int kHiddenAnimMember = 475;
// Capacity of sideAnimQueue; sideRecordValid rejects a record that would queue more loads than
// this, and loadSideAnimation clamps its index to one below it.
constexpr int kSideQueueSize = 250;
// Each sprite entry in a record is picture, depth, h, v, flipH, flipV and blend, read in that
// order by showSideAnim.
constexpr int kSideSpriteFields = 7;

bool validMember(int m) { return m >= 0 && m < kDirMemberCount; }

}  // namespace

// Finds the lowest bowler slot whose playerType is 1 and reports whether playernum (1-based) is
// that slot, e.g. playerType {2,1,1,0} with playernum 2 gives true; with no such slot it gives
// false.
bool SpriteBaseAppDelegate::firstLocalBowlerUp() const {
  for (int i = 0; i < 4; ++i)
    if (playerType[i] == 1) return playernum == i + 1;
  return false;
}

void SpriteBaseAppDelegate::startLeftAnimation(int n) {
  // Lists 0..3 are the left side's; the right side uses 4..7 of the same tables.
  if (n < 0 || n > 3) return;
  leftAnimListLength = animListCounts[n];
  leftAnimCnt = 0;
  leftAnimPtr = animListStarts[n];
}

void SpriteBaseAppDelegate::startRightAnimation(int n) {
  if (n < 0 || n > 3) return;
  rightAnimListLength = animListCounts[n + 4];
  rightAnimCnt = 0;
  rightAnimPtr = animListStarts[n + 4];
}

// Steps the left animation by one record per call; a negative counter means idle, and the idle
// branch parks the four left channels at their resting depths.
void SpriteBaseAppDelegate::doLeftAnimation() {
  const int c = leftAnimSpr;
  if (leftAnimCnt < 0) {
    sprite[c].locZ = -80;
    sprite[c + 1].locZ = -80;
    sprite[c + 2].locZ = 2;
    sprite[c + 3].locZ = scoreboardspr + 1;
  } else if (leftAnimCnt < leftAnimListLength) {
    // showSideAnim adds one to globalAnimCnt for every value it reads, so the counter must be
    // loaded before the call and copied back after it; once it reaches leftAnimListLength the
    // animation goes idle.
    globalAnimCnt = leftAnimCnt;
    const int next = showSideAnim(leftAnimPtr, c);
    if (next < 0) {
      leftAnimCnt = -1;
    } else {
      leftAnimPtr = next;
      leftAnimCnt = globalAnimCnt;
    }
  } else {
    leftAnimCnt = -1;
  }
  // Random scheduling for both sides is driven only from the left side's step.
  if (bwl_state != BWL_GAME_OVER) randomSideAnimations();
}

void SpriteBaseAppDelegate::doRightAnimation() {
  const int c = rightAnimSpr;
  if (rightAnimCnt < 0) {
    sprite[c].locZ = -80;
    sprite[c + 1].locZ = -80;
    sprite[c + 2].locZ = scoreboardspr + 1;
  } else if (rightAnimCnt < rightAnimListLength) {
    globalAnimCnt = rightAnimCnt;
    const int next = showSideAnim(rightAnimPtr, c);
    if (next < 0) {
      rightAnimCnt = -1;
    } else {
      rightAnimPtr = next;
      rightAnimCnt = globalAnimCnt;
    }
  } else {
    rightAnimCnt = -1;
  }
}

void SpriteBaseAppDelegate::randomSideAnimations() {
  // Nothing new starts once userTimeout reaches 401, or before play or after the game.
  if (userTimeout >= 401 || bwl_state == BWL_GAME_OVER || bwl_state == BWL_WAIT_PLAYERS) return;
  // Only the machine of the first local bowler picks animations, and it sends each pick as a sync
  // event (57 left, 58 right) before starting it.
  if (!firstLocalBowlerUp()) return;
  if (leftAnimCnt < 0) {
    leftAnimTimer -= 1;
    // A side starts only while the other side is idle, so one call starts at most one side; after
    // a start, rightAnimCnt or leftAnimCnt is 0 and blocks the other branch.
    if (leftAnimTimer < 1 && rightAnimCnt < 0) {
      const int n = random(4) - 1;
      sendSyncEvent(57, n);
      startLeftAnimation(n);
      leftAnimTimer = random(480) + 240;
    }
  }
  if (rightAnimCnt < 0) {
    rightAnimTimer -= 1;
    if (rightAnimTimer < 1 && leftAnimCnt < 0) {
      const int n = random(4) - 1;
      sendSyncEvent(58, n);
      startRightAnimation(n);
      rightAnimTimer = random(480) + 240;
    }
  }
}

// Checks a whole record before any of it is acted on: its counts must stay
// inside the running list, the load queue, the cast and the sprite channels.
bool SpriteBaseAppDelegate::sideRecordValid(int p, int end, int c) const {
  // Reads are confined to [0, end), which showSideAnim sets to the values still left in the
  // running list.
  const auto at = [&](int k, int* out) {
    if (k < 0 || k >= end) return false;
    *out = animLists[static_cast<size_t>(k)];
    return true;
  };
  // Must shift members exactly as showSideAnim does, or the check and the display would differ.
  const auto themed = [&](int m) { return (laneType == LANE_TAV && m >= 737) ? m + 3 : m; };
  int k = p, v = 0;
  if (!at(k++, &v) || v < 0 || v > 7) return false;  // sound
  int unloads = 0;
  // Bounding each count by the values left makes the unchecked reads in the loops below stay in
  // range.
  if (!at(k++, &unloads) || unloads < 0 || unloads > end - k) return false;
  for (int i = 0; i < unloads; ++i) {
    at(k++, &v);
    // Unload and load indices are 1-based (the -1), while sprite pictures below are 0-based.
    if (!validMember(firstAnimMem + v - 1)) return false;
  }
  int loads = 0;
  // Loads are also capped by the queue size, because showSideAnim writes them into sideAnimQueue
  // from index 0.
  if (!at(k++, &loads) || loads < 0 || loads > kSideQueueSize || loads > end - k) return false;
  for (int i = 0; i < loads; ++i) {
    at(k++, &v);
    if (!validMember(themed(firstAnimMem + v - 1))) return false;
  }
  int sprites = 0;
  // The sprite entries must fit whole: with 20 values left, at most 2 sprites pass.
  if (!at(k++, &sprites) || sprites < 0 || sprites > (end - k) / kSideSpriteFields) return false;
  int channel = c;
  for (int i = 0; i < sprites; ++i) {
    if (channel < 0 || channel >= kDirSpriteCount) return false;
    at(k, &v);
    // A negative picture hides its channel, so only non-negative pictures need a cast member.
    if (v >= 0 && !validMember(themed(firstAnimMem + v))) return false;
    k += kSideSpriteFields;
    // The channel walk skips rightAnimSpr..rightAnimSpr+3; with rightAnimSpr 40, channel 39 steps
    // to 44.
    channel = channel + 1 == rightAnimSpr ? channel + 5 : channel + 1;
  }
  return true;
}

int SpriteBaseAppDelegate::showSideAnim(int p, int c) {
  if (sideAnimsToBeLoaded) {
    // Returns p unchanged while queued members are still being preloaded or the view scrolls, so
    // the same record is retried on a later frame.
    if (sideAnimQueueLength != 0 || scrollV != 0) return p;
    sideAnimsToBeLoaded = 0;
  }

  const bool right = c == rightAnimSpr;
  const int length = right ? rightAnimListLength : leftAnimListLength;
  const int size = static_cast<int>(animLists.size());
  // The record may not read past what the list has left: length 30, globalAnimCnt 12 and p 112
  // give end 130.
  const int end = std::min(size, p + (length - globalAnimCnt));
  if (p < 0 || p >= size || !sideRecordValid(p, end, c)) {
    platform::logDiag("game", "%s side animation: bad record at %d; animation stopped", right ? "right" : "left", p);
    return -1;
  }

  const auto next = [&]() {
    globalAnimCnt += 1;
    return animLists[static_cast<size_t>(p++)];
  };
  // Members from 737 on belong to the other theme on the tav lane.
  const auto themed = [&](int m) { return (laneType == LANE_TAV && m >= 737) ? m + 3 : m; };

  const int sound = next();
  const int unloads = next();
  for (int i = 0; i < unloads; ++i) Director::unloadMember(member.get(), firstAnimMem + next() - 1);
  const int loads = next();
  if (loads > 0) {
    for (int i = 0; i < loads; ++i) sideAnimQueue[i] = themed(firstAnimMem + next() - 1);
    // Holds the index of the last queued member; loadSideAnimation works down from it.
    sideAnimQueueLength = loads - 1;
    sideAnimsToBeLoaded = 1;
  }

  const int sprites = next();
  int channel = c;
  for (int i = 0; i < sprites; ++i) {
    const int picture = next();
    const int depth = next();
    const int h = next();
    const int v = next();
    const int flipH = next();
    const int flipV = next();
    const int blend = next();
    DirSprite& s = sprite[channel];
    s.puppet = true;
    if (picture < 0) {
      spriteHide(channel);
      s.member = kHiddenAnimMember;
    } else {
      s.member = themed(firstAnimMem + picture);
      // Depth 2 puts the sprite above the scoreboard, 1 at depth 2, and any other value at -80,
      // matching the idle branches' depths.
      s.locZ = depth == 2 ? scoreboardspr + 1 : depth == 1 ? 2 : -80;
      s.locH = h;
      s.locV = v;
      s.flipH = flipH != 0;
      s.flipV = flipV != 0;
      s.blend = static_cast<float>(blend);
    }
    channel = channel + 1 == rightAnimSpr ? channel + 5 : channel + 1;
  }
  // Continues the same channel walk, hiding every channel this record did not use, up to
  // rightAnimSpr + 8.
  for (; channel < rightAnimSpr + 8; channel = channel + 1 == rightAnimSpr ? channel + 5 : channel + 1) {
    spriteHide(channel);
    sprite[channel].member = kHiddenAnimMember;
  }

  // The sound code is acted on only after the sprites are set; code 7 starts the ball return
  // rather than playing a sound.
  switch (sound) {
    case 1: playSound(fewpins, 0.4f); break;
    case 2: playSound(guttersnd, 0.4f); break;
    case 3: playSound(backwall, 0.4f); break;
    case 4: playSound(ballReturnSnd, 0.4f); break;
    case 5: playSound(ballReturnSnd + 1, 0.4f); break;
    case 6: playSound(throwsnd, 0.4f); break;
    case 7: startBallReturn(colorOffset * 3, 10); break;
    default: break;
  }
  return p;
}

// Preloads up to n + 1 queued members per call, highest index first: queue length 5 with n 2
// preloads 5, 4 and 3 and leaves the length at 2.
void SpriteBaseAppDelegate::loadSideAnimation(int n) {
  if (!sideAnimsToBeLoaded || sideAnimQueueLength == 0) return;
  // Keeps the index inside sideAnimQueue.
  int i = std::min(sideAnimQueueLength, kSideQueueSize - 1);
  const int count = std::min(n, i) + 1;
  for (int k = 0; k < count; ++k) {
    if (validMember(sideAnimQueue[i])) DirectorSystem->preloadMember(member.get(), sideAnimQueue[i]);
    if (i > 0) i -= 1;
  }
  sideAnimQueueLength = i;
}

// neonAnimList holds pairs of member offset and hold frames; state 35 cycles through the pairs,
// and state 6 keeps the sign dark for 32 frames and then switches to 35.
void SpriteBaseAppDelegate::showNeon() {
  if (laneType != LANE_STAR) return;
  neonDelay += 1;
  // Keeps the pair read inside the list's eight entries.
  if (neonAnimCnt < 0 || neonAnimCnt >= 8) neonAnimCnt = 0;
  if (neonState == 35) {
    const int m = neonAnimList[neonAnimCnt];
    const int t = neonAnimList[neonAnimCnt + 1];
    if (m >= 0 && validMember(neonBase + m)) {
      spriteShow(neonspr);
      sprite[neonspr].member = neonBase + m;
    } else {
      spriteHide(neonspr);
    }
    // The count must exceed the hold value, so a hold of 10 keeps a frame for 11 calls.
    if (neonDelay > t) {
      neonAnimCnt += 2;
      neonDelay = 0;
    }
  } else if (neonState == 6) {
    spriteHide(neonspr);
    neonAnimCnt = 0;
    if (neonDelay > 31) {
      neonState = 35;
      neonDelay = 0;
    }
  }
  if (neonAnimCnt >= 8) neonAnimCnt = 0;
}
