/*
 * Checks the layout and callbacks of navigation and tab-bar controllers, their bars and bar items,
 * and the activity indicator, using 320-point-wide layouts. Controller views are built on demand
 * through view(), and bar items supply their own views, which the bars place. Drawn views are
 * rasterised alone through paint::drawnImage so their alpha can be inspected. Delegate calls from
 * both controller kinds are logged as strings by one watcher object and compared as sequences.
 */
#include "platform/ui/controls/navigation_controller.h"

#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/drawn_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/tab_bar_controller.h"

namespace platform::ui {
namespace {

struct Root : ViewController {
  int disappeared = 0;
  // Counts disappearance callbacks so the modal check can see that the root was told.
  void viewDidDisappear(bool) override { ++disappeared; }
};

std::shared_ptr<image::Image> picture(int w, int h) {
  auto p = std::make_shared<image::Image>();
  p->width = w;
  p->height = h;
  // Every byte is 255, giving a white, fully opaque image of w×h pixels.
  p->rgba.assign(static_cast<size_t>(w) * h * 4, 255);
  return p;
}

TEST(NavigationController, LaysOutBarsAndItems) {
  auto root = std::make_shared<Root>();
  NavigationController nav(root);
  // Constructing with a root links the root back to its navigation controller.
  EXPECT_EQ(root->navigationController(), &nav);
  int taps = 0;
  auto back = BarButtonItem::withImage(picture(27, 27), kBarButtonItemStylePlain, [&](BarButtonItem&) { ++taps; });
  auto spinner = std::make_shared<ActivityIndicatorView>(kActivityIndicatorViewStyleWhite);
  auto refresh = BarButtonItem::withSystemItem(kBarButtonSystemItemRefresh);
  auto space = [] { return BarButtonItem::withSystemItem(kBarButtonSystemItemFlexibleSpace); };
  // The two flexible spaces on either side of the spinner share the leftover width.
  root->setToolbarItems({back, space(), BarButtonItem::withCustomView(spinner), space(), refresh});
  auto title = std::make_shared<Label>();
  title->setText("Title");
  title->sizeToFit();
  EXPECT_GT(title->frame().size.width, 20);
  root->navigationItem().titleView = title;

  // Toolbar hidden: the root's view runs from under the navigation bar to the bottom.
  nav.view();
  EXPECT_TRUE(nav.toolbar()->isHidden());
  // The navigation bar is 44 points high, so the root view takes 480 − 44 = 436.
  EXPECT_EQ(root->view()->frame(), makeRect(0, 44, 320, 436));
  EXPECT_EQ(title->superview(), nav.navigationBar());
  EXPECT_FLOAT_EQ(title->center().x, 160);

  nav.setToolbarHidden(false);
  EXPECT_FALSE(nav.toolbar()->isHidden());
  // Showing the 44-point toolbar takes another 44 points: 436 − 44 = 392.
  EXPECT_EQ(root->view()->frame(), makeRect(0, 44, 320, 392));
  // Fixed items at their widths, the two spaces share what is left.
  EXPECT_FLOAT_EQ(back->view()->frame().origin.x, 10);
  // Items keep 10-point margins at both ends of the 320-point bar.
  EXPECT_FLOAT_EQ(refresh->view()->frame().origin.x + refresh->width(), 310);
  const float left = spinner->frame().origin.x - back->view()->frame().origin.x - back->width();
  const float right = refresh->view()->frame().origin.x - spinner->frame().origin.x - spinner->frame().size.width;
  // left is the gap between back and the spinner, and right the gap between the spinner and
  // refresh; equal gaps mean the two spaces got equal shares.
  EXPECT_FLOAT_EQ(left, right);
  EXPECT_EQ(spinner->superview(), nav.toolbar());

  back->tap();
  back->setEnabled(false);
  back->tap();
  EXPECT_EQ(taps, 1) << "a disabled item does nothing";
  // The item's view is a Control and follows the item's enabled flag.
  EXPECT_FALSE(static_cast<Control*>(back->view().get())->isEnabled());

  // Presented and dismissed, the root hears its view disappear.
  ViewController presenter;
  // A second NavigationController around the same root is presented modally and then dismissed;
  // the root's viewDidDisappear runs once.
  auto shared = std::make_shared<NavigationController>(root);
  presenter.presentModalViewController(shared, true);
  presenter.dismissModalViewControllerAnimated(true);
  EXPECT_EQ(root->disappeared, 1);
}

// Drawn alone into a picture of its own size: the alpha at (x, y).
int alphaAt(const std::shared_ptr<View>& view, int x, int y) {
  // Only a DrawnView can be drawn here; other views give -1. Byte 3 of the returned pixel is its
  // alpha.
  auto* drawn = dynamic_cast<DrawnView*>(view.get());
  if (!drawn) return -1;
  const Size size = view->bounds().size;
  const auto picture = paint::drawnImage(static_cast<int>(size.width), static_cast<int>(size.height),
                                         [&](cairo_t* cr) { drawn->drawRect(cr, view->bounds()); });
  return picture.pixel(x, y)[3];
}

// A toolbar of bar items on its own (the in-app browsers' kind): items given a
// width keep it however wide their content, a double-density picture is drawn
// at its size in points, and the system items draw their glyphs.
TEST(Toolbar, FixedWidthItemsFitAndDrawTheirContent) {
  auto big = picture(54, 54);
  // 54 pixels at scale 2 give a 27-point image.
  big->scale = 2;
  auto back = BarButtonItem::withImage(big, kBarButtonItemStylePlain, {});
  back->setWidth(27);
  auto spinner = std::make_shared<ActivityIndicatorView>(kActivityIndicatorViewStyleWhite);
  spinner->setFrame(makeRect(0, 0, 20, 20));
  auto spin = BarButtonItem::withCustomView(spinner);
  spin->setWidth(20);
  auto action = BarButtonItem::withSystemItem(kBarButtonSystemItemAction);
  action->setWidth(27);
  auto done = BarButtonItem::withSystemItem(kBarButtonSystemItemDone);
  done->setStyle(kBarButtonItemStyleDone);
  auto space = BarButtonItem::withSystemItem(kBarButtonSystemItemFlexibleSpace);

  Toolbar bar(makeRect(0, 0, 320, 30));
  bar.setBarItems({back, space, spin, space, action, space, done});
  // Given widths are kept, and items fill the bar's full 30-point height.
  EXPECT_EQ(back->view()->frame(), makeRect(10, 0, 27, 30));
  EXPECT_EQ(spinner->frame().size, (Size{20, 20}));
  // The 20-point spinner is centred vertically: (30 − 20) / 2 = 5.
  EXPECT_FLOAT_EQ(5, spinner->frame().origin.y);
  EXPECT_FLOAT_EQ(27, action->view()->frame().size.width);
  EXPECT_FLOAT_EQ(310, done->view()->frame().origin.x + done->view()->frame().size.width);
  // 37 is back's right edge (10 + 27), and 20 is the spinner's width.
  const float gap1 = spinner->frame().origin.x - 37;
  const float gap2 = action->view()->frame().origin.x - spinner->frame().origin.x - 20;
  EXPECT_FLOAT_EQ(gap1, gap2);

  // 54 pixels at scale 2 are 27 points, centred: the top row stays clear.
  EXPECT_EQ(0, alphaAt(back->view(), 13, 0));
  // Centring 27 points in 30 leaves 1.5 points above the image, so row 0 is clear while row 15
  // falls on the opaque picture.
  EXPECT_EQ(255, alphaAt(back->view(), 13, 15));
  // The action glyph is drawn (fainter while disabled); done sits on its bezel.
  int strongest = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 27; ++x) strongest = std::max(strongest, alphaAt(action->view(), x, y));
  EXPECT_EQ(255, strongest);
  action->setEnabled(false);
  // While disabled, the glyph pixel at (5, 18) stays visible but below half alpha.
  EXPECT_LT(alphaAt(action->view(), 5, 18), 128);
  EXPECT_GT(alphaAt(action->view(), 5, 18), 0);
  EXPECT_EQ(255, alphaAt(done->view(), 3, 15));

  // Plain views again: the bar items leave.
  auto plain = std::make_shared<View>();
  // setItems with plain views replaces the bar items, and their views are taken off the bar.
  bar.setItems({plain});
  EXPECT_EQ(nullptr, back->view()->superview());
  EXPECT_EQ(&bar, plain->superview());
}

// Logs each delegate call as a short string; allow is the answer returned to shouldSelect.
struct Watcher : NavigationControllerDelegate, TabBarControllerDelegate {
  std::vector<std::string> calls;
  bool allow = true;
  void navigationControllerWillShowViewControllerAnimated(NavigationController&, ViewController*, bool a) override {
    calls.push_back(std::string("willShow ") + (a ? "1" : "0"));
  }
  void navigationControllerDidShowViewControllerAnimated(NavigationController&, ViewController*, bool) override {
    calls.push_back("didShow");
  }
  bool tabBarControllerShouldSelectViewController(TabBarController&, ViewController*) override {
    calls.push_back("should");
    return allow;
  }
  void tabBarControllerDidSelectViewController(TabBarController& t, ViewController*) override {
    calls.push_back("didSelect " + std::to_string(t.selectedIndex()));
  }
  void tabBarControllerWillBeginCustomizingViewControllers(TabBarController&,
                                                           const std::vector<std::shared_ptr<ViewController>>& v) override {
    calls.push_back("willBegin " + std::to_string(v.size()));
  }
  void tabBarControllerWillEndCustomizingViewControllersChanged(TabBarController&,
                                                                const std::vector<std::shared_ptr<ViewController>>&,
                                                                bool changed) override {
    calls.push_back(std::string("willEnd ") + (changed ? "1" : "0"));
  }
  void tabBarControllerDidEndCustomizingViewControllersChanged(TabBarController&,
                                                               const std::vector<std::shared_ptr<ViewController>>&,
                                                               bool changed) override {
    calls.push_back(std::string("didEnd ") + (changed ? "1" : "0"));
  }
};

TEST(NavigationController, TellsItsDelegateWhenItShowsItsController) {
  auto root = std::make_shared<Root>();
  NavigationController nav(root);
  Watcher w;
  // With no delegate yet, this call reports nothing; the log below starts with the second call.
  nav.viewWillAppear(true);  // no delegate yet
  nav.setDelegate(&w);
  nav.viewWillAppear(true);
  nav.viewDidAppear(true);
  EXPECT_EQ((std::vector<std::string>{"willShow 1", "didShow"}), w.calls);
}

TEST(TabBarController, SelectionAsksAndTellsAndShowsOneController) {
  auto a = std::make_shared<Root>(), b = std::make_shared<Root>();
  TabBarController tabs;
  tabs.setViewControllers({a, b});
  Watcher w;
  tabs.setDelegate(&w);
  ASSERT_EQ(a.get(), tabs.selectedViewController());
  // The tab controller's view holds only the selected controller's view.
  ASSERT_EQ(1u, tabs.view()->subviews().size());
  EXPECT_EQ(a->view(), tabs.view()->subviews()[0].get());
  w.allow = false;
  // A refused selection keeps index 0 but is still logged as "should".
  EXPECT_FALSE(tabs.selectTabAtIndex(1));
  EXPECT_EQ(0u, tabs.selectedIndex());
  w.allow = true;
  EXPECT_TRUE(tabs.selectTabAtIndex(1));
  // Index 2 is past the two controllers, so it is refused without asking the delegate; only two
  // "should" entries appear.
  EXPECT_FALSE(tabs.selectTabAtIndex(2));
  ASSERT_EQ(1u, tabs.view()->subviews().size());
  EXPECT_EQ(b->view(), tabs.view()->subviews()[0].get());
  tabs.beginCustomizingTabBar();
  // Ending with changed set to true passes 1 to both willEnd and didEnd.
  tabs.endCustomizingTabBar(true);
  EXPECT_EQ((std::vector<std::string>{"should", "should", "didSelect 1", "willBegin 2", "willEnd 1", "didEnd 1"}),
            w.calls);
}

TEST(ActivityIndicatorView, ShownOnlyWhileAnimating) {
  ActivityIndicatorView spinner;
  // A new spinner is hidden until it starts animating.
  EXPECT_TRUE(spinner.isHidden());
  spinner.startAnimating();
  EXPECT_TRUE(spinner.isAnimating());
  EXPECT_FALSE(spinner.isHidden());
  spinner.stopAnimating();
  EXPECT_TRUE(spinner.isHidden());
  spinner.setHidesWhenStopped(false);
  // Turning hidesWhenStopped off shows the stopped spinner at once.
  EXPECT_FALSE(spinner.isHidden());
}

}  // namespace
}  // namespace platform::ui
