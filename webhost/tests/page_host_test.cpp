/*
 * Tests PageHost's placing and covering of web pages against a 320x480 root view holding a
 * 100-point-tall presenter strip at its bottom. Each test gets a fresh fixture: SetUp puts the
 * presenter under root with touches off and loads a page. The tests then present and dismiss that
 * page, compute frames with placePage from a FrameRequest, and show a loading cover whose pieces,
 * close button and slide-in animation are checked. The sliding test drives its animation through
 * the sandbox clock and the main run loop rather than waiting in real time.
 */
#include "webhost/page_host.h"

#include <gtest/gtest.h>

#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/animation.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/web/drawing/drawn_web_view.h"

namespace webhost {
namespace {

using platform::ui::makeRect;
using platform::ui::View;

class PageHostTest : public ::testing::Test {
 protected:
  // Owns the test clock; the sliding-cover test advances it to sample the animation half way
  // through.
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<View> root = std::make_shared<View>(makeRect(0, 0, 320, 480));
  std::shared_ptr<View> presenter = std::make_shared<View>(makeRect(0, 380, 320, 100));
  // A stand-in page, no SDK behind it.
  std::shared_ptr<platform::web::DrawnWebView> page = std::make_shared<platform::web::DrawnWebView>(makeRect(0, 0, 320, 480));
  PageHost host;

  void SetUp() override {
    root->addSubview(presenter);
    // Touches start off so the first test can see presenting turn them on and dismissing turn them
    // back off.
    presenter->setUserInteractionEnabled(false);
    page->loadHTMLStringBaseURL("<html><body>stand-in</body></html>", "http://page.test/");
  }
};

TEST_F(PageHostTest, APagePresentedOverASmallerViewAndDismissed) {
  // The presenter is only 100 points tall, so the test expects it to grow to this 320x480 rect
  // while the page is up and return to 0,380,320,100 afterwards.
  host.presentAsView(*presenter, page, makeRect(0, 0, 320, 480));
  EXPECT_EQ(presenter.get(), page->superview());
  EXPECT_EQ(makeRect(0, 0, 320, 480), presenter->frame());  // grown to hold the page
  EXPECT_TRUE(presenter->isUserInteractionEnabled());
  host.dismissAsView(*page);
  EXPECT_EQ(nullptr, page->superview());
  EXPECT_EQ(makeRect(0, 380, 320, 100), presenter->frame());
  EXPECT_FALSE(presenter->isUserInteractionEnabled());

  // A page inside the presenter leaves its frame alone.
  page->setFrame(makeRect(10, 10, 100, 50));
  // The page's 10,10,100,50 frame fits within the presenter's 320x100 bounds, so the presenter
  // frame is expected to stay 0,380,320,100 both while presented and after dismissal.
  host.presentAsView(*presenter, page, makeRect(0, 0, 320, 480));
  EXPECT_EQ(makeRect(0, 380, 320, 100), presenter->frame());
  host.dismissAsView(*page);
  EXPECT_EQ(makeRect(0, 380, 320, 100), presenter->frame());
  host.dismissAsView(*page);  // twice: nothing more
  EXPECT_EQ(nullptr, page->superview());
}

TEST_F(PageHostTest, PlacesAPageByItsParameters) {
  const auto bounds = makeRect(0, 0, 320, 480);
  const platform::ui::Size current{320, 480};
  // Each case holds a request, the frame expected back and the expected autoresizing mask. For
  // example, width 300 at right with offset 10 gives x = 320 - 300 - 10 = 10, and height 50 at
  // bottom with offset 5 gives y = 480 - 50 - 5 = 425. Centring a height of 40.5 gives y = (480 -
  // 40.5) / 2 = 219.75, widened to 219 with height 42. The unknown and empty edge names and the
  // missing height expect a full-height frame at the left and top, with its 0.5 offset widened to
  // x 0 and width 51.
  struct Case {
    FrameRequest request;
    platform::ui::Rect frame;
    int mask;
  } cases[] = {
      {{}, makeRect(0, 0, 320, 480), 4 | 32 | 2 | 16},
      {{300.0, 50.0, "right", "bottom", 10, 5}, makeRect(10, 425, 300, 50), 1 | 8},
      {{100.0, 40.5, "center", "center", 0, 0}, makeRect(110, 219, 100, 42), 0},  // outward to whole points
      {{320.0, 50.0, "left", "top", 0, 20}, makeRect(0, 20, 320, 50), 4 | 32 | 2},
      {{50.0, std::nullopt, "nowhere", "", 0.5, 0}, makeRect(0, 0, 51, 480), 4 | 32 | 16},
  };
  for (const auto& c : cases) {
    const Placement p = placePage(bounds, current, c.request);
    EXPECT_EQ(c.frame, p.frame) << c.request.horizontal << "/" << c.request.vertical;
    EXPECT_EQ(c.mask, p.autoresizingMask) << c.request.horizontal << "/" << c.request.vertical;
  }
  FrameRequest small{100.0, 50.0, "right", "bottom", 0, 0};
  // A locator returning 160,240 is expected to centre the 100x50 page there: 160 - 50 = 110 and
  // 240 - 25 = 215.
  auto centred = placePage(bounds, current, small, [](platform::ui::Size) { return platform::ui::Point{160, 240}; });
  EXPECT_EQ(makeRect(110, 215, 100, 50), centred.frame);
  // A negative x from the locator is expected to be disregarded, leaving the plain right/bottom
  // frame at 320 - 100 = 220 and 480 - 50 = 430.
  auto ignored = placePage(bounds, current, small, [](platform::ui::Size) { return platform::ui::Point{-1, 240}; });
  EXPECT_EQ(makeRect(220, 430, 100, 50), ignored.frame);
}

TEST_F(PageHostTest, LoadingCoverShowsAndClosesOnce) {
  int closed = 0;
  host.presentLoadingCover(root.get(), makeRect(0, 0, 320, 480), 0.8f, [&] { ++closed; });
  View* cover = host.loadingCover();
  ASSERT_TRUE(cover);
  EXPECT_EQ(root.get(), cover->superview());
  EXPECT_FLOAT_EQ(0.8f, cover->alpha());
  EXPECT_EQ(18u, cover->autoresizingMask());  // follows the presenter's size
  ASSERT_EQ(3u, cover->subviews().size());
  for (const auto& piece : cover->subviews()) EXPECT_EQ(45u, piece->autoresizingMask());
  auto* spinner = dynamic_cast<platform::ui::ActivityIndicatorView*>(cover->subviews()[0].get());
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isAnimating());
  auto* label = dynamic_cast<platform::ui::Label*>(cover->subviews()[1].get());
  ASSERT_TRUE(label);
  EXPECT_EQ("loading", label->text());
  auto* close = dynamic_cast<platform::ui::Button*>(cover->subviews()[2].get());
  ASSERT_TRUE(close);
  // The button's right edge sits at 312, eight points in from the cover's right side.
  EXPECT_EQ(makeRect(288, 28, 24, 24), close->frame());

  // A second request while a cover is up is expected to keep the first cover and its callback,
  // which is why the tap below counts 1 rather than 101.
  host.presentLoadingCover(root.get(), makeRect(0, 0, 320, 480), 1.0f, [&] { closed += 100; });
  EXPECT_EQ(cover, host.loadingCover());  // the one cover stays

  close->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  EXPECT_EQ(1, closed);
  host.dismissLoadingCover();
  EXPECT_EQ(nullptr, host.loadingCover());
  EXPECT_TRUE(root->subviews().size() == 1u);  // only the presenter is left
}

TEST_F(PageHostTest, ASlidingCoverComesUpFromBelowFadingIn) {
  host.presentLoadingCover(root.get(), makeRect(0, 20, 320, 460), 0.8f, [] {}, 0.3);
  View* cover = host.loadingCover();
  ASSERT_TRUE(cover);
  EXPECT_EQ(makeRect(0, 20, 320, 460), cover->frame());
  EXPECT_FLOAT_EQ(0.8f, cover->alpha());
  // The model frame and alpha are already final, while the presentation starts below the bottom of
  // the 480-point root and fully transparent.
  EXPECT_EQ(480, cover->presentation().frame.origin.y);
  EXPECT_EQ(0, cover->presentation().alpha);
  // Half of the 0.3 s duration: y is expected near the midpoint of 480 and 20, and alpha near half
  // of 0.8, so the progress is linear.
  sandbox.clock().advance(0.15);
  EXPECT_NEAR(250, cover->presentation().frame.origin.y, 1);
  EXPECT_NEAR(0.4, cover->presentation().alpha, 0.01);
  // Pumps the main run loop so the animation can run to its end before the final values are
  // checked.
  platform::RunLoop::main().pumpUntilIdle(1);
  EXPECT_FALSE(platform::ui::isAnimating(cover));
  EXPECT_EQ(makeRect(0, 20, 320, 460), cover->presentation().frame);
  EXPECT_FLOAT_EQ(0.8f, cover->presentation().alpha);
}

}  // namespace
}  // namespace webhost
