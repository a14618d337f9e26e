// Whole games in the real game flow, in this process: the application object
// with the lane scene and the game flow object on a headless GL surface, a game
// started by the game's own start routine (no menus), every ball a scripted
// swipe through the real lane scene, frame by frame on a fixed clock.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/game_components.h"
#include "bundle/bundle_paths.h"
#include "engine/lane/Bowling3D.h"
#include "app/shell/TavApp.h"
#include "engine/shell/WindowViewController.h"
#include "game/SpriteBaseAppDelegate.h"
#include "leaderboard/LeaderboardUtil.h"
#include "leaderboard/LeaderboardView.h"
#include "platform/audio/audio_output.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/gl/headless_context.h"
#include "platform/input/accelerometer.h"
#include "platform/input/dispatch.h"
#include "platform/input/sdl_input.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/random.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"
#include "tests/games/ten_pin.h"

namespace {

namespace fs = std::filesystem;

std::vector<int> ballsOf(const DirList& list) {
  std::vector<int> out;
  for (int i = 1; i <= list.count; ++i) out.push_back(static_cast<int>(list.val[i]));
  return out;
}

// Where a swipe starts (stage x) and how far it bends: varied from ball to
// ball so that strikes, spares, open frames and gutters all come up.
struct Aim {
  float x;
  float bend;
};
constexpr Aim kAims[] = {{160, 0}, {150, 4}, {175, -3}, {160, 6}, {120, 0}, {200, -6}, {165, 2}, {40, 0},
                         {155, -2}, {185, 5}, {160, 0}, {140, 8}, {300, 0}, {170, -8}};

// Pixels that differ between two pictures of the score sheet in one bowler's
// row (the sheet down: row k's boxes from y 60 + 39 k, 28 high).
int changedInRow(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int row) {
  const int top = 60 + 39 * row;
  int n = 0;
  for (int y = top; y < top + 28; ++y) {
    for (int x = 44; x < 280; ++x) {
      const size_t o = (static_cast<size_t>(y) * 320 + x) * 4;
      if (std::abs(a[o] - b[o]) + std::abs(a[o + 1] - b[o + 1]) + std::abs(a[o + 2] - b[o + 2]) > 48) ++n;
    }
  }
  return n;
}

class GameFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "frames");
    sandbox_.useBundle(bundle::kBuiltResourceDir);
    platform::audio::configureOutput({platform::audio::OutputBackend::Loopback, {}, 44100});
    platform::random::fixSeed(11);
    gl = std::make_unique<platform::gl::HeadlessContext>(320, 480);
    installGameComponents();
    app = std::make_unique<TavApp>();
    ASSERT_TRUE(app->InitApplication());
    app->Resume();
    g = installedGameFlow();
    ASSERT_NE(g, nullptr);
  }
  void TearDown() override {
    if (app) app->QuitApplication();
    app.reset();
    TavApp::setComponents({});
    gl.reset();
    platform::audio::Output::closeShared();
    if (HasFailure() || std::getenv("E2E_KEEP_FRAMES")) sandbox_.keep();
  }

  // One tick of the 30 Hz frame loop.
  void frame() {
    clock->advance(1.0 / 30.0);
    platform::RunLoop::main().runOnce();
    app->UpdateScene(1.0 / 30.0);
    app->RenderScene();
    ++frames;
  }

  // A new game as `goBowling` leaves it, without the menus.
  void startGame(int players) {
    for (int i = 0; i < 4; ++i) {
      g->screenName[i] = i < players ? std::string("Bowler ") + char('A' + i) : std::string();
      g->nameEntered[i] = i < players;
      g->ballColor[i] = i % 4;
      g->ballWeight[i] = 3;
      g->playerState[i] = 2;
      g->playerType[i] = i < players ? 1 : 2;
    }
    g->players = players;
    g->gameMode = PLAY_CLASSIC;
    g->optionShowScore = 1;
    g->drawGameScreen();
    g->initGameVariables();
    g->prepareFrame();
  }

  // Plays until the game is over: each time the bowler may aim, the finger
  // rests on the lane to place the hands, then flicks up the screen.
  void playToTheEnd(int frameLimit) {
    int aim = 0;
    bool thrownSinceAim = true;
    while (frames < frameLimit && g->bwl_state != BWL_GAME_OVER) {
      if (g->bwl_state == BWL_AIM && thrownSinceAim) {
        const Aim a = kAims[aim++ % std::size(kAims)];
        swipe(a);
        thrownSinceAim = false;
        ++swipes;
      }
      if (g->bwl_state == BWL_ROLLING || g->doing3D()) thrownSinceAim = true;
      // The sheet comes down between frames and goes up again at a touch;
      // keep a picture of it first.
      if (g->scrollV == 280 && (g->scoreseq == 62 || g->scoreseq == 61) && g->bwl_state != BWL_GAME_OVER) {
        if (g->scoreseq == 62) saveSheet();
        g->handleTap(CGPoint{160, 400});
        frame();
        g->handleThrow(CGPoint{160, 400});
      }
      frame();
    }
  }

  void saveSheet() {
    const std::string name = "sheet_" + std::to_string(sheets.size() + 1) + ".png";
    ASSERT_TRUE(gl->savePng((dir / "frames" / name).string()));
    sheets.push_back(gl->readPixels());
  }

  // The sheets shown during the game carry each bowler's marks and running
  // totals: between the first sheet and the last the rows of the playing
  // bowlers fill up, the others stay as they were.
  void checkSheets(int players) {
    ASSERT_GE(sheets.size(), 2u) << "the score sheet never came down";
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE("sheet row " + std::to_string(row + 1));
      const int changed = changedInRow(sheets.front(), sheets.back(), row);
      if (row < players) {
        EXPECT_GT(changed, 400);
      } else {
        EXPECT_LT(changed, 20);
      }
    }
  }

  void swipe(const Aim& a) {
    g->handleTap(CGPoint{a.x, 400});
    for (int i = 0; i < 10; ++i) {
      frame();
      g->handleGrab(CGPoint{a.x, 400});
    }
    frame();
    g->handleGrab(CGPoint{a.x + a.bend / 3, 360});
    frame();
    g->handleGrab(CGPoint{a.x + 2 * a.bend / 3, 310});
    frame();
    g->handleThrow(CGPoint{a.x + a.bend, 250});
  }

  // Every bowler's list is a complete, legal game whose count is the game's own
  // total; returns the totals.
  std::vector<int> checkFinalTotals(int players) {
    const DirList* lists[4] = {&g->score1, &g->score2, &g->score3, &g->score4};
    std::vector<int> totals;
    for (int p = 0; p < 4; ++p) {
      const std::vector<int> balls = ballsOf(*lists[p]);
      SCOPED_TRACE("bowler " + std::to_string(p + 1));
      if (p >= players) {
        EXPECT_TRUE(balls.empty());
        continue;
      }
      const e2e::TenPinCount c = e2e::countTenPin(balls);
      std::string text;
      for (int b : balls) text += std::to_string(b) + " ";
      std::fprintf(stderr, "bowler %d: %s= %d\n", p + 1, text.c_str(), c.total);
      EXPECT_EQ(c.error, "");
      EXPECT_TRUE(c.gameComplete);
      EXPECT_EQ(g->computeScore(*lists[p], 10), c.total);
      totals.push_back(c.total);
    }
    return totals;
  }

  platform::testutil::Sandbox sandbox_;
  fs::path dir = sandbox_.root();
  std::shared_ptr<platform::VirtualClock> clock = sandbox_.sharedClock();
  std::unique_ptr<platform::gl::HeadlessContext> gl;
  std::unique_ptr<TavApp> app;
  SpriteBaseAppDelegate* g = nullptr;
  long frames = 0;
  int swipes = 0;
  std::vector<std::vector<std::uint8_t>> sheets;
};

TEST_F(GameFlow, OneBowlerPlaysTenFramesToGameOver) {
  startGame(1);
  playToTheEnd(20000);
  ASSERT_EQ(g->bwl_state, BWL_GAME_OVER) << "stuck in state " << g->bwl_state << " after " << frames << " frames";
  for (int i = 0; i < 5; ++i) frame();  // the records are written on the second frame of game over
  const std::vector<int> totals = checkFinalTotals(1);
  checkSheets(1);
  EXPECT_GE(swipes, 11);

  // A touch hurries the game-over placard; the scoreboard follows with the
  // game's score and mode, and leaving it brings the title back.
  while (g->bwl_stateTimer < 20) frame();
  g->handleTap(CGPoint{160, 400});
  frame();
  g->handleThrow(CGPoint{160, 400});
  for (int i = 0; i < 30 && !(g->leaderboardView && !g->leaderboardView->isHidden()); ++i) frame();
  ASSERT_TRUE(g->leaderboardView) << "no scoreboard after game over";
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(LeaderboardUtil::sharedInstance().getLastGameScore(), totals[0]);
  EXPECT_EQ(LeaderboardUtil::sharedInstance().getLastGameMode(), 0);
  // The player leaves it as on the device: a touch on its play-again button,
  // once it has flipped in, through the window's hit testing.
  for (int i = 0; i < 45; ++i) frame();
  const platform::ui::Point playAgain{41, 24};
  auto& application = platform::ui::Application::shared();
  // The platform delivers touches to a running application's windows: the
  // game's views in a window as the application delegate sets them up.
  if (application.state() == platform::ui::ApplicationState::notRunning)
    application.launch(std::make_unique<platform::ui::ApplicationDelegate>());
  auto window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
  window->makeKeyAndVisible();
  ASSERT_TRUE(WindowViewController::shared());
  window->addSubview(WindowViewController::shared()->viewShared());
  application.sendTouch(1, platform::ui::TouchPhase::began, playAgain, frames / 30.0);
  frame();
  application.sendTouch(1, platform::ui::TouchPhase::ended, playAgain, frames / 30.0);
  for (int i = 0; i < 45 && !g->leaderboardView->isHidden(); ++i) frame();
  frame();
  EXPECT_EQ(g->_state, SCREEN_TITLE);
  EXPECT_TRUE(g->leaderboardView->isHidden());
}

TEST_F(GameFlow, FourBowlersPlayTenFramesToGameOver) {
  startGame(4);
  playToTheEnd(80000);
  ASSERT_EQ(g->bwl_state, BWL_GAME_OVER) << "stuck in state " << g->bwl_state << " after " << frames << " frames";
  for (int i = 0; i < 5; ++i) frame();
  checkFinalTotals(4);
  checkSheets(4);
  EXPECT_GE(swipes, 44);
}

// Tilt on a desktop, as a window delivers it: the key goes through the
// window's event translation and the platform's input dispatch to the
// accelerometer, whose readings bend the heading of the rolling ball. The
// level is the device's attitude at the throw, so a key already held then
// bends nothing; one pressed while the ball rolls does.
TEST_F(GameFlow, AnArrowKeyHeldWhileTheBallRollsHooksIt) {
  startGame(1);
  platform::input::SdlTranslator window(320, 480, 480, 720);
  platform::input::Dispatcher input;
  auto key = [&](Uint32 type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    for (const auto& event : window.translate(e)) input.apply(event);
  };
  const long limit = frames + 3000;
  // Frames until the bowler may aim again (the sheet, when it comes down
  // between frames, goes up at a touch).
  auto toAim = [&] {
    while (frames < limit && g->bwl_state != BWL_AIM) {
      if (g->scrollV == 280 && (g->scoreseq == 62 || g->scoreseq == 61)) {
        g->handleTap(CGPoint{160, 400});
        frame();
        g->handleThrow(CGPoint{160, 400});
      }
      frame();
    }
  };
  struct Roll {
    float atThrow, atLane;
  };
  // A straight swipe; `press` and `release` run when the ball starts rolling
  // and when the lane scene takes it over.
  auto roll = [&](const std::function<void()>& press, const std::function<void()>& release) {
    toAim();
    swipe({160, 0});
    while (frames < limit && g->bwl_state != BWL_ROLLING) frame();
    Roll r{g->ballangle, 0};
    if (press) press();
    while (frames < limit && !g->doing3D()) frame();
    r.atLane = g->saveAng;
    if (release) release();
    while (frames < limit && g->doing3D()) frame();
    return r;
  };

  const Roll still = roll(nullptr, nullptr);
  EXPECT_FLOAT_EQ(still.atLane, still.atThrow);
  const Roll left = roll([&] { key(SDL_KEYDOWN, SDLK_LEFT); }, [&] { key(SDL_KEYUP, SDLK_LEFT); });
  EXPECT_GT(left.atLane, left.atThrow + 4) << "tilting left hooks the ball to the left";
  EXPECT_LT(platform::input::Accelerometer::shared().tilt().x, 0.01) << "the key's release levels the device";
  // Held from before the throw: that attitude is the level for this ball.
  key(SDL_KEYDOWN, SDLK_d);
  for (int i = 0; i < 60; ++i) frame();
  const Roll held = roll(nullptr, [&] { key(SDL_KEYUP, SDLK_d); });
  EXPECT_NEAR(held.atLane, held.atThrow, 1.0f);
  ASSERT_LT(frames, limit) << "stuck in state " << g->bwl_state;
}

}  // namespace
