/*
 * Drives one ad's web page for a slot, or for the full-screen display when made with no slot. The
 * constructor builds a black clipping view holding a web view and a bridge page, then registers
 * with the shared host as the slot's listener. Downloads reported by the host lead to display(),
 * which formats a displayAd call and either runs it on the loaded page or first loads the display
 * script and runs it after. adDisplayed makes the next ad current and asks the host to delete the
 * old one. Deferred work holds weak handles to m_alive, which expire with this controller, so late
 * callbacks do nothing.
 */
#include "ads/lumen/views/LMAdViewInternal.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>

#include "ads/lumen/bridge/LMCallbackTemplate.h"
#include "ads/lumen/core/LMBase64.h"
#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMCallbackContext.h"
#include "ads/lumen/store/LMControllerLink.h"
#include "ads/lumen/store/LMDBQuery.h"
#include "ads/lumen/store/LMDatabase.h"
#include "ads/lumen/store/LMDownloadConnection.h"
#include "ads/lumen/store/LMIOReadRequest.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMBridgedAdPage.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "platform/files/files.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"

namespace {

// A function-local static, so it exists before its first use. When set and it returns a page, the
// constructor uses that page instead of LMBridgedAdPage.
LMAdViewInternal::PageFactory& pageFactory() {
  static LMAdViewInternal::PageFactory factory;
  return factory;
}

// Wall-clock seconds. m_lastDisplayTime and the refresh arithmetic in requestDisplay are kept in
// this unit.
double now() { return platform::Clock::shared().wallSeconds(); }

// The display script is read whole; a client's script is far below this.
constexpr uintmax_t kMaxScriptBytes = lumen::limits::kMaxDisplayScriptBytes;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes into a 1024-byte buffer, so vsnprintf cuts any result longer than 1023 characters.
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The page's text arguments go into statements in single quotes.
std::string quoted(const std::string& s) {
  // Puts a backslash before each backslash or single quote and drops CR and LF, so the text stays
  // one quoted argument. For example, it's becomes it\'s.
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    if (c == '\n' || c == '\r') continue;
    out += c;
  }
  return out;
}

}  // namespace

// Hands back the string the page's evaluation returns.
std::string LMPlainAdPage::execute(const std::string& statement) {
  return webView_.stringByEvaluatingJavaScriptFromString(statement);
}

// The script runs first, then the page counts as loaded, then the statement runs. The base URL is
// not used by this plain page.
void LMPlainAdPage::loadJavascriptStringExecuteBaseURL(const std::string& script, const std::string& statement,
                                                       const std::string&) {
  webView_.stringByEvaluatingJavaScriptFromString(script);
  loaded_ = true;
  webView_.stringByEvaluatingJavaScriptFromString(statement);
}

void LMFadeView(const std::shared_ptr<platform::ui::View>& view, float alpha, double seconds,
                std::function<void()> done) {
  if (!view) return;
  // The completion keeps only a weak handle, so a pending animation does not keep the view alive,
  // and done is skipped once the view is gone.
  std::weak_ptr<platform::ui::View> weak = view;
  platform::ui::animateWithDuration(
      seconds, [&view, alpha] { view->setAlpha(alpha); },
      [weak, done = std::move(done)](bool) {
        // Cut short by a later fade or not, the end comes once.
        if (done && !weak.expired()) done();
      });
}

// Only controllers built after this call use the new factory.
void LMAdViewInternal::setPageFactory(PageFactory factory) { pageFactory() = std::move(factory); }

// A null slot means the full-screen controller: its frame is the screen, and no delegate or
// refresh interval is set. Otherwise the frame is the slot's size. setRefreshInterval can throw
// here for an interval below the minimum.
LMAdViewInternal::LMAdViewInternal(LMAdSlot* slot, LumenDelegate* delegate, double refreshInterval) : m_slot(slot) {
  using platform::ui::makeRect;
  const bool fullScreen = controlsFullScreenSlotAtCreation(slot);
  platform::ui::Rect frame;
  if (!slot) {
    frame = platform::ui::Screen::bounds();
  } else {
    const auto size = LMAdView::sizeForLMAdSize(slot->slotDescription().size());
    frame = makeRect(0, 0, size.width, size.height);
    m_delegate = delegate;
    setRefreshInterval(refreshInterval);
  }
  m_view = std::make_shared<platform::ui::View>(frame);
  m_view->setBackgroundColor({0, 0, 0, 1});
  m_view->setAutoresizesSubviews(false);
  m_view->setClipsToBounds(true);
  // A banner takes no touches until its content has loaded.
  m_view->setUserInteractionEnabled(fullScreen);

  m_browser = std::make_unique<webhost::InAppBrowser>(this, webhost::UrlPolicy(), webhost::InAppBrowser::Options{});
  m_webView = m_browser->makeWebView(m_view->bounds());
  m_webView->setClipsToBounds(true);
  // The ad's own routing decides every navigation.
  m_webView->setDelegate(this);
  // The factory may return nothing, in which case the bridged page is made instead.
  if (pageFactory()) m_bridge = pageFactory()(*this, *m_webView);
  if (!m_bridge) m_bridge = std::make_unique<LMBridgedAdPage>(*this, m_webView);

  buildNavigationBar();
  m_view->addSubview(m_webView);
  // Kept behind the navigation bar built just before.
  m_view->sendSubviewToBack(m_webView.get());

  // Registering comes last, once the views and bridge exist. A name the host does not know throws,
  // so the controller is never built.
  if (slot && !LMAdViewHost::shared().addListenerForSlotNamed(this, slot->slotDescription().name()))
    throw platform::Exception("LMAdViewInternal initialization error.",
                              "No slot with the given name has been registered with the LMAdEngine.");
}

// existing() is used so that a controller destroyed after its host has gone does not make a new
// host. The delayed display, request and exit performs are cancelled so none runs on a freed
// object.
LMAdViewInternal::~LMAdViewInternal() {
  *m_alive = false;
  // The page's commands reach this controller: they stop first.
  m_bridge.reset();
  if (LMAdViewHost* host = LMAdViewHost::existing()) {
    host->adControllerWillGo(this);
    host->releaseAccelerometerHeldBy(this);
  }
  auto& loop = platform::RunLoop::main();
  loop.cancelPreviousPerformRequests(&m_displayKey);
  loop.cancelPreviousPerformRequests(&m_requestKey);
  loop.cancelPreviousPerformRequests(&m_exitKey);
  if (m_externalAppObserver) platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (m_webView) m_webView->setDelegate(nullptr);
}

bool LMAdViewInternal::controlsFullScreenSlotAtCreation(LMAdSlot* slot) { return slot == nullptr; }

std::string LMAdViewInternal::baseURL() {
  static const std::string url = [] {
    std::string dir = LMAdViewHost::shared().adRootDir().string();
    std::string doubled;
    for (char c : dir) {
      if (c == '/') doubled += "//";
      else if (c == ' ') doubled += "%20";
      else doubled += c;
    }
    return "file:/" + doubled + "//";
  }();
  return url;
}

// Display.

bool LMAdViewInternal::display() {
  // Refused while expanded, mid-refresh or without a slot; also for a banner while the full-screen
  // window shows, and when no next ad is downloaded (nextAdDlTime 0).
  if (m_isExpanded || m_isRefreshing || !m_slot) return false;
  auto& window = LMAdViewHost::shared().fullScreenAdWindow();
  if (!controlsFullScreenSlot() && window.isDisplaying()) return false;
  if (m_slot->nextAdDlTime() == 0) return false;

  // Drops a display queued by dismissAnimated, since this one replaces it.
  platform::RunLoop::main().cancelPreviousPerformRequests(&m_displayKey);
  m_slot->setIsDisplayed(true);
  m_shouldWipeContentOnDismiss = false;
  m_hasDisplayedCurrentAd = false;
  m_hasContentLoaded = false;

  const auto size = LMAdView::sizeForLMAdSize(m_slot->slotDescription().size());
  // For slot top, next ad 42, a 320x50 banner and reachability 2, this gives
  // displayAd('top',42,320,50,0,2);.
  const std::string call =
      format("displayAd('%s',%" PRId64 ",%d,%d,%d,%d);", quoted(m_slot->slotDescription().name()).c_str(),
             m_slot->nextAdDlTime(), static_cast<int>(std::floor(size.width)),
             static_cast<int>(std::floor(size.height)), controlsFullScreenSlot() ? 1 : 0,
             LMAdViewHost::shared().serverReachability());
  if (controlsFullScreenSlot()) {
    setExecMode(1);
  } else {
    m_view->setFrame(platform::ui::makeRect(0, 0, size.width, size.height));
  }
  prepareAdViewBrowserMode(false);

  // On a loaded page a banner fades its container out over 0.5 s and takes no touches.
  // m_isRefreshing then blocks further displays until adContentDidLoad fades it back in.
  if (m_bridge->isLMJSLoaded()) {
    m_bridge->execute(call);
    if (!controlsFullScreenSlot()) {
      m_view->setUserInteractionEnabled(false);
      m_isRefreshing = true;
      if (platform::ui::View* container = containerView()) {
        auto shared = container->shared_from_this();
        LMFadeView(shared, 0, 0.5);
      }
    }
  } else {
    loadScriptAndExecute(call);
  }
  return true;
}

// With no display script installed, nothing is loaded and the statement never runs. Oversized data
// is dropped, and the text ends at its first zero byte.
void LMAdViewInternal::loadScriptAndExecute(const std::string& statement) {
  auto path = LMAdViewHost::shared().displayScriptPath();
  if (!path) return;
  std::weak_ptr<bool> alive = m_alive;
  auto load = [this, alive, statement](const platform::Data& data) {
    if (alive.expired()) return;
    if (data.size() > kMaxScriptBytes) {
      platform::logDiag("lumen", "kMaxDisplayScriptBytes: the display script is too large to load");
      return;
    }
    // The script is text up to its first zero byte.
    const auto end = std::find(data.begin(), data.end(), 0);
    m_bridge->loadJavascriptStringExecuteBaseURL(std::string(data.begin(), end), statement, baseURL());
  };
  // Read on the file worker; the page loads on the main thread once it is back.
  if (LMControllerLink* c = LMControllerLink::current()) {
    // Only data results reach the loader; an error or other result is ignored.
    c->ioRequestManager().sendAsyncCommand(LMIOReadRequest::requestWithPathToReadCallbackContext(
        *path, LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
                   [load](const LMResult& data) {
                     if (data && data->isData()) load(data->data());
                   },
                   true)));
    return;
  }
  // Views without an SDK controller (tests) read it at once.
  if (auto data = platform::files::readFile(*path, kMaxScriptBytes)) load(*data);
}

// With no container, or one still visible, touches come back at once. A container faded to 0 fades
// back in over 0.5 s, and touches come back only when that ends. The delegate is told the ad is
// ready in either case.
void LMAdViewInternal::adContentDidLoad() {
  m_hasContentLoaded = true;
  platform::ui::View* container = containerView();
  std::weak_ptr<bool> alive = m_alive;
  auto finish = [this, alive] {
    if (alive.expired()) return;
    m_view->setUserInteractionEnabled(true);
    m_isRefreshing = false;
  };
  if (!container || container->alpha() != 0) {
    finish();
  } else {
    m_view->setAlpha(1);
    LMFadeView(container->shared_from_this(), 1, 0.5, finish);
  }
  if (m_slot) notifyDelegateAdReadyForSlotNamed(m_slot->slotDescription().name());
}

// Counts the failed ad as shown, so refresh() is allowed again and the view takes touches.
void LMAdViewInternal::adDisplayFailedForSlotNamed(const std::string&) {
  m_hasDisplayedCurrentAd = true;
  m_isRefreshing = false;
  m_view->setUserInteractionEnabled(true);
}

void LMAdViewInternal::adReadyDelayed(const std::string& name) { notifyDelegateAdReadyForSlotNamed(name); }

// The ad view's next draw on screen counts the display (LMAdView::drawRect).
void LMAdViewInternal::adViewNeedsDisplay() {
  // An LMAdView parent gets setNeedsDisplayForAd so its next draw counts the display; any other
  // parent is only redrawn.
  platform::ui::View* super = m_view->superview();
  if (auto* adView = dynamic_cast<LMAdView*>(super)) adView->setNeedsDisplayForAd();
  else if (super) super->setNeedsDisplay();
}

// Needs a loaded page and a slot. For example, current 5 and next 9 become current 9 and next 0,
// and the banner asks to delete 5 and fetch a replacement. With no old ad, a banner queues a fetch
// instead; a full-screen ad asks for no fetch.
void LMAdViewInternal::adDisplayed() {
  if (!m_bridge->isLMJSLoaded() || !m_slot) return;
  m_lastDisplayTime = now();
  m_hasDisplayedCurrentAd = true;
  const int64_t oldDlTime = m_slot->dlTime();
  m_slot->setDlTime(m_slot->nextAdDlTime());
  m_slot->setNextAdDlTime(0);
  m_bridge->execute("adViewDisplayed();");
  const std::string name = m_slot->slotDescription().name();
  if (oldDlTime != 0) {
    LMAdViewHost::shared().deleteAdForSlotNamedFetchReplacement(oldDlTime, name, !controlsFullScreenSlot());
  } else if (!controlsFullScreenSlot()) {
    LMAdViewHost::shared().queueFetchForSlotNamed(name);
  }
}

// Ignored while the server is unreachable. The full-screen controller only tells the delegate,
// loading the script first when the page is not loaded and the slot is not shown.
void LMAdViewInternal::adDownloadedForSlotNamed(const std::string& name) {
  if (LMAdViewHost::shared().serverReachability() == 0) return;
  if (controlsFullScreenSlot()) {
    LMAdSlot* slot = LMAdViewHost::shared().slotForName(name);
    if (m_bridge->isLMJSLoaded() || (slot && slot->isDisplayed())) {
      notifyDelegateAdReadyForSlotNamed(name);
    } else {
      loadScriptAndExecute("BridgeDisplay.notifyAdReadyDelayed('" + quoted(name) + "');");
    }
    return;
  }
  // A banner already shown with no refresh interval keeps its ad; new downloads wait.
  if (m_lastDisplayTime != 0 && m_refreshInterval == 0) return;
  requestDisplay(true);
}

// Refused until the current ad has been displayed, so a ready ad is not skipped.
bool LMAdViewInternal::refresh() {
  if (m_hasDisplayedCurrentAd) return requestDisplay(false);
  platform::logDiag("lumen",
                    "LMAdEngine: Ignoring refresh attempt for slot named %s because the ad currently ready to be "
                    "displayed for that slot has not yet been displayed.",
                    m_slot ? m_slot->slotDescription().name().c_str() : "");
  return false;
}

// A never-displayed view has m_lastDisplayTime 0, so elapsed is large and nothing waits. With
// interval 60 and elapsed 45, an automatic request reschedules itself 15 s later, replacing any
// retry already pending. Manual requests, and any without an interval, are refused under
// kMinRefreshInterval.
bool LMAdViewInternal::requestDisplay(bool automatic) {
  const double elapsed = now() - m_lastDisplayTime;
  if (m_refreshInterval != 0) {
    if (automatic) {
      if (elapsed < m_refreshInterval) {
        auto& loop = platform::RunLoop::main();
        loop.cancelPreviousPerformRequests(&m_requestKey);
        std::weak_ptr<bool> alive = m_alive;
        loop.performAfterDelay(&m_requestKey, m_refreshInterval - elapsed, [this, alive] {
          if (!alive.expired()) requestDisplay(true);
        });
        return false;
      }
      return display();
    }
    if (elapsed < kMinRefreshInterval) {
      platform::logDiag("lumen",
                        "LMAdEngine: Ignoring refresh attempt because the interval of %d seconds has not yet passed "
                        "before the previous display.",
                        static_cast<int>(kMinRefreshInterval));
      return false;
    }
    return display();
  }
  if (elapsed < kMinRefreshInterval) return false;
  return display();
}

// Ready means only that the page's script has loaded.
bool LMAdViewInternal::isAdReady() { return m_bridge->isLMJSLoaded(); }

// Zero or negative turns automatic refresh off (stored as 0). A positive value under the minimum
// throws NSInvalidArgumentException and keeps the old interval.
void LMAdViewInternal::setRefreshInterval(double interval) {
  if (interval > 0 && interval < kMinRefreshInterval)
    throw platform::Exception(
        "NSInvalidArgumentException",
        format("Attempt to set refresh interval for slot named %s less than the minimum value of %d seconds",
               m_slot ? m_slot->slotDescription().name().c_str() : "", static_cast<int>(kMinRefreshInterval)));
  m_refreshInterval = interval > 0 ? interval : 0;
}

void LMAdViewInternal::setDelegate(LumenDelegate* delegate) { m_delegate = delegate; }

// The bridge hears of a change only, not of a repeat of the same mode.
void LMAdViewInternal::setExecMode(int mode) {
  if (mode == m_execMode) return;
  m_execMode = mode;
  m_bridge->handleExecModeUpdate(mode);
}

// A banner shown once with no refresh interval keeps its ad. A never-shown one is hidden and takes
// no touches until its content loads. refresh() may still refuse an ad not yet displayed.
void LMAdViewInternal::applicationWillEnterForeground() {
  if (m_refreshInterval == 0 && m_lastDisplayTime != 0) return;
  if (m_lastDisplayTime == 0) {
    if (platform::ui::View* container = containerView()) container->setAlpha(0);
    m_view->setUserInteractionEnabled(false);
  }
  refresh();
}

// Only banners with a refresh interval ask; this is the manual path, so the minimum interval
// applies.
void LMAdViewInternal::fullScreenAdWindowDidClose() {
  if (m_refreshInterval != 0) requestDisplay(false);
}

// Expand and dismiss.

bool LMAdViewInternal::expand() {
  // Only banners that are not already expanded. m_lastDisplayTime is reset to 0, so after collapse
  // no elapsed-time check holds the next display back.
  if (controlsFullScreenSlot() || m_isExpanded) return false;
  auto& window = LMAdViewHost::shared().fullScreenAdWindow();
  // Another ad on show, or holding the window for its own display, keeps it.
  if (!window.mayDisplay(this)) {
    m_bridge->pageLog("LMAdEngine: Ignoring expand: another ad holds the full-screen window.");
    return false;
  }
  m_isExpanded = true;
  m_lastDisplayTime = 0;
  setExecMode(1);
  window.displayController(this);
  return true;
}

// An in-flight load is stopped and reported to the bridge as a failure first. The accelerometer is
// released whoever holds it; the host ignores a release when no ad holds it.
void LMAdViewInternal::dismissAnimated(bool animated) {
  if (m_isLoading) {
    m_webView->stopLoading();
    m_bridge->webViewDidFailLoad();
    markAsLoading(false);
  }
  LMAdViewHost::shared().releaseAccelerometer();
  m_webView->setScalesPageToFit(false);
  prepareAdViewBrowserMode(false);
  // Only the window this ad holds: another ad's display is not this page's to end.
  auto& window = LMAdViewHost::shared().fullScreenAdWindow();
  if (window.contentController() == this) window.dismissAnimated(animated);
  else if (window.isReservedFor(this)) window.setIsDisplaying(false);
  setExecMode(0);
  hideNavigationExitItem();
  if (controlsFullScreenSlot()) return;  // the full-screen controller finishes its own part
  // A banner's next downloaded ad is shown 3 s after an animated dismiss, under m_displayKey,
  // which display() cancels.
  m_isExpanded = false;
  if (animated && m_slot && m_slot->hasNextAdDownloaded()) {
    std::weak_ptr<bool> alive = m_alive;
    platform::RunLoop::main().performAfterDelay(&m_displayKey, 3.0, [this, alive] {
      if (!alive.expired()) display();
    });
  }
}

void LMAdViewInternal::adViewWillExpand() { m_bridge->execute("RichAd.adViewWillExpand();"); }
void LMAdViewInternal::adViewDidCollapse() { m_bridge->execute("RichAd.adViewDidCollapse();"); }

// Climbs parents of exactly the same size. A 320x50 view in a 320x50 LMAdView inside a 320x480
// window yields the LMAdView.
platform::ui::View* LMAdViewInternal::containerView() {
  platform::ui::View* container = m_view.get();
  const auto size = m_view->frame().size;
  while (container->superview() && container->superview()->frame().size.width == size.width &&
         container->superview()->frame().size.height == size.height)
    container = container->superview();
  return container;
}

// A shown bar takes kNavigationBarHeight from the top of the web view's frame. The ad is recentred
// only outside browser mode and with the page loaded.
void LMAdViewInternal::layout() {
  auto bounds = m_view->bounds();
  const bool barShown = !m_navigationBar->isHidden();
  if (barShown) {
    bounds.origin.y += kNavigationBarHeight;
    bounds.size.height -= kNavigationBarHeight;
  }
  m_webView->setFrame(bounds);
  m_navigationBar->setFrame(platform::ui::makeRect(0, 0, m_view->bounds().size.width, kNavigationBarHeight));
  layoutNavigationItem();
  if (!m_isBrowserMode && m_bridge->isLMJSLoaded())
    m_bridge->execute(format("centerAd(%f,%f,false);", m_webView->frame().size.width,
                             m_webView->frame().size.height));
}

// Impressions.

void LMAdViewInternal::trackImpression() {
  // Needs a controller, its database and a slot. The callback's copy of m_impressionToken raises
  // its use count while the query is pending; this is how a repeat is detected.
  LMControllerLink* c = LMControllerLink::current();
  if (!c || !c->database() || !m_slot) return;
  // One look-up of the trackers at a time: a page repeating the report while
  // it is under way adds nothing to the store's queue.
  if (m_impressionToken.use_count() > 1) {
    m_bridge->pageLog("LMAdEngine: impression already being tracked");
    return;
  }
  std::weak_ptr<bool> alive = m_alive;
  auto context = LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
      [this, alive, token = m_impressionToken](const LMResult& rows) {
        // Non-array rows are skipped and non-string cells become empty strings before the URLs are
        // read.
        if (alive.expired() || !rows || !rows->isArray()) return;
        std::vector<std::vector<std::string>> table;
        for (const auto& row : rows->array()) {
          if (!row.isArray()) continue;
          std::vector<std::string>& cells = table.emplace_back();
          for (const auto& v : row.array()) cells.push_back(v.isString() ? v.string() : std::string());
        }
        fetchUrlsStashedInDB(table);
      },
      true);
  // The shown ad's trackers; name and time are bound values.
  c->dbQueryManager().sendAsyncCommand(LMDBQuery::queryWithQueryCallbackContext(
      c->database(), "SELECT trackers FROM ads WHERE slotName=? AND dlTime=?",
      {platform::Value(m_slot->slotDescription().name()), platform::Value(static_cast<long long>(m_slot->dlTime()))},
      context));
}

// Only rows of one non-empty cell count. The cell is split on $$LMURL$$ and each piece is
// base64-decoded, so A$$LMURL$$B fetches decode(A) then decode(B). The last piece's npos length
// makes substr take the rest of the string. Pieces that decode to nothing are skipped.
void LMAdViewInternal::fetchUrlsStashedInDB(const std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : rows) {
    if (row.size() != 1 || row[0].empty()) continue;
    const std::string& value = row[0];
    const std::string sep = "$$LMURL$$";
    for (size_t start = 0;;) {
      const size_t end = value.find(sep, start);
      const platform::Data url = LMBase64::dataWithBase64String(value.substr(start, end - start));
      if (!url.empty()) fetchUrl(std::string(url.begin(), url.end()));
      if (end == std::string::npos) break;
      start = end + sep.size();
    }
  }
}

namespace {
// Success, failure and timeout all reach one done function with a success flag.
class PingDelegate : public LMDownloadConnectionDelegate {
 public:
  std::function<void(LMDownloadConnection&, bool)> done;
  void downloadSucceeded(LMDownloadConnection& c) override { done(c, true); }
  void downloadFailed(LMDownloadConnection& c) override { done(c, false); }
  void downloadTimedOut(LMDownloadConnection& c) override { done(c, false); }
};
}  // namespace

void LMAdViewInternal::fetchUrlTimeoutCallback(const std::string& url, double timeout,
                                               const std::optional<std::string>& callback) {
  // Other URLs are dropped with no callback at all.
  if (!webhost::isWebURL(url) || !webhost::isWellFormedURLString(url)) return;
  // At kMaxPings pings under way the page is told 0, as for a failure.
  if (m_connections.size() >= kMaxPings) {
    m_bridge->pageLog(format("LMAdEngine: ping refused: %zu under way (kMaxPagePings)", kMaxPings));
    if (callback) {
      const std::string call = LMCallbackTemplate::statement(*callback, {LMCallbackTemplate::intValue(0)});
      if (!call.empty()) m_bridge->execute(call);
    }
    return;
  }
  auto delegate = std::make_shared<PingDelegate>();
  std::weak_ptr<bool> alive = m_alive;
  platform::Value userData;
  if (callback) userData = platform::Value(platform::Dictionary{{"callback", platform::Value(*callback)}});
  // The view holds the delegate beside its connection (the delegate does not hold itself).
  delegate->done = [this, alive, callback](LMDownloadConnection& c, bool ok) {
    if (alive.expired()) return;
    LMDownloadConnection* done = &c;
    // The callback template takes one integer: 1 on success, 0 otherwise.
    if (callback) {
      const std::string call = LMCallbackTemplate::statement(*callback, {LMCallbackTemplate::intValue(ok ? 1 : 0)});
      if (!call.empty()) m_bridge->execute(call);
    }
    // Removal waits for the end of the turn, so the connection and its delegate outlive the
    // delegate call that reports them.
    platform::RunLoop::main().postAtEndOfTurn([this, alive, done] {
      if (alive.expired()) return;
      std::erase_if(m_connections, [done](const Ping& p) { return p.connection.get() == done; });
    });
  };
  // A positive timeout makes a timed connection; zero or less uses the connection's own.
  auto connection =
      timeout > 0 ? LMDownloadConnection::timedConnectionWithURLRequestDelegateUserDataTimeout(
                        platform::net::URLRequest(url), delegate.get(), userData, timeout)
                  : LMDownloadConnection::connectionWithURLRequestDelegateUserData(platform::net::URLRequest(url),
                                                                                   delegate.get(), userData);
  // The delegate is kept here beside its connection, since the connection is handed only a raw
  // pointer to it.
  m_connections.push_back(Ping{delegate, connection});
}

// The accelerometer.

void LMAdViewInternal::captureAccelerometer(double interval) {
  // The interval is set before capturing, as the host's capture reads the interval last set.
  auto& host = LMAdViewHost::shared();
  host.setSdkAccelerometerUpdateInterval(interval);
  host.captureAccelerometer(this);
}

void LMAdViewInternal::accelerometerDidAccelerate(platform::input::Accelerometer&,
                                                  const platform::input::Acceleration& a) {
  // Each reading goes to the page as three %f numbers.
  m_bridge->execute(format("accelerometerDidAccelerate(%f, %f, %f)", a.x, a.y, a.z));
}

// Delegate notices.

bool LMAdViewInternal::notifyDelegateAdReadyForSlotNamed(const std::string& name) {
  // Each notice answers false when there is no delegate to tell.
  if (!m_delegate) return false;
  m_delegate->lumenAdReadyForSlotNamed(name);
  return true;
}

bool LMAdViewInternal::notifyDelegateFullScreenAdDisplayWillOpen() {
  if (!m_delegate) return false;
  m_delegate->lumenFullScreenDisplayWillOpen();
  return true;
}

bool LMAdViewInternal::notifyDelegateFullScreenAdDisplayWillClose() {
  // The host tears the sound down even when there is no delegate.
  LMAdViewHost::shared().fullScreenAdDisplayWillClose();
  if (!m_delegate) return false;
  m_delegate->lumenFullScreenDisplayWillClose();
  return true;
}

bool LMAdViewInternal::notifyDelegateClickthroughDidOpen() {
  // Needs a slot too, for the name it reports.
  if (!m_delegate || !m_slot) return false;
  m_delegate->lumenClickthroughDidOpenForSlotNamed(m_slot->slotDescription().name());
  return true;
}

bool LMAdViewInternal::notifyDelegateDidReceiveMemoryWarning() {
  if (!m_delegate) return false;
  m_delegate->lumenDidReceiveMemoryWarning();
  return true;
}
