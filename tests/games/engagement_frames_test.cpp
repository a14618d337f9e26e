// The program, headless, with the engagement SDK pointed at the fake
// engagement server: from the title to the scoreboard, whose portal button
// carries the "New" badge of a first launch; a tap on it opens the rewards
// portal's page over the game, and a tap on the page's "Close" link closes it.
// The saved frames are checked for the badge, the page and the board after it,
// and, after a finished game, for the achievement notice on the title.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/script_writer.h"
#include "app/tests/run_program.h"
#include "platform/foundation/settings.h"
#include "platform/image/image.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/engagement_peer.h"
#include "tests/peers/peer_host.h"

namespace {

namespace fs = std::filesystem;

// The title's high-scores button, the classic board in the question it opens,
// and the portal button in the scoreboard's top bar (screen points).
constexpr scripted::MenuPoint kHighScores{160, 400}, kClassicBoard{100, 284}, kPortalButton{295, 29};
// The portal page's "Close" button.
constexpr scripted::MenuPoint kCloseLink{160, 177};

struct Box {
  int x, y, w, h;
};

template <class Test>
int countPixels(const platform::image::Image& img, Box b, Test test) {
  int n = 0;
  for (int y = b.y; y < b.y + b.h && y < img.height; ++y)
    for (int x = b.x; x < b.x + b.w && x < img.width; ++x) n += test(img.pixel(x, y));
  return n;
}

bool near(const uint8_t* p, int r, int g, int b, int tolerance = 40) {
  return std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) <= tolerance;
}

// Runs the script headless with the engagement server's settings in the
// environment; frames go to dir/frames. The program's exit code.
int runAgainst(const peers::EngagementPeer& peer, peers::PeerHost& host, const scripted::ScriptWriter& s,
               const fs::path& dir, const std::vector<std::string>& more) {
  const fs::path script = dir / "game.script";
  std::ofstream(script) << s.text();
  std::vector<std::string> args{"--headless", "--script", script.string(), "--frames-dir", (dir / "frames").string(),
                                "--data-dir", (dir / "data").string(), "--seed", "5"};
  args.insert(args.end(), more.begin(), more.end());
  app_test::ProgramEnv env;
  for (const auto& [key, value] : peer.settings(host.baseURL()))
    env.add.push_back(platform::Settings::environmentName(key) + "=" + value);
  const std::string out = (dir / "game.out").string();
  return app_test::runProgram(BOWLING_EXE, args, out, out + ".err", env);
}

TEST(EngagementFrames, ThePortalButtonsBadgeAndThePortalPageOverTheGameUntilClosed) {
  platform::testutil::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path frames = dir / "frames";
  peers::EngagementPeer peer;
  peers::PeerHost host(peer);

  scripted::ScriptWriter s;
  s.tap(20, kHighScores);
  s.tap(40, kClassicBoard);
  // A first launch brings an achievement notice first, when the service's
  // replies come; it closes by itself after a few seconds, and only then can
  // another page open. The script waits for that, and for the portal's page.
  constexpr long kNoticeGone = 40 + 30 + peers::EngagementPeer::kNoticeMilliseconds * 30 / 1000 + 30;
  s.awaitApp(kNoticeGone - 1, "quiet");
  s.save(kNoticeGone, "board.png");
  s.tap(kNoticeGone + 10, kPortalButton);
  s.awaitApp(kNoticeGone + 129, "engagement-page");
  s.save(kNoticeGone + 130, "portal.png");
  s.tap(kNoticeGone + 140, kCloseLink);
  s.awaitApp(kNoticeGone + 189, "quiet");
  s.save(kNoticeGone + 190, "closed.png");
  s.quit(kNoticeGone + 195);
  ASSERT_EQ(0, runAgainst(peer, host, s, dir, {}));

  const auto board = platform::image::load(frames / "board.png");
  const auto portal = platform::image::load(frames / "portal.png");
  const auto closed = platform::image::load(frames / "closed.png");
  ASSERT_TRUE(board && portal && closed);

  // The badge: a glossy red lozenge with white letters and rim around its
  // centre, just left of the button's top corner (the gift picture starts
  // right of this box).
  const Box badge{244, 2, 38, 28};
  EXPECT_GT(countPixels(*board, badge, [](const uint8_t* p) { return p[0] > 170 && p[0] - p[1] > 80 && p[0] - p[2] > 80; }),
            200)
      << "no red badge";
  EXPECT_GT(countPixels(*board, badge, [](const uint8_t* p) { return p[0] > 220 && p[1] > 220 && p[2] > 220; }), 40)
      << "no letters or rim";
  // The service's portal page was asked for by the button, and is drawn over
  // the whole game: its ground and its gold heading band.
  EXPECT_EQ(1u, peer.requests("/apps/" + std::string(peers::EngagementPeer::kDefaultAppId) + "/portal").size());
  const Box screen{0, 0, portal->width, portal->height};
  EXPECT_GT(countPixels(*portal, screen, [](const uint8_t* p) { return near(p, 0x12, 0x35, 0x5b); }),
            screen.w * screen.h / 2)
      << "no page ground";
  EXPECT_GT(countPixels(*portal, screen, [](const uint8_t* p) { return near(p, 0xf2, 0xb7, 0x05, 60); }), 3000)
      << "no heading";
  EXPECT_EQ(0, countPixels(*board, screen, [](const uint8_t* p) { return near(p, 0x12, 0x35, 0x5b, 6); }) >
                   screen.w * screen.h / 4)
      << "the page was there before the tap";
  // The page's "Close" button, in the heading's gold, and a tap on it: the
  // page is gone and the board is back as it was (but for the badge, which
  // the visit has cleared).
  const Box closeButton{24, 158, 272, 38};
  EXPECT_GT(countPixels(*portal, closeButton, [](const uint8_t* p) { return near(p, 0xf2, 0xb7, 0x05, 60); }),
            closeButton.w * closeButton.h * 3 / 4)
      << "no close button";
  EXPECT_LT(countPixels(*closed, screen, [](const uint8_t* p) { return near(p, 0x12, 0x35, 0x5b, 6); }),
            screen.w * screen.h / 50)
      << "the page is still there";
  const Box table{8, 116, 300, 280};
  int same = 0;
  for (int y = table.y; y < table.y + table.h; ++y)
    for (int x = table.x; x < table.x + table.w; ++x) {
      const uint8_t* a = board->pixel(x, y);
      same += near(closed->pixel(x, y), a[0], a[1], a[2], 12);
    }
  EXPECT_GT(same, table.w * table.h * 95 / 100) << "the board is not back";
  if (!HasFailure() && !std::getenv("E2E_KEEP_FRAMES")) return;
  tmp.keep();
  std::fprintf(stderr, "frames kept in %s\n", frames.c_str());
}

// A finished game earns achievements; back on the title the service's notice
// shows as a banner near the top for a few seconds, and then its page closes it.
TEST(EngagementFrames, AnAchievementNoticeShowsOnTheTitleForAFewSecondsThenGoes) {
  platform::testutil::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path frames = dir / "frames";
  peers::EngagementPeer peer;
  peers::PeerHost host(peer);

  scripted::ScriptWriter s;
  const long start = s.classicGame(10, {"Ann"});
  constexpr long kGameOver = 6000, kBack = kGameOver + 30, kLast = kBack + 400;
  s.flicks(start + 30, kGameOver, 40);
  s.tap(kBack, scripted::kScoreboardPlayAgain);
  // The notice comes when the service's replies do: the saves start with it.
  s.awaitApp(kBack + 9, "engagement-page");
  std::vector<std::string> names;
  for (long f = kBack + 10; f <= kLast; f += 10) {
    names.push_back("t" + std::to_string(f) + ".png");
    s.save(f, names.back());
  }
  s.quit(kLast + 5);
  ASSERT_EQ(0, runAgainst(peer, host, s, dir, {"--draw-saved-only"}));

  // The notice: its gold heading band and its ground, 300 points wide, 56
  // points below the top.
  const Box heading{16, 60, 288, 30}, ground{16, 112, 288, 30};
  int shown = 0;
  bool goneAfter = false;
  for (const std::string& name : names) {
    const auto img = platform::image::load(frames / name);
    ASSERT_TRUE(img) << name;
    const bool notice =
        countPixels(*img, heading, [](const uint8_t* p) { return near(p, 0xf2, 0xb7, 0x05, 60); }) >
            heading.w * heading.h * 6 / 10 &&
        countPixels(*img, ground, [](const uint8_t* p) { return near(p, 0x12, 0x35, 0x5b, 30); }) >
            ground.w * ground.h * 6 / 10;
    if (notice) ++shown;
    if (!notice && shown > 0) goneAfter = true;
  }
  // 4 s are 120 frames: a dozen saved frames, give or take the edges.
  EXPECT_GE(shown, 10) << "no notice seen long enough";
  EXPECT_LE(shown, 14);
  EXPECT_TRUE(goneAfter) << "the notice never went";
  EXPECT_FALSE(peer.events().empty());
  if (!HasFailure() && !std::getenv("E2E_KEEP_FRAMES")) return;
  tmp.keep();
  std::fprintf(stderr, "frames kept in %s\n", frames.c_str());
}

}  // namespace
