#pragma once
// An ad view's page on the command bridge: the display script is loaded by the
// bridge with the page objects of an ad (BridgeLib, BridgeApp, BridgeAudio,
// BridgeCocoa, BridgeDisplay), and BridgeDisplay is served by the view's ad
// controller (banner or full screen). Main thread only.

#include <memory>
#include <string>

#include "ads/lumen/views/LMAdPage.h"

class LMAdViewInternal;
class LMJavascriptBridge;

class LMBridgedAdPage final : public LMAdPage {
 public:
  // Takes over the view's delegate, forwarding to the controller (set first).
  LMBridgedAdPage(LMAdViewInternal& controller, std::shared_ptr<platform::web::WebView> webView);
  ~LMBridgedAdPage() override;

  bool isLMJSLoaded() const override;
  // Sent through the bridge (held while the page loads, dropped when the view
  // shows another page); no result comes back: answers "".
  std::string execute(const std::string& statement) override;
  // Loads the page library, then runs `statement` once the page has loaded.
  void loadJavascriptStringExecuteBaseURL(const std::string& script, const std::string& statement,
                                          const std::string& baseURL) override;
  void handleExecModeUpdate(int mode) override;
  void webViewDidFailLoad() override;
  void pageLog(const std::string& line) override;

  LMJavascriptBridge& bridge() const { return *m_bridge; }

 private:
  class DisplayTarget;
  std::unique_ptr<DisplayTarget> m_target;
  std::unique_ptr<LMJavascriptBridge> m_bridge;  // goes first: its handlers use the target
};
