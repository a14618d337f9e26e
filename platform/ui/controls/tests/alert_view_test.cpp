/*
 * Tests alerts through their delegate, recorded as an ordered log of strings. The cases cover
 * button numbering, showing in a separate key window at alert level, touches on and off the
 * buttons, and clicking or dismissing in code. Each test starts with a 320 x 480 key window
 * already up. TearDown dismisses any alert still visible so none carries into the next test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls/alert_view.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace platform::ui;

struct Recorder : AlertViewDelegate {
  std::vector<std::string> log;
  // Each callback appends one entry, so a whole present, click and dismiss sequence can be
  // compared as a single vector.
  void alertViewClickedButtonAtIndex(AlertView*, long i) override { log.push_back("clicked " + std::to_string(i)); }
  void willPresentAlertView(AlertView*) override { log.push_back("will-present"); }
  void didPresentAlertView(AlertView*) override { log.push_back("did-present"); }
  void alertViewWillDismissWithButtonIndex(AlertView*, long i) override {
    log.push_back("will-dismiss " + std::to_string(i));
  }
  void alertViewDidDismissWithButtonIndex(AlertView*, long i) override {
    log.push_back("did-dismiss " + std::to_string(i));
  }
};

struct AlertTest : ::testing::Test {
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<Window> game;
  Recorder delegate;
  void SetUp() override {
    Application::shared().launch(nullptr);
    game = std::make_shared<Window>(makeRect(0, 0, 320, 480));
    game->makeKeyAndVisible();
  }
  void TearDown() override {
    // Index -1 with no animation, so each alert is gone before the test's window is dropped.
    for (AlertView* a : AlertView::visibleAlerts()) a->dismissWithClickedButtonIndexAnimated(-1, false);
    game.reset();
  }
};

TEST_F(AlertTest, ButtonsAreNumberedCancelFirst) {
  auto a = AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
      "Creative Info", "text", &delegate, "OK", {"Copy"});
  EXPECT_EQ(a->numberOfButtons(), 2);
  // With a cancel title, cancel takes index 0 and the other titles follow from 1.
  EXPECT_EQ(a->cancelButtonIndex(), 0);
  EXPECT_EQ(a->firstOtherButtonIndex(), 1);
  EXPECT_EQ(a->buttonTitleAtIndex(1), "Copy");
  EXPECT_EQ(a->buttonTitleAtIndex(2), std::nullopt);
  EXPECT_EQ(a->buttonTitleAtIndex(-1), std::nullopt);

  auto none = AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
      "Erase your local board?", std::nullopt, nullptr, std::nullopt, {});
  EXPECT_EQ(none->addButtonWithTitle("Erase"), 0);
  EXPECT_EQ(none->addButtonWithTitle("Cancel"), 1);
  // Without a cancel title, added buttons are numbered from 0 and cancelButtonIndex stays -1.
  EXPECT_EQ(none->cancelButtonIndex(), -1);
}

TEST_F(AlertTest, ShownAboveEverythingAsTheKeyWindowUntilAButtonIsPressed) {
  std::weak_ptr<AlertView> weak;
  {
    auto a = AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
        "", "startSession has been called already. It should only be called once.", &delegate, "Cancel");
    weak = a;
    a->show();
    a->show();  // once only
  }
  // The only shared_ptr left scope above, so the alert still exists only because showing keeps it;
  // the second show added no second alert.
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);  // kept alive while shown
  AlertView* a = AlertView::visibleAlerts()[0];
  EXPECT_TRUE(a->isVisible());
  Window* key = Application::shared().keyWindow();
  // Showing creates a new key window at alert level instead of using the test's window.
  ASSERT_NE(key, game.get());
  EXPECT_EQ(key->windowLevel(), Window::kLevelAlert);
  EXPECT_EQ(key->subviews().front().get(), a);
  EXPECT_EQ(a->message(), "startSession has been called already. It should only be called once.");
  EXPECT_TRUE(viewTreePaints(*key));

  // A tap outside the buttons does nothing; a tap on Cancel answers and dismisses.
  Application::shared().sendTouch(1, TouchPhase::began, {5, 5}, 0);
  Application::shared().sendTouch(1, TouchPhase::ended, {5, 5}, 0);
  EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
  // The Cancel button's rectangle in window coordinates; its centre is touched next.
  const Rect b = a->buttons().at(0)->convertRectToView(a->buttons()[0]->bounds(), nullptr);
  const Point center{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  Application::shared().sendTouch(1, TouchPhase::began, center, 0);
  Application::shared().sendTouch(1, TouchPhase::ended, center, 0);

  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_EQ(Application::shared().keyWindow(), game.get());
  // The alert's window is gone and key status is back on the test's window.
  EXPECT_EQ(Application::shared().windows().size(), 1u);
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"will-present", "did-present", "clicked 0", "will-dismiss 0",
                                                    "did-dismiss 0"}));
  EXPECT_TRUE(weak.expired());
}

TEST_F(AlertTest, ClickingByIndexAndDismissingInCode) {
  auto a = AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
      "Erase your local board?", std::nullopt, &delegate, std::nullopt, {"Erase", "Cancel"});
  // Not yet shown, so the click reports nothing.
  a->clickButtonAtIndex(0);  // not shown: nothing
  EXPECT_TRUE(delegate.log.empty());
  a->show();
  delegate.log.clear();
  a->clickButtonAtIndex(5);  // no such button
  EXPECT_TRUE(a->isVisible());
  a->clickButtonAtIndex(0);
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"clicked 0", "will-dismiss 0", "did-dismiss 0"}));

  delegate.log.clear();
  a->show();
  // Dismissing in code reports both dismiss calls but no click. The test checks them right after
  // the call, without turning the run loop.
  a->dismissWithClickedButtonIndexAnimated(1, true);  // no click reported
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"will-present", "did-present", "will-dismiss 1", "did-dismiss 1"}));
  EXPECT_FALSE(a->isVisible());
}

}  // namespace
