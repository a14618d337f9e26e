// Headless frames of a strike on the lane screen with the built bundle: the
// pins flying apart, the neighbours' side animations and the turkey movie on
// the TV. The frames are kept in the build folder for a look.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle_paths.h"
#include "game/SpriteBaseAppDelegate.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gl/headless_context.h"
#include "platform/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;

class StrikeFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::srand(11);
    sandbox_.useBundle(bundle::kBuiltResourceDir);
    SpriteBaseAppDelegate::initialize();
    frames_ = fs::path(GAME_FRAMES_DIR);
    fs::create_directories(frames_);
    try {
      gl_ = std::make_unique<platform::gl::HeadlessContext>(320, 480);
    } catch (const std::exception& e) {
      GTEST_SKIP() << e.what();
    }
  }
  void TearDown() override {
    g.reset();
    gl_.reset();
  }

  // One frame as the application object runs it, kept as a picture.
  std::vector<std::uint8_t> frame(const std::string& name = {}) {
    g->gameLogic();
    std::vector<std::uint8_t> pixels = gl_->readPixels();
    if (!name.empty()) {
      EXPECT_TRUE(gl_->savePng((frames_ / (name + ".png")).string()));
    }
    return pixels;
  }

  // A classic game on the house lane, run until the first ball is aimed.
  void startClassicGame(bool showTV) {
    g = std::make_unique<SpriteBaseAppDelegate>();
    g->applicationDidFinishLaunching();
    g->gameMode = PLAY_CLASSIC;
    g->laneType = LANE_TAV;
    if (showTV) g->optionShowTV = 1;
    g->choosePlayerSetup();
    g->goBowling();
    for (int f = 0; f < 400 && g->bwl_state != BWL_AIM; ++f) frame();
  }

  // Share of pixels that differ between two frames inside a box of the surface.
  static double changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int x0, int y0,
                        int x1, int y1) {
    int differ = 0, total = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const size_t i = (static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 4;
        if (i + 3 >= a.size() || i + 3 >= b.size()) continue;
        ++total;
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++differ;
      }
    }
    return total ? static_cast<double>(differ) / total : 0.0;
  }

  // Every pin down and moving off its spot, as a strike leaves the 2D deck.
  void strike() {
    const float heading[10] = {64, 48, 84, 30, 66, 100, 12, 44, 88, 120};
    for (int i = 0; i < 10; ++i) {
      g->p_standing[i] = 0;
      g->p_Y[i] = 0;
      g->p_spd1[i] = 20.0f - static_cast<float>(i % 4);
      g->p_spd2[i] = 30.0f;  // the heads fly ahead: the pins topple
      g->p_ang1[i] = heading[i];
      g->p_ang2[i] = heading[i];
    }
    g->firstcoll = 1;
    g->allowPinCollisions = 1;
    g->ballenab = 1;
    g->ballX = 170;
    g->ballY = 0;
    g->ballZ = 6350;
    // The deck as it stands while a ball is aimed: sweeper raised, pins moving.
    g->sweeperHeight = 50;
    g->setterball = 1;
  }

  platform::testutil::Sandbox sandbox_;
  fs::path frames_;
  std::unique_ptr<platform::gl::HeadlessContext> gl_;
  std::unique_ptr<SpriteBaseAppDelegate> g;
};

TEST_F(StrikeFrames, PinsFlySideAnimationsRunAndTheTVPlays) {
  startClassicGame(true);
  ASSERT_EQ(g->bwl_state, BWL_AIM);
  const std::vector<std::uint8_t> before = frame("strike_0_aim");

  strike();
  g->startLeftAnimation(0);   // "L_strike"
  g->startRightAnimation(0);  // "R_strike"
  ASSERT_GT(g->leftAnimListLength, 0);
  ASSERT_GT(g->rightAnimListLength, 0);

  std::vector<std::vector<std::uint8_t>> shots;
  for (int f = 1; f <= 64; ++f) {
    if (g->ballenab) g->ballZ += 40;
    if (g->ballZ > 6600) g->ballenab = 0;
    const bool keep = f == 2 || f == 8 || f == 16 || f == 40 || f == 56;
    shots.push_back(frame(keep ? "strike_" + std::to_string(f) : std::string()));
    if (f == 8) {
      int lying = 0;
      for (int i = 0; i < 10; ++i) lying += g->p_tilt[i] >= 2;
      EXPECT_GE(lying, 5);  // most pins have toppled by now
    }
  }
  EXPECT_GE(g->leftAnimCnt, 0);  // the neighbours are still at it
  // The pins scatter over the deck at the top middle of the picture; the
  // neighbours' lanes at the top corners have their own balls and pins moving.
  EXPECT_GT(changed(before, shots[1], 110, 90, 210, 160), 0.02);
  EXPECT_GT(changed(shots[1], shots[15], 110, 90, 210, 160), 0.02);
  EXPECT_GT(changed(shots[15], shots[55], 0, 90, 95, 150), 0.05);
  EXPECT_GT(changed(shots[15], shots[55], 225, 90, 320, 150), 0.05);

  // The score sheet comes down and the turkey movie plays on the TV.
  g->scrollV = 280;
  g->playMovie("turkey");
  ASSERT_GT(g->TVMovieListLength, 0);
  int tvFrames = 0;
  for (int f = 1; f <= 400 && g->TVMovieCnt < g->TVMovieListLength; ++f) {
    const int at = g->TVMovieCnt;
    g->gameLogic();
    if (g->TVMovieCnt == at) g->doTVMovie();  // the sheet sequence is not stepping the TV
    g->renderScene();
    ++tvFrames;
    if (tvFrames == 10 || tvFrames == 30) {
      EXPECT_LT(g->sprite[g->TVMovieSpr].locH, 1000);
      EXPECT_GE(g->sprite[g->TVMovieSpr].member, 402);
      EXPECT_TRUE(gl_->savePng((frames_ / ("strike_tv_" + std::to_string(tvFrames) + ".png")).string()));
    }
  }
  EXPECT_GE(tvFrames, 30);
  EXPECT_GE(g->TVMovieCnt, g->TVMovieListLength);  // played to its end
}

// Pixels of the TV's screen (the sheet down) lit like the house's neon sign.
int litScreenPixels(const std::vector<std::uint8_t>& rgba) {
  int lit = 0;
  for (int y = 70; y < 200; ++y)
    for (int x = 50; x < 270; ++x) {
      const std::uint8_t* p = rgba.data() + (static_cast<size_t>(y) * 320 + x) * 4;
      lit += std::max({p[0], p[1], p[2]}) > 200;
    }
  return lit;
}

// A movie opens the sheet's space before its first picture, and the sheet
// comes back after the last: in between the TV is in view on its own. It
// shows the house's name then, not an empty dark box.
TEST_F(StrikeFrames, TheTVBetweenMoviesShowsTheHouseName) {
  startClassicGame(true);
  ASSERT_EQ(g->bwl_state, BWL_AIM);
  ASSERT_EQ(g->scrollV, 0);

  g->playMovie("turkey");
  ASSERT_EQ(g->scoreseq, 59);
  std::vector<std::uint8_t> opened;
  for (int f = 0; f < 60 && g->scoreseq == 59; ++f) {
    std::vector<std::uint8_t> shot = frame();
    if (g->scrollV == 280 && g->scoreFade == 0 && opened.empty()) opened = std::move(shot);
  }
  ASSERT_FALSE(opened.empty()) << "the movie's space never opened";
  gl_->savePng((frames_ / "tv_opened.png").string());
  EXPECT_GT(litScreenPixels(opened), 1500);
  // The sheet shows on the plain screen again once the movie is over.
  for (int f = 0; f < 600 && g->scoreseq == 61; ++f) frame();
  ASSERT_EQ(g->scoreseq, 18);
  const std::vector<std::uint8_t> after = frame("tv_after_movie");
  EXPECT_LT(g->scoreFade, 50);
  EXPECT_GT(litScreenPixels(after), 1000);
}

// The neighbours' light strips blink on their side of the stage: with the
// stage at its usual scroll they stay out of the picture, instead of
// flashing in a column at the screen's left and right edges over our lane.
TEST_F(StrikeFrames, NeighboursLightStripsStayOffOurLane) {
  startClassicGame(false);
  ASSERT_EQ(g->bwl_state, BWL_AIM);
  ASSERT_EQ(g->scrollH, 80);
  const std::vector<std::uint8_t> before = frame();
  // Lit bulbs that were not there before, in the edge columns below the decks.
  auto newBulbs = [&](const std::vector<std::uint8_t>& now) {
    int n = 0;
    for (int y = 170; y < 470; ++y)
      for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                    28, 29, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308,
                    309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319}) {
        const size_t o = (static_cast<size_t>(y) * 320 + x) * 4;
        const bool changed = std::abs(now[o] - before[o]) + std::abs(now[o + 1] - before[o + 1]) +
                                 std::abs(now[o + 2] - before[o + 2]) > 60;
        n += changed && now[o] > 230 && now[o + 1] > 150 && now[o] - now[o + 2] > 60;
      }
    return n;
  };
  // A gutter ball on the left (its lights), a strike on the right (its lights).
  g->startLeftAnimation(3);
  g->startRightAnimation(0);
  int worst = 0, frames = 0;
  for (; frames < 600 && (g->leftAnimCnt >= 0 || g->rightAnimCnt >= 0); ++frames) {
    g->scrollH = 80;
    worst = std::max(worst, newBulbs(frame()));
  }
  EXPECT_GT(frames, 100) << "the scenes did not run";
  EXPECT_LT(worst, 20) << "a light strip flashed at the screen's edge";
}

// The left neighbour's "six down" sign stands in for its lane number while it
// blinks: it covers the number whole rather than hanging half over it.
TEST_F(StrikeFrames, TheSixDownSignCoversTheNeighboursLaneNumber) {
  startClassicGame(false);
  ASSERT_EQ(g->bwl_state, BWL_AIM);
  g->startLeftAnimation(1);
  const DirSprite* sign = nullptr;
  for (int f = 0; f < 600 && !sign && g->leftAnimCnt >= 0; ++f) {
    g->scrollH = 80;
    frame();
    for (int c = g->leftAnimSpr; c < g->leftAnimSpr + 14; ++c) {
      const DirSprite& s = g->sprite[c];
      if (s.member > 0 && s.member < kDirMemberCount && g->member[s.member].name == "sixdown" && s.locH < 1000)
        sign = &s;
    }
  }
  ASSERT_NE(sign, nullptr) << "the six-down scene never shows its sign";
  frame("six_down_sign");
  const DirMember& m = g->member[sign->member];
  ASSERT_GT(m.height, 0u);
  // The number "11" is lettered 22 points high around y 62.
  const float top = static_cast<float>(sign->locV) - m.regPoint.y;
  EXPECT_LE(top, 62 - 11);
  EXPECT_GE(top + static_cast<float>(m.height), 62 + 11);
}

}  // namespace
