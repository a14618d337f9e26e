/*
 * Drives TavAppDelegate through the sandbox's application with a RecordingApp in place of TavApp.
 * It checks launch output, the order of life-cycle calls, frame timing on the virtual clock,
 * touches, tilt readings, leaderboard hooks, the stored restore array and the shared window view
 * controller. Each test launches through the test factory, reads the object's calls with take and
 * advances time with pump. The fixture terminates the application afterwards, which destroys the
 * object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analytics/TallyAnalytics.h"
#include "app/shell/TavApp.h"
#include "engine/shell/WindowViewController.h"
#include "app/shell/tests/shell_fixture.h"
#include "leaderboard/LeaderboardUtil.h"
#include "platform/files/files.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/touch.h"

namespace {

using platform::ui::Application;

// Records every operation the shell calls, with its arguments.
struct RecordingApp : TavAppBase {
  // log and destroyed point into the fixture, so they outlive the object and can show that it was
  // destroyed.
  std::vector<std::string>* log;
  std::vector<double> dts;
  int* destroyed;
  // The results each operation returns; a test sets them false to drive the delegate's error
  // lines.
  bool initResult = true, updateResult = true, quitResult = true, renderResult = true;
  float sleep = 0;
  int rate = 30;
  RecordingApp(std::vector<std::string>* l, int* d) : log(l), destroyed(d) {}
  ~RecordingApp() override { ++*destroyed; }
  bool InitApplication() override { log->push_back("InitApplication"); return initResult; }
  bool QuitApplication() override { log->push_back("QuitApplication"); return quitResult; }
  void Pause() override { log->push_back("Pause"); }
  void Resume() override { log->push_back("Resume"); }
  void MemoryWarning() override { log->push_back("MemoryWarning"); }
  void EnterBackground() override { log->push_back("EnterBackground"); }
  void EnterForeground() override { log->push_back("EnterForeground"); }
  int GetFrameRate() override { return rate; }
  float GetFrameSleep() override { return sleep; }
  bool UpdateScene(double dt) override {
    dts.push_back(dt);
    log->push_back("UpdateScene");
    return updateResult;
  }
  bool RenderScene() override { log->push_back("RenderScene"); return renderResult; }
  void UpdateAccel(int count, const float* axis) override {
    char buf[96];
    // Axes are printed to two decimals so tests can compare readings as exact strings.
    std::snprintf(buf, sizeof buf, "UpdateAccel %d %.2f %.2f %.2f", count, axis[0], axis[1], axis[2]);
    log->push_back(buf);
  }
  void touch(const char* what, const platform::ui::TouchSet& t, platform::ui::View* v, platform::ui::View* v2) {
    const auto p = t.anyObject()->locationInView(v);
    // The suffix shows whether both view arguments were the same non-null view; the delegate
    // passes the GL view in both places.
    log->push_back(std::string(what) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) +
                   (v == v2 && v ? " view" : " ?"));
  }
  void TouchesBegan(const platform::ui::TouchSet& t, platform::ui::View* v, platform::ui::View* v2) override {
    touch("TouchesBegan", t, v, v2);
  }
  void TouchesMoved(const platform::ui::TouchSet& t, platform::ui::View* v, platform::ui::View* v2) override {
    touch("TouchesMoved", t, v, v2);
  }
  void TouchesEnded(const platform::ui::TouchSet& t, platform::ui::View* v, platform::ui::View* v2) override {
    touch("TouchesEnded", t, v, v2);
  }
  void TouchesCancelled(const platform::ui::TouchSet& t, platform::ui::View* v, platform::ui::View* v2) override {
    touch("TouchesCancelled", t, v, v2);
  }
};

class ShellTest : public ShellFixture {
 protected:
  // Launches with a RecordingApp; `tweak` adjusts it before launch.
  RecordingApp* launch(std::function<void(RecordingApp&)> tweak = nullptr) {
    RecordingApp* made = nullptr;
    // launch runs the factory before it returns, so made points at the object the delegate now
    // owns.
    TavAppDelegate::setApplicationObjectFactoryForTesting([&, tweak]() -> std::unique_ptr<TavAppBase> {
      auto app = std::make_unique<RecordingApp>(&log, &destroyed);
      if (tweak) tweak(*app);
      made = app.get();
      return app;
    });
    Application::shared().launch(std::make_unique<TavAppDelegate>());
    return made;
  }
  TavAppDelegate* delegate() { return static_cast<TavAppDelegate*>(Application::shared().delegate()); }
  // The log so far, without accelerometer readings unless asked.
  std::vector<std::string> take(bool withAccel = false) {
    std::vector<std::string> out;
    // std::exchange empties the log, so each call returns only what happened since the last one.
    // UpdateAccel lines are dropped by default because readings arrive between frames on their own
    // schedule.
    for (auto& line : std::exchange(log, {})) {
      if (withAccel || line.rfind("UpdateAccel", 0) != 0) out.push_back(line);
    }
    return out;
  }
  void pump(double seconds) { platform::RunLoop::main().pumpUntilIdle(seconds); }

  std::vector<std::string> log;
  int destroyed = 0;
};

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> v;
  size_t start = 0;
  // Splits at each newline; any text after the last newline is not returned.
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) v.push_back(out.substr(start, nl - start));
  return v;
}

TEST_F(ShellTest, LaunchPrintsItsLinesAndBuildsTheWindow) {
  testing::internal::CaptureStdout();
  launch();
  const std::string out = testing::internal::GetCapturedStdout();
  // The controller's line is printed by sharedWindowViewController when it creates the controller,
  // between the delegate's launch line and the lines printed on becoming active.
  EXPECT_EQ(lines(out), (std::vector<std::string>{"tav app did finish ", "*** Alloc new shared window view controller ",
                                                  "starting frame timer ", "Interstitials not defined "}));
  // Resume comes from the application becoming active right after launch.
  EXPECT_EQ(take(), (std::vector<std::string>{"InitApplication", "Resume"}));
  EXPECT_EQ(TallyAnalytics::apiKey(), "QK2GY7RIBP7KDW9JEH4D");  // the analytics session started first

  TavAppDelegate* d = delegate();
  ASSERT_NE(d->_window(), nullptr);
  ASSERT_NE(d->_glView(), nullptr);
  EXPECT_TRUE(d->_window()->isKeyWindow());
  auto* controller = WindowViewController::shared().get();
  EXPECT_EQ(d->_window()->rootViewController(), controller);
  EXPECT_EQ(d->_glView()->superview(), controller->view());
  EXPECT_EQ(d->_glView()->pixelFormat(), EAGLView::kPixelFormatRGB565);
  EXPECT_EQ(d->_glView()->depthFormat(), EAGLView::kDepthFormat16);
  EXPECT_EQ(d->_glView()->surfaceSize(), (platform::ui::Size{320, 480}));
  EXPECT_TRUE(d->_glView()->isMultipleTouchEnabled());
  EXPECT_EQ(TavAppObject()->delegate, d);
  ASSERT_NE(d->frameTimer(), nullptr);
  // The interval is 1 over the object's frame rate, which is 30 by default in RecordingApp.
  EXPECT_DOUBLE_EQ(d->frameTimer()->interval(), 1.0 / 30);
}

TEST_F(ShellTest, TheAnalyticsKeyIsASetting) {
  platform::Settings::shared().set("analytics-key", "DEPLOYKEY123");
  testing::internal::CaptureStdout();
  launch();
  testing::internal::GetCapturedStdout();
  platform::Settings::shared().unset("analytics-key");
  EXPECT_EQ(TallyAnalytics::apiKey(), "DEPLOYKEY123");
}

TEST_F(ShellTest, FramesGetElapsedTimeAndPauseFollowsFocus) {
  RecordingApp* app = launch();
  take();
  // Ticks fall at 1/30, 2/30 and 3/30 s; each dt is now minus the previous frame's time, so each
  // is 1/30.
  pump(0.1);  // three frames at 1/30 s
  EXPECT_EQ(take(), (std::vector<std::string>{"UpdateScene", "RenderScene", "UpdateScene", "RenderScene",
                                               "UpdateScene", "RenderScene"}));
  ASSERT_EQ(app->dts.size(), 3u);
  // The first frame gets the time since becoming active, not zero.
  for (double dt : app->dts) EXPECT_NEAR(dt, 1.0 / 30, 1e-6);

  Application::shared().resignActive();
  EXPECT_EQ(delegate()->frameTimer(), nullptr);
  // These five seconds pass with the timer stopped; becomeActive resets the previous frame time,
  // so the next frame sees 1/30 rather than about 5.
  clock->advance(5);  // time spent inactive
  pump(1);
  Application::shared().becomeActive();
  app->dts.clear();
  pump(1.0 / 30);
  // Pause stops the timer first; no frame ran while inactive; the gap never reaches the object.
  std::vector<std::string> got = take();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "Pause");
  EXPECT_EQ(got[1], "Resume");
  EXPECT_EQ(got[2], "UpdateScene");
  ASSERT_EQ(app->dts.size(), 1u);
  EXPECT_NEAR(app->dts[0], 1.0 / 30, 1e-6);
}

TEST_F(ShellTest, BackgroundForegroundMemoryAndTerminateInOrder) {
  launch();
  take();
  Application::shared().enterBackground();
  Application::shared().enterForeground();
  Application::shared().becomeActive();
  Application::shared().memoryWarning();
  testing::internal::CaptureStdout();
  Application::shared().terminate();
  testing::internal::GetCapturedStdout();
  // enterBackground yields Pause before EnterBackground, so the application resigns active first;
  // becomeActive after the foreground call yields Resume.
  EXPECT_EQ(take(), (std::vector<std::string>{"Pause", "EnterBackground", "EnterForeground", "Resume", "MemoryWarning",
                                               "QuitApplication"}));
  EXPECT_EQ(destroyed, 1);  // deleted once, as itself
  EXPECT_EQ(TavAppObject(), nullptr);
  EXPECT_EQ(Application::shared().delegate(), nullptr);
  pump(1);  // no timer left behind
  EXPECT_TRUE(take().empty());
}

TEST_F(ShellTest, FailuresPrintTheirLinesAndTheFrameGoesOn) {
  testing::internal::CaptureStdout();
  launch([](RecordingApp& a) {
    a.initResult = false;
    a.updateResult = false;
    a.quitResult = false;
  });
  pump(1.0 / 30);
  Application::shared().terminate();
  const auto out = lines(testing::internal::GetCapturedStdout());
  // Index 2 because launch first prints its own line and then the controller's line; the
  // InitApplication error follows, before the active-state lines.
  EXPECT_EQ(out[2], "InitApplication error");
  // One frame runs in 1/30 s; its UpdateScene fails, yet RenderScene still follows, as the log
  // below shows.
  EXPECT_EQ(std::count(out.begin(), out.end(), "UpdateScene error"), 1);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "QuitApplication error");
  EXPECT_EQ(take(), (std::vector<std::string>{"InitApplication", "Resume", "UpdateScene", "RenderScene",
                                               "QuitApplication"}));
  EXPECT_EQ(destroyed, 1);
}

// The sandbox's virtual clock, with a wall clock that can be set apart from it
// as a user or a time server sets the system's.
class SettableWallClock : public platform::Clock {
 public:
  explicit SettableWallClock(std::shared_ptr<platform::VirtualClock> inner) : inner_(std::move(inner)) {}
  double monotonicSeconds() const override { return inner_->monotonicSeconds(); }
  // Only the wall reading is shifted; the monotonic reading, which frame timing uses, stays on the
  // virtual clock.
  double wallSeconds() const override { return inner_->wallSeconds() + wallOffset; }
  void sleepFor(double seconds) override { inner_->sleepFor(seconds); }
  bool isVirtual() const override { return true; }
  void advanceTo(double monotonic) override { inner_->advanceTo(monotonic); }
  double wallOffset = 0;

 private:
  std::shared_ptr<platform::VirtualClock> inner_;
};

// Frame times follow the monotonic clock: setting the wall clock back or on
// changes none, and a stall of the whole machine gives the scene one bounded
// step (a roll's pins are not left in flight).
TEST_F(ShellTest, FrameTimesNeverGoBackAndAStallGivesOneBoundedStep) {
  auto wall = std::make_shared<SettableWallClock>(clock);
  platform::Clock::install(wall);
  RecordingApp* app = launch();
  pump(1.0 / 30);
  // The wall clock is set an hour back, a second back and twelve hours on; none of these may
  // change any dt from 1/30.
  for (double offset : {-3600.0, -1.0, 12.0 * 3600}) {
    wall->wallOffset = offset;
    app->dts.clear();
    pump(3.0 / 30);
    ASSERT_FALSE(app->dts.empty()) << offset;
    for (double dt : app->dts) EXPECT_NEAR(dt, 1.0 / 30, 1e-6) << offset;
  }
  app->dts.clear();
  // A 20 s jump stands for a stall: now minus the previous frame time is about 20 s, which update
  // clamps to 10/60 ≈ 0.1667 s.
  clock->advance(20);
  pump(1.0 / 30);
  ASSERT_FALSE(app->dts.empty());
  EXPECT_NEAR(app->dts.front(), 10.0 / 60, 1e-6);
  for (double dt : app->dts) {
    EXPECT_GE(dt, 0.0);
    EXPECT_LE(dt, 10.0 / 60 + 1e-9);
  }
  // Reinstalls the sandbox's own clock so later tests do not run on the wrapper.
  platform::Clock::install(clock);
}

TEST_F(ShellTest, FrameSleepIsTakenBeforeTheTimeIsRead) {
  RecordingApp* app = launch([](RecordingApp& a) { a.sleep = 0.125f; });
  pump(1.0 / 30);
  ASSERT_EQ(app->dts.size(), 1u);
  // The 0.125 s sleep runs on the virtual clock inside update before now is read, so dt is 1/30 +
  // 0.125 ≈ 0.1583 s, just under the 0.1667 s clamp.
  EXPECT_NEAR(app->dts[0], 1.0 / 30 + 0.125, 1e-6);
}

TEST_F(ShellTest, FrameTimerRestartsOnceAndUses120WithoutAnApplicationObject) {
  TavAppDelegate d;  // not launched: no application object
  d.frametimerStart();
  auto first = d.frameTimer();
  ASSERT_NE(first, nullptr);
  EXPECT_DOUBLE_EQ(first->interval(), 1.0 / 120);
  d.frametimerStart();
  // Starting again invalidates the first timer before scheduling a new one, so two timers never
  // tick together.
  EXPECT_FALSE(first->isValid());
  ASSERT_NE(d.frameTimer(), nullptr);
  EXPECT_TRUE(d.frameTimer()->isValid());
  d.frametimerEnd();
  EXPECT_EQ(d.frameTimer(), nullptr);
  // A frame with no application object does nothing and does not fail.
  d.update();
  // A reading is still counted and kept, with nobody to relay it to.
  platform::input::Acceleration a;
  a.x = 0.25;
  d.accelerometerDidAccelerate(platform::input::Accelerometer::shared(), a);
  EXPECT_EQ(d.accelReads(), 1);
  EXPECT_FLOAT_EQ(d.accelAxis()[0], 0.25f);
  // Only x was set; z, never assigned here, arrives as -1 from Acceleration's default.
  EXPECT_FLOAT_EQ(d.accelAxis()[2], -1.0f);
}

TEST_F(ShellTest, TouchesOnTheGlViewReachTheObjectWithTheViewTwice) {
  launch();
  take();
  auto& app = Application::shared();
  // Touch 0 goes through began, moved and ended; touch 1 begins and is then the only touch still
  // down when cancelAllTouches cancels it.
  app.sendTouch(0, platform::ui::TouchPhase::began, {160, 400}, 0);
  app.sendTouch(0, platform::ui::TouchPhase::moved, {150, 300}, 0);
  app.sendTouch(0, platform::ui::TouchPhase::ended, {140, 200}, 0);
  app.sendTouch(1, platform::ui::TouchPhase::began, {10, 10}, 0);
  app.cancelAllTouches(0);
  EXPECT_EQ(take(), (std::vector<std::string>{"TouchesBegan 160,400 view", "TouchesMoved 150,300 view",
                                               "TouchesEnded 140,200 view", "TouchesBegan 10,10 view",
                                               "TouchesCancelled 10,10 view"}));
}

TEST_F(ShellTest, TiltReachesTheObjectAsCountedReadings) {
  // A rate of 1 puts the first frame a second away, beyond every pump in this test, so the log
  // holds only readings.
  launch([](RecordingApp& a) { a.rate = 1; });  // keep frames out of the way
  take();
  platform::input::Accelerometer::shared().setTilt(0.5, 0, -0.87);
  // Readings come every 1/60 s, so 2.5/60 s yields two, numbered 1 and 2 by AccelReads.
  pump(2.5 / 60);
  EXPECT_EQ(take(true), (std::vector<std::string>{"UpdateAccel 1 0.50 0.00 -0.87", "UpdateAccel 2 0.50 0.00 -0.87"}));
  EXPECT_EQ(delegate()->accelReads(), 2);
  EXPECT_FLOAT_EQ(delegate()->accelAxis()[0], 0.5f);
  // Each reading resets AccelTimer, so update's half-second re-arm never fires while readings keep
  // flowing.
  EXPECT_FLOAT_EQ(delegate()->accelTimer(), 0);
  // Readings go on while inactive.
  Application::shared().resignActive();
  // Resigning stops frames but not the accelerometer; another 1.5/60 s yields reading 3, and the
  // count carries on.
  pump(1.5 / 60);
  EXPECT_EQ(take(true), (std::vector<std::string>{"Pause", "UpdateAccel 3 0.50 0.00 -0.87"}));
}

// Without a main delegate the leaderboard's calls reach the application
// delegate, which takes the upsell tracking.
TEST_F(ShellTest, TheApplicationDelegateReceivesTheLeaderboardsCallsWithoutAMainDelegate) {
  testing::internal::CaptureStdout();
  launch();
  testing::internal::GetCapturedStdout();
  take();
  LeaderboardUtil util{platform::Value(platform::Dictionary{})};
  ASSERT_EQ(dynamic_cast<TavAppDelegate*>(util.delegateForCalls()), delegate());
  testing::internal::CaptureStdout();
  // Only codes 0 and 1 print a line; code 2 prints nothing.
  util.doUpsellTracking(0);
  util.doUpsellTracking(1);
  util.doUpsellTracking(2);
  EXPECT_EQ(lines(testing::internal::GetCapturedStdout()),
            (std::vector<std::string>{"TRACK UPSELL MENU ", "TRACK UPSELL INTERSTITIAL "}));
  // Its ad hooks take the calls and do nothing.
  util.delegateForCalls()->hideAd();
  util.delegateForCalls()->showLeaderboardAd(nullptr);
  util.delegateForCalls()->switchToUpsell();
  util.delegateForCalls()->bringAdToFront();
  // These hooks forward only to a TavApp found by dynamic_cast, which fails for RecordingApp, so
  // nothing reaches the object.
  EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(ShellTest, RestoreArrayIsStoredOnlyWhenGiven) {
  TavAppDelegate d;
  d.restoreSave(nullptr);
  EXPECT_TRUE(d.restoreLoad().isNull());
  const platform::Value saved(platform::Array{platform::Value(1), platform::Value("two")});
  d.restoreSave(&saved);
  d.restoreSave(nullptr);  // writes nothing
  platform::UserDefaults::resetShared();  // read back from the file
  EXPECT_EQ(d.restoreLoad(), saved);
  d.restoreClear();
  platform::UserDefaults::resetShared();
  EXPECT_TRUE(d.restoreLoad().isNull());

  // Reset once more so that no cached defaults carry over into later tests.
  platform::UserDefaults::resetShared();
}

TEST_F(ShellTest, SharedWindowViewControllerKeepsItsFirstArguments) {
  testing::internal::CaptureStdout();
  // The second call's 100 by 50 and landscape true are ignored: only the first call creates the
  // controller and prints the line.
  WindowViewController* a = WindowViewController::sharedWindowViewController(320, 480, false);
  WindowViewController* b = WindowViewController::sharedWindowViewController(100, 50, true);
  EXPECT_EQ(lines(testing::internal::GetCapturedStdout()),
            (std::vector<std::string>{"*** Alloc new shared window view controller "}));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(b->landscape);
  EXPECT_EQ(b->view()->frame(), platform::ui::makeRect(0, 0, 320, 480));
  EXPECT_FALSE(b->view()->clipsToBounds());
  EXPECT_EQ(b->supportedInterfaceOrientations(), 2u);
  const struct {
    bool landscape;
    int orientation;
    bool allowed;
  } cases[] = {{false, 1, true},  {false, 2, false}, {false, 3, false}, {false, 4, false},
               {true, 1, false},  {true, 2, false},  {true, 3, true},   {true, 4, true}};
  for (const auto& c : cases) {
    b->landscape = c.landscape;
    EXPECT_EQ(b->shouldAutorotateToInterfaceOrientation(c.orientation), c.allowed) << c.landscape << c.orientation;
  }
  // Changing landscape after creation changes the supported mask too, not just autorotation.
  b->landscape = true;
  EXPECT_EQ(b->supportedInterfaceOrientations(), 24u);
}

}  // namespace
