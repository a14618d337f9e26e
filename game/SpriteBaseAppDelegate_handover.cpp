// The game's side of the lane scene: racking the standing pins for a ball and
// letting them settle before the throw.

#include <cmath>

#include "engine/lane/Bowling3D.h"
#include "engine/lane/ObjInst.h"
#include "game/SpriteBaseAppDelegate.h"
#include "platform/gl/surface.h"
#include "stage/Director.h"

// Connects the 2D lane game with the Bowling3D scene held in pinView3D. init3D stores the scene
// and picks the lane's cast library and theme. scene3DRack rebuilds the world from p_standing, and
// scene3DSteps settles it. While the 3D roll runs, process3Dsounds receives the ball's instance
// each call and plays the wall, gutter, pin and crowd sounds. It uses firstcoll, secondcoll and
// pinSoundLevel so that each level sounds only once. end3D writes the final pin poses back into
// the 2D pin arrays, resets the scene and parks the ball with ballBehindPins. The polar helpers
// convert stage offsets with a 0.22 vertical squash.
void SpriteBaseAppDelegate::scene3DRack(int colour, int weight) {
  if (!pinView3D) return;
  pinView3D->ResetWorld();
  bool standing[10];
  for (int i = 0; i < 10; ++i) standing[i] = p_standing[i] != 0;
  pinView3D->RebuildScene(standing, colour, weight);
}

void SpriteBaseAppDelegate::scene3DSteps(int steps) {
  if (!pinView3D) return;
  // Settling steps keep fallen pins in the world.
  for (int i = 0; i < steps; ++i) pinView3D->StepPhysics(0.005f, true);
}

// Lanes LANE_TAV through LANE_STRIKES map to library 13 + lane. Any other value gives -1, and
// init3D then returns before setting the music or the theme.
int SpriteBaseAppDelegate::laneSetLib(int lane) { return lane >= LANE_TAV && lane <= LANE_STRIKES ? 13 + lane : -1; }

void SpriteBaseAppDelegate::init3D(Bowling3D* scene) {
  pinView3D = scene;
  const int lib = laneSetLib(laneType);
  if (lib < 0) return;
  // The star lane uses track 1 and every other lane uses track 0. The same number selects the
  // scene's lane theme.
  musicTrack = laneType == LANE_STAR ? 1 : 0;
  if (platform::gl::Surface::current()) DirectorSystem->preloadCastLib(member.get(), lib);
  if (pinView3D) pinView3D->SetLaneTheme(musicTrack);
}

bool SpriteBaseAppDelegate::start3D() {
  run3D = 1;
  return true;
}

std::array<bool, 10> SpriteBaseAppDelegate::readPinStanding() const {
  std::array<bool, 10> flags{};
  for (int i = 0; i < 10; ++i) flags[i] = p_standing[i] != 0;
  return flags;
}

void SpriteBaseAppDelegate::process3Dsounds(float, const ObjInst* ball) {
  doAmbience();
  if (!ball) return;
  const float bx = ball->Mat.e41, by = ball->Mat.e42, bz = ball->Mat.e43;

  // The back wall sounds once, on the call where the ball's z first crosses 1.3 from below. That
  // call also stops the three rolling sounds.
  if (ball3DZ < 1.3f && bz >= 1.3f && by > -1.0f) {
    for (int i = 0; i < 3; ++i) stopSound(rollsnd + i);
    playSound(backwall, 1.0f);
  }
  // ball3DZ is stored after the crossing test, so the test above compares against the previous
  // call's z.
  ball3DZ = bz;
  if (ball3DZ < 0.8f && by > -0.5f && std::fabs(bx) > 0.4f) allowFieldGoalMovie = 0;
  // The gutter flag is set only here, so the gutter sound plays once while the flag stays at 1.
  if (!gutter && ball3DZ > -0.9f && ball3DZ < 0.8f && by > -0.5f && by < 0.1f) {
    playSound(guttersnd, 1.0f);
    gutter = 1;
  }

  bool disturbed[10] = {};
  int n = 0, racked = 0;
  for (int i = 0; i < 10; ++i) {
    if (!last3DpinSetup[i]) continue;
    ++racked;
    const ObjInst* pin = pinView3D ? pinView3D->GetPinInst(i) : nullptr;
    // Only racked pins are checked. A pin counts as disturbed when its height moves 0.005 or more
    // from 0.20505.
    if (pin && std::fabs(pin->Mat.e42 - 0.20505f) >= 0.005f) {
      disturbed[i] = true;
      ++n;
    }
  }
  // The crowd reacts once, when every racked pin has been disturbed.
  if (n == racked && racked > 0 && !crowdAlreadyStarted) {
    playSound(reactionsnd, 0.3f);
    crowdAlreadyStarted = 1;
  }
  // k is the first disturbed pin, counted from 0, that is not the pin of the first collision.
  // firstcoll and secondcoll store pins counted from 1.
  int k = -1;
  for (int i = 0; i < 10; ++i) {
    if (disturbed[i] && i + 1 != firstcoll) {
      k = i;
      break;
    }
  }
  // The volume grows with the speed. A speed of 20 gives 105/255, about 0.41, and speeds of 50 or
  // more reach the cap of 1.
  const float v = std::min(1.0f, static_cast<float>(ball3Dspd * 5 + 5) / 255.0f);

  // After the first contact, the sound escalates only when more pins are disturbed than the
  // current level. A strike sound sets the level to 10, which stops all later escalation.
  if (firstcoll != 0 && pinSoundLevel < n) {
    if (n > 6) {
      playSound(strikesnd + random(2) - 1, v);
      pinSoundLevel = 10;
    }
    if (n > 2 && pinSoundLevel < 3) {
      playSound(fewpins, v);
      pinSoundLevel = 3;
    }
  }
  if (n >= 1 && k >= 0) {
    // If the head pin is hit first with more than 6 pins standing, the strike sound plays at once
    // and both collisions are taken.
    if (firstcoll == 0 && leftstanding > 6 && disturbed[0]) {
      playSound(strikesnd + random(2) - 1, v);
      firstcoll = secondcoll = k + 1;
      pinSoundLevel = 10;
    }
    if (firstcoll == 0) {
      firstcoll = k + 1;
      if (n < 3) {
        playSound(pinsnd, v);
        pinSoundLevel = 1;
      } else {
        playSound(fewpins, v);
        pinSoundLevel = 3;
      }
    }
    // The second collision sound needs a disturbed pin other than the first.
    if (secondcoll == 0 && firstcoll != k + 1) {
      secondcoll = k + 1;
      if (n < 3) {
        playSound(pinsnd + 1, v);
        pinSoundLevel = 1;
      } else {
        playSound(fewpins + 1, v);
        pinSoundLevel = 3;
      }
    }
  }
}

void SpriteBaseAppDelegate::end3D(const bool standing3D[10]) {
  for (int i = 0; i < 10; ++i) {
    const bool racked = last3DpinSetup[i] != 0;
    // A pin counts as standing only if it was racked and the scene reports it standing.
    p_standing[i] = (racked && standing3D[i]) ? 1 : 0;
    p_spd1[i] = p_spd2[i] = 0;
    const ObjInst* pin = pinView3D ? pinView3D->GetPinInst(i) : nullptr;
    const Matrix4f m = pin ? pin->Mat : Matrix4f{};
    const float ux = m.e21, uz = m.e23, y = m.e42;

    if (standing3D[i]) {
      if (!racked) continue;
      // A standing pin whose up axis leans more than 0.08 in x or z is counted as falling. It gets
      // a random fall angle and a speed of 5.
      if (std::fabs(ux) > 0.08f || std::fabs(uz) > 0.08f) {
        p_standing[i] = 0;
        p_tilt[i] = 0;
        p_ang2[i] = static_cast<float>(random(256) - 1);
        p_spd2[i] = 5.0f;
      }
      continue;
    }
    // Unracked pins, and pins that dropped below -2, are placed at Z 6800, Y 24, the same spot
    // where ballBehindPins parks the ball.
    if (!racked || y < -2.0f) {
      p_Z[i] = 6800;
      p_Y[i] = 24;
      continue;
    }
    const float len = std::sqrt(ux * ux + uz * uz);
    const float nx = len > 0 ? ux / len : 0.0f;
    const float nz = len > 0 ? uz / len : 0.0f;
    // The base is 0.19 back along the lean. The scene's x maps to 139 pixels per -0.457 around
    // 180, and its z maps to 266 per 0.79189 around 6180. A base at z 0.79189 gives 6446.
    const float baseX = m.e41 - 0.19f * nx;
    const float baseZ = m.e43 - 0.19f * nz;
    p_X[i] = baseX * 139.0f / -0.457f + 180.0f;
    p_Z[i] = baseZ * 266.0f / 0.79189f + 6180.0f;
    p_Y[i] = 0;
    double h;
    // h is the lean's heading from 0 to 360 degrees. The signs of ux and uz pick the quadrant.
    if (std::fabs(ux) < 0.00001f)
      h = 90.0;
    else
      h = std::atan(std::fabs(uz) / std::fabs(ux)) * 180.0 / 3.14159;
    if (ux > 0) h = 180.0 - h;
    if (uz < 0) h = 360.0 - h;
    p_tilt[i] = 3;
    // The heading is rounded to one of 8 sectors. An h of 100 gives (122.5/45) = 2, so d is 2 and
    // p_dspang is 64.
    const int d = static_cast<int>((h + 22.5) / 45.0) % 8;
    p_dspang[i] = 32 * d;
    // A pin lying higher than 0.08 gets tilt 2 and a second point r = y*160 away. A y of 0.1 puts
    // that point 16 away.
    if (y > 0.08f) {
      p_tilt[i] = 2;
      const float r = y * 160.0f;
      const double angle = 24.0 * d * 3.14159 / 180.0;
      p_X2[i] = p_X[i] + r * static_cast<float>(std::cos(angle));
      p_Z2[i] = p_Z[i] + r * static_cast<float>(std::sin(angle));
      p_spd2[i] = 3.0f;
      p_ang2[i] = static_cast<float>(32 * d);
    }
  }

  scrollH = 80;
  movie.stageLeft = 80;
  if (pinView3D) pinView3D->ResetWorld();
  run3D = 0;
  // Touches that ended during the roll never reached us: no finger is down now.
  movie.mouseDown = false;
  bwl_state = BWL_BALL_DONE;
  ballBehindPins();
}

void SpriteBaseAppDelegate::UpdateAccel(int, const float axis[3]) {
  // A low-pass filter that weights each new sample by 0.1, the same as accelerometerDidAccelerate.
  for (int k = 0; k < 3; ++k) _accelerometer[k] = static_cast<double>(axis[k]) * 0.1 + _accelerometer[k] * 0.9;
}

// The 2D ball is parked behind the deck, still and silent, while the lane
// scene (or the pit) has it.
void SpriteBaseAppDelegate::ballBehindPins() {
  ballZ = 6800;
  // The roll speed is kept in ball3Dspd before being zeroed, and process3Dsounds sets its volume
  // from that value.
  ball3Dspd = ballspd;
  ballspd = 0;
  ballY = 24;
  falling = 1;
  rolling = 0;
  rollcnt = 0;
  ballenab = 0;
  stopSound(sweepsnd);
  stopSound(churnsnd);
  stopSound(churnend);
}

SpriteBaseAppDelegate::PolarPoint SpriteBaseAppDelegate::rect2polar(CGPoint p) {
  const float x = p.x;
  // Dividing by 0.22 undoes the squash that polar2rect applies. The point (0, -2.2) gives r 10 at
  // 270 degrees.
  const float y = p.y / 0.22f;
  PolarPoint out;
  out.r = std::sqrt(x * x + y * y);
  // A near-zero x would divide by zero, so the angle is set directly.
  if (std::fabs(x) < 0.0001f) {
    out.angle = y < 0 ? 270.0f : 90.0f;
    return out;
  }
  float angle = std::atan(std::fabs(y / x)) * 180.0f / 3.14159f;
  if (x < 0) angle = 180.0f - angle;
  if (y < 0) angle = 360.0f - angle;
  out.angle = angle;
  return out;
}

CGPoint SpriteBaseAppDelegate::polar2rect(PolarPoint p) {
  const float a = p.angle * 3.14159f / 180.0f;
  return CGPoint{p.r * std::cos(a), p.r * std::sin(a) * 0.22f};
}
