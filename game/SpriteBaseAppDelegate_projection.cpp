// The one-time stage preparation: which channels, members and sounds the game
// uses, and the angle tables.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "game/SpriteBaseAppDelegate.h"
#include "platform/gl/surface.h"
#include "stage/Director.h"

// Fixes the channel, member and sound numbers, builds the angle tables, then resets the game.
// bwl_state is set after bowlGameStart, so play waits for players whatever that call leaves.
void SpriteBaseAppDelegate::prepareMovie() {
  indexByOne = 0;
  for (int& c : clientState) c = 2;
  players = 1;

  leftAnimSpr = 1;
  rightAnimSpr = 5;
  reflections = 17;
  pinPool = 28;
  setterRefl = 39;
  sweeperRefl = 40;
  ballLightRefl = 42;
  lightRefl = 44;
  setterspr = 54;
  sweeperspr = 55;
  ballReturnSpr[0] = 57;
  ballReturnSpr[1] = 59;
  scoreboardspr = 61;
  neonspr = 62;
  lightspr = 63;
  ballLightspr = 73;
  handspr = 75;
  TVspr = 76;
  sheetspr = TVspr + 1;
  highlightspr = sheetspr + 1;
  gridspr = sheetspr + 3;
  firstNamespr = sheetspr + 7;
  // Score numbers fill channels 88 through 279, just below the TV channels from 280.
  scoreNumberPool = sheetspr + 11;
  scoreNumberLast = sheetspr + 202;
  TVMovieSpr = 280;
  scrollEndspr = 292;
  frameDisplaySpr = 293;
  lastSpriteChannel = 314;

  ballBase = 166;
  ballReturnBase = 166;
  standpic = 115;
  pinbase = 127;
  setterpic = 160;
  sweeperpic = 161;
  ballLight = 164;
  handpic = 183;
  frameDisplaymem = 250;
  frameDisplayNamemem = 260;
  scoreNamesmem = 262;
  tavNums = 278;
  neonBase = 305;
  starNums = 314;
  sideAnimCast = 473;
  firstAnimMem = 473;

  musicmem = 0;
  ambience = 1;
  backrow = 2;
  backwall = 3;
  sweepsnd = 5;
  churnsnd = 6;
  churnend = 7;
  fewpins = 8;
  guttersnd = 10;
  pinsnd = 11;
  finish = 14;
  strikesnd = 15;
  throwsnd = 17;
  rollsnd = 19;
  ballReturnSnd = 22;
  reactionsnd = 24;
  PAmem = 26;
  PAtest = PAmem + 12;
  PAcount = 11;

  // Every announcement starts unplayed (the table holds PAcount entries).
  for (int& played : PAplayed) played = 0;
  // 256 steps make one turn: entry i is the angle i·π/128, so 64 is a quarter turn and 128 a half.
  for (int i = 0; i < 256; ++i) {
    const float a = static_cast<float>(i) * 3.14159f / 128.0f;
    sinTbl[i] = std::sin(a);
    cosTbl[i] = std::cos(a);
  }

  coldStart();
  trailsMEM = Director::blankList();
  trailsX = Director::blankList();
  trailsY = Director::blankList();
  for (int& s : soundShad) s = 0;
  // movePins sinks pins outside x 0..360 and stops them 40 units beyond.
  laneLeftEdge = 0;
  laneRightEdge = 360;
  frameInit = 0;
  frameTimer = 0;

  initAll();
  puppetAll();
  bowlGameStart();
  bwl_state = BWL_WAIT_PLAYERS;
  fluorescent = 5;
  neonState = 6;
  neonDelay = 0;
  showNeon();
}

// Slot 0 is the ball and slots 1..10 are the pins. Up to z 6000 the row follows perspective,
// 646340 / (z + 1604) + 57, so z 0 gives 459 and z 5000 gives 154. Beyond that the row falls by
// one per 70 units, and both formulas give 142 at z 6000.
void SpriteBaseAppDelegate::calc(float x, float y, float z, int picture, int slot) {
  if (slot < 0 || slot > 10) return;
  int row;
  if (z < 6000) {
    int depth = static_cast<int>(z + 1604);
    if (depth == 0) depth = 1;  // a point exactly at the vanishing row
    row = 646340 / depth + 57;
  } else {
    row = 143 - static_cast<int>(z - 5900) / 70;
  }
  // Height shrinks with depth by (12000 - z) / 12000, so y 48 at z 6000 lifts 24 rows. Negative
  // heights are not scaled.
  const int h = y > 0 ? static_cast<int>(((12000 - z) / 12000) * y) : static_cast<int>(y);
  dispYtbl[slot] = static_cast<float>(row + h);
  dispHGTtbl[slot] = objYtbl[slot] = static_cast<int>(y);
  // 64 bits: near the vanishing row the row is large enough to overflow an int.
  const int64_t spread = (int64_t{Xratio} * row - 20000) / 100;
  // The lane centre, x 180, maps to column 240, and points fan out wider as the row grows.
  dispXtbl[slot] = static_cast<float>(spread * static_cast<int>(x - 180) / 1000 + 240);
  // Drawing depth is 10 for z 6100 and nearer, falling to 0 at 6580 and beyond.
  Ztbl[slot] = std::clamp((6580 - z) / 48, 0.0f, 10.0f);
  pictbl[slot] = picture;
}

// Projects the ball and ten pins, then rebuilds the sprites in pinPool + 0..10, with the ball in
// the first of them, and the reflections beneath.
void SpriteBaseAppDelegate::sortObjects() {
  const int p = currentPlayerIndex();
  const int ballMember = ballBase + colorOffset * ballColor[p] + rollcnt;
  calc(ballX, ballY, ballZ - 200, ballMember, 0);

  for (int j = 0; j < 10; ++j) {
    const int X = static_cast<int>(p_X[j]);
    const int Y = static_cast<int>(p_Y[j]);
    const int Z = static_cast<int>(p_Z[j]);
    int tilt;
    int d;
    if (p_tilt[j] == 3) {
      tilt = 3;
      p_spd2[j] = 0;
      d = p_dspang[j] / 32;
    } else {
      const int dx = static_cast<int>(p_X2[j]) - X;
      const int dz = static_cast<int>(p_Z2[j]) - Z;
      const int64_t squared = int64_t{dx} * dx + int64_t{dz} * dz;
      // Lean is one step per 32 units between head and base, capped at 3. The direction comes from
      // the atan of the integer slope dz/dx, set into its quadrant and cut into eight sectors of
      // 32. With dx = dz = 32, the angle is 32 (sector 1) and the distance 45 gives tilt 1, so n
      // is 5.
      tilt = std::min(3, static_cast<int>(std::sqrt(static_cast<double>(squared))) / 32);
      p_tilt[j] = tilt;
      const int slope = dx == 0 ? 1000 : dz / dx;
      int a = circ(static_cast<int>(std::atan(static_cast<double>(slope)) * 128 / 3.14159 + 0.5));
      if (dx < 0) a = circ(128 - a);
      if (dz < 0) a = circ(256 - a);
      p_dspang[j] = a;
      d = a / 32;
    }
    const int n = 4 * d + tilt;
    int picture;
    // Upright pins facing sector 0 or 2 show the standing picture, chosen by fluorescent. Every
    // other pin uses pinbase + n, where n reaches at most 31.
    if (n == 0 || n == 8)
      picture = fluorescent == 31 ? standpic : standpic + 1;
    else
      picture = pinbase + n;
    calc(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z), picture, j + 1);
  }

  for (int k = 0; k <= 10; ++k) {
    spriteHide(reflections + k);
    spriteHide(pinPool + k);
  }

  for (int k = 0; k <= 10; ++k) {
    const int c = pinPool + k;
    spriteShow(c);
    DirSprite& s = sprite[c];
    s.puppet = true;
    s.member = pictbl[k];
    s.locH = static_cast<int>(dispXtbl[k]);
    s.locV = spriteVlist[c] = static_cast<int>(dispYtbl[k]);
    s.blend = 100;
    s.locZ = objYtbl[k] < 6 ? static_cast<int>(Ztbl[k] + pinPool) : static_cast<int>(Ztbl[k] - 75);
  }

  // The ball.
  const int ballY0 = static_cast<int>(dispYtbl[0]);
  if (!ballenab) {
    spriteHide(pinPool);
  } else {
    DirSprite& b = sprite[pinPool];
    b.member = ballMember;
    if (platform::gl::Surface::current()) DirectorSystem->prepareForDisplay(movie, sprite.get(), pinPool, member.get());
    // Ball size grows with its screen row, scaled by Sratio and floored at 0.
    const int size = (Sratio * (ballY0 - 150)) / 1300 + 15;
    b.width = b.height = static_cast<uint32_t>(std::max(0, size));
    b.blend = 100;
    b.locZ = objYtbl[0] < 1 ? 60 : static_cast<int>(Ztbl[0] - 75);
    if (gutter) b.locZ = -41;
  }

  // Reflections on the polished lane.
  if (ballenab && objYtbl[0] == 0) {
    const int r = reflections;
    spriteShow(r);
    DirSprite& s = sprite[r];
    s.member = colorOffset * ballColor[p] + 179;
    s.locH = static_cast<int>(dispXtbl[0]);
    s.locV = ballY0;
    if (platform::gl::Surface::current()) DirectorSystem->prepareForDisplay(movie, sprite.get(), r, member.get());
    const int size = (Sratio * (ballY0 - 135)) / 1000 + 15;
    s.width = s.height = static_cast<uint32_t>(std::max(0, size));
    s.locZ = ballLightRefl;
    s.flipV = false;
    s.blend = 100;
  }
  for (int k = 1; k <= 10; ++k) {
    const int h = dispHGTtbl[k];
    if (h < -99 || h > 0) continue;
    const int r = reflections + k;
    const int y = static_cast<int>(dispYtbl[k] - 1.5f * static_cast<float>(h));
    spriteShow(r);
    DirSprite& s = sprite[r];
    s.locH = static_cast<int>(dispXtbl[k]);
    const int pin = k;  // 1..10
    // Reflections of pins 5, 9 and 8 move off screen while pins 1, 3 and 2 stand.
    if ((pin == 5 && p_standing[0]) || (pin == 9 && p_standing[2]) || (pin == 8 && p_standing[1])) s.locH = 4000;
    s.locV = y;
    int picture = pictbl[k];
    if (picture == standpic || picture == standpic + 1) {
      // A standing pin's reflection picture is cut by the setter reflection's top, one step per
      // two rows. Steps below 2 become 0, and the cap is 11.
      int cut = ((y + 33 - static_cast<int>(sprite[setterRefl].top)) / 2) + 1;
      if (cut < 2) cut = 0;
      if (cut > 11) cut = 11;
      picture = standpic + cut;
    }
    s.member = picture;
    if (platform::gl::Surface::current()) DirectorSystem->prepareForDisplay(movie, sprite.get(), r, member.get());
    s.locZ = static_cast<int>(Ztbl[k] + reflections);
    s.flipV = true;
    s.blend = 40;
    spriteVlist[r] = y;
  }
}
