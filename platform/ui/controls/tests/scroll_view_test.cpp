#include <gtest/gtest.h>

#include <memory>

#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/scroll_view.h"
#include "platform/ui/window.h"

namespace {

using namespace platform::ui;

// A 300 x 200 scroll view at (10, 40) in the key window, over content of 300 x 500.
struct ScrollViewTest : ::testing::Test {
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<Window> window;
  std::shared_ptr<ScrollView> scroll;
  double time = 0;

  void SetUp() override {
    Application::shared().launch(nullptr);
    window = std::make_shared<Window>(makeRect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    scroll = std::make_shared<ScrollView>(makeRect(10, 40, 300, 200));
    scroll->setContentSize({300, 500});
    window->addSubview(scroll);
  }
  void TearDown() override {
    scroll.reset();
    window.reset();
  }
  // A drag with the finger from one window point to another, in steps.
  void drag(Point from, Point to, bool lift = true) {
    Application::shared().sendTouch(1, TouchPhase::began, from, time += 0.02);
    for (int i = 1; i <= 4; ++i) {
      const float f = i / 4.0f;
      Application::shared().sendTouch(1, TouchPhase::moved, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f},
                                      time += 0.02);
    }
    if (lift) Application::shared().sendTouch(1, TouchPhase::ended, to, time += 0.02);
  }
  void finishAnimations() { platform::RunLoop::main().pumpUntilIdle(5); }
};

TEST_F(ScrollViewTest, DraggingMovesTheContentAndHitTestingFollows) {
  auto button = std::make_shared<Button>(ButtonType::custom, makeRect(0, 400, 100, 40));
  int taps = 0;
  button->addTargetActionForControlEvents(this, [&](Control*) { ++taps; }, kControlEventTouchUpInside);
  scroll->addSubview(button);
  EXPECT_TRUE(scroll->clipsToBounds());

  drag({100, 220}, {100, 120});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
  EXPECT_FALSE(scroll->isDragging());
  // Content below the fold came into view: the button at content y 400 is at
  // window y 40 + 400 - 100.
  finishAnimations();
  drag({100, 220}, {100, 20});
  finishAnimations();
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 300}));
  Application::shared().sendTouch(2, TouchPhase::began, {60, 40 + 400 - 300 + 20}, time += 0.1);
  Application::shared().sendTouch(2, TouchPhase::ended, {60, 40 + 400 - 300 + 20}, time += 0.1);
  EXPECT_EQ(taps, 1);

  // Content no wider than the view does not move sideways.
  drag({200, 200}, {50, 200});
  EXPECT_EQ(scroll->contentOffset().x, 0);
}

TEST_F(ScrollViewTest, PastTheEdgeItBouncesBackOrStopsAtTheEdge) {
  // A bouncing view follows at half speed past the edge, then springs back.
  drag({100, 100}, {100, 180}, false);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -40}));
  Application::shared().sendTouch(1, TouchPhase::ended, {100, 180}, time += 0.02);
  EXPECT_TRUE(scroll->isAnimating());
  finishAnimations();
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

  scroll->setBounces(false);
  drag({100, 230}, {100, 45});
  drag({100, 230}, {100, 45});
  EXPECT_EQ(scroll->contentOffset(), scroll->maximumContentOffset());
  EXPECT_EQ(scroll->maximumContentOffset(), (Point{0, 300}));
}

TEST_F(ScrollViewTest, SwitchesAndScriptedOffsets) {
  scroll->setScrollEnabled(false);
  drag({100, 220}, {100, 120});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

  // Content that fits does not move unless it always bounces.
  scroll->setScrollEnabled(true);
  scroll->setContentSize({300, 150});
  drag({100, 220}, {100, 120}, false);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  Application::shared().sendTouch(1, TouchPhase::ended, {100, 120}, time += 0.02);
  scroll->setAlwaysBounceVertical(true);
  drag({100, 220}, {100, 120}, false);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 50}));
  Application::shared().sendTouch(1, TouchPhase::ended, {100, 120}, time += 0.02);
  finishAnimations();
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

  // Paging settles on whole pages.
  scroll->setContentSize({300, 600});
  scroll->setPagingEnabled(true);
  drag({100, 230}, {100, 100});
  finishAnimations();
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 200}));

  // By script: at once, or gliding there on the clock.
  scroll->setContentOffset({0, 120});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 120}));
  scroll->setContentOffset({0, 40}, true);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 120}));
  finishAnimations();
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 40}));
}

TEST_F(ScrollViewTest, DirectionalLockKeepsADragOnItsFirstAxis) {
  scroll->setContentSize({600, 500});
  scroll->setDirectionalLockEnabled(true);
  drag({200, 200}, {150, 120});  // mostly upwards
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 80}));
  scroll->setDirectionalLockEnabled(false);
  drag({200, 200}, {150, 120});
  EXPECT_EQ(scroll->contentOffset(), (Point{50, 160}));
}

// A scroll view that goes while it glides leaves no timer behind to call it.
TEST_F(ScrollViewTest, GoingWhileGlidingIsSafe) {
  scroll->setContentOffset({0, 200}, true);
  scroll->removeFromSuperview();
  scroll.reset();
  finishAnimations();
}

}  // namespace
