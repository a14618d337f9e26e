#pragma once
// Runs the ad server's SDK script in a hidden page and asks it, once per ad
// load, to turn the load's parameters into an ad URL. The script answers with
// command URLs of its page; each answer goes to the ad object that asked. One
// per process, main thread only.
//
// Only a script is kept as the script (an answer of another type keeps the
// copy there is). A script whose page fails, or whose page is stopped at a
// limit, is dropped: the loads waiting on it fail at once, and the next
// download waits kScriptRetrySeconds, twice as long after each bad script in
// a row (up to kMaxScriptRetrySeconds), remembered across launches.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/net/KiteCachedFile.h"
#include "ads/kite/script/KitePageCommands.h"
#include "platform/foundation/value.h"
#include "platform/web/web_view.h"

namespace platform {
class Timer;
}
class KiteStatisticsCore;

class KiteJavaScriptControllerDelegate {
 public:
  virtual ~KiteJavaScriptControllerDelegate() = default;
  virtual std::optional<platform::Dictionary> requestParameters() = 0;
  virtual void setRequestId(const std::string& requestId) = 0;
  // The "loadAdURL" answer's parameters ("url", "type", maybe "errors").
  virtual void loadAdURL(const platform::Dictionary& userInfo) = 0;
  virtual void invalidJavaScriptRequest() = 0;
  virtual void failedJavaScriptFile() = 0;
  // The script gave no answer in time.
  virtual void javaScriptTimedOut() = 0;
};

class KiteJavaScriptController : public KiteCachedFileDelegate, public platform::web::WebViewDelegate {
 public:
  static KiteJavaScriptController& sharedInstance();
  // Makes the hidden page's delegate (the SDK's ad web view delegate, from the
  // layer that has it). Without one the controller is the page's delegate and
  // hears only the page's answers.
  using PageDelegateMaker = std::function<std::unique_ptr<platform::web::WebViewDelegate>()>;
  static void setPageDelegateMaker(PageDelegateMaker maker);
  static void clear();
  // The limits of the hidden page's scripts (the web view's by default).
  static void setPageScriptLimits(std::optional<platform::web::ScriptLimits> limits);
  // Seconds an ad object waits for its answer (setting "adkite-script-timeout", 10 by default).
  static double answerTimeoutSeconds();

  KiteJavaScriptController();
  ~KiteJavaScriptController() override;
  KiteJavaScriptController(const KiteJavaScriptController&) = delete;
  KiteJavaScriptController& operator=(const KiteJavaScriptController&) = delete;

  bool shouldCheckOid() const { return shouldCheckOid_; }
  void setShouldCheckOid(bool v) { shouldCheckOid_ = v; }

  void executeJavaScriptFileFromURLWithDelegate(const std::string& url, KiteJavaScriptControllerDelegate* delegate);
  void runCommandOnWebView(const std::string& script);
  std::string cachedJavaScriptFileURL() const;
  void clearCachedFile();
  // Forgets an ad object wherever it waits (it is going away or cancelled).
  void removeDelegate(KiteJavaScriptControllerDelegate* delegate);
  void removeDelegateWithRequestId(const std::string& requestId);
  void removeAllDelegates();

  // A command of a script page; only the controller's own hidden page is heard.
  void handleScriptCommand(const void* sender, const std::string& name, const platform::Dictionary& parameters);

  // The hidden page (null until the first ad URL is built).
  platform::web::WebView* buildAdWebView() const { return buildAdWebView_.get(); }
  size_t waitingDelegates() const { return pendingDelegates_.size() + delegates_.size(); }
  // The hidden page's commands still at work.
  size_t pageCommandsAtWork() const { return commands_.pending(); }

  // KiteCachedFileDelegate.
  void cachedFileDownloadDidEnd(KiteCachedFile&) override;
  void cachedFileDownloadDidFail(KiteCachedFile&, const std::optional<platform::Error>&) override;
  // A script type, or no type said.
  bool cachedFileShouldKeepBody(KiteCachedFile&, const platform::net::HTTPHeaders& headers,
                                const platform::Data&) override;
  // WebViewDelegate of the hidden page.
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest&,
                                                       platform::web::NavigationType) override;
  void webViewDidFinishLoad(platform::web::WebView&) override;
  void webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) override;

 private:
  void failedToDownloadJavaScript();
  void buildAdURLForPendingDelegates();
  void addDelegate(KiteJavaScriptControllerDelegate* delegate);
  void buildAdURLFromRequestParameters(const std::optional<platform::Dictionary>& parameters);
  void setupBuildAdWebView();
  void dropBuildAdWebView();
  // The page's load ended (told by its delegate's notifications, or, as its
  // own delegate, by the page).
  void pageDidFinishLoad();
  void pageDidFailLoad();
  void evaluateOnPage(const std::string& script);
  // The script is bad: it goes, with its page, and the loads waiting on it fail.
  void dropBadScript(const std::string& why);
  // The script answered: it works.
  void scriptAnswered();
  // Seconds until a dropped script may be fetched again (0: now).
  double retryWait() const;
  void disarm(KiteJavaScriptControllerDelegate* delegate);
  void timedOut(KiteJavaScriptControllerDelegate* delegate);
  void loadAdURL(const platform::Dictionary& info);
  void invalidRequest(const platform::Dictionary& info);
  // The MRAID settings: implementation locations and whether "mraid.js" is answered.
  void loadSdkConstants(const platform::Dictionary& info);
  void registerForJavaScriptNotifications();

  std::shared_ptr<KiteCachedFile> buildAdJS_;
  std::unique_ptr<platform::web::WebViewDelegate> buildAdWebViewDelegate_;
  std::unique_ptr<platform::web::WebView> buildAdWebView_;
  bool pageLoaded_ = false;
  bool pageLoadAsked_ = false;
  // Newest first; the oldest is the last.
  std::vector<KiteJavaScriptControllerDelegate*> pendingDelegates_;
  std::map<std::string, KiteJavaScriptControllerDelegate*> delegates_;
  std::vector<std::string> pendingJavaScriptCommands_;
  std::map<KiteJavaScriptControllerDelegate*, std::shared_ptr<platform::Timer>> timeouts_;
  unsigned requestId_ = 1;
  bool shouldCheckOid_ = false;
  std::unique_ptr<KiteStatisticsCore> store_;
  // The hidden page's commands at work, and the page last heard sending a
  // script command that is not its to send.
  KitePageCommands commands_;
  const void* lastIgnoredSender_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// JSON text made safe to paste into script: U+2028 and U+2029 (line ends to
// a script, not to JSON) are written as escapes.
std::string KiteScriptSafeJSON(std::string json);
