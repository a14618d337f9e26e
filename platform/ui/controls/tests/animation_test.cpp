// Views that turn, views animated over the run-loop clock, labels of several lines.
#include "platform/ui/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/transition.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace motion_test {

using namespace platform::ui;

struct Px {
  int r, g, b, a;
};

// Reads one pixel from a 320-wide RGBA buffer at 4 bytes per pixel; for example, (275, 20) starts
// at byte (20 × 320 + 275) × 4 = 26700.
Px at(const std::vector<std::uint8_t>& rgba, int x, int y) {
  const std::uint8_t* p = rgba.data() + (static_cast<size_t>(y) * 320 + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Each test gets a sandbox, whose clock the tests advance, and a 320 x 480 window. The destructor
// drops the window before resetting the application.
struct MotionTest : ::testing::Test {
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<Window> window = std::make_shared<Window>(makeRect(0, 0, 320, 480));
  std::vector<bool> completions;

  ~MotionTest() override {
    window.reset();
    Application::shared().resetForTesting();
  }
  // Runs the main loop until `seconds` of the virtual clock have passed.
  void wait(double seconds) {
    const double until = sandbox.clock().monotonicSeconds() + seconds;
    platform::RunLoop::main().pumpUntilIdle(seconds);
    // The sandbox clock jumps straight to the target, and the second pump runs with no wait so
    // timers due by then fire.
    sandbox.clock().advanceTo(until);
    platform::RunLoop::main().pumpUntilIdle(0);
  }
  std::function<void(bool)> record() {
    // Each completion appends its finished flag, so an animation that is cut short shows up as
    // false.
    return [this](bool finished) { completions.push_back(finished); };
  }
};

// A 320 x 50 bar turned a quarter turn and placed as a rotated banner is:
// it stands 50 wide and 320 high, its left end (blue) at the top.
TEST_F(MotionTest, AQuarterTurnIsDrawnAndTouchedWhereItShows) {
  auto bar = std::make_shared<View>(makeRect(0, 0, 320, 50));
  bar->setBackgroundColor({1, 0, 0, 1});
  auto end = std::make_shared<View>(makeRect(0, 0, 20, 50));
  end->setBackgroundColor({0, 0, 1, 1});
  bar->addSubview(end);
  window->addSubview(bar);

  // Setting the frame after the quarter turn places the turned bar's bounding box, 50 wide and 320
  // high, at (250, 10). The bounds stay 320 x 50, so the centre is (275, 170).
  bar->setTransform(AffineTransform::rotation(1.5707964f));
  Rect f = bar->frame();
  f.origin = {250, 10};
  bar->setFrame(f);
  bar->setBounds(makeRect(0, 0, 320, 50));
  f = bar->frame();
  EXPECT_NEAR(f.origin.x, 250, 0.01);
  EXPECT_NEAR(f.origin.y, 10, 0.01);
  EXPECT_NEAR(f.size.width, 50, 0.01);
  EXPECT_NEAR(f.size.height, 320, 0.01);
  EXPECT_EQ(bar->bounds(), makeRect(0, 0, 320, 50));

  // The blue end covers the top 20 points of the turned bar, y 10 to 30.
  EXPECT_EQ(window->hitTest({275, 20}, nullptr), end.get());
  EXPECT_EQ(window->hitTest({275, 200}, nullptr), bar.get());
  // Unturned about the same centre, the bar would cover x 115 to 435 and y 145 to 195, which
  // includes (200, 170).
  EXPECT_NE(window->hitTest({200, 170}, nullptr), bar.get()) << "where the unturned bar would lie";
  const Point p = end->convertPointToView({10, 25}, nullptr);
  // Traced: relative to the bar's centre (160, 25), the point (10, 25) is (-150, 0). The quarter
  // turn maps that to (0, -150), and centre (275, 170) plus (0, -150) gives (275, 20).
  EXPECT_NEAR(p.x, 275, 0.01);
  EXPECT_NEAR(p.y, 20, 0.01);
  const Point back = end->convertPointFromView(p, nullptr);
  EXPECT_NEAR(back.x, 10, 0.01);
  EXPECT_NEAR(back.y, 25, 0.01);

  auto rgba = renderViewTree(*window, 320, 480);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(at(*rgba, 275, 20).b, 255);
  EXPECT_EQ(at(*rgba, 275, 200).r, 255);
  EXPECT_EQ(at(*rgba, 200, 170).a, 0);
  // The turned bar covers y 10 to 330, so (255, 325) is still red and (275, 335), just below, is
  // empty.
  EXPECT_EQ(at(*rgba, 255, 325).r, 255);
  EXPECT_EQ(at(*rgba, 275, 335).a, 0);

  // Turned back, it is a plain bar again.
  bar->setTransform(AffineTransform::identity());
  // Turned back about the unchanged centre (275, 170), a 320 x 50 bar has its origin at (115,
  // 145).
  EXPECT_EQ(bar->frame(), makeRect(115, 145, 320, 50));
  EXPECT_EQ(window->hitTest({125, 150}, nullptr), end.get());
}

TEST_F(MotionTest, AnimatedViewsHoldTheirEndAtOnceAndAreDrawnOnTheWay) {
  auto box = std::make_shared<View>(makeRect(0, 0, 100, 100));
  box->setBackgroundColor({1, 1, 1, 1});
  window->addSubview(box);
  animateWithDuration(
      1.0,
      [&] {
        box->setFrame(makeRect(200, 0, 100, 100));
        box->setAlpha(0.5f);
      },
      record());
  // Model values take the end state at once and hit-testing follows them; only presentation()
  // moves over time.
  EXPECT_EQ(box->frame(), makeRect(200, 0, 100, 100));
  EXPECT_EQ(box->alpha(), 0.5f);
  EXPECT_TRUE(isAnimating(box.get()));
  EXPECT_EQ(window->hitTest({250, 50}, nullptr), box.get()) << "touches go by the end state";
  EXPECT_EQ(box->presentation().frame.origin.x, 0);

  wait(0.5);
  // Half a second in, the drawn box is near x 100 with alpha 0.75, between 1 and 0.5.
  EXPECT_NEAR(box->presentation().frame.origin.x, 100, 0.5);
  EXPECT_NEAR(box->presentation().alpha, 0.75, 0.01);
  auto rgba = renderViewTree(*window, 320, 480);
  ASSERT_TRUE(rgba);
  // 0.75 × 255 ≈ 191. The drawn box spans x 100 to 200, so x 50 and x 250 are empty.
  EXPECT_NEAR(at(*rgba, 150, 50).a, 191, 2);
  EXPECT_EQ(at(*rgba, 50, 50).a, 0);
  EXPECT_EQ(at(*rgba, 250, 50).a, 0);
  EXPECT_TRUE(completions.empty());

  wait(0.6);
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_FALSE(isAnimating(box.get()));
  EXPECT_FALSE(animationsRunning());
  EXPECT_EQ(box->presentation().frame, box->frame());
  rgba = renderViewTree(*window, 320, 480);
  // Finished by 1.1 seconds, the box is drawn at its end (0.5 × 255 ≈ 128), and later waits add no
  // second completion.
  EXPECT_NEAR(at(*rgba, 250, 50).a, 128, 2);
  wait(5);
  EXPECT_EQ(completions.size(), 1u);
}

TEST_F(MotionTest, ATurnStaysATurnAndALaterAnimationTakesOverFromWhereTheViewIsDrawn) {
  auto box = std::make_shared<View>(makeRect(0, 0, 100, 20));
  window->addSubview(box);
  animateWithDuration(1.0, [&] { box->setTransform(AffineTransform::rotation(1.5707964f)); }, record(),
                      {0, AnimationCurve::linear});
  wait(0.5);
  const AffineTransform half = box->presentation().transform;
  // Half of a linear quarter turn is an eighth (0.785398 radians) with the scale kept at 1.
  // Blending the matrix entries instead would give a = b = 0.5, a scale of about 0.707.
  EXPECT_NEAR(std::hypot(half.a, half.b), 1, 1e-4) << "not shrunk on the way";
  EXPECT_NEAR(std::atan2(half.b, half.a), 0.785398, 1e-4);

  // Moved elsewhere half way: the first animation is cut short, the second
  // starts where the view is drawn.
  animateWithDuration(1.0, [&] { box->setCenter({200, 200}); }, record(), {0, AnimationCurve::linear});
  EXPECT_NEAR(std::atan2(box->presentation().transform.b, box->presentation().transform.a), 0.785398, 1e-4);
  EXPECT_EQ(box->presentation().frame.origin, Point({0, 0}));
  wait(0.6);
  // The first animation, cut short, reports false. The second started at 0.5 seconds and reports
  // true one second later.
  EXPECT_EQ(completions, std::vector<bool>{false});
  wait(0.5);
  EXPECT_EQ(completions, (std::vector<bool>{false, true}));
  EXPECT_EQ(box->center(), Point({200, 200}));

  // A delay holds the view where it was; nested animations join the outer one;
  // without a duration everything happens at once.
  animateWithDuration(
      0.5,
      [&] {
        box->setAlpha(0);
        // Nested inside the outer block, this 3-second move takes the outer 0.5-second timing and
        // 1-second delay, so both completions arrive by 1.6 seconds.
        animateWithDuration(3.0, [&] { box->setCenter({0, 0}); }, record());
      },
      record(), {1.0, AnimationCurve::easeInOut});
  wait(0.9);
  // At 0.9 seconds the delay still holds: full alpha, and the box's 100 x 20 rect around (200,
  // 200), with origin (150, 190).
  EXPECT_EQ(box->presentation().alpha, 1);
  EXPECT_EQ(box->presentation().frame.origin, Point({150, 190}));
  wait(0.7);
  EXPECT_EQ(completions, (std::vector<bool>{false, true, true, true}));
  // With duration 0 the completion runs during the call and nothing is left animating.
  animateWithDuration(0, [&] { box->setAlpha(1); }, record());
  EXPECT_EQ(completions.size(), 5u);
  EXPECT_FALSE(isAnimating(box.get()));
}

TEST_F(MotionTest, AModalViewComesInByItsControllersStyle) {
  ViewController presenter;
  auto root = std::make_shared<View>(makeRect(0, 0, 320, 480));
  presenter.setView(root);
  window->addSubview(root);
  auto present = [&](std::optional<int> style, bool animated = true) {
    auto shown = std::make_shared<ViewController>();
    if (style) shown->setModalTransitionStyle(*style);
    presenter.presentModalViewController(shown, animated);
    EXPECT_EQ(shown->view()->superview(), window.get());
    EXPECT_EQ(shown->view()->frame(), makeRect(0, 0, 320, 480)) << "in place at once";
    return shown;
  };

  auto shown = present(kModalTransitionStyleCoverVertical);
  // Cover vertical starts drawn at y 480, just below the 480-high window, and is near 240 a
  // quarter second in.
  EXPECT_EQ(shown->view()->presentation().frame.origin.y, 480) << "drawn from below";
  wait(0.25);
  EXPECT_NEAR(shown->view()->presentation().frame.origin.y, 240, 1);
  presenter.dismissModalViewControllerAnimated(true);
  wait(0.5);
  EXPECT_EQ(shown->view()->superview(), nullptr);

  shown = present(kModalTransitionStyleCrossDissolve);
  // Cross dissolve starts drawn fully transparent while the model alpha is already 1.
  EXPECT_EQ(shown->view()->presentation().alpha, 0);
  EXPECT_EQ(shown->view()->alpha(), 1);
  wait(0.6);
  EXPECT_EQ(shown->view()->presentation().alpha, 1);
  presenter.dismissModalViewControllerAnimated(true);

  shown = present(kModalTransitionStyleFlipHorizontal);
  // Flip horizontal runs as a transition on the window rather than as a view animation.
  EXPECT_TRUE(isTransitioning(window.get()));
  presenter.dismissModalViewControllerAnimated(true);
  wait(1);

  // Not animated: at once. No style chosen: it slides up.
  shown = present(kModalTransitionStyleCrossDissolve, false);
  EXPECT_FALSE(isAnimating(shown->view()));
  EXPECT_FALSE(isTransitioning(window.get()));
  presenter.dismissModalViewControllerAnimated(false);
  shown = present(std::nullopt);
  // With no style set, the view is drawn from below, as with cover vertical.
  EXPECT_EQ(shown->view()->presentation().frame.origin.y, 480);
  presenter.dismissModalViewControllerAnimated(true);
}

TEST(MultiLineLabel, WrapsUpToItsLinesAndShowsTheCut) {
  platform::testutil::Sandbox sandbox;
  const std::string text = "Bowl a perfect game tonight and win the golden pin in our weekly tournament at the lanes";
  Label label(makeRect(50, 0, 270, 50));
  label.setFont({"TrebuchetMS-Bold", 13.0f});
  label.setText(text);
  // By default the label keeps the whole text as one line, even though it is wider than 270.
  EXPECT_EQ(label.drawnLines(), std::vector<std::string>{text}) << "one line by default";

  // 0 means no limit on lines; each line then fits the 270-point width.
  label.setNumberOfLines(0);
  const auto all = label.drawnLines();
  ASSERT_GE(all.size(), 2u);
  for (const auto& line : all) EXPECT_LE(platform::text::lineWidth(line, label.font()), 270);

  label.setFrame(makeRect(50, 0, 120, 50));
  label.setNumberOfLines(3);
  const auto three = label.drawnLines();
  ASSERT_EQ(three.size(), 3u);
  // Three lines in 120 points cannot hold the text, so the last line ends in "..." and still fits
  // the width.
  EXPECT_TRUE(three.back().ends_with("...")) << three.back();
  EXPECT_LE(platform::text::lineWidth(three.back(), label.font()), 120);

  label.setText("Short");
  EXPECT_EQ(label.drawnLines(), std::vector<std::string>{"Short"});
  label.setText("Short\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 "
                "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 "
                "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9");
  for (const auto& line : label.drawnLines()) {
    const std::string body = line.ends_with("...") ? line.substr(0, line.size() - 3) : line;
    // A byte with both top bits set (mask 0xC0) starts a multi-byte UTF-8 character, so no line
    // body may end on one.
    EXPECT_TRUE(body.empty() || (static_cast<unsigned char>(body.back()) & 0xC0) != 0xC0) << "no cut character";
  }
}

TEST_F(MotionTest, ThreeLinesAreDrawnAboveAndBelowTheMiddle) {
  auto label = std::make_shared<Label>(makeRect(0, 0, 120, 60));
  label->setBackgroundColor({1, 1, 1, 1});
  label->setFont({"TrebuchetMS-Bold", 13.0f});
  label->setText("Bowl a perfect game tonight and win the golden pin in our weekly tournament");
  window->addSubview(label);
  // Counts pixels in rows y0 to y1 of the label's 120 columns whose red is below 128, that is,
  // text darker than the white background.
  auto ink = [&](int y0, int y1) {
    auto rgba = renderViewTree(*window, 320, 480);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 120; ++x) n += at(*rgba, x, y).r < 128;
    return n;
  };
  // A single line centred in 60 points leaves the top 20 rows empty; three lines reach into both
  // the top and bottom thirds.
  EXPECT_EQ(ink(0, 20), 0) << "one line sits in the middle";
  label->setNumberOfLines(3);
  EXPECT_GT(ink(0, 20), 0);
  EXPECT_GT(ink(40, 60), 0);
}

}  // namespace motion_test
