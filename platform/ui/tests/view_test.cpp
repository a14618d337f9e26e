/*
 * Tests the view tree with GoogleTest: hit testing, point conversion through frames and bounds
 * origins, moving and reordering subviews, autoresizing by masks, and overridden setters reached
 * from every caller. Most tests build a fresh Tree, whose window holds a full-size back view
 * containing a child, with an overlay in front. Each test and each table case makes its own views,
 * so no state carries from one to the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace platform::ui;

// window 320x480
//   back  (0,0,320,480)
//     child (100,100,50,50) with bounds origin (10,10)
//   overlay (0,0,320,240), in front
struct Tree {
  // Declared first, so it is built before the views and destroyed after them; the views live under
  // its virtual clock.
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<Window> window = std::make_shared<Window>(makeRect(0, 0, 320, 480));
  std::shared_ptr<View> back = std::make_shared<View>(makeRect(0, 0, 320, 480));
  std::shared_ptr<View> child = std::make_shared<View>(makeRect(100, 100, 50, 50));
  std::shared_ptr<View> overlay = std::make_shared<View>(makeRect(0, 0, 320, 240));
  Tree() {
    window->addSubview(back);
    back->addSubview(child);
    window->addSubview(overlay);
    // A bounds origin of (10,10) leaves the frame where it is but makes (10,10) the child's own
    // top-left point, which the conversion test relies on.
    child->setBounds(makeRect(10, 10, 50, 50));
  }
};

TEST(ViewHitTest, FrontMostVisibleInteractiveViewWins) {
  struct Case {
    const char* name;
    std::function<void(Tree&)> setup;
    Point point;
    std::function<View*(Tree&)> expected;
  };
  // Points are in window coordinates: the child covers 100 up to 150 on both axes, and the overlay
  // covers y below 240.
  const Case cases[] = {
      {"overlay covers the child", [](Tree&) {}, {120, 120}, [](Tree& t) { return t.overlay.get(); }},
      {"hidden overlay lets the child be hit", [](Tree& t) { t.overlay->setHidden(true); }, {120, 120},
       [](Tree& t) { return t.child.get(); }},
      {"transparent overlay is skipped", [](Tree& t) { t.overlay->setAlpha(0.005f); }, {120, 120},
       [](Tree& t) { return t.child.get(); }},
      {"non-interactive overlay is skipped", [](Tree& t) { t.overlay->setUserInteractionEnabled(false); },
       {120, 120}, [](Tree& t) { return t.child.get(); }},
      {"pass-through overlay passes", [](Tree& t) { t.overlay->setPassesTouchesThrough(true); }, {120, 120},
       [](Tree& t) { return t.child.get(); }},
      {"below the overlay and beside the child", [](Tree&) {}, {20, 300}, [](Tree& t) { return t.back.get(); }},
      {"far edge is outside", [](Tree& t) { t.overlay->setHidden(true); }, {150, 150},
       [](Tree& t) { return t.back.get(); }},
      {"outside the window", [](Tree&) {}, {400, 10}, [](Tree&) { return static_cast<View*>(nullptr); }},
  };
  // A fresh Tree for each case, so one case's setup never reaches the next.
  for (const Case& c : cases) {
    Tree t;
    c.setup(t);
    EXPECT_EQ(t.window->hitTest(c.point, nullptr), c.expected(t)) << c.name;
  }
}

TEST(ViewHitTest, SubviewsOutsideTheirParentAreNotHitEvenWithoutClipping) {
  Tree t;
  auto small = std::make_shared<View>(makeRect(0, 300, 320, 20));
  auto stray = std::make_shared<View>(makeRect(300, 0, 40, 40));  // hangs out of `small`
  small->addSubview(stray);
  t.window->addSubview(small);
  // small is added last, so it is frontmost; stray spans window x and y from 300 to 340, and
  // (310,310) is inside both.
  EXPECT_EQ(t.window->hitTest({310, 310}, nullptr), stray.get());
  // (310,330) is inside stray but below small's bottom edge at 320, so stray is not hit and the
  // point falls through to back.
  EXPECT_EQ(t.window->hitTest({310, 330}, nullptr), t.back.get());
}

TEST(ViewGeometry, ConvertsThroughFramesAndBoundsOrigins) {
  Tree t;
  // child's (10,10) in its own bounds is its top-left corner: (100,100) in the window.
  EXPECT_EQ(t.child->convertPointToView({10, 10}, nullptr), (Point{100, 100}));
  // Window (130,140) minus the child's frame origin (100,100) is (30,40); adding the bounds origin
  // (10,10) gives (40,50).
  EXPECT_EQ(t.child->convertPointFromView({130, 140}, nullptr), (Point{40, 50}));
  // The overlay sits at the window's origin, so its coordinates equal the window's.
  EXPECT_EQ(t.child->convertPointToView({10, 10}, t.overlay.get()), (Point{100, 100}));
  t.back->setFrame(makeRect(5, 7, 320, 480));
  // With back at (5,7), the child's top-left is at window (105,107); overlay (0,0) is window
  // (0,0), so 0-105+10 and 0-107+10 give (-95,-97).
  EXPECT_EQ(t.child->convertPointFromView({0, 0}, t.overlay.get()), (Point{-95, -97}));
  EXPECT_EQ(t.child->window(), t.window.get());
}

TEST(ViewTree, AddingMovesAndRemovingReleases) {
  Tree t;
  auto view = std::make_shared<View>(makeRect(0, 0, 10, 10));
  t.back->addSubview(view);
  t.overlay->addSubview(view);  // moves
  EXPECT_EQ(view->superview(), t.overlay.get());
  // back keeps only child, so the moved view has left its subviews.
  EXPECT_EQ(t.back->subviews().size(), 1u);
  // window is an ancestor of back.
  t.back->addSubview(t.window);  // would make a cycle: refused
  EXPECT_EQ(t.window->superview(), nullptr);

  std::weak_ptr<View> weak = view;
  view.reset();
  // After the reset, overlay's subview list is the only owner.
  ASSERT_FALSE(weak.expired());  // the tree holds it
  weak.lock()->removeFromSuperview();
  EXPECT_TRUE(weak.expired());
}

TEST(ViewTree, FrontAndBackOrdering) {
  Tree t;
  t.window->bringSubviewToFront(t.back.get());
  // Guards the call to back(), which an empty vector does not allow.
  ASSERT_FALSE(t.window->subviews().empty());
  EXPECT_EQ(t.window->subviews().back(), t.back);
  // With back in front, the child inside it wins over the overlay at (120,120).
  EXPECT_EQ(t.window->hitTest({120, 120}, nullptr), t.child.get());
  t.window->sendSubviewToBack(t.back.get());
  EXPECT_EQ(t.window->hitTest({120, 120}, nullptr), t.overlay.get());
}

}  // namespace

namespace {

// Subviews follow their superview's size changes by their masks, on every resize.
TEST(ViewAutoresizing, MasksShareTheChangeAmongTheFlexibleParts) {
  using namespace platform::ui;
  platform::testutil::Sandbox sandbox;
  struct Case {
    unsigned mask;
    Rect after;  // the child (10, 20, 100, 50) in a 200 x 100 parent grown to 300 x 160
  };
  // The parent grows by 100 in width and 60 in height; in the last case the top margin takes 60 ×
  // 20 / 50 = 24, giving y 44.
  const Case cases[] = {
      {kAutoresizingNone, makeRect(10, 20, 100, 50)},
      {kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight, makeRect(10, 20, 200, 110)},
      {kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleTopMargin, makeRect(110, 80, 100, 50)},
      {kAutoresizingFlexibleRightMargin | kAutoresizingFlexibleBottomMargin, makeRect(10, 20, 100, 50)},
      // Margins 10 and 90 share 100 as 10 : 90; 20 and 30 share 60 as 20 : 30.
      {kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin | kAutoresizingFlexibleTopMargin |
           kAutoresizingFlexibleBottomMargin,
       makeRect(20, 44, 100, 50)},
  };
  for (const Case& c : cases) {
    // Prints the mask with any failure in this iteration.
    SCOPED_TRACE(c.mask);
    auto parent = std::make_shared<View>(makeRect(0, 0, 200, 100));
    auto child = std::make_shared<View>(makeRect(10, 20, 100, 50));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(makeRect(0, 0, 300, 160));
    EXPECT_EQ(child->frame(), c.after);
    // And back again by the bounds.
    parent->setBounds(makeRect(0, 0, 200, 100));
    // Shrinking through setBounds resizes too, and every mask returns exactly to the starting
    // frame.
    EXPECT_EQ(child->frame(), makeRect(10, 20, 100, 50));
  }
}

TEST(ViewAutoresizing, ResizesReachGrandchildrenUnlessSwitchedOff) {
  using namespace platform::ui;
  platform::testutil::Sandbox sandbox;
  auto parent = std::make_shared<View>(makeRect(0, 0, 70, 46));
  auto inner = std::make_shared<View>(makeRect(0, 0, 70, 46));
  auto innermost = std::make_shared<View>(makeRect(0, 0, 70, 46));
  inner->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  innermost->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  parent->addSubview(inner);
  inner->addSubview(innermost);
  // Only the size matters: going from 70 x 46 to 30 x 30 takes 40 and 16 off inner, and inner's
  // own resize passes the same change on to innermost.
  parent->setFrame(makeRect(280, 14, 30, 30));
  EXPECT_EQ(inner->frame(), makeRect(0, 0, 30, 30));
  EXPECT_EQ(innermost->frame(), makeRect(0, 0, 30, 30));
  // Shrinking below nothing stops at an empty size.
  parent->setFrame(makeRect(0, 0, 0, 0));
  EXPECT_EQ(inner->frame().size, (Size{0, 0}));

  // With this switched off, the parent's later growth leaves inner at its empty size.
  parent->setAutoresizesSubviews(false);
  parent->setFrame(makeRect(0, 0, 90, 90));
  EXPECT_EQ(inner->frame().size, (Size{0, 0}));
}

// A view that keeps its own rules for size and alpha sees every change,
// also those made through a plain view pointer and by autoresizing.
TEST(ViewSetters, OverridesSeeChangesFromEveryCaller) {
  platform::testutil::Sandbox sandbox;
  // Each override calls View's version, so the base behaviour still runs, with counting or the
  // alpha rule added.
  struct Whole : View {
    using View::View;
    int frames = 0, bounds = 0;
    void setFrame(Rect f) override {
      ++frames;
      View::setFrame(f);
    }
    void setBounds(Rect b) override {
      ++bounds;
      View::setBounds(b);
    }
    // Any nonzero alpha becomes 1.0, so 0.5 set through a View pointer must read back as 1.0.
    void setAlpha(float a) override { View::setAlpha(a == 0 ? 0.0f : 1.0f); }
  };
  auto parent = std::make_shared<View>(makeRect(0, 0, 100, 100));
  auto child = std::make_shared<Whole>(makeRect(0, 0, 100, 20));
  child->setAutoresizingMask(kAutoresizingFlexibleWidth);
  parent->addSubview(child);
  // A base-class pointer: the checks below pass only if the setters dispatch virtually.
  View* plain = child.get();
  plain->setAlpha(0.5f);
  EXPECT_EQ(1.0f, child->alpha());
  plain->setBounds(makeRect(0, 0, 80, 20));
  EXPECT_EQ(1, child->bounds);
  // The child, 80 wide after setBounds, gains the parent's extra 100 of width, making 180, through
  // one call of the override's setFrame.
  parent->setFrame(makeRect(0, 0, 200, 100));
  EXPECT_EQ(1, child->frames);
  EXPECT_EQ(180, child->frame().size.width);
}

}  // namespace
