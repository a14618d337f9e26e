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
#include <utility>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/net/url_loader.h"
#include "platform/web/html.h"
#include "platform/web/limits.h"
#include "platform/web/script_context.h"

namespace platform::web {

class FetchBudget;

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
// The page's document is past what layout can take (nodes, nesting, text, boxes).
inline constexpr long kWebErrorPageTooLarge = 3;

class WebView;

// An element's border box in page coordinates, with its borders and paddings.
struct ElementBox {
  double x = 0, y = 0, width = 0, height = 0;
  double borderLeft = 0, borderTop = 0, borderRight = 0, borderBottom = 0;
  double paddingLeft = 0, paddingTop = 0, paddingRight = 0, paddingBottom = 0;
  bool inlineBox = false;  // text-level: it has no client area
};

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
  // The HTTP status the page shown came with; 0 for one that came from no
  // HTTP answer (a string, a file).
  long responseStatusCode() const;

  // Runs `script` in the page at once; see ScriptContext::Result::value.
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  std::string evaluate(const std::string& script) { return stringByEvaluatingJavaScriptFromString(script); }

  void setScriptLimits(ScriptLimits limits);
  // Whether the page's scripts run (none were stopped for passing a limit).
  bool scriptsRunning() const;
  // A line the host logs because of what the page did (a command it sent, a
  // refusal): it counts against the page's log budget as the page's own lines do.
  void logForPage(const char* tag, const std::string& line);

  // The time-out of loadHTMLString loads (requests carry their own).
  void setDefaultTimeout(double seconds);
  // The size the page is laid out for (window.innerWidth/innerHeight); a
  // change fires the page's "resize".
  void setPageSize(int width, int height);
  int pageWidth() const;
  int pageHeight() const;

  // The document as loaded (scripts do not change it); what is drawn is the
  // scripts' document (drawnDocument).
  const HtmlDocument* document() const;
  const std::string& documentSource() const;
  const std::string& documentURL() const;

  // navigator.userAgent and the User-Agent of the view's own requests
  // (setting "user-agent", else a phone browser's).
  static std::string userAgent();

  static constexpr const char* kDrawnNodeAttribute = "data-bwl";

 protected:
  // A new document arrived (drawing starts over).
  virtual void pageDidChange() {}
  // The page's scripts changed what is drawn (once until drawnDocument is asked again).
  virtual void documentDidChange() {}
  // The document as it now stands, as markup for layout, each element marked
  // with its number (attribute kDrawnNodeAttribute) for dispatchTouch; empty
  // when there is none, or when it is past the caps (the page then fails).
  std::string drawnDocument();
  // Whether the document changed since drawnDocument was last asked.
  bool documentChanged() const;
  // What changed since the document was last asked for: the whole document,
  // or (when only inline styles of drawn elements changed) each such
  // element's number and new style attribute.
  struct DrawnChanges {
    bool whole = true;
    std::string markup;
    std::vector<std::pair<int, std::string>> styles;
  };
  DrawnChanges drawnChanges();
  // A touch on drawn element `node` (-1: none) at page point (x, y); `phase`
  // is "down", "move", "up" or "cancel". True when the page listened for it.
  bool dispatchTouch(const char* phase, int node, double x, double y);
  // A picture the page asked for arrived (or failed): its elements hear load
  // or error; `width` and `height` are its own size when it arrived.
  void pictureDidLoad(const std::string& url, bool ok, int width = 0, int height = 0);
  // Counts `bytes` of decoded pictures against the page's memory budget
  // (negative: given back); false, and the page is stopped, past it.
  bool chargePictureBytes(long long bytes);
  // What the document's fetches may bring in all (its pictures' among them).
  const std::shared_ptr<FetchBudget>& fetchBudget() const;
  // The player followed a link of the page: a LinkClicked navigation (asked of
  // the delegate) on the next turn of the run loop, or, for a javascript: URL,
  // its script run in the page.
  void followLink(const std::string& href);

  // What the page's scripts ask of the layout. A view that lays nothing out
  // answers nothing, and the page sees empty boxes.
  // The border box of drawn element `node` (numbered as in drawnDocument).
  virtual std::optional<ElementBox> elementBox(int node);
  // The value a browser's getComputedStyle gives for `property` (lower-case
  // CSS name) of drawn element `node`.
  virtual std::optional<std::string> computedStyle(int node, const std::string& property);
  // Whether a browser keeps the inline declaration `property: value` (lower-
  // case CSS name): a value it cannot read is dropped and the one before
  // stays. A view that lays nothing out keeps every value.
  virtual bool acceptsStyleValue(const std::string& property, const std::string& value);
  // Brings the layout up to the document before a script reads it.
  virtual void layoutForScripts() {}
  // A picture the page's scripts ask for (new Image(), img.src); the answer
  // comes through pictureDidLoad. By default it is only fetched (a view that
  // draws nothing decodes nothing): what arrives counts as loaded.
  virtual void loadPicture(const std::string& url);

 public:
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::web
