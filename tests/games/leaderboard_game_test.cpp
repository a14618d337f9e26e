// A whole classic game played by the program, headless, against every fake
// server `service_peers` runs: at its end the scoreboard shows the local table
// with the new score, the global board (signed, the score
// submitted once) and the more-games page, all by touch, and its play-again
// button brings the title back. The saved frames are checked for drawn pages,
// so that a page gone blank fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/script_writer.h"
#include "app/tests/run_program.h"
#include "platform/image/image.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/service_peer_host.h"

namespace {

namespace fs = std::filesystem;

// The scoreboard's buttons in portrait (screen points).
constexpr scripted::MenuPoint kPlayAgain = scripted::kScoreboardPlayAgain, kMyScores{46, 76}, kGlobal{122, 76}, kMoreGames{198, 76},
                           kSubmit{160, 137};
// The frame by which the game is over and the scoreboard up; the frames a
// tab is given before its page is saved, which also waits for the page to
// have come from the server (it takes real time) and for the engagement
// service's notices, which come and go over the board, to have gone.
constexpr long kGameOver = 6000, kPageWait = 120;
// Where its pages are drawn.
struct Box {
  int x, y, w, h;
};
constexpr Box kPage{8, 117, 305, 285};

struct PageLook {
  int dark = 0;     // text
  int light = 0;    // page ground
  int yellow = 0;   // a highlighted row
  int colours = 0;  // distinct colours (4 bits a channel)
};

PageLook look(const platform::image::Image& img, Box b) {
  PageLook l;
  std::set<int> colours;
  for (int y = b.y; y < b.y + b.h && y < img.height; ++y)
    for (int x = b.x; x < b.x + b.w && x < img.width; ++x) {
      const uint8_t* p = img.pixel(x, y);
      const int luma = (p[0] * 3 + p[1] * 6 + p[2]) / 10;
      l.dark += luma < 90;
      l.light += luma > 200;
      l.yellow += p[0] > 200 && p[1] > 200 && p[2] < 110;
      colours.insert((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
    }
  l.colours = static_cast<int>(colours.size());
  return l;
}

// Share of the box's pixels that differ clearly between two frames.
double changed(const platform::image::Image& a, const platform::image::Image& b, Box box) {
  int n = 0, all = 0;
  for (int y = box.y; y < box.y + box.h; ++y)
    for (int x = box.x; x < box.x + box.w; ++x, ++all) {
      const uint8_t* p = a.pixel(x, y);
      const uint8_t* q = b.pixel(x, y);
      n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 48;
    }
  return all ? static_cast<double>(n) / all : 0;
}

int count(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return l.find(p) != std::string::npos; });
  }));
}

TEST(LeaderboardGame, AFinishedGameShowsItsBoardsAgainstTheFakeServers) {
  platform::testutil::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path frames = dir / "frames";
  peers::ServicePeerHost host(peers::makeServicePeers(), [](const std::string&) {});

  scripted::ScriptWriter s;
  s.save(5, "title.png");
  const long start = s.classicGame(10, {"Ann"});
  s.flicks(start + 30, kGameOver, 40);
  // Saved once the program is quiet, a frame before.
  auto saveQuiet = [&s](long frame, const std::string& name) {
    s.awaitApp(frame - 1, "quiet");
    s.save(frame, name);
  };
  // The game is over and the scoreboard up with the local table.
  long f = kGameOver + 20;
  saveQuiet(f, "local.png");
  // A look at the global board first only views it; back on the local
  // page SUBMIT TO GLOBAL is offered still, and sends the score.
  s.tap(f += 10, kGlobal);
  saveQuiet(f += kPageWait, "peek.png");
  s.tap(f += 10, kMyScores);
  saveQuiet(f += 30, "offer.png");
  s.tap(f += 10, kSubmit);
  saveQuiet(f += kPageWait, "global.png");
  s.tap(f += 10, kMyScores);
  saveQuiet(f += 30, "local_again.png");
  s.tap(f += 10, kMoreGames);
  saveQuiet(f += kPageWait, "more.png");
  s.tap(f += 10, kPlayAgain);
  s.save(f += 60, "back.png");
  s.quit(f + 5);
  const fs::path script = dir / "game.script";
  std::ofstream(script) << s.text();

  std::vector<std::string> args{"--headless", "--script", script.string(), "--frames-dir", frames.string(),
                                "--data-dir", (dir / "data").string(), "--seed", "5"};
  // Only the saved frames are looked at (E2E_DRAW_ALL draws every frame, to compare).
  if (!std::getenv("E2E_DRAW_ALL")) args.push_back("--draw-saved-only");
  // The settings service_peers prints, as the program's own options.
  for (const auto& [key, value] : host.settings()) args.push_back("--" + key + "=" + value);
  const std::string out = (dir / "game.out").string();
  ASSERT_EQ(0, app_test::runProgram(BOWLING_EXE, args, out, out + ".err"));

  auto frame = [&](const char* name) {
    auto img = platform::image::load(frames / name);
    EXPECT_TRUE(img) << name;
    return img ? *img : platform::image::Image{};
  };
  const auto title = frame("title.png"), local = frame("local.png"), offer = frame("offer.png"),
             global = frame("global.png"), localAgain = frame("local_again.png"), more = frame("more.png"),
             back = frame("back.png");
  ASSERT_FALSE(HasFailure());

  // The server took one signed submission of this game and answered boards.
  const std::vector<std::string> lines = host.lines();
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_EQ(count(lines, {"/TavBoard.aspx", "VMode=ScoreSubmit", "kept"}), 1) << all;
  EXPECT_GE(count(lines, {"/TavBoard.aspx", "VMode=ViewScore"}), 1) << all;
  EXPECT_LT(changed(local, offer, kPage), 0.02) << "the offer did not come back as it was";
  EXPECT_EQ(count(lines, {"/TavBoard.aspx", "bad signature"}), 0) << all;
  EXPECT_GE(count(lines, {"/Other_Games.aspx"}), 1) << all;

  // Each page is drawn: text on a light ground, not an empty or one-colour box.
  struct Page {
    const char* name;
    const platform::image::Image& img;
  } pages[] = {{"local", local}, {"global", global}, {"local_again", localAgain}, {"more", more}};
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    const PageLook l = look(p.img, kPage);
    EXPECT_GT(l.dark, 400) << "no text drawn";
    EXPECT_GT(l.light, kPage.w * kPage.h / 4) << "no page ground";
    EXPECT_GT(l.colours, 12) << "a flat box";
  }
  // The local table marks the new score; the global board marks the submitted one.
  EXPECT_GT(look(local, kPage).yellow, 1500);
  // The fake server's board names no font, so it is drawn in the browser's
  // serif default, narrower than the local table's sans.
  EXPECT_GT(look(global, kPage).yellow, 1000);
  // Three different pages; back on the first tab the submit offer is gone.
  EXPECT_GT(changed(local, global, kPage), 0.1);
  EXPECT_GT(changed(global, more, kPage), 0.03);
  EXPECT_GT(changed(local, localAgain, kPage), 0.1);
  // Play again: the title's menu is back where the scoreboard was (its sign
  // above has neon that comes and goes).
  const Box menu{0, 190, 320, 230};
  EXPECT_LT(changed(title, back, menu), 0.02);
  EXPECT_GT(changed(more, back, menu), 0.3);
  if (!HasFailure() && !std::getenv("E2E_KEEP_FRAMES")) return;
  tmp.keep();
  std::fprintf(stderr, "frames kept in %s\n", frames.c_str());
}

}  // namespace
