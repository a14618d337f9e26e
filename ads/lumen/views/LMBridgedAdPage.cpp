/*
 * Sets up the script bridge for an ad's web view and registers the standard, application, audio,
 * native and display command handlers on it. Display commands reach the ad controller through
 * DisplayTarget, an adapter that forwards each call. Calls only full-screen ads can serve do
 * nothing when the controller is not an LMFullScreenAdController. The page's own methods forward
 * straight to the bridge.
 */
#include "ads/lumen/views/LMBridgedAdPage.h"

#include "ads/lumen/bridge/LMApplicationCommandHandler.h"
#include "ads/lumen/bridge/LMCocoaCommandHandler.h"
#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/bridge/LMStandardCommandHandler.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/lumen/views/LMAudioCommandHandler.h"
#include "ads/lumen/views/LMDisplayCommandHandler.h"
#include "ads/lumen/views/LMFullScreenAdController.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"

// The display commands as the ad controller serves them.
class LMBridgedAdPage::DisplayTarget final : public LMDisplayCommandTarget {
 public:
  // Holds only a reference, so the controller has to outlive the page that owns this target.
  explicit DisplayTarget(LMAdViewInternal& c) : c_(c) {}
  void adContentWillLoad() override { c_.adContentWillLoad(); }
  void adContentDidLoad() override { c_.adContentDidLoad(); }
  void adViewNeedsDisplay() override { c_.adViewNeedsDisplay(); }
  void adReadyDelayed(const std::string& value) override { c_.adReadyDelayed(value); }
  void adDisplayFailedForSlotNamed(const std::string& name) override { c_.adDisplayFailedForSlotNamed(name); }
  void expand() override { c_.expand(); }
  void dismiss() override { c_.dismiss(); }
  void trackImpression() override { c_.trackImpression(); }
  void requestPage(const std::optional<std::string>& url) override {
    // A page request without a URL is dropped.
    if (url) c_.requestPage(*url);
  }
  void fetchUrlTimeoutCallback(const std::string& url, double timeout,
                               const std::optional<std::string>& callback) override {
    c_.fetchUrlTimeoutCallback(url, timeout, callback);
  }
  std::pair<double, double> webViewBoundsSize() const override {
    const auto size = c_.webView()->bounds().size;
    return {size.width, size.height};
  }
  void captureAccelerometer(double interval) override { c_.captureAccelerometer(interval); }
  // Nothing else may hold the screen: no refresh under way, and the window
  // not displaying (checked and set under its lock).
  bool claimScreenForClickthrough() override {
    // The refresh check runs first, so the window is never reserved while a refresh is under way.
    return !c_.isRefreshing() && LMAdViewHost::shared().fullScreenAdWindow().reserveDisplay(&c_);
  }
  bool isFullScreenAdController() const override { return fullScreen() != nullptr; }
  void prepareActionSheet() override {
    if (auto* f = fullScreen()) f->prepareActionSheet();
  }
  void addButtonToActionSheetCallback(const std::string& title, const std::string& callback) override {
    if (auto* f = fullScreen()) f->addButtonToActionSheetCallback(title, callback);
  }
  void displayActionSheet() override {
    if (auto* f = fullScreen()) f->displayActionSheet();
  }

 private:
  // Null when the controller is not a full-screen ad controller, which turns the action-sheet
  // calls into no-ops.
  LMFullScreenAdController* fullScreen() const { return dynamic_cast<LMFullScreenAdController*>(&c_); }
  LMAdViewInternal& c_;
};

LMBridgedAdPage::LMBridgedAdPage(LMAdViewInternal& controller, std::shared_ptr<platform::web::WebView> webView)
    : m_target(std::make_unique<DisplayTarget>(controller)),
      m_bridge(std::make_unique<LMJavascriptBridge>(controller.execMode(), std::move(webView))) {
  m_bridge->addCommandHandler(std::make_shared<LMStandardCommandHandler>());
  m_bridge->addCommandHandler(std::make_shared<LMApplicationCommandHandler>());
  m_bridge->addCommandHandler(std::make_shared<LMAudioCommandHandler>());
  m_bridge->addCommandHandler(std::make_shared<LMCocoaCommandHandler>());
  // The display handler gets a reference to the target, which the page owns through m_target.
  m_bridge->addCommandHandler(std::make_shared<LMDisplayCommandHandler>(*m_target));
}

LMBridgedAdPage::~LMBridgedAdPage() = default;

bool LMBridgedAdPage::isLMJSLoaded() const { return m_bridge->isLMJSLoaded(); }

std::string LMBridgedAdPage::execute(const std::string& statement) {
  // The command's result is not read back; the caller always gets an empty string.
  m_bridge->sendJavascriptCommand(statement);
  return {};
}

void LMBridgedAdPage::loadJavascriptStringExecuteBaseURL(const std::string& script, const std::string& statement,
                                                         const std::string& baseURL) {
  // The statement waits for the load rather than going into the body's
  // onload attribute, where its quotes would have to be markup-escaped.
  m_bridge->loadJavascriptStringExecuteBaseURL(script, "", baseURL);
  // The statement is sent after the load has been handed to the bridge; an empty one sends
  // nothing.
  if (!statement.empty()) m_bridge->sendJavascriptCommand(statement);
}

void LMBridgedAdPage::handleExecModeUpdate(int mode) { m_bridge->handleExecModeUpdate(mode); }

// A failed load is reported to the bridge as a stopped load.
void LMBridgedAdPage::webViewDidFailLoad() { m_bridge->loadStopped(); }

void LMBridgedAdPage::pageLog(const std::string& line) { m_bridge->pageLog(line); }
