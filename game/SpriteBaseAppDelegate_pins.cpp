// The two-dimensional pin model: knocked pins slide and topple frame by frame,
// ball-pin and pin-pin contacts are tested with axis-aligned boxes, and the
// pin setter carries the standing pins.

#include <algorithm>

#include "game/SpriteBaseAppDelegate.h"

namespace {

// Table index of a stored heading; headings are kept within one turn, but a
// restored game may carry anything.
int tableIndex(float heading) {
  // Truncates toward zero, then wraps into 0..255 so negative headings still index the tables:
  // -3.7 becomes -3, then (-3 % 256 + 256) % 256 = 253; 300 becomes 44.
  const int a = static_cast<int>(heading);
  return ((a % 256) + 256) % 256;
}

}  // namespace

// Pins are numbered 1..10 and stored from index 0. The box centres on the base's whole-unit
// position, and its half-sizes rX and rZ double once p_tilt reaches 2.
DirRect SpriteBaseAppDelegate::pinBox(int pin) const {
  const int i = pin - 1;
  const float k = (p_tilt[i] >= 2) ? 2.0f : 1.0f;
  const float x = static_cast<float>(static_cast<int>(p_X[i]));
  const float z = static_cast<float>(static_cast<int>(p_Z[i]));
  return DirRect{x - rX * k, z - rZ * k, x + rX * k, z + rZ * k};
}

// Knocked pins only: the base moves along p_ang1 at p_spd1 and the head point along p_ang2 at
// p_spd2, truncated to whole units each frame. Contacts are then tested at the new positions.
void SpriteBaseAppDelegate::movePins() {
  for (int i = 0; i < 10; ++i) {
    if (p_standing[i]) continue;
    const int s1 = static_cast<int>(p_spd1[i]);
    const int s2 = static_cast<int>(p_spd2[i]);
    int x = static_cast<int>(p_X[i]);
    int z = static_cast<int>(p_Z[i]);

    if (s1 + s2 != 0) {
      const int a1 = tableIndex(p_ang1[i]);
      x += static_cast<int>(static_cast<float>(s1) * cosTbl[a1]);
      p_X[i] = static_cast<float>(x);
      // Past the back of the pit the base no longer travels down the lane.
      if (z < 6700) {
        z += static_cast<int>(static_cast<float>(s1) * sinTbl[a1]);
        p_Z[i] = static_cast<float>(z);
      }
      const int a2 = tableIndex(p_ang2[i]);
      p_X2[i] = static_cast<float>(static_cast<int>(static_cast<float>(s2) * cosTbl[a2]) + static_cast<int>(p_X2[i]));
      p_Z2[i] = static_cast<float>(static_cast<int>(static_cast<float>(s2) * sinTbl[a2]) + static_cast<int>(p_Z2[i]));
      // The head falls faster the further the pin already leans.
      p_spd2[i] = static_cast<float>(s2 + p_tilt[i] + 1);
    }

    // Fast or lying pins lose 2 a frame, floored at 0. A leaning pin at 17 drops to 15 and then
    // holds 15, because only speeds above 15 decay until it lies.
    if (s1 > 15 || p_tilt[i] == 3) {
      p_spd1[i] = static_cast<float>(static_cast<int>(p_spd1[i] - 2.0f));
      if (p_spd1[i] < 0) p_spd1[i] = 0;
    }

    int y = static_cast<int>(p_Y[i]);
    // Past z 6480 the pin sinks toward height 24, and there its base stops sliding.
    if (z >= 6481) {
      y = static_cast<int>(fall(static_cast<float>(y), 24, 4));
      if (y >= 24) p_spd1[i] = 0;
    }
    if (x < laneLeftEdge || x > laneRightEdge) y = static_cast<int>(fall(static_cast<float>(y), 4, 4));
    p_Y[i] = static_cast<float>(y);

    if (x < laneLeftEdge - 40 || x > laneRightEdge + 40) p_spd1[i] = 0;
  }
  docoll();
}

// Pins the setter holds above height 0 are skipped by the ball test, which runs only while ballY
// is 0. Each of the 45 pin pairs is tested once, and only when one of the two moves.
void SpriteBaseAppDelegate::docoll() {
  if (controlMode == CONTROL_REMOTE && firstcoll == 0 && rollPlayback.firstPinZ > 0) return;
  if (controlMode == CONTROL_RECORD && allowPinCollisions == 0) return;

  if (ballY == 0) {
    for (int j = 1; j <= 10; ++j)
      if (p_standing[j - 1] && p_Y[j - 1] == 0) testcoll(1, j, true);
  }
  for (int i = 1; i <= 9; ++i) {
    for (int j = i + 1; j <= 10; ++j) {
      const bool moving = static_cast<int>(p_spd1[i - 1]) != 0 || static_cast<int>(p_spd1[j - 1]) != 0;
      if (moving && p_Y[i - 1] >= -6 && p_Y[j - 1] >= -6) testcoll(i, j, false);
    }
  }
}

void SpriteBaseAppDelegate::testcoll(int a, int b, bool isBall) {
  if (b < 1 || b > 10 || (!isBall && (a < 1 || a > 10))) return;
  const int weightSlot = std::clamp(playernum - 1, 0, 3);
  // m is 6 plus twice the current player's ball weight: weight 3 gives 12, so a first contact from
  // the right of the pin moves the ball 3.5 units right, and any other contact moves it 14 units
  // left.
  const float m = 6.0f + 2.0f * static_cast<float>(ballWeight[weightSlot]);

  DirRect boxA;
  if (isBall) {
    const float bx = static_cast<float>(static_cast<int>(ballX));
    const float bz = static_cast<float>(static_cast<int>(ballZ));
    boxA = DirRect{bx - rB, bz - rB, bx + rB, bz + rB};
  } else {
    boxA = pinBox(a);
  }
  const DirRect overlap = intersect(boxA, pinBox(b));
  if (overlap.left == 0 && overlap.top == 0 && overlap.right == 0 && overlap.bottom == 0) return;

  float offset = 0;
  float speed = 0;
  float heading = 0;
  if (isBall) {
    hittee = b;
    const int dx = static_cast<int>(ballX) - static_cast<int>(p_X[b - 1]);
    offset = b_ratio * static_cast<float>(dx);
    speed = static_cast<float>(ballspd);
    heading = ballangle;
    // lasthit limits the deflection to once per pin while the ball stays against it.
    if (lasthit != b) {
      // A heavier ball is pushed aside less.
      if (offset > 0) {
        ballX += (40 - m) * 0.125f;
        if (ballangle < 96) ballangle -= (40 - m) * 0.125f;
      } else {
        ballX += (40 - m) * -0.5f;
        if (ballangle > 32) ballangle += (40 - m) * 0.125f;
      }
      lasthit = b;
    }
  } else {
    const int ia = a - 1, ib = b - 1;
    const float xa = static_cast<float>(static_cast<int>(p_X[ia]));
    const float xb = static_cast<float>(static_cast<int>(p_X[ib]));
    const int za = static_cast<int>(p_Z[ia]), zb = static_cast<int>(p_Z[ib]);
    // The pin nearer the bowler hits, but a standing pin is always the one hit.
    offset = za < zb ? setHit(a, b, xa, xb) : setHit(b, a, xb, xa);
    // These overrides run after the depth choice; if both pins stand, the next line wins.
    if (p_standing[ia]) offset = setHit(b, a, xb, xa);
    if (p_standing[ib]) offset = setHit(a, b, xa, xb);
    offset = p_ratio * offset;
    speed = p_spd1[hitter - 1];
    heading = p_ang1[hitter - 1];
  }

  // Offset is centred on heading 64 and clamped to 0..128: -10 gives 54, and anything above 64
  // gives 128.
  float h = std::clamp(offset + 64.0f, 0.0f, 128.0f);
  // With two pins left, a ball into the back row sends the pin straight across.
  if (isBall && hittee >= 7 && hittee <= 10 && leftstanding == 2) {
    if (h < 30) h = 0;
    if (h > 98) h = 128;
  }
  const int t = hittee - 1;
  p_ang1[t] = h;

  docollsnd(hittee);

  // A standing pin keeps 80% of the incoming speed and a moving one 90%, with 70% of that going to
  // the head: speed 20 into a standing pin gives 16 and 11.2.
  const double k = p_standing[t] ? 0.8 : 0.9;
  p_spd1[t] = static_cast<float>(static_cast<double>(speed) * k);
  p_spd2[t] = p_spd1[t] * 0.7f;
  p_ang2[t] = heading;
  p_standing[t] = 0;

  // A replayed roll keeps the pins its recording left standing.
  if (controlMode == CONTROL_REMOTE && rollPlayback.pinsStanding[t] != 0) {
    p_standing[t] = 1;
    p_spd1[t] = p_spd2[t] = p_ang2[t] = 0;
    p_dspang[t] = 0;
  }
}

// Each corner of one box lying inside the other widens the result, tested both ways. For
// {0,0,10,10} and {5,5,15,15}, the corners (10,10) and (5,5) give {5,5,10,10}. Boxes that cross
// without holding each other's corners return all zeros, which reads as no contact.
DirRect SpriteBaseAppDelegate::intersect(DirRect a, DirRect b) {
  float left = 999, top = 999, right = -999, bottom = -999;
  bool any = false;
  const auto widen = [&](const DirRect& from, const DirRect& into) {
    if (inside(into, CGPoint{from.left, from.top})) {  // top-left
      left = std::min(left, from.left);
      top = std::min(top, from.top);
      any = true;
    }
    if (inside(into, CGPoint{from.right, from.top})) {  // top-right
      right = std::max(right, from.right);
      top = std::min(top, from.top);
      any = true;
    }
    if (inside(into, CGPoint{from.right, from.bottom})) {  // bottom-right
      right = std::max(right, from.right);
      bottom = std::max(bottom, from.bottom);
      any = true;
    }
    if (inside(into, CGPoint{from.left, from.bottom})) {  // bottom-left
      left = std::min(left, from.left);
      bottom = std::max(bottom, from.bottom);
      any = true;
    }
  };
  widen(a, b);
  widen(b, a);
  if (!any) return DirRect{0, 0, 0, 0};
  return DirRect{left, top, right, bottom};
}

// Volume is min(1, (5·ballspd + 5) / 255), so speed 20 gives about 0.41 and 50 or more gives 1.
// While firstcoll is 0, the first pin hit picks the main sound. A second, different pin sounds
// only on a later ball with fewer than five pins standing.
void SpriteBaseAppDelegate::docollsnd(int pin) {
  hittee = pin;
  const float v = std::min(1.0f, static_cast<float>(ballspd * 5 + 5) / 255.0f);
  const bool laterBallFewLeft = ballcnt != 1 && leftstanding < 5;
  if (firstcoll == 0) {
    firstcoll = pin;
    int snd;
    if (laterBallFewLeft)
      snd = backrow;
    else if (pin == 1)
      snd = random(2) == 2 ? strikesnd + 1 : strikesnd;
    else if (pin <= 6)
      snd = fewpins;
    else
      snd = backrow;
    playSound(snd, v);
  } else if (secondcoll == 0 && pin != firstcoll) {
    secondcoll = pin;
    if (laterBallFewLeft) playSound(leftstanding <= 2 ? backrow : fewpins, v);
  }
}

void SpriteBaseAppDelegate::showSetter(bool withPins) {
  // The setter draws at row settercnt + 58. Its reflection rises half as fast from 192, with blend
  // settercnt + 50, and the standing pins ride at settercnt - 46.
  showspr(setterspr, setterpic, 240, settercnt + 58);
  showspr(setterRefl, setterpic + 2, 240, 192 - static_cast<int>(static_cast<float>(settercnt) * 0.5f));
  sprite[setterRefl].blend = static_cast<float>(settercnt + 50);
  for (int i = 0; i < 10; ++i)
    if (p_standing[i]) p_Y[i] = withPins ? static_cast<float>(settercnt - 46) : 0.0f;
}

// The second argument is unused. A lying pin's angle steps by 8 toward 64 or 192 and rests in
// 64..71 or 192..199, so 60 becomes 68 and then stays. Tilt 0 or 1 resets the pin upright.
void SpriteBaseAppDelegate::turn(int pin, int) {
  if (pin < 1 || pin > 10) return;
  const int i = pin - 1;
  int d = p_dspang[i];
  if (p_tilt[i] == 3) {
    if (d < 64)
      d += 8;
    else if (d >= 72 && d <= 128)
      d -= 8;
    else if (d >= 129 && d <= 191)
      d += 8;
    else if (d >= 200)
      d -= 8;
  } else if (p_tilt[i] <= 1) {
    d = 0;
    p_spd2[i] = 0;
  }
  // A leaning pin keeps its angle: nothing settles it until it lies.
  p_dspang[i] = circ(d);
}
