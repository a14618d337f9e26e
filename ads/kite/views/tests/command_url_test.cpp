// Command URLs as pages write them, the ad URL stash's keys, and the creative
// information gesture on the platform's touch stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/script/KiteAdURLStash.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/foundation/pasteboard.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/alert_view.h"
#include "platform/ui/window.h"

namespace {

// Each row pairs a URL with the name and parameters it should yield; an empty name means the parse
// fails, and an empty parameters value means the notification carries no parameter map at all. The
// closecanvas row shows this: it has a query, yet it expects no parameters.
TEST(KiteCommandURL, ReadsNameAndParameters) {
  struct Case {
    const char* url;
    std::optional<std::string> name;
    std::optional<KiteNotification::Parameters> parameters;
  };
  using P = KiteNotification::Parameters;
  // The kmsg rows keep the path as the name and decode the query. The adkite rows rename their
  // command: launch becomes open, with a=browser added and url renamed to u. closecanvas becomes
  // close and drops its query. log keeps its decoded string. An adkite command outside these gives
  // nothing.
  const Case cases[] = {
      {"kmsg://ad/click?u=http%3A%2F%2Fa.test%2Fx&Key=v", "click", P{{"u", "http://a.test/x"}, {"Key", "v"}}},
      {"kmsg://ad/touch", "touch", P{}},
      {"kmsg://ad/", "", P{}},  // the empty command goes to the centre
      {"kmsg://ad", std::nullopt, std::nullopt},  // no path: nothing
      {"kmsg:click", std::nullopt, std::nullopt},
      {"kmsg:/click?u=x", "click", P{{"u", "x"}}},  // no host at all
      {"kmsg:/", "", P{}},
      {"kmsg://ad/%zz", std::nullopt, std::nullopt},  // unreadable name
      {"adkite://launch?url=http%3A%2F%2Fb.test", "open", P{{"a", "browser"}, {"u", "http://b.test"}}},
      {"adkite://launch", "open", P{{"a", "browser"}}},
      {"adkite://closecanvas?x=1", "close", std::nullopt},
      {"adkite://log?string=hi%20there", "log", P{{"string", "hi there"}}},
      {"adkite://format-disk", std::nullopt, std::nullopt},
      {"KMSG://ad/click", std::nullopt, std::nullopt},  // schemes compare exactly
      {"http://ad/click", std::nullopt, std::nullopt},
      {"kmsg://ad/open\x01", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto n = KiteNotification::notificationFromURL(c.url);
    // This is an ASSERT so that a mismatch stops here, before *c.name is dereferenced on a row
    // that expects no notification.
    ASSERT_EQ(c.name.has_value(), n.has_value()) << c.url;
    if (!n) continue;
    EXPECT_EQ(*c.name, n->name()) << c.url;
    EXPECT_EQ(c.parameters, n->parameters()) << c.url;
  }
  // A query of 20000 characters is refused. The test shows only that this size fails, not where
  // the limit lies.
  EXPECT_FALSE(KiteNotification::notificationFromURL("kmsg://ad/x?" + std::string(20000, 'a')));
  const auto n = KiteNotification::notificationFromURL("kmsg://ad/log?string=x");
  // The description embeds the object's address in hex, which changes from run to run, so the test
  // matches the two fixed pieces on either side of it.
  EXPECT_NE(std::string::npos, n->description().find("KiteNotification<0x"));
  EXPECT_NE(std::string::npos, n->description().find(">: name:log parameters:{string = x}"));
}

TEST(KiteAdURLStash, PagesMeetTheirReferersUnderOneKey) {
  struct Case {
    const char* url;
    const char* key;
  };
  const Case cases[] = {
      {"http://ads.test/", "http://ads.test:80"},
      {"http://ads.test", "http://ads.test:80"},
      {"http://ads.test/a/page.html?q=ads.test", "http://ads.test:80/a/page.html?q=ads.test"},
      {"http://ads.test:8080/", "http://ads.test:8080/"},  // an explicit port stays
      {"http://127.0.0.1:4000/adweb/banner", "http://127.0.0.1:4000/adweb/banner"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key, KiteAdURLStash::canonicalURLForURL(std::string(c.url))) << c.url;

  platform::testutil::Sandbox sandbox;
  auto view = std::make_shared<KiteWebView>();
  KiteAdURLStash::addForView(std::string("http://ads.test/"), view.get());
  EXPECT_EQ(view.get(), KiteAdURLStash::viewForURL(std::string("http://ads.test")));
  KiteAdURLStash::addForView(std::string("http://port.test:8080/"), view.get());
  EXPECT_EQ(nullptr, KiteAdURLStash::viewForURL(std::string("http://port.test/")));
  // A missing URL finds no view.
  EXPECT_EQ(nullptr, KiteAdURLStash::viewForURL(std::nullopt));
  view.reset();  // a view that goes takes its entries along
  EXPECT_FALSE(KiteAdURLStash::kindForURL(std::string("http://ads.test")));
}

// Strokes drawn with one finger over an ad view, through the application's
// touch delivery.
class KiteGestureTest : public ::testing::Test {
 protected:
  // The ad view sits in a key window at makeRect(0, 100, 320, 200), so strokes starting at (100,
  // 200) land on it.
  void SetUp() override {
    platform::ui::Application::shared().launch(std::make_unique<platform::ui::ApplicationDelegate>());
    window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
    window->makeKeyAndVisible();
    view = std::make_shared<KiteWebView>(platform::ui::makeRect(0, 100, 320, 200));
    view->setAdDebugDialog("creative 42 / line 7");
    window->addSubview(view);
  }
  void TearDown() override {
    // Any alert still showing, for example after a failed expectation, is closed so it cannot
    // carry into the next test.
    for (auto* a : platform::ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndexAnimated(0, false);
  }
  // Down at (x, y), then one move per step (dx, dy), then up.
  void stroke(double x, double y, const std::vector<std::pair<double, double>>& steps) {
    auto& app = platform::ui::Application::shared();
    // Every event uses touch id 1, so the stroke is one finger. The shared clock t advances by
    // 0.01 before each event, so timestamps keep rising across strokes.
    app.sendTouch(1, platform::ui::TouchPhase::began, {static_cast<float>(x), static_cast<float>(y)}, t += 0.01);
    for (const auto& [dx, dy] : steps) {
      x += dx;
      y += dy;
      app.sendTouch(1, platform::ui::TouchPhase::moved, {static_cast<float>(x), static_cast<float>(y)}, t += 0.01);
    }
    app.sendTouch(1, platform::ui::TouchPhase::ended, {static_cast<float>(x), static_cast<float>(y)}, t += 0.01);
  }
  // debugAlert() is checked before use, as no alert may exist yet.
  bool dialogShown() const { return view->debugAlert() && view->debugAlert()->isVisible(); }

  platform::testutil::Sandbox sandbox;
  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<KiteWebView> view;
  double t = 0;
};

// Going by the rows, the gesture needs three alternating horizontal strokes of at least 15 points
// each, starting rightwards, then any leftward move, even 1 point. Moves in the same direction add
// up, as the small-steps row shows: 10+10 right, then 8+8 left. A vertical drift of 5 passes and 6
// fails. A further reversal after the fourth stroke spoils the gesture.
TEST_F(KiteGestureTest, StrokeCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> steps;
    bool recognised;
  };
  const Case cases[] = {
      {"right 20, left 20, right 20, left 1", {{20, 0}, {-20, 0}, {20, 0}, {-1, 0}}, true},
      {"in small steps", {{10, 0}, {10, 0}, {-8, 0}, {-8, 0}, {10, 0}, {10, 0}, {-3, 0}}, true},
      {"exactly 5 points of vertical travel", {{20, 5}, {-20, 0}, {20, -5}, {-1, 0}}, true},
      {"strokes of exactly 15", {{15, 0}, {-15, 0}, {15, 0}, {-1, 0}}, true},
      {"right 14, then left", {{14, 0}, {-20, 0}, {20, 0}, {-1, 0}}, false},
      {"second stroke 14", {{20, 0}, {-14, 0}, {20, 0}, {-1, 0}}, false},
      {"third stroke 14", {{20, 0}, {-20, 0}, {14, 0}, {-1, 0}}, false},
      {"only three strokes", {{20, 0}, {-20, 0}, {20, 0}}, false},
      {"6 points of vertical travel", {{20, 6}, {-20, 0}, {20, 0}, {-1, 0}}, false},
      {"a fifth stroke", {{20, 0}, {-20, 0}, {20, 0}, {-20, 0}, {5, 0}}, false},
      {"starting leftwards", {{-20, 0}, {20, 0}, {-20, 0}, {20, 0}}, false},
      {"a tap", {}, false},
  };
  for (const auto& c : cases) {
    stroke(100, 200, c.steps);
    EXPECT_EQ(c.recognised, dialogShown()) << c.what;
    // Dismissing here lets the next row start with no visible dialog. Otherwise dialogShown()
    // would stay true for it.
    if (dialogShown()) view->debugAlert()->dismissWithClickedButtonIndexAnimated(0, false);
  }
}

// Finger 1 draws the recognised pattern, but a second finger down at the same time makes the
// gesture fail.
TEST_F(KiteGestureTest, TwoFingersFailAndTheDialogCopies) {
  auto& app = platform::ui::Application::shared();
  app.sendTouch(1, platform::ui::TouchPhase::began, {100, 200}, 0.1);
  app.sendTouch(2, platform::ui::TouchPhase::began, {150, 200}, 0.1);
  for (const float x : {120.f, 100.f, 120.f, 119.f}) app.sendTouch(1, platform::ui::TouchPhase::moved, {x, 200}, 0.2);
  app.sendTouch(1, platform::ui::TouchPhase::ended, {119, 200}, 0.3);
  app.sendTouch(2, platform::ui::TouchPhase::ended, {150, 200}, 0.3);
  EXPECT_FALSE(dialogShown());

  // Right after the failed two-finger attempt, a one-finger stroke is recognised, so the failure
  // does not carry over.
  stroke(100, 200, {{20, 0}, {-20, 0}, {20, 0}, {-1, 0}});
  ASSERT_TRUE(dialogShown());
  auto* alert = view->debugAlert();
  EXPECT_EQ("Creative Info", alert->title());
  EXPECT_EQ("creative 42 / line 7", alert->message());
  ASSERT_EQ(2, alert->numberOfButtons());
  EXPECT_EQ("Copy", alert->buttonTitleAtIndex(1));
  // Clicking button 1, Copy, puts the dialog's message on the general pasteboard as text. The test
  // then reads it back byte for byte.
  alert->clickButtonAtIndex(1);
  auto board = platform::Pasteboard::withName(KiteWebView::kGeneralPasteboard, false);
  ASSERT_TRUE(board);
  const auto copied = board->dataForType(KiteWebView::kPasteboardTextType);
  ASSERT_TRUE(copied);
  EXPECT_EQ("creative 42 / line 7", std::string(copied->begin(), copied->end()));

  // No text: the dialog says so and offers nothing to copy; the browser's
  // view shows no dialog at all.
  view->setAdDebugDialog(std::nullopt);
  stroke(100, 200, {{20, 0}, {-20, 0}, {20, 0}, {-1, 0}});
  ASSERT_TRUE(dialogShown());
  EXPECT_EQ("Creative information is not available", view->debugAlert()->message());
  // With no text, only one button remains and Copy is gone.
  EXPECT_EQ(1, view->debugAlert()->numberOfButtons());
  view->debugAlert()->dismissWithClickedButtonIndexAnimated(0, false);
  // Once setShowDebug(false) is set, the same recognised stroke brings up no dialog.
  view->setShowDebug(false);
  stroke(100, 200, {{20, 0}, {-20, 0}, {20, 0}, {-1, 0}});
  EXPECT_FALSE(dialogShown());
}

}  // namespace
