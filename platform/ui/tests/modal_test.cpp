// Modal presentation and dismissal over the run-loop clock: each transition
// style in and out, the appearance callbacks at either end, and what happens
// when the next present or dismiss arrives before a transition is over.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/device.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/transition.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace modal_test {

using namespace platform::ui;
using Log = std::vector<std::string>;

// Appends each appearance callback to the fixture's log, marked " at once" when it came without
// animation, so traces show both order and animation.
struct Recording : ViewController {
  Recording(std::string n, Log& l) : name(std::move(n)), log(l) {}
  std::string name;
  Log& log;
  void viewWillAppear(bool a) override { note("willAppear", a); }
  void viewDidAppear(bool a) override { note("didAppear", a); }
  void viewWillDisappear(bool a) override { note("willDisappear", a); }
  void viewDidDisappear(bool a) override { note("didDisappear", a); }
  void note(const char* what, bool animated) { log.push_back(name + " " + what + (animated ? "" : " at once")); }
};

// Members are built in order: the sandbox before the window, and the log before root binds a
// reference to it.
struct ModalTest : ::testing::Test {
  platform::testutil::Sandbox sandbox;
  Log log;
  std::shared_ptr<Window> window = std::make_shared<Window>(makeRect(0, 0, 320, 480));
  std::shared_ptr<Recording> root = make("root");

  ModalTest() {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  // The window goes before the application is reset, and both happen before the sandbox, the first
  // member, is destroyed last.
  ~ModalTest() override {
    window.reset();
    Application::shared().resetForTesting();
  }
  // Without a style the controller keeps whatever it has by default.
  std::shared_ptr<Recording> make(std::string name, std::optional<int> style = std::nullopt) {
    auto c = std::make_shared<Recording>(std::move(name), log);
    if (style) c->setModalTransitionStyle(*style);
    return c;
  }
  // Runs the main loop until `seconds` of the virtual clock have passed.
  void wait(double seconds) {
    // The target is fixed first; the loop runs, the virtual clock moves to the target, and the
    // loop runs again so whatever fell due by then has fired.
    const double until = sandbox.clock().monotonicSeconds() + seconds;
    platform::RunLoop::main().pumpUntilIdle(seconds);
    sandbox.clock().advanceTo(until);
    platform::RunLoop::main().pumpUntilIdle(0);
  }
  Log take() { return std::exchange(log, {}); }
  // The presentation values are what is drawn mid-animation; the model frame is already final.
  float drawnY(ViewController& c) { return c.view()->presentation().frame.origin.y; }
  float drawnAlpha(ViewController& c) { return c.view()->presentation().alpha; }
};

// An animated presentation logs coming-in and in together at once; a dismissal logs going-out at
// once and out only when its animation ends.
const Log kComingIn = {"shown willAppear", "root willDisappear"};
const Log kIn = {"shown didAppear", "root didDisappear"};
const Log kGoingOut = {"shown willDisappear", "root willAppear"};
const Log kOut = {"shown didDisappear", "root didAppear"};

// Takes the left log by value and appends to it, so the constant logs combine without being
// changed.
Log operator+(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each style is checked at 0.25 seconds, half way: a slide in the 480-high window is near y 240, a
// fade near alpha 0.5, and a turn shows only as a running transition.
TEST_F(ModalTest, EachStyleComesInAndGoesOutTheReverseWay) {
  enum Drawn { slides, fades, turns };
  struct Case {
    std::optional<int> style;
    Drawn drawn;
  } cases[] = {
      {std::nullopt, slides},  // what a controller has unless it chooses
      {kModalTransitionStyleCoverVertical, slides},
      {kModalTransitionStyleCrossDissolve, fades},
      {kModalTransitionStyleFlipHorizontal, turns},
      {kModalTransitionStylePartialCurl, turns},
      {7, slides},  // a style this platform does not know
  };
  for (const Case& c : cases) {
    // Default cases trace as -1.
    SCOPED_TRACE(c.style ? *c.style : -1);
    auto shown = make("shown", c.style);
    // The weak pointer shows when the dismissal lets the controller go.
    std::weak_ptr<ViewController> gone = shown;
    auto halfWay = [&] {
      if (c.drawn == slides) {
        EXPECT_NEAR(drawnY(*shown), 240, 1);
      } else if (c.drawn == fades) {
        EXPECT_NEAR(drawnAlpha(*shown), 0.5, 0.01);
      } else {
        EXPECT_TRUE(isTransitioning(window.get()));
      }
    };

    root->presentModalViewController(shown, true);
    EXPECT_EQ(root->modalViewController(), shown.get());
    EXPECT_EQ(shown->view()->superview(), window.get());
    EXPECT_EQ(shown->view()->frame(), window->bounds()) << "in place at once for layout and touches";
    EXPECT_EQ(take(), kComingIn + kIn);
    wait(0.25);
    halfWay();
    wait(0.3);
    // After 0.55 seconds the transition is over and the drawn values are final.
    EXPECT_EQ(drawnY(*shown), 0);
    EXPECT_EQ(drawnAlpha(*shown), 1);

    root->dismissModalViewControllerAnimated(true);
    EXPECT_EQ(root->modalViewController(), nullptr) << "no longer presented";
    EXPECT_EQ(shown->parentViewController(), root.get()) << "until it is out";
    EXPECT_EQ(take(), kGoingOut);
    EXPECT_NE(window->hitTest({160, 240}, nullptr), shown->view()) << "touches go to what is below";
    // The turning styles are not required to keep the view in the window while going out.
    if (c.drawn != turns) {
      EXPECT_EQ(shown->view()->superview(), window.get()) << "stays until the end";
    }
    wait(0.25);
    halfWay();
    EXPECT_EQ(take(), Log{});
    // The test's last strong reference goes; the controller must still live until the animation
    // ends.
    shown.reset();
    EXPECT_FALSE(gone.expired()) << "held while going out";
    wait(0.3);
    EXPECT_EQ(take(), kOut);
    EXPECT_TRUE(gone.expired()) << "let go once out";
    EXPECT_FALSE(isTransitioning(window.get()));
    EXPECT_FALSE(animationsRunning());
  }
}

// Presenting the same controller twice per style checks that a finished fade or slide leaves no
// offset or transparency in the view's model or drawn state.
TEST_F(ModalTest, TheSameControllerComesBackAsItWas) {
  for (int style : {kModalTransitionStyleCoverVertical, kModalTransitionStyleCrossDissolve}) {
    auto shown = make("shown", style);
    for (int round = 0; round < 2; ++round) {
      root->presentModalViewController(shown, true);
      wait(0.5);
      EXPECT_EQ(shown->view()->frame(), window->bounds());
      EXPECT_EQ(shown->view()->alpha(), 1);
      EXPECT_EQ(drawnY(*shown), 0);
      EXPECT_EQ(drawnAlpha(*shown), 1) << style << " round " << round;
      root->dismissModalViewControllerAnimated(true);
      wait(0.5);
      EXPECT_EQ(shown->view()->superview(), nullptr);
    }
  }
}

// Without animation every callback comes within the call, marked at once, and nothing is left on
// the run loop.
TEST_F(ModalTest, WithoutAnimationEverythingHappensAtOnce) {
  auto shown = make("shown", kModalTransitionStyleCrossDissolve);
  root->presentModalViewController(shown, false);
  EXPECT_FALSE(animationsRunning());
  EXPECT_EQ(drawnAlpha(*shown), 1);
  root->dismissModalViewControllerAnimated(false);
  EXPECT_EQ(shown->view()->superview(), nullptr);
  EXPECT_EQ(shown->parentViewController(), nullptr);
  EXPECT_EQ(take(), (Log{"shown willAppear at once", "root willDisappear at once", "shown didAppear at once",
                         "root didDisappear at once", "shown willDisappear at once", "root willAppear at once",
                         "shown didDisappear at once", "root didAppear at once"}));
  EXPECT_FALSE(platform::RunLoop::main().nextFireTime()) << "nothing left to run";
}

// The default slide comes in from below the window: after 0.1 seconds it is still past y 400, and
// the dismissal must start back from that point.
TEST_F(ModalTest, ADismissalWhileComingInTurnsItBackFromWhereItIs) {
  auto shown = make("shown");
  root->presentModalViewController(shown, true);
  wait(0.1);
  const float y = drawnY(*shown);
  EXPECT_GT(y, 400);
  shown->dismissModalViewControllerAnimated(true);  // sent to the presented one
  // The in callbacks were already logged at presentation, so going-out follows them at once.
  EXPECT_EQ(take(), kComingIn + kIn + kGoingOut);
  EXPECT_NEAR(drawnY(*shown), y, 0.01) << "no jump";
  wait(0.25);
  EXPECT_GT(drawnY(*shown), y);
  EXPECT_EQ(shown->view()->superview(), window.get());
  wait(0.3);
  EXPECT_EQ(shown->view()->superview(), nullptr);
  EXPECT_EQ(take(), kOut);
  // The full second outlasts the first animation's scheduled end.
  wait(1);
  EXPECT_EQ(take(), Log{}) << "the first animation's end changes nothing";
}

// A presentation while the previous controller is still going out ends that exit at once: its out
// callbacks come first, the controller is released, and only the root's view and the new view
// remain in the window.
TEST_F(ModalTest, APresentationWhileOneGoesOutTakesItOutFirst) {
  auto first = make("shown");
  std::weak_ptr<ViewController> firstGone = first;
  root->presentModalViewController(first, true);
  wait(0.5);
  root->dismissModalViewControllerAnimated(true);
  take();
  first.reset();
  wait(0.2);

  auto second = make("second", kModalTransitionStyleCrossDissolve);
  root->presentModalViewController(second, true);
  EXPECT_TRUE(firstGone.expired()) << "out and let go";
  EXPECT_EQ(take(), kOut + Log({"second willAppear", "root willDisappear", "second didAppear", "root didDisappear"}));
  EXPECT_EQ(root->modalViewController(), second.get());
  ASSERT_FALSE(window->subviews().empty());
  EXPECT_EQ(window->subviews().back().get(), second->view());
  // Two subviews: the root's view and the second controller's.
  EXPECT_EQ(window->subviews().size(), 2u);
  wait(0.5);

  // The controller going out is presented again, here or over another.
  root->dismissModalViewControllerAnimated(true);
  wait(0.1);
  // Presenting the controller that is mid-exit takes it back at once as root's modal, with its
  // view still in the window.
  root->presentModalViewController(second, true);
  EXPECT_EQ(root->modalViewController(), second.get());
  EXPECT_EQ(second->view()->superview(), window.get());
  EXPECT_EQ(drawnAlpha(*second), 0) << "comes in from the start";
  wait(0.5);
  EXPECT_EQ(drawnAlpha(*second), 1);
  root->dismissModalViewControllerAnimated(true);
  wait(0.1);
  auto other = make("other");
  // Puts other's view into the window, alongside root's.
  window->addSubview(other->viewShared());
  // Presenting over another controller moves the exiting one to its new presenter and clears
  // root's link.
  other->presentModalViewController(second, true);
  EXPECT_EQ(second->parentViewController(), other.get());
  EXPECT_EQ(root->modalViewController(), nullptr);
  EXPECT_EQ(other->modalViewController(), second.get());
  wait(0.5);
  // Each interrupted exit logs its out pair before the next coming-in pair.
  EXPECT_EQ(take(), (Log{"second willDisappear", "root willAppear", "second didDisappear", "root didAppear",
                         "second willAppear", "root willDisappear", "second didAppear", "root didDisappear",
                         "second willDisappear", "root willAppear", "second didDisappear", "root didAppear",
                         "second willAppear", "other willDisappear", "second didAppear", "other didDisappear"}));

  // Refused: a second presentation, one presented elsewhere, one over itself.
  auto third = make("third");
  // Other already presents second, so a further presentation is refused.
  other->presentModalViewController(third, true);
  EXPECT_EQ(third->parentViewController(), nullptr);
  // Second is presented by other, so root cannot take it.
  root->presentModalViewController(second, true);
  // Other is second's own presenter.
  second->presentModalViewController(other, true);
  second->presentModalViewController(second, true);
  EXPECT_EQ(root->modalViewController(), nullptr);
  EXPECT_EQ(second->modalViewController(), nullptr);
  EXPECT_EQ(other->modalViewController(), second.get());
  // Refusals log nothing.
  EXPECT_EQ(take(), Log{});
}

TEST_F(ModalTest, ASecondDismissalLetsTheFirstGoOnOrEndsIt) {
  auto middle = make("middle");
  auto shown = make("shown");
  std::weak_ptr<ViewController> gone = shown;
  // The stack root, middle, shown is built without animation; after the reset only the
  // presentation chain holds shown.
  root->presentModalViewController(middle, false);
  middle->presentModalViewController(shown, false);
  shown.reset();
  take();

  middle->dismissModalViewControllerAnimated(true);
  middle->dismissModalViewControllerAnimated(true);  // must not dismiss the middle one itself
  EXPECT_EQ(root->modalViewController(), middle.get());
  // The first dismissal goes on; the second adds no callbacks.
  EXPECT_EQ(take(), (Log{"shown willDisappear", "middle willAppear"}));
  wait(0.2);
  // A dismissal without animation ends the running one: its out pair is logged and shown is
  // released, but middle stays presented.
  middle->dismissModalViewControllerAnimated(false);  // now
  EXPECT_EQ(take(), (Log{"shown didDisappear", "middle didAppear"}));
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(root->modalViewController(), middle.get());
  // The interrupted animation's scheduled end brings nothing.
  wait(1);
  EXPECT_EQ(take(), Log{});

  // Dismissing a stack: the top one goes first, then the one below.
  shown = make("shown");
  middle->presentModalViewController(shown, false);
  take();
  // Dismissing from root clears both links at once; both views leave when the animation ends.
  root->dismissModalViewControllerAnimated(true);
  EXPECT_EQ(root->modalViewController(), nullptr);
  EXPECT_EQ(middle->modalViewController(), nullptr);
  wait(0.5);
  EXPECT_EQ(shown->view()->superview(), nullptr);
  EXPECT_EQ(middle->view()->superview(), nullptr);
  EXPECT_EQ(shown->parentViewController(), nullptr);
  EXPECT_EQ(middle->parentViewController(), nullptr);
}

TEST_F(ModalTest, AViewAlreadyGoneOrAPresenterGoneFirst) {
  // The presented view was taken out, or its window went: out at once.
  for (bool windowGoes : {false, true}) {
    auto shown = make("shown");
    root->presentModalViewController(shown, false);
    take();
    std::shared_ptr<Window> kept;
    if (windowGoes) {
      kept = std::exchange(window, nullptr);
      // Unsetting the root and releasing the window leaves the presented view with no window.
      kept->setRootViewController(nullptr);
      kept.reset();
      EXPECT_EQ(shown->view()->window(), nullptr);
    } else {
      shown->view()->removeFromSuperview();
    }
    // With no view in a window to animate, an animated dismissal finishes within the call:
    // going-out and out pairs together, and no animation left.
    root->dismissModalViewControllerAnimated(true);
    EXPECT_EQ(take(), kGoingOut + kOut);
    EXPECT_EQ(shown->parentViewController(), nullptr);
    EXPECT_FALSE(animationsRunning());
  }

  // The presenter goes while its presented one comes in or goes out.
  window = std::make_shared<Window>(makeRect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  for (bool goingOut : {false, true}) {
    auto presenter = make("root");
    window->addSubview(presenter->viewShared());
    auto shown = make("shown", kModalTransitionStyleCrossDissolve);
    presenter->presentModalViewController(shown, true);
    if (goingOut) {
      wait(0.5);
      presenter->dismissModalViewControllerAnimated(true);
    }
    take();
    // Releasing the presenter mid-transition clears the link; one coming in stays in the window,
    // one going out leaves with only didDisappear logged, and either way alpha is back at 1.
    presenter.reset();
    EXPECT_EQ(shown->parentViewController(), nullptr);
    EXPECT_EQ(shown->view()->superview() == nullptr, goingOut);
    EXPECT_EQ(shown->view()->alpha(), 1);
    EXPECT_EQ(take(), goingOut ? Log{"shown didDisappear"} : Log{});
    // No callback arrives later from the animation that was cut short.
    wait(1);
    EXPECT_EQ(take(), Log{});
    shown->dismissModalViewControllerAnimated(true);  // no presenter: nothing
  }
}

// A turn of the device reaches the controllers through the window: the one on
// top decides, every controller of the chain hears will and did, and the
// status bar follows.
TEST_F(ModalTest, ATurnOfTheDeviceRotatesTheChainTheTopAllows) {
  // With any off, only orientation 1 is allowed; the will and did entries record orientation
  // numbers and whether a duration was given.
  struct Turning : Recording {
    using Recording::Recording;
    bool any = true;
    bool shouldAutorotateToInterfaceOrientation(int o) const override { return any || o == 1; }
    void willRotateToInterfaceOrientationDuration(int o, double d) override {
      log.push_back(name + " will " + std::to_string(o) + (d > 0 ? " animated" : ""));
    }
    void didRotateFromInterfaceOrientation(int from) override {
      log.push_back(name + " did from " + std::to_string(from) + " now " + std::to_string(interfaceOrientation()));
    }
  };
  auto base = std::make_shared<Turning>("base", log);
  window->setRootViewController(base);
  auto top = std::make_shared<Turning>("top", log);
  base->presentModalViewController(top, false);
  log.clear();

  auto& device = platform::Device::shared();
  device.setOrientation(3);  // not generating: no turn
  EXPECT_TRUE(log.empty());
  device.beginGeneratingDeviceOrientationNotifications();
  device.setOrientation(4);
  // The top controller decides and hears first; base follows, both with a positive duration.
  EXPECT_EQ((Log{"top will 4 animated", "base will 4 animated"}), log);
  EXPECT_EQ(4, Application::shared().statusBarOrientation());
  EXPECT_EQ(4, top->interfaceOrientation());
  wait(ViewController::kRotationSeconds);  // the end comes with the turn's animation
  EXPECT_EQ((Log{"top will 4 animated", "base will 4 animated", "top did from 1 now 4", "base did from 1 now 4"}), log);

  // The top refuses: nothing turns, whatever the one below would allow.
  log.clear();
  top->any = false;
  device.setOrientation(2);
  device.setOrientation(5);  // face up turns nothing
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(4, top->interfaceOrientation());
  // 1 is the one orientation top still allows, and the status bar follows it.
  device.setOrientation(1);
  EXPECT_EQ(1, Application::shared().statusBarOrientation());
  device.endGeneratingDeviceOrientationNotifications();

  // A controller presented later starts in its presenter's orientation.
  base->dismissModalViewControllerAnimated(false);
  // Base is turned directly, without the device.
  base->rotateToInterfaceOrientation(3);
  auto next = make("next");
  base->presentModalViewController(next, false);
  EXPECT_EQ(3, next->interfaceOrientation());
}

}  // namespace modal_test
