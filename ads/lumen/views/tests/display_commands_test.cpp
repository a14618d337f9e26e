// BridgeDisplay: an ad page's commands reach its ad controller with their
// values converted; the action sheet is only a full-screen ad's; a
// clickthrough is answered only when it gets the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/views/LMDisplayCommandHandler.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/web/web_view.h"

namespace {

// Records each command as a short string in calls, with numbers printed by std::to_string and a
// missing url or callback shown as "none", so one vector comparison checks both the order and the
// converted values.
class FakeAdController final : public LMDisplayCommandTarget {
 public:
  void adContentWillLoad() override { calls.push_back("willLoad"); }
  void adContentDidLoad() override { calls.push_back("didLoad"); }
  void adViewNeedsDisplay() override { calls.push_back("needsDisplay"); }
  void adReadyDelayed(const std::string& v) override { calls.push_back("readyDelayed " + v); }
  void adDisplayFailedForSlotNamed(const std::string& n) override { calls.push_back("displayFailed " + n); }
  void expand() override { calls.push_back("expand"); }
  void dismiss() override { calls.push_back("dismiss"); }
  void trackImpression() override { calls.push_back("impression"); }
  void requestPage(const std::optional<std::string>& url) override { calls.push_back("page " + url.value_or("none")); }
  void fetchUrlTimeoutCallback(const std::string& url, double timeout, const std::optional<std::string>& cb) override {
    calls.push_back("fetch " + url + " " + std::to_string(timeout) + " " + cb.value_or("none"));
  }
  // Fixed bounds of 320 by 48, which the bounds callback in the first test prints back into the
  // page.
  std::pair<double, double> webViewBoundsSize() const override { return {320, 48}; }
  void captureAccelerometer(double interval) override { calls.push_back("accel " + std::to_string(interval)); }
  // Grants the screen only once: the first call finds screenTaken false and the assignment yields
  // true, and every later call stops at !screenTaken and returns false.
  bool claimScreenForClickthrough() override { return !screenTaken && (screenTaken = true); }
  bool isFullScreenAdController() const override { return fullScreen; }
  void prepareActionSheet() override { calls.push_back("prepare"); }
  void addButtonToActionSheetCallback(const std::string& t, const std::string& c) override {
    calls.push_back("button " + t + " " + c);
  }
  void displayActionSheet() override { calls.push_back("sheet"); }

  std::vector<std::string> calls;
  bool screenTaken = false;
  bool fullScreen = false;
};

class LumenDisplayCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = std::make_shared<platform::web::WebView>();
    // The handler wraps the fake, so commands the page sends through the bridge land in
    // controller.calls.
    bridge = std::make_unique<LMJavascriptBridge>(0, view, std::make_shared<LMDisplayCommandHandler>(controller));
    // The page starts with an empty got array; callbacks the handler runs push into it, and tests
    // read it back with got.join().
    bridge->loadJavascriptStringExecuteBaseURL("var got = [];", "", "file:///lumen/");
    ASSERT_TRUE(platform::testutil::settle([] { return true; }));
  }
  void TearDown() override {
    bridge.reset();
    // Resets the shared controller so the exec mode set by page() does not carry into the next
    // test.
    LMController::resetForTesting();
  }
  // The page calls its object; one tick in foreground takes every command.
  void page(const std::string& script) {
    LMController::sharedController().setExecMode(1);
    view->evaluate(script);
    // Advancing the sandbox clock makes that tick due before settle lets it run.
    sandbox.clock().advance(0.5);
    ASSERT_TRUE(platform::testutil::settle([] { return true; }));
  }

  platform::testutil::Sandbox sandbox;
  FakeAdController controller;
  std::shared_ptr<platform::web::WebView> view;
  std::unique_ptr<LMJavascriptBridge> bridge;
};

TEST_F(LumenDisplayCommandsTest, PageCommandsReachTheAdControllerConverted) {
  page("BridgeDisplay.notifyAdContentWillLoad(); BridgeDisplay.notifyAdContentDidLoad();"
       "BridgeDisplay.notifyAdViewNeedsDisplay(); BridgeDisplay.notifyAdReadyDelayed('2');"
       "BridgeDisplay.notifyAdDisplayFailedForSlotNamed('lmBanner'); BridgeDisplay.expand(); BridgeDisplay.dismiss();"
       "BridgeDisplay.trackImpression(); BridgeDisplay.requestURL('http://ads.example/c');"
       "BridgeDisplay.requestURL('not a url'); BridgeDisplay.pingURLTimeoutCallback('http://t.example/p', '2.5', 'f()');"
       "BridgeDisplay.pingURL('http://t.example/q'); BridgeDisplay.captureAccelerometer('abc');"
       "BridgeDisplay.getViewBoundsWithCallback('got.push(\\'%f\\' + \\'x\\' + %f)');"
       "BridgeDisplay.getViewBoundsWithCallback('got.push(%s)');");
  // Conversions shown here: the string '2' arrives as "2", a url that does not parse arrives as no
  // url, '2.5' becomes 2.5, pingURL becomes a fetch with timeout 0 and no callback, and the
  // unparsable interval 'abc' becomes 0.
  EXPECT_EQ(controller.calls,
            (std::vector<std::string>{"willLoad", "didLoad", "needsDisplay", "readyDelayed 2", "displayFailed lmBanner",
                                      "expand", "dismiss", "impression", "page http://ads.example/c", "page none",
                                      "fetch http://t.example/p 2.500000 f()", "fetch http://t.example/q 0.000000 none",
                                      "accel 0.000000"}));
  // The first callback's two %f are filled with 320.000000 and 48.000000; the quoted width stays
  // text, while JavaScript prints the bare 48.000000 as 48, giving "320.000000x48". The second
  // callback, written with %s, adds nothing to got.
  EXPECT_EQ(view->evaluate("got.join()"), "320.000000x48");
}

TEST_F(LumenDisplayCommandsTest, ActionSheetsAreFullScreenOnlyAndOneClickthroughHoldsTheScreen) {
  page("BridgeDisplay.prepareActionSheet(); BridgeDisplay.addButtonToActionSheetCallback('Menu', 'm()');"
       "BridgeDisplay.displayActionSheet();");
  // The controller is not full screen yet, so all three action-sheet commands are dropped before
  // they reach it.
  EXPECT_TRUE(controller.calls.empty());
  controller.fullScreen = true;
  page("BridgeDisplay.prepareActionSheet(); BridgeDisplay.addButtonToActionSheetCallback('Menu', 'm()');"
       "BridgeDisplay.displayActionSheet();");
  EXPECT_EQ(controller.calls, (std::vector<std::string>{"prepare", "button Menu m()", "sheet"}));

  page("BridgeDisplay.requestClickthroughWithCallback('got.push(1)');"
       "BridgeDisplay.requestClickthroughWithCallback('got.push(2)');");
  // Only the first request wins claimScreenForClickthrough, so only its callback runs.
  EXPECT_EQ(view->evaluate("got.join()"), "1");
}

}  // namespace
