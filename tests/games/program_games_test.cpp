// The acceptance games: the built program run headless on scripts of taps and
// flicks from the title screen, its results read back from the user defaults
// it leaves in its data folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/run_program.h"
#include "platform/foundation/property_list.h"
#include "platform/image/image.h"
#include "platform/foundation/value.h"
#include "app/script_writer.h"
#include "tests/games/ten_pin.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

// Items of the saved game the checks read.
constexpr size_t kInProgress = 1, kNames300 = 5, kNamesTrophy = 15, kHighGame = 18, kHighAverage = 19,
                 kHighSeries = 20, kGameMode = 23, kPlayers = 32, kScreenName = 33, kRestoreState = 45, kState = 46,
                 kStrikeCount = 75, kMissesRemaining = 76, kTurkeyBonus = 77, kSixpackBonus = 78,
                 kStrikesTotal = 79, kFirstList = 80, kPlayerNum = 216, kGameFrame = 217, kItems = 365;

// The pause menu's yes.
constexpr scripted::MenuPoint kResumeYes{160, 284};

// One flick every this many frames: a ball takes about three hundred.
constexpr long kFlickPeriod = 40;

struct RunResult {
  int exitCode = -1;
  std::string out;
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class ProgramGames : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure() || std::getenv("E2E_KEEP_FRAMES")) tmp_.keep();
  }

  fs::path data() const { return dir / "data"; }
  fs::path frames() const { return dir / "frames"; }

  // Runs the program on `script`, headless, with this test's data folder.
  RunResult play(const scripted::ScriptWriter& script, const std::string& name,
                 const std::vector<std::string>& extraArgs = {}) {
    const fs::path scriptPath = dir / (name + ".script");
    std::ofstream(scriptPath) << script.text();
    const std::string outPath = (dir / (name + ".out")).string();
    std::vector<std::string> args = {"--headless", "--script", scriptPath.string(), "--frames-dir",
                                     frames().string(), "--data-dir", data().string(), "--seed", "5"};
    // Only the saved frames are looked at (E2E_DRAW_ALL draws every frame, to compare).
    if (!std::getenv("E2E_DRAW_ALL")) args.push_back("--draw-saved-only");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    RunResult r;
    r.exitCode = app_test::runProgram(BOWLING_EXE, args, outPath, outPath + ".err");
    if (r.exitCode < 0) return r;
    std::ifstream f(outPath);
    std::stringstream ss;
    ss << f.rdbuf();
    r.out = ss.str();
    return r;
  }

  // The program's user defaults, as it left them.
  fs::path defaultsFile() const {
    const fs::path prefs = data() / "Library" / "Preferences";
    if (fs::is_directory(prefs)) {
      for (const auto& e : fs::directory_iterator(prefs))
        if (e.path().extension() == ".plist") return e.path();
    }
    return prefs / "com.tavrelon.bowling3d.plist";
  }
  Value defaults() const {
    std::string error;
    auto v = platform::plist::readFile(defaultsFile(), &error);
    EXPECT_TRUE(v.has_value()) << error;
    return v ? *v : Value();
  }
  static platform::Array saved(const Value& d) {
    const Value& s = d["Bowling3Dgamesave"];
    return s.isArray() ? s.array() : platform::Array{};
  }
  static int item(const platform::Array& a, size_t i) { return i < a.size() ? static_cast<int>(a[i].asInt()) : -9999; }
  static std::string text(const platform::Array& a, size_t i) { return i < a.size() ? a[i].asString() : "?"; }

  // A bowler's ball list from the saved game: count and balls 1-20 in the
  // 365 items, later balls after them, list by list.
  static std::vector<int> ballList(const platform::Array& a, int player) {
    size_t extra = kItems;
    std::vector<int> out;
    for (int p = 0; p <= player; ++p) {
      const size_t base = kFirstList + 21 * static_cast<size_t>(p);
      const int count = item(a, base);
      out.clear();
      for (int k = 1; k <= count; ++k) out.push_back(k <= 20 ? item(a, base + k) : item(a, extra++));
    }
    return out;
  }

  // Every playing bowler's list is a complete legal game; returns the totals.
  static std::vector<int> finalTotals(const platform::Array& a, int players) {
    std::vector<int> totals;
    for (int p = 0; p < players; ++p) {
      SCOPED_TRACE("bowler " + std::to_string(p + 1));
      const std::vector<int> balls = ballList(a, p);
      const e2e::TenPinCount c = e2e::countTenPin(balls);
      std::string list;
      for (int b : balls) list += std::to_string(b) + " ";
      EXPECT_EQ(c.error, "") << list;
      EXPECT_TRUE(c.gameComplete) << list;
      totals.push_back(c.total);
    }
    return totals;
  }

  // What the high-score tables and the leaderboard keys hold after one
  // finished classic game of first-time bowlers.
  static void checkRecordsAfterFirstGame(const Value& d, const std::vector<std::string>& names,
                                         const std::vector<int>& totals) {
    const platform::Array a = saved(d);
    const Value& records = d["BowlersPriorScores"];
    ASSERT_TRUE(records.isDictionary());
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const Value& r = records[upper(names[i])];
      ASSERT_TRUE(r.isArray());
      ASSERT_EQ(r.array().size(), 4u);
      EXPECT_EQ(r[0].asInt(), totals[i]);  // latest game
      EXPECT_EQ(r[1].asInt(), 0);          // the one before
      EXPECT_DOUBLE_EQ(r[2].asDouble(), totals[i]);
      EXPECT_EQ(r[3].asInt(), 1);
    }
    // The house records: the best game and its first holder; a first game
    // sets neither the average nor the series.
    const auto best = std::max_element(totals.begin(), totals.end());
    EXPECT_EQ(item(a, kHighGame), *best);
    if (*best > 0) {
      EXPECT_EQ(text(a, kNamesTrophy), names[best - totals.begin()]);
    }
    EXPECT_EQ(item(a, kHighAverage), 0);
    EXPECT_EQ(item(a, kHighSeries), 0);
    // The perfect-game board names only bowlers of a 300 game.
    for (size_t k = 0; k < 5; ++k) {
      const std::string n = text(a, kNames300 + k);
      if (n.empty()) continue;
      const auto it = std::find(names.begin(), names.end(), n);
      ASSERT_NE(it, names.end()) << n;
      EXPECT_EQ(totals[it - names.begin()], 300);
    }
    // The leaderboard's keys: the last game's best score, classic mode.
    EXPECT_EQ(d["LastGameScore"].asInt(-1), *best);
    EXPECT_EQ(d["LastGameMode"].asInt(-1), 0);
  }

  // After the game the player leaves the scoreboard by its play-again button;
  // the title's menu comes back as it was at launch (`title.png`, saved at
  // frame 5). Returns the frame after.
  static long leaveScoreboard(scripted::ScriptWriter& s, long frame) {
    s.tap(frame, scripted::kScoreboardPlayAgain);
    s.save(frame + 60, "back.png");
    return frame + 65;
  }
  void checkTitleIsBack() const {
    const auto title = platform::image::load(frames() / "title.png");
    const auto back = platform::image::load(frames() / "back.png");
    ASSERT_TRUE(title && back);
    int changed = 0;
    // The menu buttons; the sign above them has neon that comes and goes.
    for (int y = 190; y < 420; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t* p = title->pixel(x, y);
        const uint8_t* q = back->pixel(x, y);
        changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 48;
      }
    EXPECT_LT(changed, 320 * 230 / 50) << "the title is not back after the scoreboard";
  }

  platform::testutil::TempDir tmp_;
  fs::path dir = tmp_.path();
};

TEST_F(ProgramGames, OneBowlerClassicGameFromTheTitle) {
  scripted::ScriptWriter s;
  s.save(5, "title.png");
  const long start = s.classicGame(10, {"Ann"});
  s.flicks(start + 30, 9500, kFlickPeriod);
  s.quit(leaveScoreboard(s, 9500));
  const RunResult r = play(s, "one");
  ASSERT_EQ(r.exitCode, 0);

  const Value d = defaults();
  const platform::Array a = saved(d);
  ASSERT_GE(a.size(), kItems);
  EXPECT_EQ(item(a, kInProgress), 0) << "the game did not reach its end";
  EXPECT_EQ(item(a, kGameMode), 0);
  EXPECT_EQ(item(a, kPlayers), 1);
  EXPECT_EQ(text(a, kScreenName), "Ann");
  const std::vector<int> totals = finalTotals(a, 1);
  ASSERT_EQ(totals.size(), 1u);
  checkRecordsAfterFirstGame(d, {"Ann"}, totals);
  checkTitleIsBack();
}

// Frames come unevenly, as from a real display: the touches fall at other
// moments of the game than on the even clock, and the game still ends with
// both bowlers' records and the house records kept.
TEST_F(ProgramGames, TwoBowlerGameOnAnUnevenClockKeepsTheRecords) {
  const std::vector<std::string> names = {"Ann", "Bob"};
  scripted::ScriptWriter s;
  const long start = s.classicGame(10, names);
  s.save(5, "title.png");
  s.flicks(start + 30, 14000, kFlickPeriod);
  s.quit(leaveScoreboard(s, 14000));
  ASSERT_EQ(play(s, "uneven", {"--uneven-frames"}).exitCode, 0);
  const Value d = defaults();
  const platform::Array a = saved(d);
  ASSERT_GE(a.size(), kItems);
  ASSERT_EQ(item(a, kInProgress), 0) << "the game did not reach its end";
  EXPECT_EQ(item(a, kPlayers), 2);
  const std::vector<int> totals = finalTotals(a, 2);
  ASSERT_EQ(totals.size(), 2u);
  checkRecordsAfterFirstGame(d, names, totals);
  checkTitleIsBack();
}

TEST_F(ProgramGames, FourBowlersClassicGameFromTheTitle) {
  const std::vector<std::string> names = {"Ann", "Bob", "Cy", "Dee"};
  scripted::ScriptWriter s;
  const long start = s.classicGame(10, names);
  s.save(5, "title.png");
  s.flicks(start + 30, 36000, kFlickPeriod);
  s.quit(leaveScoreboard(s, 36000));
  const RunResult r = play(s, "four");
  ASSERT_EQ(r.exitCode, 0);

  const Value d = defaults();
  const platform::Array a = saved(d);
  ASSERT_GE(a.size(), kItems);
  EXPECT_EQ(item(a, kInProgress), 0) << "the game did not reach its end";
  EXPECT_EQ(item(a, kPlayers), 4);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(text(a, kScreenName + i), names[i]);
  const std::vector<int> totals = finalTotals(a, 4);
  ASSERT_EQ(totals.size(), 4u);
  checkRecordsAfterFirstGame(d, names, totals);
  checkTitleIsBack();
}

TEST_F(ProgramGames, StrikesInARowGameFromTheTitle) {
  scripted::ScriptWriter s;
  s.save(5, "title.png");
  const long start = s.strikesGame(10, "Sam");
  s.flicks(start + 30, 4000, kFlickPeriod);
  s.quit(leaveScoreboard(s, 4000));
  const RunResult r = play(s, "strikes");
  ASSERT_EQ(r.exitCode, 0);

  const Value d = defaults();
  const platform::Array a = saved(d);
  ASSERT_GE(a.size(), kItems);
  EXPECT_EQ(item(a, kGameMode), 2);
  EXPECT_EQ(item(a, kInProgress), 0) << "the game did not reach its end";
  EXPECT_EQ(item(a, kMissesRemaining), 0);
  // The score counts ten a strike, fifty a turkey and five hundred a six-pack.
  const int strikes = item(a, kStrikeCount), turkeys = item(a, kTurkeyBonus), sixpacks = item(a, kSixpackBonus);
  EXPECT_EQ(item(a, kStrikesTotal), 10 * strikes + 50 * turkeys + 500 * sixpacks);
  EXPECT_LE(turkeys, strikes / 3);
  EXPECT_LE(sixpacks, strikes / 6);
  EXPECT_EQ(d["LastGameScore"].asInt(-1), item(a, kStrikesTotal));
  EXPECT_EQ(d["LastGameMode"].asInt(-1), 1);
  // Strikes in a row keeps no bowler records and no house records.
  const Value& records = d["BowlersPriorScores"];
  EXPECT_TRUE(!records.isDictionary() || records.dictionary().size() == 0);
  EXPECT_EQ(item(a, kHighGame), 0);
  checkTitleIsBack();
}

// Leaving the program in the middle of a game and launching it again brings the
// same game back behind the pause menu.
TEST_F(ProgramGames, QuitMidGameAndLaunchAgainResumesBehindThePauseMenu) {
  const std::vector<std::string> names = {"Ann", "Bob"};
  scripted::ScriptWriter s;
  const long start = s.classicGame(10, names);
  s.flicks(start + 30, 2600, kFlickPeriod);
  s.quit(2600);
  ASSERT_EQ(play(s, "first").exitCode, 0);
  const platform::Array before = saved(defaults());
  ASSERT_GE(before.size(), kItems);
  ASSERT_EQ(item(before, kInProgress), 1) << "no game in progress was saved";
  const int frame = item(before, kGameFrame);
  EXPECT_GE(item(before, kGameFrame) * 10 + item(before, kPlayerNum), 12) << "not a single ball was bowled";

  scripted::ScriptWriter again;
  again.save(20, "resumed.png");
  again.quit(30);
  ASSERT_EQ(play(again, "again").exitCode, 0);
  const platform::Array after = saved(defaults());
  ASSERT_GE(after.size(), kItems);
  EXPECT_EQ(item(after, kInProgress), 1);
  EXPECT_EQ(item(after, kState), 10);         // the pause menu
  EXPECT_EQ(item(after, kRestoreState), 12);  // over the game
  EXPECT_EQ(item(after, kPlayers), 2);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(text(after, kScreenName + i), names[i]);
  EXPECT_EQ(item(after, kGameFrame), frame);
  EXPECT_EQ(item(after, kPlayerNum), item(before, kPlayerNum));
  for (int p = 0; p < 2; ++p) {
    const std::vector<int> was = ballList(before, p), is = ballList(after, p);
    EXPECT_EQ(is, was) << "bowler " << p + 1;
    EXPECT_EQ(e2e::countTenPin(is).error, "");
  }
  EXPECT_TRUE(fs::exists(frames() / "resumed.png"));

  // Yes on the pause menu, and the game goes on where it stopped.
  scripted::ScriptWriter onwards;
  onwards.tap(20, kResumeYes);
  onwards.flicks(40, 1200, kFlickPeriod);
  onwards.quit(1200);
  ASSERT_EQ(play(onwards, "onwards").exitCode, 0);
  const platform::Array later = saved(defaults());
  ASSERT_GE(later.size(), kItems);
  size_t ballsBefore = 0, ballsLater = 0;
  for (int p = 0; p < 2; ++p) {
    const std::vector<int> was = ballList(before, p), is = ballList(later, p);
    ASSERT_GE(is.size(), was.size()) << "bowler " << p + 1;
    EXPECT_TRUE(std::equal(was.begin(), was.end(), is.begin())) << "bowler " << p + 1;
    EXPECT_EQ(e2e::countTenPin(is).error, "");
    ballsBefore += was.size();
    ballsLater += is.size();
  }
  EXPECT_GT(ballsLater, ballsBefore) << "no ball was bowled after the resume";
}

// A saved game that cannot be a game is ignored: the title comes up as on a
// first launch.
TEST_F(ProgramGames, CorruptSavedGameIsIgnoredAndTheTitleComesUp) {
  scripted::ScriptWriter look;
  look.save(20, "title.png");
  look.quit(25);
  ASSERT_EQ(play(look, "fresh").exitCode, 0);
  auto readFile = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const std::string title = readFile(frames() / "title.png");
  ASSERT_FALSE(title.empty());

  // The fresh run left a well-formed save (no game in progress); the same with
  // a game in progress whose numbers cannot be.
  const platform::Array good = saved(defaults());
  ASSERT_GE(good.size(), kItems);
  platform::Array ninePlayers = good, frameNinetyNine = good;
  ninePlayers[kInProgress] = frameNinetyNine[kInProgress] = Value(1);
  ninePlayers[kPlayers] = ninePlayers[58] = Value(9);
  frameNinetyNine[kGameFrame] = Value(99);

  platform::Array tooShort;
  tooShort.push_back(Value(81492));
  tooShort.push_back(Value(1));
  for (int i = 2; i < 100; ++i) tooShort.push_back(Value(0));
  platform::Array allText;
  allText.push_back(Value(81492));
  allText.push_back(Value(1));
  for (size_t i = 2; i < kItems; ++i) allText.push_back(Value("x"));
  platform::Array badBalls = allText;
  // A game in progress whose ball list claims more balls than exist.
  for (size_t i = 2; i < kItems; ++i) badBalls[i] = Value(0);
  badBalls[kPlayers] = Value(1);
  badBalls[kFirstList] = Value(40);
  struct Corrupt {
    const char* name;
    std::string file;  // the whole defaults file, when not a saved-game value
    Value save;
  };
  const Corrupt cases[] = {
      {"not a property list", "\x01\x02 this is not a plist <<<", Value()},
      {"saved game is a string", "", Value("81492")},
      {"current signature, a game with 100 items", "", Value(tooShort)},
      {"every item text", "", Value(allText)},
      {"a list longer than its balls", "", Value(badBalls)},
      {"unknown signature", "", Value(platform::Array{Value(12345), Value(1), Value(3)})},
      {"nine players", "", Value(ninePlayers)},
      {"frame ninety-nine", "", Value(frameNinetyNine)},
  };
  int n = 0;
  for (const Corrupt& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data());
    fs::create_directories(data() / "Library" / "Preferences");
    const fs::path file = data() / "Library" / "Preferences" / "com.tavrelon.bowling3d.plist";
    if (!c.file.empty()) {
      std::ofstream(file) << c.file;
    } else {
      platform::Dictionary dict;
      dict.set("Bowling3Dgamesave", c.save);
      ASSERT_TRUE(platform::plist::writeFile(file, Value(std::move(dict))));
    }
    scripted::ScriptWriter s;
    const std::string shot = "title_" + std::to_string(++n) + ".png";
    s.save(20, shot);
    s.quit(25);
    const RunResult r = play(s, "corrupt_" + std::to_string(n));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile(frames() / shot), title) << "not the title of a first launch";
    const platform::Array a = saved(defaults());
    EXPECT_NE(item(a, kInProgress), 1);
  }
}

// The built-in demo plays a strikes game from the title by itself and leaves
// its frames, its sound and its own data in one run folder.
TEST_F(ProgramGames, DemoPlaysAGameAndSaysWhereItsFilesAre) {
  const fs::path run = dir / "demo";
  const std::string outPath = (dir / "demo.out").string();
  ASSERT_EQ(app_test::runProgram(BOWLING_EXE, {"--demo", "--frames-dir", run.string()}, outPath, outPath + ".err"), 0);
  std::ifstream f(outPath);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string out = ss.str();

  const fs::path prefs = run / "data" / "Library" / "Preferences" / "com.tavrelon.bowling3d.plist";
  std::string error;
  const auto d = platform::plist::readFile(prefs, &error);
  ASSERT_TRUE(d.has_value()) << error;
  EXPECT_EQ((*d)["LastGameMode"].asInt(-1), 1);
  const long score = (*d)["LastGameScore"].asInt(-1);
  EXPECT_NE(out.find("Demo game over: Demo scored " + std::to_string(score) + ".\n"), std::string::npos) << out;
  EXPECT_NE(out.find(run.string() + "/ (frames/, sound.wav, data/)"), std::string::npos) << out;

  size_t frames = 0;
  for (const auto& e : fs::directory_iterator(run / "frames")) frames += e.path().extension() == ".png";
  EXPECT_GT(frames, 50u);
  std::ifstream wav(run / "sound.wav", std::ios::binary);
  char riff[4] = {};
  wav.read(riff, 4);
  EXPECT_EQ(std::string(riff, 4), "RIFF");
  EXPECT_GT(fs::file_size(run / "sound.wav"), 44u * 1000);

  // The folder of a finished run is not played over.
  EXPECT_EQ(app_test::runProgram(BOWLING_EXE, {"--demo", "--frames-dir", run.string()}, outPath, outPath + ".err"), 2);
}

}  // namespace
