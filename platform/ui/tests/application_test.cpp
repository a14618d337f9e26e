/*
 * Drives the shared Application through its life cycle, touch delivery and modal presentation,
 * checking the order of what delegates, observers and views receive. Recording delegates and
 * controllers write into the fixture's log through the global gLog, which SetUp points at the log
 * and ClearLog's destructor nulls. TouchView records each touch phase with its location converted
 * into its own coordinates, so the expected strings show both which view got a touch and where.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace platform::ui;

// Set only while a test runs; the recording types write through it because they cannot reach the
// fixture.
std::vector<std::string>* gLog = nullptr;

struct RecordingDelegate : ApplicationDelegate {
  // The entry shows when, and how often, the application lets its delegate go.
  ~RecordingDelegate() override { gLog->push_back("~delegate"); }
  void applicationDidFinishLaunching(Application&) override { gLog->push_back("launch"); }
  void applicationDidBecomeActive(Application&) override { gLog->push_back("active"); }
  void applicationWillResignActive(Application&) override { gLog->push_back("resign"); }
  void applicationDidEnterBackground(Application&) override { gLog->push_back("background"); }
  void applicationWillEnterForeground(Application&) override { gLog->push_back("foreground"); }
  void applicationDidReceiveMemoryWarning(Application&) override { gLog->push_back("memory"); }
  void applicationWillTerminate(Application&) override { gLog->push_back("terminate"); }
};

struct TouchView : View {
  using View::View;
  std::vector<std::string> seen;
  void touchesBegan(const TouchSet& t, const Event*) override { record("began", t); }
  void touchesMoved(const TouchSet& t, const Event*) override { record("moved", t); }
  void touchesEnded(const TouchSet& t, const Event*) override { record("ended", t); }
  void touchesCancelled(const TouchSet& t, const Event*) override { record("cancelled", t); }
  void record(const char* what, const TouchSet& t) {
    // Window points become the view's own: a pad whose origin is at y 240 sees window point 10,300
    // as 10,60, and int() truncates any fractions.
    const Point p = t.anyObject()->locationInView(this);
    seen.push_back(std::string(what) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
  }
};

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { gLog = &log; }
  // The log outlives the sandbox, whose reset lets the delegate go (which logs).
  struct ClearLog {
    ~ClearLog() { gLog = nullptr; }
  } clearLog_;
  std::vector<std::string> log;
  // Members are destroyed in reverse order, so the sandbox goes before the log, and gLog is nulled
  // only after both.
  platform::testutil::Sandbox sandbox_;

  // The launched application's key window, with a view taking touches all over it.
  std::pair<std::shared_ptr<Window>, std::shared_ptr<TouchView>> launchWithPad() {
    Application::shared().launch(std::make_unique<RecordingDelegate>());
    auto window = std::make_shared<Window>(Screen::bounds());
    // The pad covers the whole screen, so its coordinates equal the window's.
    auto pad = std::make_shared<TouchView>(Screen::bounds());
    window->addSubview(pad);
    window->makeKeyAndVisible();
    return {window, pad};
  }
};

TEST_F(ApplicationTest, LifeCycleFollowsTheStatesAndReleasesTheDelegateOnce) {
  Application& app = Application::shared();
  std::vector<std::string> observed;
  app.addLifecycleObserver([&](LifecycleEvent e) { observed.push_back(lifecycleNotificationName(e)); });
  std::vector<std::string> posted;
  int tag = 0;
  // The empty name with the application as sender collects what the application posts, which the
  // test expects to equal what the lifecycle observer saw; &tag is the key used to remove the
  // observer.
  platform::NotificationCenter::defaultCenter().addObserver(
      "", &app, [&](const platform::Notification& n) { posted.push_back(n.name); }, &tag);
  app.launch(std::make_unique<RecordingDelegate>());
  app.becomeActive();      // already active: nothing
  app.enterBackground();   // resigns first
  app.becomeActive();      // in the background: nothing
  app.enterForeground();
  app.becomeActive();
  app.memoryWarning();
  app.resignActive();
  app.resignActive();      // nothing
  app.terminate();
  app.terminate();         // nothing
  // The delegate hears the same nine events as the observers; its destructor entry follows
  // terminate, and the second terminate adds nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground", "active",
                                           "memory", "resign", "terminate", "~delegate"}));
  EXPECT_EQ(app.delegate(), nullptr);
  ASSERT_FALSE(observed.empty());
  EXPECT_EQ(observed.front(), "UIApplicationDidFinishLaunchingNotification");
  EXPECT_EQ(observed.back(), "UIApplicationWillTerminateNotification");
  // Nine: launch, two actives, two resigns, background, foreground, memory warning and terminate.
  EXPECT_EQ(observed.size(), 9u);
  EXPECT_EQ(posted, observed);
  // The callbacks capture locals of this test, so the observer must go before they do.
  platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(&tag));
}

TEST_F(ApplicationTest, TouchStaysWithTheViewItBeganIn) {
  Application& app = Application::shared();
  app.launch(std::make_unique<RecordingDelegate>());
  auto window = std::make_shared<Window>(Screen::bounds());
  // The pad fills the lower half of a 320 by 480 area; the cover spans all of it above the pad but
  // lets touches through, so a touch at y 300 reaches the pad.
  auto pad = std::make_shared<TouchView>(makeRect(0, 240, 320, 240));
  auto cover = std::make_shared<View>(makeRect(0, 0, 320, 480));
  cover->setPassesTouchesThrough(true);
  window->addSubview(pad);
  window->addSubview(cover);
  window->makeKeyAndVisible();

  app.sendTouch(0, TouchPhase::moved, {10, 300}, 0.0);  // unknown touch: dropped
  app.sendTouch(0, TouchPhase::began, {10, 300}, 0.1);
  app.sendTouch(0, TouchPhase::moved, {20, 100}, 0.2);  // outside the pad, still the pad's
  app.sendTouch(0, TouchPhase::ended, {30, 90}, 0.3);
  app.sendTouch(0, TouchPhase::ended, {30, 90}, 0.4);   // already ended
  app.sendTouch(1, TouchPhase::began, {10, 10}, 0.5);   // nobody there
  app.sendTouch(1, TouchPhase::ended, {10, 10}, 0.6);
  app.sendTouch(2, TouchPhase::began, {5, 250}, 0.7);
  app.cancelAllTouches(0.8);
  // Coordinates are relative to the pad's origin at y 240, so 100 becomes -140 and 90 becomes
  // -150; touch 1 never reaches the pad, and touch 2 at 5,250 begins at 5,10 and is then
  // cancelled.
  EXPECT_EQ(pad->seen,
            (std::vector<std::string>{"began 10,60", "moved 20,-140", "ended 30,-150", "began 5,10", "cancelled 5,10"}));
}

TEST_F(ApplicationTest, NoTouchBeginsWhileTheApplicationIsInactive) {
  Application& app = Application::shared();
  auto [window, pad] = launchWithPad();
  app.sendTouch(0, TouchPhase::began, {10, 400}, 0);
  app.cancelAllTouches(0.1);  // as resigning does
  app.resignActive();
  // A swipe in another window's time: none of it arrives, now or later.
  app.sendTouch(1, TouchPhase::began, {160, 420}, 0.2);
  app.sendTouch(1, TouchPhase::moved, {160, 300}, 0.3);
  app.sendTouch(1, TouchPhase::ended, {160, 200}, 0.4);
  app.becomeActive();
  // Touch 1 began while inactive, so its end is still unknown and is dropped even after
  // reactivation.
  app.sendTouch(1, TouchPhase::ended, {160, 200}, 0.5);
  // A touch that begins after becomeActive is delivered as usual.
  app.sendTouch(2, TouchPhase::began, {20, 20}, 0.6);
  EXPECT_EQ(pad->seen, (std::vector<std::string>{"began 10,400", "cancelled 10,400", "began 20,20"}));
}

TEST_F(ApplicationTest, ATouchWhoseViewIsGoneIsDropped) {
  Application& app = Application::shared();
  auto [window, pad] = launchWithPad();
  app.sendTouch(0, TouchPhase::began, {1, 1}, 0);
  // The view that owns touch 0 leaves the tree and is destroyed while the touch is still live.
  pad->removeFromSuperview();
  pad.reset();
  app.sendTouch(0, TouchPhase::ended, {1, 1}, 0);  // must not touch freed memory
  SUCCEED();
}

struct RecordingController : ViewController {
  explicit RecordingController(std::string n) : name(std::move(n)) {}
  std::string name;
  void viewWillAppear(bool) override { gLog->push_back(name + " willAppear"); }
  void viewDidAppear(bool) override { gLog->push_back(name + " didAppear"); }
  void viewWillDisappear(bool) override { gLog->push_back(name + " willDisappear"); }
  void viewDidDisappear(bool) override { gLog->push_back(name + " didDisappear"); }
};

TEST_F(ApplicationTest, ModalPresentationCoversTheWindowAndComesOffAgain) {
  auto window = std::make_shared<Window>(Screen::bounds());
  auto root = std::make_shared<RecordingController>("root");
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  auto modal = std::make_shared<RecordingController>("modal");
  // The presented view goes on top of the window's subviews with the window's bounds, so hit tests
  // anywhere land on it.
  root->presentModalViewController(modal, true);
  EXPECT_EQ(root->modalViewController(), modal.get());
  EXPECT_EQ(modal->parentViewController(), root.get());
  ASSERT_FALSE(window->subviews().empty());
  EXPECT_EQ(window->subviews().back().get(), modal->view());
  EXPECT_EQ(modal->view()->frame(), window->bounds());
  EXPECT_EQ(window->hitTest({5, 5}, nullptr), modal->view());

  modal->dismissModalViewControllerAnimated(false);  // sent to the presented one
  EXPECT_EQ(root->modalViewController(), nullptr);
  EXPECT_EQ(modal->view()->superview(), nullptr);
  // Each side's will comes before either did, and the presented controller comes first in each
  // pair.
  EXPECT_EQ(log, (std::vector<std::string>{"modal willAppear", "root willDisappear", "modal didAppear",
                                           "root didDisappear", "modal willDisappear", "root willAppear",
                                           "modal didDisappear", "root didAppear"}));
}

}  // namespace
