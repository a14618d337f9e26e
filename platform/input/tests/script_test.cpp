/*
 * Tests the script parser, the run options parser, the frame-interval summary and two complete
 * headless runs through runApplication. The parser tests feed text to parseScript and check the
 * sorted events, with their kinds, values and source lines, or check the "line N: ..." message for
 * bad input. The run tests build an application delegate driven by a repeating 1/30 s timer and
 * give runApplication a script and options. They then read back the frame log, or the timings
 * recorded by the program's own commands.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gl/surface.h"
#include "platform/input/app_main.h"
#include "platform/input/script.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"

namespace {

using namespace platform::input;

TEST(Script, ParsesEveryCommandInFrameOrder) {
  const std::string text =
      "# throw a ball\n"
      "\n"
      "10 down 160 400   # finger on the ball\n"
      "11 move 160.5 300\n"
      "12 up 161 200\n"
      "2 tilt -0.5 0 -0.866\n"
      "12 save throw.png\n"
      "12 save\n"
      "13 cancel 0 0\n"
      "14 resign\n15 activate\n16 background\n17 foreground\n18 memory\n"
      "20 quit\n";
  std::string error;
  auto s = parseScript(text, &error);
  ASSERT_TRUE(s) << error;
  // Thirteen event lines: the comment and blank lines make no events.
  ASSERT_EQ(s->events.size(), 13u);
  EXPECT_EQ(s->events[0].frame, 2);
  EXPECT_EQ(s->events[0].event.kind, EventKind::tilt);
  EXPECT_FLOAT_EQ(s->events[0].event.x, -0.5f);
  EXPECT_FLOAT_EQ(s->events[0].event.z, -0.866f);
  EXPECT_EQ(s->events[1].event.kind, EventKind::touchDown);
  // Line numbers count the comment and blank lines above, so the first event line is 3.
  EXPECT_EQ(s->events[1].line, 3);
  EXPECT_FLOAT_EQ(s->events[2].event.x, 160.5f);
  // Same frame: file order.
  EXPECT_EQ(s->events[3].event.kind, EventKind::touchUp);
  // Frame 12 holds up and then both saves, in the order written.
  EXPECT_EQ(s->events[4].event.file, "throw.png");
  EXPECT_EQ(s->events[5].event.file, "");
  const EventKind rest[] = {EventKind::touchCancel,     EventKind::resignActive,    EventKind::becomeActive,
                            EventKind::enterBackground, EventKind::enterForeground, EventKind::memoryWarning,
                            EventKind::quit};
  for (size_t i = 0; i < std::size(rest); ++i) EXPECT_EQ(s->events[6 + i].event.kind, rest[i]) << i;
}

// The program's own commands: plain words only, nothing a shell or path would read.
TEST(Script, AppCommandsArePlainWords) {
  std::string error;
  // The run of spaces before the comment is lost, because the words are rejoined with single
  // spaces.
  auto s = parseScript("7 app lumen-fullscreen lmFullScreen   # the full-screen ad\n8 app ping\n", &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->events.size(), 2u);
  EXPECT_EQ(s->events[0].event.kind, EventKind::appCommand);
  EXPECT_EQ(s->events[0].event.text, "lumen-fullscreen lmFullScreen");
  EXPECT_EQ(s->events[1].event.text, "ping");
  // Each fails a different rule: no command word, '/', '/' in an argument, ';', '$', '.' in the
  // command word, and eight arguments where seven is the most.
  for (const char* bad : {"1 app", "1 app a/b", "1 app show ../x", "1 app show a;b", "1 app show $HOME",
                          "1 app . x", "1 app a 1 2 3 4 5 6 7 8"}) {
    EXPECT_FALSE(parseScript(bad, &error)) << bad;
  }
}

// A wait for the program's condition: the same words as a command, after "await app".
TEST(Script, AwaitNamesAProgramCondition) {
  std::string error;
  // Written first for frame 9, this line sorts second.
  auto s = parseScript("9 await app lumen-ready lmFullScreen\n4 await app rotor-banner\n", &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->events.size(), 2u);
  EXPECT_EQ(s->events[0].frame, 4);
  EXPECT_EQ(s->events[0].event.kind, EventKind::awaitApp);
  EXPECT_EQ(s->events[0].event.text, "rotor-banner");
  EXPECT_EQ(s->events[1].event.text, "lumen-ready lmFullScreen");
  // A bare await, await app with no condition, await not followed by app, a slash, a path
  // argument, and too many arguments.
  for (const char* bad : {"1 await", "1 await app", "1 await lumen-ready x", "1 await app a/b", "1 await app x ../y",
                          "1 await app a 1 2 3 4 5 6 7 8"}) {
    EXPECT_FALSE(parseScript(bad, &error)) << bad;
  }
}

TEST(Script, TypesTextAndKeys) {
  std::string error;
  // The "\r\n" ending and the comment go, the trailing blanks are trimmed, and the double space
  // inside the name stays.
  auto s = parseScript("3 type Mary  Anne   # her name\r\n4 key backspace\n5 key return\n", &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->events.size(), 3u);
  EXPECT_EQ(s->events[0].event.kind, EventKind::typeText);
  EXPECT_EQ(s->events[0].event.text, "Mary  Anne");
  EXPECT_EQ(s->events[1].event.kind, EventKind::deleteBackward);
  EXPECT_EQ(s->events[2].event.kind, EventKind::typeText);
  EXPECT_EQ(s->events[2].event.text, "\n");
  // type followed by nothing or only blanks; key with no name, an unknown name or two names.
  for (const char* bad : {"1 type", "1 type    ", "1 key", "1 key enter", "1 key return backspace"}) {
    EXPECT_FALSE(parseScript(bad, &error)) << bad;
  }
  // The comment is cut before the text is taken, so this line types nothing and fails.
  parseScript("1 type # only a comment", &error);
  EXPECT_EQ(error, "line 1: type takes the text to type");
}

TEST(Script, RejectsBadLinesWithTheirNumber) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"x down 1 2", "line 1: bad frame number"},
      {"-1 down 1 2", "line 1: bad frame number"},
      {"99999999999 quit", "line 1: bad frame number"},
      {"\n5", "line 2: missing command"},
      {"1 down 1", "line 1: down takes x and y"},
      {"1 move 1 2 3", "line 1: move takes x and y"},
      {"1 up nan 2", "line 1: up takes x and y"},
      {"1 down 1e30 2", "line 1: down takes x and y"},
      {"1 tilt 0 0", "line 1: tilt takes x, y and z"},
      {"1 save ../escape.png", "line 1: save needs a plain file name"},
      {"1 save /tmp/x.png", "line 1: save needs a plain file name"},
      {"1 save frame.jpg", "line 1: save needs a plain file name"},
      {"1 save a.png b.png", "line 1: save takes at most"},
      {"1 quit now", "line 1: quit takes no arguments"},
      {"1 jump", "line 1: unknown command \"jump\""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parseScript(c.text, &error)) << c.text;
    // Only the start of each message is compared, by rfind at position 0.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
  }
}

TEST(Script, MissingFileIsAnError) {
  std::string error;
  // The message names the path that could not be read.
  EXPECT_FALSE(loadScript("/nonexistent/script.txt", &error));
  EXPECT_NE(error.find("/nonexistent/script.txt"), std::string::npos);
}

TEST(RunOptions, ParsesTheProgramOptions) {
  const char* argv[] = {"bowling", "--headless", "--script", "s.txt", "--frames-dir", "out",
                        "--data-dir", "data", "--seed", "4294967295", "--uneven-frames",
                        "--analytics-url=http://127.0.0.1:9/aas.do", "--empty=", "--scale=1.5",
                        "--frame-log", "frames.txt"};
  std::string error;
  auto o = parseRunOptions(16, argv, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->scriptPath, "s.txt");
  EXPECT_EQ(o->framesDir, "out");
  EXPECT_EQ(o->dataDir, "data");
  // 4294967295 is the largest 32-bit unsigned value; one more fails below, and so does a negative
  // seed.
  EXPECT_EQ(o->seed, 4294967295u);
  EXPECT_TRUE(o->unevenFrames);
  EXPECT_EQ(o->windowScale, 1.5);
  EXPECT_EQ(o->frameLog, "frames.txt");
  using Setting = std::pair<std::string, std::string>;
  // Options of the form --name=value, other than --scale, come back as name and value pairs in
  // order, an empty value included.
  EXPECT_EQ(o->settings, (std::vector<Setting>{{"analytics-url", "http://127.0.0.1:9/aas.do"}, {"empty", ""}}));

  // Each case has a missing or empty value, a setting with a bad name or no name, a single dash,
  // or a scale that is out of range or not a number.
  const std::vector<std::vector<const char*>> bad = {
      {"bowling", "--script"}, {"bowling", "--seed", "4294967296"}, {"bowling", "--seed", "-1"},
      {"bowling", "--frames"}, {"bowling", "--data-dir", ""}, {"bowling", "--=x"}, {"bowling", "--Bad Name=x"},
      {"bowling", "-x=1"}, {"bowling", "--scale=0"}, {"bowling", "--scale=9"}, {"bowling", "--scale=2x"},
      {"bowling", "--scale="}, {"bowling", "--scale=nan"}, {"bowling", "--frame-log"}};
  for (const auto& args : bad) {
    EXPECT_FALSE(parseRunOptions(static_cast<int>(args.size()), args.data(), &error)) << args[1];
  }
}

TEST(FrameLog, SummarisesTheIntervalsByNearestRank) {
  std::vector<double> intervals(100, 33.3);
  intervals[10] = 51;
  intervals[20] = 80;
  intervals[30] = 40;
  for (int i = 40; i < 43; ++i) intervals[i] = 45;
  // Sorted, the hundred values are 94 of 33.3, then 40, 45, 45, 45, 51 and 80. By nearest rank the
  // 95th percentile is the value at rank ceil(0.95 · 100) = 95, which is 40, and only 51 and 80
  // are over 50.
  const FrameSummary f = summariseFrameIntervals(intervals);
  EXPECT_DOUBLE_EQ(f.median, 33.3);
  EXPECT_DOUBLE_EQ(f.p95, 40);  // the 95th of the hundred in order: five are longer
  EXPECT_DOUBLE_EQ(f.longest, 80);
  EXPECT_EQ(f.over50, 2u);
  // An empty list gives a zero count.
  EXPECT_EQ(summariseFrameIntervals({}).over50, 0u);
}

TEST(FrameLog, AScriptedRunWritesOneLineAFrame) {
  platform::testutil::Sandbox sandbox;
  const std::string log = (sandbox.root() / "frames.txt").string();
  // An application that presents a frame on every tick of its 30 Hz timer.
  class Presenter : public platform::ui::ApplicationDelegate {
   public:
    // Each present on the 30 Hz timer is a frame the log can count.
    void applicationDidFinishLaunching(platform::ui::Application&) override {
      surface_ = platform::gl::createHeadlessSurface({8, 8});
      timer_ = platform::RunLoop::main().scheduleTimer(1.0 / 30, true, [this](platform::Timer&) {
        if (surface_) surface_->present();
      });
    }
    // The timer's callback captures this, so the timer is invalidated when the delegate is
    // destroyed.
    ~Presenter() override {
      if (timer_) timer_->invalidate();
    }

   private:
    std::unique_ptr<platform::gl::Surface> surface_;
    std::shared_ptr<platform::Timer> timer_;
  };
  RunOptions o;
  o.headless = true;
  // Quitting at frame 10 keeps the run to about ten frames, hence the 8 to 11 lines expected
  // below.
  o.scriptText = "10 quit\n";
  o.frameLog = log;
  o.dataDir = (sandbox.root() / "data").string();
  ASSERT_EQ(runApplication(o, [] { return std::make_unique<Presenter>(); }), 0);
  std::ifstream in(log);
  std::string line;
  int lines = 0;
  double previous = -1;
  while (std::getline(in, line)) {
    double since = 0, step = 0;
    // Each line must hold two numbers; only the first is checked for order.
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf", &since, &step), 2) << line;
    EXPECT_GE(since, previous);
    previous = since;
    ++lines;
  }
  EXPECT_GE(lines, 8);
  EXPECT_LE(lines, 11);

  // A log in a folder that does not exist makes the run return 1.
  o.frameLog = (sandbox.root() / "no" / "such" / "folder" / "frames.txt").string();
  EXPECT_EQ(runApplication(o, [] { return std::make_unique<Presenter>(); }), 1);
}

// A wait ends when another timer of the program fires, between two frames; the
// frames after it still come on whole frames from where they were held, each
// after the program's own frame of that moment (a saved frame is not one old).
TEST(AwaitApp, TheFramesAfterAWaitKeepInStepWithTheProgramsFrames) {
  platform::testutil::Sandbox sandbox;
  // Records the time of its own latest 30 Hz frame, and sets arrived from a one-shot timer at 0.35
  // s, which is 10.5 frames in.
  struct Ticker : platform::ui::ApplicationDelegate {
    void applicationDidFinishLaunching(platform::ui::Application&) override {
      start = platform::Clock::shared().monotonicSeconds();
      frames = platform::RunLoop::main().scheduleTimer(1.0 / 30, true, [this](platform::Timer&) {
        lastFrame = platform::Clock::shared().monotonicSeconds() - start;
      });
      // What the script waits for comes half a frame off the frames.
      reply = platform::RunLoop::main().scheduleTimer(0.35, false, [this](platform::Timer&) { arrived = true; });
    }
    ~Ticker() override {
      frames->invalidate();
      reply->invalidate();
    }
    std::shared_ptr<platform::Timer> frames, reply;
    double start = 0, lastFrame = -1;
    bool arrived = false;
  };
  Ticker* app = nullptr;
  std::vector<std::pair<double, double>> marks;  // the script's frame, the program's last
  RunOptions o;
  o.headless = true;
  // The script waits from frame 2 for arrived and then marks two consecutive frames.
  o.scriptText = "2 await app arrived\n20 app mark\n21 app mark\n30 quit\n";
  o.dataDir = (sandbox.root() / "data").string();
  // Unknown names get nullptr; arrived is read through app, which the factory below sets.
  o.appCondition = [&](const std::string& name) -> std::function<bool()> {
    if (name != "arrived") return nullptr;
    return [&] { return app && app->arrived; };
  };
  o.appCommand = [&](const std::string&) {
    // Each mark stores the time since launch and the program's last frame time, both read from the
    // shared clock.
    marks.emplace_back(platform::Clock::shared().monotonicSeconds() - app->start, app->lastFrame);
  };
  ASSERT_EQ(runApplication(o, [&] {
              auto made = std::make_unique<Ticker>();
              app = made.get();
              return made;
            }),
            0);
  ASSERT_EQ(marks.size(), 2u);
  for (const auto& [at, programFrame] : marks) {
    // After the wait, the script's frames still fall on whole multiples of 1/30 s.
    EXPECT_NEAR(at * 30, std::round(at * 30), 1e-6) << at;
    EXPECT_GT(at, 0.35);
    // The program's own frame for that moment has already run, so its time equals the mark's.
    EXPECT_NEAR(programFrame, at, 1e-6);
  }
  // The two marks are one frame apart, as their script frames 20 and 21 are.
  EXPECT_NEAR(marks[1].first - marks[0].first, 1.0 / 30, 1e-6);
}

}  // namespace
