#pragma once
// The ad view's side of its page's command bridge: whether the page library
// is loaded, running a statement in the page, loading the display script, and
// the execution mode. The command bridge implements it; until it is attached,
// a plain page runs statements straight in the web view.

#include <memory>
#include <string>

#include "platform/foundation/log.h"

namespace platform::web {
class WebView;
}

class LMAdPage {
 public:
  virtual ~LMAdPage() = default;
  virtual bool isLMJSLoaded() const = 0;
  // Runs a statement in the page; answers its result text.
  virtual std::string execute(const std::string& statement) = 0;
  // Loads `script` as the page library, then runs `statement`.
  virtual void loadJavascriptStringExecuteBaseURL(const std::string& script, const std::string& statement,
                                                  const std::string& baseURL) = 0;
  virtual void handleExecModeUpdate(int /*mode*/) {}
  // A page load was cut short.
  virtual void webViewDidFailLoad() {}
  // A line about what the page was refused (within its log budget where it has one).
  virtual void pageLog(const std::string& line) { platform::logDiag("lumen", "%s", line.c_str()); }
};

// Runs statements straight in the web view; the library counts as loaded once
// a script was loaded.
class LMPlainAdPage : public LMAdPage {
 public:
  explicit LMPlainAdPage(platform::web::WebView& webView) : webView_(webView) {}
  bool isLMJSLoaded() const override { return loaded_; }
  std::string execute(const std::string& statement) override;
  void loadJavascriptStringExecuteBaseURL(const std::string& script, const std::string& statement,
                                          const std::string& baseURL) override;

 private:
  platform::web::WebView& webView_;
  bool loaded_ = false;
};
