#pragma once
// The headless web view: loads HTML (a string or a URL), runs its scripts in
// document order with a small DOM, and reports navigations and loads to its
// delegate. Main thread only. Drawing lives apart (web_drawing.h).
//
// Every load that starts (webViewDidStartLoad) ends in exactly one finish or
// one failure: kURLErrorCancelled (-999) when another load supersedes it or it
// is stopped, kURLErrorTimedOut when it runs past its time-out on the run-loop
// clock, kWebErrorScript* when its scripts pass their limits.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/net/url_loader.h"
#include "platform/web/html.h"
#include "platform/web/script_context.h"

namespace platform::web {

// The platform's navigation type values.
enum class NavigationType : int {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

inline constexpr const char* kWebErrorDomain = "WebViewErrorDomain";
inline constexpr long kWebErrorScriptTimeLimit = 1;
inline constexpr long kWebErrorScriptHeapLimit = 2;

class WebView;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Asked before every navigation (loads asked for by the program too); false
  // refuses it, with no other effect.
  virtual bool webViewShouldStartLoadWithRequestNavigationType(WebView&, const net::URLRequest&, NavigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView&) {}
  virtual void webViewDidFinishLoad(WebView&) {}
  virtual void webViewDidFailLoadWithError(WebView&, const Error&) {}
};

class WebView {
 public:
  WebView();
  virtual ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Not owned; clear it (or destroy the view) before the delegate goes away.
  void setDelegate(WebViewDelegate* delegate);
  WebViewDelegate* delegate() const;

  void loadHTMLStringBaseURL(const std::string& html, const std::string& baseURL);
  void loadRequest(const net::URLRequest& request);
  void reload();
  void stopLoading();
  void goBack();
  void goForward();
  bool canGoBack() const;
  bool canGoForward() const;
  bool isLoading() const;
  // The request of the page shown (or being loaded).
  const net::URLRequest& request() const;

  // Runs `script` in the page at once; see ScriptContext::Result::value.
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  std::string evaluate(const std::string& script) { return stringByEvaluatingJavaScriptFromString(script); }

  void setScriptLimits(ScriptLimits limits);
  // The time-out of loadHTMLString loads (requests carry their own).
  void setDefaultTimeout(double seconds);
  // The size the page is laid out for (window.innerWidth/innerHeight).
  void setPageSize(int width, int height);

  // The document as loaded (scripts do not change it), for drawing.
  const HtmlDocument* document() const;
  const std::string& documentSource() const;
  const std::string& documentURL() const;

  // navigator.userAgent and the User-Agent of the view's own requests
  // (setting "user-agent", else a phone browser's).
  static std::string userAgent();

 protected:
  // A new document arrived (drawing starts over).
  virtual void pageDidChange() {}
  // The player followed a link of the page: a LinkClicked navigation (asked of
  // the delegate) on the next turn of the run loop, or, for a javascript: URL,
  // its script run in the page.
  void followLink(const std::string& href);

 public:
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::web
