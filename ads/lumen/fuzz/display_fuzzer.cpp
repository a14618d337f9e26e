// Lumen's display steps as the ad pages, the host application and the system
// drive them, on the virtual clock: a banner and the full-screen controller
// (their pages' reports: content loaded, failed, drawn, expand, dismiss,
// click-throughs, the menu), the host's downloads, displays and refreshes,
// taps on the menu, the sheet and the browser's bar, and the application's
// life-cycle and the device's turns. After every step:
// - with no ad on show, the game's window is key and visible, and the
//   full-screen window is hidden and holds nothing;
// - an expanded banner is what the window shows, and a banner not in the
//   window sits in its own view;
// - a full-screen display under way has the window on show or held;
// - a delegate hears the window close no more often than open, and both
//   alike once nothing is on show;
// - the flag that holds the window never stays set with nothing on show
//   past its watchdog.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ads/lumen/views/LMAdPage.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/lumen/views/LMFullScreenAdController.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "ads/lumen/views/tests/display_fixture.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/window.h"

namespace {

using lumen_testing::DisplayHost;
using lumen_testing::RecordingDelegate;

void broken(const char* what) {
  std::fprintf(stderr, "lumen display fuzz: %s\n", what);
  std::abort();
}

// The ad's page as its display script would answer: loaded once a script
// was, and the statements run in it kept (a page's script engine costs more
// than all the steps of an input together).
class RecordingPage : public LMAdPage {
 public:
  bool isLMJSLoaded() const override { return loaded_; }
  std::string execute(const std::string& statement) override {
    if (statements_.size() < 256) statements_.push_back(statement);
    return {};
  }
  void loadJavascriptStringExecuteBaseURL(const std::string&, const std::string& statement,
                                          const std::string&) override {
    loaded_ = true;
    execute(statement);
  }

 private:
  bool loaded_ = false;
  std::vector<std::string> statements_;
};

// Opens minus closes a delegate heard.
long openings(const RecordingDelegate& d) {
  long n = 0;
  for (const auto& c : d.calls) {
    if (c == "open") ++n;
    if (c == "close" && --n < 0) broken("a delegate heard the window close before it opened");
  }
  return n;
}

class Display {
 public:
  Display() {
    platform::Settings::shared().set("no-network", "1");
    platform::ui::Application::shared().resetForTesting();
    std::ofstream(sandbox_.root() / "display.js") << lumen_testing::kRecordingDisplayScript;
    host_ = std::make_unique<DisplayHost>(sandbox_.root() / "display.js");
    LMAdViewHost::setSharedForTesting(host_.get());
    LMAdViewInternal::setPageFactory(
        [](LMAdViewInternal&, platform::web::WebView&) { return std::make_unique<RecordingPage>(); });
    app_ = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
    app_->makeKeyAndVisible();
    screen_ = std::make_shared<platform::ui::View>(platform::ui::Screen::bounds());
    app_->addSubview(screen_);
    banner_ = LMAdView::adViewForSlotNamedDelegate("banner", &bannerDelegate_);
    screen_->addSubview(banner_);
    full_ = &host_->initializeFullScreenAdSupport();
    full_->setDelegateForSlotNamed(fullDelegate_, "full");
    heldEmptySince_ = sandbox_.clock().monotonicSeconds();
  }
  ~Display() {
    banner_.reset();
    host_.reset();
    LMAdViewHost::setSharedForTesting(nullptr);
    LMAdViewInternal::setPageFactory(nullptr);
    screen_.reset();
    app_.reset();
    platform::ui::Application::shared().resetForTesting();
    platform::Device::shared().setOrientation(1);
  }

  LMAdViewInternal& banner() { return *banner_->controller(); }
  LMFullScreenAdWindow& window() { return host_->fullScreenAdWindow(); }

  void step(uint8_t op, uint8_t arg) {
    LMAdViewInternal& b = banner();
    LMFullScreenAdController& f = *full_;
    auto& center = platform::NotificationCenter::defaultCenter();
    switch (op % 31) {
      case 0:  // the engine downloaded the banner's next ad
        host_->banner.setNextAdDlTime(++dlTime_);
        host_->adDownloadedForSlotNamed("banner");
        break;
      case 1: b.adContentDidLoad(); break;
      case 2:  // the page asks to be drawn; the banner is drawn where it is on screen
        b.adViewNeedsDisplay();
        if (banner_->window() && !banner_->window()->isHidden()) banner_->drawRect(nullptr, banner_->bounds());
        break;
      case 3: banner_->refresh(); break;
      case 4: b.expand(); break;
      case 5: b.dismissAnimated(arg & 1); break;
      case 6:  // the page's click-through asks for the screen, as its bridge does
        if (!b.isRefreshing()) window().reserveDisplay(&b);
        break;
      case 7: b.requestPage(link(arg)); break;
      case 8: b.adDisplayFailedForSlotNamed("banner"); break;
      case 9: banner_->setRefreshInterval(arg % 3 == 0 ? 0 : arg % 3 == 1 ? 5 : 30); break;
      case 10:  // the engine downloaded a full-screen ad; the host shows it
        host_->full.setNextAdDlTime(++dlTime_);
        host_->adDownloadedForSlotNamed("full");
        break;
      case 11: host_->displayFullScreenAdForSlotNamed(arg & 1 ? "full" : "banner"); break;
      case 12: f.adContentWillLoad(); break;
      case 13: f.adContentDidLoad(); break;
      case 14: f.adDisplayFailedForSlotNamed("full"); break;
      case 15:
        f.prepareActionSheet();
        for (int i = 0; i < arg % 3; ++i) f.addButtonToActionSheetCallback("Button", "menuPick(1);");
        break;
      case 16:  // a tap on Menu
        if (f.menuButton() && !f.menuButton()->isHidden())
          f.menuButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
        break;
      case 17:  // a tap on a button of the sheet (the last is Skip)
        if (f.actionSheet()) {
          const long n = f.actionSheet()->numberOfButtons();
          if (n > 0) f.actionSheet()->clickButtonAtIndex(arg % n);
        }
        break;
      case 18:  // the page's answer to Skip
        f.webView()->evaluate(arg & 1 ? "function handleSkip() { return false; }"
                                      : "function handleSkip() { return true; }");
        break;
      case 19: f.dismissAnimated(arg & 1); break;
      case 20: f.requestPage(link(arg)); break;
      case 21: center.post(platform::kApplicationWillEnterForegroundNotification); break;
      case 22: center.post(platform::kApplicationDidEnterBackgroundNotification); break;
      case 23: platform::Device::shared().setOrientation(arg % 7); break;
      case 24: host_->reachability = arg & 1 ? 0 : 2; break;
      case 25: host_->menuDelay = arg % 3 == 0 ? 0 : arg % 3 == 1 ? -1 : 10; break;
      case 26: {  // a tap on Done or on back/forward of the browser's bar
        LMAdViewInternal& c = arg & 1 ? static_cast<LMAdViewInternal&>(f) : b;
        if (arg & 2) c.segmentedControlValueChanged(arg & 4 ? 1 : 0);
        else if (c.isNavigationExitItemShown()) c.dismiss();
        break;
      }
      case 27: (arg & 1 ? static_cast<LMAdViewInternal&>(f) : b).captureAccelerometer(0.05); break;
      case 28:
        center.post(arg & 1 ? platform::kApplicationWillResignActiveNotification
                            : platform::kApplicationDidBecomeActiveNotification);
        break;
      case 29: f.displayActionSheet(); break;  // the page asks for its sheet
      default: advance(0.05 * (arg % 64 + 1)); break;
    }
  }

  void check() {
    LMFullScreenAdWindow& w = window();
    LMAdViewInternal* content = w.contentController();
    LMAdViewInternal& b = banner();
    const double now = sandbox_.clock().monotonicSeconds();
    if (!content) {
      if (!w.isHidden()) broken("the full-screen window shows with nothing in it");
      if (!w.subviews().empty()) broken("the full-screen window holds a view with nothing on show");
      if (!app_->isKeyWindow()) broken("the game's window is not key with no ad on show");
      if (app_->isHidden()) broken("the game's window is hidden with no ad on show");
      if (openings(bannerDelegate_) != 0 || openings(*fullDelegate_) != 0)
        broken("a delegate was told the window opened, and not that it closed, with nothing on show");
      if (w.isDisplaying() && now - heldEmptySince_ > LMFullScreenAdWindow::kWatchdogSeconds + 1)
        broken("the window stays held with nothing on show past its watchdog");
    } else {
      heldEmptySince_ = now;
    }
    if (!w.isDisplaying()) heldEmptySince_ = now;
    if (openings(bannerDelegate_) > 1 || openings(*fullDelegate_) > 1) broken("a delegate heard two opens in a row");
    if (b.isExpanded() && content != &b) broken("an expanded banner is not what the window shows");
    if (content != &b && b.view()->superview() != banner_.get()) broken("the banner's view is out of its place");
    if (full_->isDisplaying() && !w.isDisplaying() && content != full_)
      broken("a full-screen display goes on that nothing holds the window for");
  }

  void advance(double seconds) {
    auto& loop = platform::RunLoop::main();
    const double until = sandbox_.clock().monotonicSeconds() + seconds;
    while (auto next = loop.nextFireTime()) {
      if (*next > until) break;
      sandbox_.clock().advanceTo(std::max(*next, sandbox_.clock().monotonicSeconds()));
      loop.runOnce();
      check();
    }
    sandbox_.clock().advanceTo(until);
    loop.runOnce();
  }

 private:
  static std::string link(uint8_t arg) {
    switch (arg % 4) {
      case 0: return "http://127.0.0.1:1/landing";
      case 1: return "https://itunes.apple.com/app/id1";
      case 2: return "tel:+15550100";
      default: return "http://www.youtube.com/watch?v=1";
    }
  }

  platform::testutil::Sandbox sandbox_;
  platform::ui::UrlOpenRecorder opened_;
  std::unique_ptr<DisplayHost> host_;
  std::shared_ptr<platform::ui::Window> app_;
  std::shared_ptr<platform::ui::View> screen_;
  RecordingDelegate bannerDelegate_;
  std::shared_ptr<RecordingDelegate> fullDelegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<LMAdView> banner_;
  LMFullScreenAdController* full_ = nullptr;
  int64_t dlTime_ = 1;
  double heldEmptySince_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Display display;
  display.check();
  for (size_t i = 0; i + 1 < size && i < 400; i += 2) {
    display.step(data[i], data[i + 1]);
    display.check();
  }
  // Everything under way comes to its end.
  display.advance(LMFullScreenAdWindow::kWatchdogSeconds + 5);
  display.check();
  return 0;
}
