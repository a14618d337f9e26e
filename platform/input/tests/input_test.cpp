/*
 * Tests the desktop input translator and the dispatcher that applies input events to the
 * application. The helpers below build SDL events that are fed to SdlTranslator, and its output is
 * checked for kind and for position in screen points. Other tests apply InputEvents through a
 * Dispatcher to a view, to the text field being edited, to the accelerometer and to an application
 * delegate, with Pad, Reader and Delegate recording what each receives. The accelerometer and
 * dispatcher tests run inside a Sandbox through InputTest.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/input/accelerometer.h"
#include "platform/input/dispatch.h"
#include "platform/input/sdl_input.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/window.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace platform::input;

// Zero-initialised, so unset fields are 0; which is 0 rather than SDL_TOUCH_MOUSEID, so the
// translator takes the event as a real mouse.
SDL_Event mouseButton(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.which = 0;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event mouseMotion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = 0;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event key(Uint32 type, SDL_Keycode k) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = k;
  return e;
}

// Only the window event's kind is set; data1 and data2 stay 0 unless a caller sets them, as
// resized does.
SDL_Event windowEvent(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  return e;
}

TEST(SdlTranslator, MouseIsOneTouchInScreenPoints) {
  // The window is twice the screen's size, so each window pixel is half a point.
  SdlTranslator t(320, 480, 640, 960);
  EXPECT_TRUE(t.translate(mouseMotion(10, 10)).empty());  // hovering is not touching
  auto down = t.translate(mouseButton(SDL_MOUSEBUTTONDOWN, 320, 800));
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].kind, EventKind::touchDown);
  EXPECT_FLOAT_EQ(down[0].x, 160);
  EXPECT_FLOAT_EQ(down[0].y, 400);
  // (300, 500) halves to (150, 250).
  auto move = t.translate(mouseMotion(300, 500));
  ASSERT_EQ(move.size(), 1u);
  EXPECT_EQ(move[0].kind, EventKind::touchMove);
  EXPECT_FLOAT_EQ(move[0].y, 250);
  auto up = t.translate(mouseButton(SDL_MOUSEBUTTONUP, 300, 400));
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].kind, EventKind::touchUp);
  // The touch has ended, so a second release finds no mouse down.
  EXPECT_TRUE(t.translate(mouseButton(SDL_MOUSEBUTTONUP, 300, 400)).empty());
}

SDL_Event resized(int w, int h) {
  SDL_Event e = windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
  e.window.data1 = w;
  e.window.data2 = h;
  return e;
}

TEST(SdlTranslator, TouchesGoThroughTheLetterboxTheWindowShows) {
  // At one and a half times: 480 x 720.
  SdlTranslator t(320, 480, 480, 720);
  // (240, 360) divided by 1.5 is (160, 240), the screen's centre.
  auto down = t.translate(mouseButton(SDL_MOUSEBUTTONDOWN, 240, 360));
  ASSERT_EQ(down.size(), 1u);
  EXPECT_FLOAT_EQ(down[0].x, 160);
  EXPECT_FLOAT_EQ(down[0].y, 240);
  t.translate(mouseButton(SDL_MOUSEBUTTONUP, 240, 360));

  // Turned on its side, 960 x 640: the picture is 426 wide from x 267, at
  // 4/3 window pixels a point. The title's info button (about 293, 457) is
  // reached where it is shown; the bars take no touch.
  EXPECT_TRUE(t.translate(resized(960, 640)).empty());
  // At about 3/4 of a point per pixel, 390 pixels right of the picture's edge is about 292.5
  // points and y 609 is about 456.75, both within the tolerance of the expected values.
  auto info = t.translate(mouseButton(SDL_MOUSEBUTTONDOWN, 267 + 390, 609));
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NEAR(info[0].x, 292.6, 0.5);
  EXPECT_NEAR(info[0].y, 456.8, 0.5);
  // Dragged off the picture, the touch stays on its edge and ends there.
  auto away = t.translate(mouseMotion(950, 700));
  ASSERT_EQ(away.size(), 1u);
  // (950, 700) lies right of the picture and below the window, so both coordinates clamp to the
  // screen's far corner.
  EXPECT_FLOAT_EQ(away[0].x, 320);
  EXPECT_FLOAT_EQ(away[0].y, 480);
  auto up = t.translate(mouseButton(SDL_MOUSEBUTTONUP, 950, 700));
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].kind, EventKind::touchUp);
  // Each x lies on a bar, outside the picture's 267 to 693, so the press starts no touch.
  for (int x : {0, 100, 266, 694, 959}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(t.translate(mouseButton(SDL_MOUSEBUTTONDOWN, x, 30)).empty());
    EXPECT_TRUE(t.translate(mouseMotion(480, 320)).empty());  // no touch began
    EXPECT_TRUE(t.translate(mouseButton(SDL_MOUSEBUTTONUP, 480, 320)).empty());
  }
  // A finger is placed the same way: positions come normalised to the window.
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  finger.tfinger.x = 0.1f;  // on the left bar
  finger.tfinger.y = 0.5f;
  // 0.1 · 960 is 96 window pixels, left of the picture, which starts at 267.
  EXPECT_TRUE(t.translate(finger).empty());
  finger.tfinger.x = 0.5f;
  // Half of 960 x 640 is (480, 320): (480 − 267) · 3/4 ≈ 160 and 320 · 3/4 = 240.
  auto touched = t.translate(finger);
  ASSERT_EQ(touched.size(), 1u);
  EXPECT_NEAR(touched[0].x, 160, 0.5);
  EXPECT_NEAR(touched[0].y, 240, 0.5);
}

TEST(SdlTranslator, KeysTiltAndFocusIsTheLifeCycle) {
  SdlTranslator t(320, 480, 640, 960);
  auto left = t.translate(key(SDL_KEYDOWN, SDLK_LEFT));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].kind, EventKind::tilt);
  // LEFT alone gives x of -kTiltG, and tiltNow makes z negative.
  EXPECT_FLOAT_EQ(left[0].x, -SdlTranslator::kTiltG);
  EXPECT_LT(left[0].z, 0);
  EXPECT_TRUE(t.translate(key(SDL_KEYDOWN, SDLK_a)).empty());  // key repeat / same side
  // Left and right held together cancel out: x 0 and z exactly -1.
  auto both = t.translate(key(SDL_KEYDOWN, SDLK_d));
  ASSERT_EQ(both.size(), 1u);
  EXPECT_FLOAT_EQ(both[0].x, 0);
  EXPECT_FLOAT_EQ(both[0].z, -1);
  // Space is neither a tilt key nor a typing key.
  EXPECT_TRUE(t.translate(key(SDL_KEYDOWN, SDLK_SPACE)).empty());

  // (10, 10) is on the picture, so a touch begins here, and the focus loss below drops it.
  t.translate(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10));
  auto lost = t.translate(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  ASSERT_EQ(lost.size(), 2u);  // keys released, then resign
  EXPECT_EQ(lost[0].kind, EventKind::tilt);
  EXPECT_FLOAT_EQ(lost[0].x, 0);
  EXPECT_EQ(lost[1].kind, EventKind::resignActive);
  EXPECT_TRUE(t.translate(mouseMotion(20, 20)).empty());  // the touch went with the focus
  EXPECT_EQ(t.translate(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)).at(0).kind, EventKind::becomeActive);
  EXPECT_EQ(t.translate(windowEvent(SDL_WINDOWEVENT_MINIMIZED)).at(0).kind, EventKind::enterBackground);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_EQ(t.translate(quit).at(0).kind, EventKind::quit);
  SDL_Event low{};
  low.type = SDL_APP_LOWMEMORY;
  EXPECT_EQ(t.translate(low).at(0).kind, EventKind::memoryWarning);
}

TEST(SdlTranslator, TypingKeysGoToTheTextFieldAndADStopTiltingWhileEditing) {
  platform::testutil::Sandbox sandbox;
  SdlTranslator t(320, 480, 640, 960);
  SDL_Event typed{};
  typed.type = SDL_TEXTINPUT;
  // A multi-byte UTF-8 text has to come through byte for byte.
  std::snprintf(typed.text.text, sizeof typed.text.text, "%s", "J\xC3\xA9");
  auto text = t.translate(typed);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].kind, EventKind::typeText);
  EXPECT_EQ(text[0].text, "J\xC3\xA9");
  auto ret = t.translate(key(SDL_KEYDOWN, SDLK_RETURN));
  ASSERT_EQ(ret.size(), 1u);
  EXPECT_EQ(ret[0].text, "\n");
  // Return acts on key down only.
  EXPECT_TRUE(t.translate(key(SDL_KEYUP, SDLK_RETURN)).empty());
  EXPECT_EQ(t.translate(key(SDL_KEYDOWN, SDLK_BACKSPACE)).at(0).kind, EventKind::deleteBackward);

  // A held before editing starts is still let go afterwards.
  EXPECT_EQ(t.translate(key(SDL_KEYDOWN, SDLK_a)).size(), 1u);
  // With a field made first responder below, the translator treats A and D as letters.
  platform::ui::Application::shared().launch(nullptr);
  {
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
    auto field = std::make_shared<platform::ui::TextField>(platform::ui::makeRect(0, 0, 100, 30));
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // D is a letter now, so its press makes no tilt.
    EXPECT_TRUE(t.translate(key(SDL_KEYDOWN, SDLK_d)).empty());
    // The release of the A held earlier still clears the left key and gives a level reading.
    auto release = t.translate(key(SDL_KEYUP, SDLK_a));
    ASSERT_EQ(release.size(), 1u);
    EXPECT_FLOAT_EQ(release[0].x, 0);
    EXPECT_EQ(t.translate(key(SDL_KEYDOWN, SDLK_LEFT)).size(), 1u);  // the arrows still tilt

    Dispatcher d;
    // The two typing events append to the field in turn, and the backspace then removes the
    // trailing "x".
    d.apply(InputEvent::typing("Bo"));
    d.apply(InputEvent::typing("bx"));
    d.apply(InputEvent::of(EventKind::deleteBackward));
    EXPECT_EQ(field->text(), "Bob");
    field->removeFromSuperview();
    d.apply(InputEvent::typing("lost"));  // nobody editing: dropped
    EXPECT_EQ(field->text(), "Bob");
  }
}

// Records every reading the accelerometer delivers, in order.
struct Reader : AccelerometerDelegate {
  std::vector<Acceleration> readings;
  void accelerometerDidAccelerate(Accelerometer&, const Acceleration& a) override { readings.push_back(a); }
};

class InputTest : public ::testing::Test {
 protected:
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<platform::VirtualClock> clock = sandbox.sharedClock();
};

TEST_F(InputTest, AccelerometerDeliversTheTiltEachIntervalToOneDelegate) {
  Reader reader;
  Accelerometer& acc = Accelerometer::shared();
  acc.setUpdateInterval(1.0 / 60);
  acc.setDelegate(&reader);
  acc.setUpdateInterval(1.0 / 60);  // re-arming keeps one timer
  acc.setDelegate(&reader);
  Dispatcher().apply(InputEvent::tilt(0.25f, 0, -0.9f));
  // At a 1/60 s interval, 0.1 s of run loop gives readings at 1/60, 2/60 … 6/60, six in all; a
  // second timer would double that count.
  platform::RunLoop::main().pumpUntilIdle(0.1);
  ASSERT_EQ(reader.readings.size(), 6u);
  // Each reading reports the tilt applied through the dispatcher before pumping.
  EXPECT_DOUBLE_EQ(reader.readings[0].x, 0.25);
  EXPECT_NEAR(reader.readings[0].timestamp, 1.0 / 60, 1e-9);
  EXPECT_NEAR(reader.readings[5].timestamp, 0.1, 1e-9);
  acc.setDelegate(nullptr);
  // Clearing the delegate stops the deliveries, so another 0.1 s adds nothing.
  platform::RunLoop::main().pumpUntilIdle(0.1);
  EXPECT_EQ(reader.readings.size(), 6u);
}

// Logs each touch callback by its phase, to show which phases reach the view.
struct Pad : platform::ui::View {
  using View::View;
  std::vector<std::string> seen;
  void touchesBegan(const platform::ui::TouchSet&, const platform::ui::Event*) override { seen.push_back("began"); }
  void touchesMoved(const platform::ui::TouchSet&, const platform::ui::Event*) override { seen.push_back("moved"); }
  void touchesEnded(const platform::ui::TouchSet&, const platform::ui::Event*) override { seen.push_back("ended"); }
  void touchesCancelled(const platform::ui::TouchSet&, const platform::ui::Event*) override {
    seen.push_back("cancelled");
  }
};

// Logs each life-cycle callback into a vector that the test owns.
struct Delegate : platform::ui::ApplicationDelegate {
  std::vector<std::string>* log;
  explicit Delegate(std::vector<std::string>* l) : log(l) {}
  void applicationDidBecomeActive(platform::ui::Application&) override { log->push_back("active"); }
  void applicationWillResignActive(platform::ui::Application&) override { log->push_back("resign"); }
  void applicationDidEnterBackground(platform::ui::Application&) override { log->push_back("background"); }
  void applicationWillEnterForeground(platform::ui::Application&) override { log->push_back("foreground"); }
  void applicationDidReceiveMemoryWarning(platform::ui::Application&) override { log->push_back("memory"); }
};

TEST_F(InputTest, DispatcherDrivesViewsLifeCycleAndRun) {
  using platform::ui::Application;
  std::vector<std::string> log;
  // The first "active" in the log comes before any of the events below are applied.
  Application::shared().launch(std::make_unique<Delegate>(&log));
  auto window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
  auto pad = std::make_shared<Pad>(platform::ui::Screen::bounds());
  window->addSubview(pad);
  window->makeKeyAndVisible();

  int saves = 0, quits = 0;
  Dispatcher d;
  d.onSaveFrame = [&](const InputEvent&) { ++saves; };
  d.onQuit = [&] { ++quits; };
  d.apply(InputEvent::touch(EventKind::touchDown, 10, 10));
  d.apply(InputEvent::touch(EventKind::touchMove, 20, 20));
  d.apply(InputEvent::of(EventKind::resignActive));  // cancels the touch first
  // After the cancel, the pad receives nothing for this touch's end.
  d.apply(InputEvent::touch(EventKind::touchUp, 20, 20));
  d.apply(InputEvent::of(EventKind::enterBackground));
  d.apply(InputEvent::of(EventKind::becomeActive));  // from the background: foreground first
  d.apply(InputEvent::of(EventKind::memoryWarning));
  // saveFrame and quit go to the two hooks and leave the delegate's log alone.
  d.apply(InputEvent::of(EventKind::saveFrame));
  d.apply(InputEvent::of(EventKind::quit));
  EXPECT_EQ(pad->seen, (std::vector<std::string>{"began", "moved", "cancelled"}));
  EXPECT_EQ(log, (std::vector<std::string>{"active", "resign", "background", "foreground", "active", "memory"}));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(quits, 1);
}

}  // namespace
