/*
 * Loads a document into a web view, runs its scripts in a Duktape context, and hands the result to
 * layout as markup. navigate asks the delegate and paces loads the page starts by itself, then
 * beginLoad raises the generation counter `gen`; every later step of a load carries that number
 * and gives up once it is stale, so a replaced or stopped load never acts on its successor.
 * documentArrived records history, builds the document with newDocument and collects its script
 * elements, and runScripts runs them in order before sending the load event and finish. The page's
 * scripts reach the host only through the __host functions installInstallHost puts in place, each
 * bounded by a limit; passing a script limit stops the page through stopPage. Callbacks tied to
 * one document capture `documentId` and do nothing once another document has replaced theirs.
 */
#include "platform/web/web_view.h"

#include <duktape.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/dom_modules.h"
#include "platform/web/page_requests.h"
#include "platform/web/subresource_hooks.h"
#include "platform/web/url.h"
#include "platform/web/web_storage.h"

namespace platform::web {

// The host-objects script, evaluated in each new document's context right after installHost; when
// it fails, newDocument drops the context and the page runs no script.
extern const char* const kDomBootstrap;

namespace {

// The fallback handed to the settings lookup in userAgent().
constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) Mobile/9A334";

// Page text as the script engine may hold it: bytes that are not UTF-8 become U+FFFD.
std::string wellFormed(const std::string& text) { return isValidUtf8(text) ? text : fromUtf16(toUtf16(text)); }

// The error a load reports when another load replaces it or stopLoading ends it.
Error cancelledError(const std::string& url) { return net::urlError(net::kURLErrorCancelled, "cancelled", url); }

// A script element with no type, or an empty one, runs; otherwise it runs only when its lowercased
// type contains "javascript" or "ecmascript", so "text/JavaScript" runs and "text/template" does
// not.
bool isScriptType(const HtmlNode& script) {
  const auto type = script.attribute("type");
  if (!type || type->empty()) return true;
  const std::string t = toLowerAscii(*type);
  return t.find("javascript") != std::string::npos || t.find("ecmascript") != std::string::npos;
}

// What layout would make of drawn markup: the bytes of its text, and a box
// for each word and each blank (the contents of script and style are no text).
struct LayoutLoad {
  size_t textBytes = 0;
  size_t boxes = 0;
};
// Counts text byte by byte as written, so a multi-byte UTF-8 character counts several bytes and an
// entity such as &amp; counts its spelled length. Example: "<p>hi there</p>" gives 8 text bytes
// and 3 boxes ("hi", the blank, "there"); "a  b" gives 4 bytes and 4 boxes, since each blank
// character is a box of its own.
LayoutLoad measureMarkup(std::string_view markup) {
  LayoutLoad load;
  bool inWord = false;
  for (size_t i = 0; i < markup.size();) {
    const char c = markup[i];
    if (c == '<') {
      inWord = false;
      // A tag with no closing '>' ends the measure: nothing after it is counted.
      size_t end = markup.find('>', i);
      if (end == std::string_view::npos) break;
      // Raw text elements: skip to their end tag.
      for (const char* raw : {"script", "style"}) {
        const size_t n = std::strlen(raw);
        // Compares only the n characters after '<' with the element name, ignoring case.
        if (markup.size() > i + n && equalsIgnoringAsciiCase(markup.substr(i + 1, n), raw)) {
          std::string close = std::string("</") + raw;
          size_t at = end;
          // Looks at each "</" from the open tag's '>' on until one starts the matching close tag;
          // stepping by 2 moves past one that does not.
          for (;;) {
            at = markup.find("</", at);
            if (at == std::string_view::npos || equalsIgnoringAsciiCase(markup.substr(at, close.size()), close)) break;
            at += 2;
          }
          // With no close tag the rest of the markup is raw text and measuring ends; otherwise the
          // walk resumes past the close tag's '>', or ends when that tag has no '>'.
          end = at == std::string_view::npos ? markup.size() : markup.find('>', at);
          if (end == std::string_view::npos) end = markup.size();
          break;
        }
      }
      // When end equals the markup size this leaves the loop.
      i = end + 1;
      continue;
    }
    // Each blank character opens a box by itself; other characters open one only at the start of a
    // word.
    ++load.textBytes;
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
      ++load.boxes;
      inWord = false;
    } else if (!inWord) {
      ++load.boxes;
      inWord = true;
    }
    ++i;
  }
  return load;
}

// Gathers a whole body, then hands it on.
struct BodyLoader : net::URLConnectionDelegate {
  // Called once, with the body on success or the error on failure; the status and URL are those of
  // the last response heard.
  std::function<void(std::optional<std::string> body, std::string url, long status, std::optional<Error> error)> done;
  std::string body;
  long status = 0;
  std::string url;
  // Each response restarts the body, so only the bytes after the last one are handed on.
  void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& r) override {
    status = r.statusCode;
    url = r.url;
    body.clear();
  }
  void connectionDidReceiveData(net::URLConnection&, const Data& d) override { body.append(d.begin(), d.end()); }
  void connectionDidFinishLoading(net::URLConnection&) override {
    // The callback is moved into a local before it runs: it may fail the load, and cancelWork then
    // destroys this loader while the call is still under way; the body, URL and status are already
    // copied into the call's parameters.
    auto f = std::move(done);
    f(std::move(body), url, status, std::nullopt);
  }
  void connectionDidFailWithError(net::URLConnection&, const Error& e) override {
    auto f = std::move(done);
    f(std::nullopt, url, status, e);
  }
};

}  // namespace

// Reads the "user-agent" setting, with the built-in string as its fallback.
std::string WebView::userAgent() { return Settings::shared().get("user-agent", kDefaultUserAgent); }

// Held by shared pointer so timers and posted work can hold weak ones; `view` is cleared by
// WebView's destructor, and callbacks that reach the view check it first.
struct WebView::Impl : std::enable_shared_from_this<Impl> {
  WebView* view = nullptr;
  WebViewDelegate* delegate = nullptr;
  // The run loop current when the view is made: every timer and post of the view goes to it.
  std::shared_ptr<RunLoop> loop = RunLoop::currentShared();
  ScriptLimits limits;
  double defaultTimeout = net::kDefaultTimeoutSeconds;
  // The size reported to the page's scripts until setPageSize changes it.
  int pageWidth = 320, pageHeight = 480;

  // A history entry: the request, and the markup when it came from a string (then baseURL is its
  // address).
  struct Entry {
    net::URLRequest request;
    std::optional<std::string> html;
    std::string baseURL;
  };
  // Push adds an entry after the current one and drops those past it; ToIndex moves to an existing
  // entry; Stay keeps the index (a reload).
  enum class Move { Push, ToIndex, Stay };
  // Who asked for a navigation: the program, the player (a tap), or the page by itself.
  enum class Origin { Program, User, Page };

  // The document shown.
  std::unique_ptr<ScriptContext> script;
  // Set once the page passed a limit or is too large; every call into script checks it first.
  bool scriptsStopped = false;
  std::unique_ptr<HtmlDocument> doc;
  // The markup as received, before bytes that are not UTF-8 are replaced.
  std::string source;
  // The HTTP status of the document shown, and of the one on its way.
  long responseStatus = 0, arrivingStatus = 0;
  // The document's URL: relative URLs resolve against it, it gives the origin for storage, and it
  // is sent as Referer.
  std::string url = "about:blank";
  std::string referrer;
  net::URLRequest request{"about:blank"};
  // Counts documents; callbacks capture it to tell their document from a later one.
  uint64_t documentId = 0;
  // The page's timers by the id its script gave.
  std::map<int, std::shared_ptr<Timer>> timers;
  // The nesting level of the page's timer firing (0: none), as browsers count it.
  int timerNesting = 0;
  bool timersWaitLogged = false;  // for this document

  // The load in progress.
  uint64_t gen = 0;
  bool loading = false;
  // The delegate has heard the current load start.
  bool startTold = false;
  // Becomes a history entry when its document arrives.
  Entry loadingEntry;
  Move loadingMove = Move::Push;
  // The history index a ToIndex or Stay move goes to.
  int loadingIndex = -1;
  // Fails the load with a time-out when it fires first.
  std::shared_ptr<Timer> loadTimer;
  // Each connection is made with its BodyLoader as delegate by raw pointer; the pair keeps the
  // loader alive while the connection is listed.
  std::vector<std::pair<std::shared_ptr<net::URLConnection>, std::unique_ptr<BodyLoader>>> connections;
  // Fetches of the page's script files; cancelWork cancels them.
  std::vector<std::shared_ptr<SubresourceLoad>> subresources;
  struct ScriptItem {
    std::optional<std::string> src;
    std::string text;
    int index = 0;  // among the document's script elements, or among those written into it
    int line = 1;   // where an inline script starts in the page
    int token = 0;  // the element's, for its load or error event
  };
  // Changed since the document was last handed to layout; that document.
  bool dirty = false;
  // The markup last handed to layout, returned again while nothing changed.
  std::string drawn;
  std::vector<ScriptItem> scripts;
  // The next of `scripts` to run.
  size_t nextScript = 0;
  // Scripts written into the page while it loads: each runs in its place
  // before the page's next own script (those written by the one running go first).
  std::deque<ScriptItem> written;
  // Where in `written` the next written script goes; runWrittenScript resets it to 0. Example:
  // with [B] waiting, A runs and writes C then D: C goes in at 0, D at 1, giving [C, D, B].
  size_t writtenAt = 0;
  // runScripts is on the stack, or waits for a script's text.
  bool scriptsBusy = false;
  // Scripts inserted while the page loads: its load event waits for them.
  int insertedPending = 0;
  // runScripts reached the end while inserted scripts were still coming; the last to arrive
  // resumes it.
  bool awaitingInserted = false;
  // Once set, inserted scripts no longer hold the load and written ones are no longer queued.
  bool loadEventSent = false;

  // The page's bounds on what it asks of the host (see limits.h).
  double logTokens = kPageLogBurst;
  // Negative: no line counted yet for this document, so the first one adds no refill.
  double logCountedAt = -1;
  bool logSilenced = false;
  // Each of these logs only the first refusal in a run; a later success clears it.
  bool timersRefused = false;
  bool navigationsRefused = false;
  bool requestsRefused = false;
  // Made on the page's first request, with the document's URL and fetch budget.
  std::unique_ptr<PageRequests> requests;
  std::vector<std::shared_ptr<SubresourceLoad>> pictureLoads;
  // What the document's fetches may bring in all.
  std::shared_ptr<FetchBudget> fetchBudget = std::make_shared<FetchBudget>(kMaxPageFetchBytes, "about:blank");
  // The origin's shared local area, kept while documents of the same origin follow each other.
  std::shared_ptr<StorageArea> localArea;
  // sessionStorage by origin, and the local storage of origins that keep none: the view's own.
  std::map<std::string, std::unique_ptr<StorageArea>> sessionAreas, ownLocalAreas;

  // Index -1 means no document has arrived yet.
  std::vector<Entry> history;
  int historyIndex = -1;

  // A navigation the page or followLink asked for; `kind` picks the action in deliverNavigations.
  struct Pending {
    std::string url;
    std::string kind;
    bool byUser = false;
  };
  std::deque<Pending> pending;
  // At most one delivery is posted at a time; it takes every navigation queued before it runs.
  bool deliveryPosted = false;
  // A touch is being handled: what the page asks for meanwhile is the player's doing.
  int touching = 0;

  // Documents the page has loaded by itself since the program or the player
  // last chose one: a few at once, then paced, then refused (see limits.h).
  int pageLoads = 0;
  // The earliest time the next paced page load may start.
  double pageLoadDueAt = 0;
  bool pageLoadsRefused = false;
  // Such a document waiting for its turn.
  std::shared_ptr<Timer> pacedLoad;

  std::weak_ptr<Impl> weak() { return weak_from_this(); }

  // A line the page causes (its console, its errors, what it is refused), within its log budget.
  void pageLog(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    const double now = Clock::shared().monotonicSeconds();
    if (logCountedAt >= 0) logTokens = std::min(kPageLogBurst, logTokens + (now - logCountedAt) * kPageLogLinesPerSecond);
    logCountedAt = now;
    // Only the first dropped line of a silent stretch writes the notice; the next line that passes
    // clears logSilenced.
    if (logTokens < 1) {
      if (!logSilenced)
        logDiag("web", "%s: the page used its log budget (%g lines, then %g a second); its lines are dropped",
                url.c_str(), kPageLogBurst, kPageLogLinesPerSecond);
      logSilenced = true;
      return;
    }
    logTokens -= 1;
    logSilenced = false;
    va_list ap;
    va_start(ap, fmt);
    std::string line = vformat(fmt, ap);
    va_end(ap);
    // The cut backs off continuation bytes (10xxxxxx) to the start of their character, so no UTF-8
    // character is split: a limit falling on the second byte of a three-byte character cuts before
    // its first.
    if (line.size() > kMaxLogLineBytes) {
      size_t cut = kMaxLogLineBytes;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
      line.resize(cut);
      line += "...";
    }
    logDiag(tag, "%s", line.c_str());
  }

  // --- Loads ---------------------------------------------------------------

  // The delegate sees a request as it will be sent: with the view's User-Agent.
  static void stampUserAgent(net::URLRequest& rq) {
    // A User-Agent the request already has is kept.
    if (!rq.headers.has("User-Agent")) rq.headers.set("User-Agent", userAgent());
  }

  // Returns false when the delegate refuses, the view is gone, or the page has used its loads;
  // true also when the load only waits its turn. `keep` holds this Impl while the delegate runs,
  // since the delegate may destroy the view.
  bool navigate(Entry entry, NavigationType type, Move move, int index, Origin origin) {
    auto keep = shared_from_this();
    stampUserAgent(entry.request);
    if (delegate && !delegate->webViewShouldStartLoadWithRequestNavigationType(*view, entry.request, type)) return false;
    if (!view) return false;
    // Any navigation that passes the delegate replaces a paced one still waiting, even one from
    // the program.
    cancelPacedLoad();
    // A load chosen by the program or the player starts at once and restarts the page's count.
    if (origin != Origin::Page) {
      pageLoads = 0;
      pageLoadsRefused = false;
      beginLoad(std::move(entry), move, index);
      return true;
    }
    // A page that reloads or navigates itself from a timer always has its next
    // document ready: without a pause between documents nothing else would run.
    if (pageLoads >= kMaxPageNavigations) {
      if (!pageLoadsRefused)
        logDiag("web", "%s: the page has loaded %d documents by itself; it may load no more", url.c_str(),
                kMaxPageNavigations);
      pageLoadsRefused = true;
      return false;
    }
    const double now = Clock::shared().monotonicSeconds();
    // The first kPageNavigationBurst start at once; each later one waits until
    // kPageNavigationSeconds after the last one's due time. Example with a burst of 3 and 1
    // second: three loads at t=10 leave the due time at 11, so a fourth at t=10.2 waits until 11
    // and moves the due time to 12.
    const double due = ++pageLoads > kPageNavigationBurst ? std::max(now, pageLoadDueAt) : now;
    pageLoadDueAt = due + kPageNavigationSeconds;
    if (due <= now) {
      beginLoad(std::move(entry), move, index);
      return true;
    }
    // The entry is copied into the timer; the view check drops it when the view went away
    // meanwhile.
    pacedLoad = loop->scheduleTimer(due - now, false, [w = weak(), entry = std::move(entry), move, index](Timer&) {
      auto self = w.lock();
      if (!self || !self->view) return;
      self->pacedLoad.reset();
      self->beginLoad(entry, move, index);
    });
    return true;
  }

  void cancelPacedLoad() {
    if (pacedLoad) pacedLoad->invalidate();
    pacedLoad.reset();
  }

  // Cancels each connection before clearing the list, which destroys its loader, and ends the
  // load's timer.
  void cancelWork() {
    for (auto& [c, d] : connections) c->cancel();
    connections.clear();
    for (auto& s : subresources) s->cancel();
    subresources.clear();
    if (loadTimer) loadTimer->invalidate();
    loadTimer.reset();
  }

  // A load in progress ends first as cancelled, so its delegate hears an end for the start it
  // heard; then the new generation begins.
  void beginLoad(Entry entry, Move move, int index) {
    if (loading) fail(gen, cancelledError(url));
    if (!view) return;
    cancelWork();
    const uint64_t g = ++gen;
    loading = true;
    startTold = false;
    arrivingStatus = 0;
    // Set now, so request() shows the load on its way before its document arrives.
    request = entry.request;
    loadingEntry = std::move(entry);
    loadingMove = move;
    loadingIndex = index;
    // Markup from a string uses the view's timeout; a request uses its own when it gives a
    // positive one.
    const double timeout = loadingEntry.html ? defaultTimeout
                                              : (loadingEntry.request.timeoutSeconds > 0 ? loadingEntry.request.timeoutSeconds
                                                                                          : defaultTimeout);
    auto w = weak();
    loadTimer = loop->scheduleTimer(timeout, false, [w, g](Timer&) {
      if (auto self = w.lock())
        self->fail(g, net::urlError(net::kURLErrorTimedOut, "The request timed out.", self->loadingEntry.request.url));
    });
    // The start is told on a later turn, not inside the caller's call; fetching follows only when
    // the delegate's answer did not start another load or destroy the view.
    loop->post([w, g] {
      auto self = w.lock();
      if (!self || self->gen != g || !self->view) return;
      self->startTold = true;
      if (self->delegate) self->delegate->webViewDidStartLoad(*self->view);
      if (self->gen != g || !self->view) return;
      self->fetchMain(g);
    });
  }

  // Markup is taken as the document at once, about:blank in any case gives an empty one, and a
  // request no connection can handle fails.
  void fetchMain(uint64_t g) {
    const Entry& e = loadingEntry;
    if (e.html) return documentArrived(g, *e.html, e.baseURL.empty() ? "about:blank" : e.baseURL);
    if (equalsIgnoringAsciiCase(e.request.url, "about:blank")) return documentArrived(g, "", "about:blank");
    if (!net::URLConnection::canHandleRequest(e.request))
      return fail(g, net::urlError(net::kURLErrorUnsupportedURL, "unsupported URL", e.request.url));
    startConnection(e.request, [w = weak(), g](std::optional<std::string> body, std::string finalURL, long status,
                                               std::optional<Error> error) {
      auto self = w.lock();
      if (!self || self->gen != g) return;
      if (error) return self->fail(g, *error);
      self->arrivingStatus = status;
      // A body arrives on success; an empty final URL means no response was heard, so the
      // request's URL stands in.
      self->documentArrived(g, *body, finalURL.empty() ? self->loadingEntry.request.url : finalURL);
    });
  }

  void startConnection(const net::URLRequest& rq,
                       std::function<void(std::optional<std::string>, std::string, long, std::optional<Error>)> done) {
    auto loader = std::make_unique<BodyLoader>();
    loader->done = std::move(done);
    auto c = net::URLConnection::create(rq, loader.get());
    connections.emplace_back(std::move(c), std::move(loader));
  }

  // Only the current load can fail; raising `gen` makes every pending callback of that load give
  // up.
  void fail(uint64_t g, const Error& error) {
    if (g != gen || !loading) return;
    auto keep = shared_from_this();
    loading = false;
    ++gen;
    cancelWork();
    // A load replaced or stopped before its start was told ends unheard: the
    // delegate hears each start paired with one end.
    if (delegate && view && startTold) delegate->webViewDidFailLoadWithError(*view, error);
  }

  // Ends the load successfully; same generation rule as fail.
  void finish(uint64_t g) {
    if (g != gen || !loading) return;
    auto keep = shared_from_this();
    loading = false;
    ++gen;
    // Scripts the page inserted may still be on their way: only the load's own timer goes.
    if (loadTimer) loadTimer->invalidate();
    loadTimer.reset();
    if (delegate && view) delegate->webViewDidFinishLoad(*view);
  }

  // --- Documents -------------------------------------------------------------

  void stopScripts() {
    for (auto& [id, t] : timers) t->invalidate();
    timers.clear();
    if (requests) requests->cancelAll();
    for (auto& l : pictureLoads) l->cancel();
    pictureLoads.clear();
    script.reset();
  }

  // Returns false when the tree passes the node or depth caps, the context cannot be made, or the
  // host objects fail; `doc` is set either way, so the caller can tell the cases apart. The fetch
  // budget and log budget start afresh for each document.
  bool newDocument(const std::string& html, const std::string& documentURL) {
    stopScripts();
    scriptsStopped = false;
    timersWaitLogged = false;
    ++documentId;
    // What the old page stored goes out as it leaves.
    if (localArea) localArea->flush();
    // A new origin drops the area; storageArea asks for the new origin's one on first use.
    if (pageOrigin(documentURL) != pageOrigin(url)) localArea.reset();
    requests.reset();
    url = documentURL;
    fetchBudget = std::make_shared<FetchBudget>(kMaxPageFetchBytes, url);
    source = html;
    written.clear();
    writtenAt = 0;
    scriptsBusy = false;
    insertedPending = 0;
    awaitingInserted = false;
    loadEventSent = false;
    logTokens = kPageLogBurst;
    logCountedAt = -1;
    logSilenced = timersRefused = navigationsRefused = requestsRefused = false;
    // Setting dirty and clearing drawn makes the next drawnDocument rebuild from this tree.
    doc = std::make_unique<HtmlDocument>(parseHtml(wellFormed(html), kMaxDomNodes));
    dirty = true;
    drawn.clear();
    // Leaves the view without a script context: stopScripts already reset it.
    if (doc->tooDeep || doc->tooMany()) return false;
    script = std::make_unique<ScriptContext>(limits, this);
    // No context could be made.
    if (!script->duk()) return false;
    installHost();
    const auto r = script->evaluateHostCode(kDomBootstrap, "host objects");
    if (r.outcome != ScriptContext::Outcome::Ok) {
      logDiag("web", "host objects failed: %s", r.message.c_str());
      stopScripts();
      return false;
    }
    if (view) view->pageDidChange();
    return true;
  }

  // History moves before the document is built. Example of a push: with [A, B, C] at index 0,
  // loading D gives [A, D] at index 1.
  void documentArrived(uint64_t g, const std::string& html, const std::string& documentURL) {
    if (g != gen || !loading) return;
    switch (loadingMove) {
      case Move::Push:
        if (historyIndex + 1 < static_cast<int>(history.size())) history.resize(historyIndex + 1);
        history.push_back(loadingEntry);
        historyIndex = static_cast<int>(history.size()) - 1;
        break;
      case Move::ToIndex:
        historyIndex = loadingIndex;
        break;
      case Move::Stay:
        break;
    }
    referrer = loadingEntry.request.headers.get("Referer");
    responseStatus = arrivingStatus;
    if (!newDocument(html, documentURL)) {
      // A false answer not caused by the tree's size means the context or host objects failed; the
      // load fails with the heap-limit code.
      if (!doc->tooDeep && !doc->tooMany()) return fail(g, Error{kWebErrorDomain, kWebErrorScriptHeapLimit, Value()});
      // Past what layout can take: an empty page, and the load fails.
      const std::string bound = doc->tooDeep ? "elements nested deeper than " + std::to_string(kMaxDomDepth)
                                             : "more than " + std::to_string(kMaxDomNodes) + " elements and text nodes";
      return failTooLarge(g, bound);
    }
    scripts.clear();
    int index = -1;
    // Counts every script element, run or not, so an item's index is its place among all of them.
    for (const HtmlNode* s : doc->root->elementsByTag("script")) {
      ++index;
      if (!isScriptType(*s)) continue;
      ScriptItem item;
      item.index = index;
      if (auto src = s->attribute("src")) {
        // Resolved against the document's URL.
        item.src = resolveURL(url, *src);
      } else {
        item.text = s->textContent();
        // The starting line, capped at 2^20 (1048576).
        if (!s->children.empty()) item.line = static_cast<int>(std::min<size_t>(s->children.front()->line, 1 << 20));
      }
      scripts.push_back(std::move(item));
    }
    nextScript = 0;
    runScripts(g);
  }

  // Runs written scripts before the page's next own one. When a script must be fetched it returns
  // with scriptsBusy still set; the fetch's callback clears it and re-enters. The loop stops as
  // soon as the load ends, for instance when a script passed a limit.
  void runScripts(uint64_t g) {
    if (scriptsBusy) return;
    scriptsBusy = true;
    while (g == gen && loading) {
      if (!written.empty()) {
        ScriptItem item = std::move(written.front());
        written.pop_front();
        if (item.src) {
          const std::string src = *item.src;
          // A failed fetch passes nothing on, so the written element hears its error event.
          fetchSubresource(src, [w = weak(), g, item = std::move(item)](std::optional<std::string> text) {
            auto self = w.lock();
            if (!self || self->gen != g || !self->loading) return;
            self->runWrittenScript(item, text);
            self->scriptsBusy = false;
            self->runScripts(g);
          });
          return;
        }
        runWrittenScript(item, item.text);
        continue;
      }
      if (nextScript < scripts.size()) {
        const ScriptItem& item = scripts[nextScript++];
        if (item.src) {
          const std::string src = *item.src;
          fetchSubresource(src, [w = weak(), g, src, index = item.index](std::optional<std::string> text) {
            auto self = w.lock();
            if (!self || self->gen != g || !self->loading) return;
            // A page script that could not be fetched is skipped; a fetched file counts its lines
            // from 1.
            if (text) self->runSourceScript(*text, src, index, 1);
            self->scriptsBusy = false;
            self->runScripts(g);
          });
          return;
        }
        runSourceScript(item.text, url, item.index, item.line);
        continue;
      }
      break;
    }
    scriptsBusy = false;
    if (g != gen || !loading) return;
    // Scripts the page inserted as it loaded run before its load event.
    if (insertedPending > 0) {
      awaitingInserted = true;
      return;
    }
    loadEventSent = true;
    // A page whose scripts were stopped still finishes its load, without a load event.
    if (script) handle(script->callGlobal("__documentLoaded"));
    finish(g);
  }

  void runText(const std::string& text, const std::string& name, int line = 1) {
    if (!script) return;
    handle(script->evaluate(text, name, line));
  }

  // A script of the document as loaded: what it writes goes in after it.
  void runSourceScript(const std::string& text, const std::string& name, int index, int line) {
    const std::string at = std::to_string(index);
    if (script && !scriptsStopped) handle(script->callGlobal("__scriptStarts", &at));
    if (script && !scriptsStopped) runText(text, name, line);
    if (script && !scriptsStopped) handle(script->callGlobal("__scriptEnded", &at));
  }

  // A script written into the page as it loads (its text, or nothing when it
  // could not be fetched); once no more wait, the markup written after them goes in.
  void runWrittenScript(const ScriptItem& item, const std::optional<std::string>& text) {
    // The "w" prefix marks a written script's index apart from the page's own; resetting writtenAt
    // puts what this script writes ahead of those already waiting.
    const std::string at = "w" + std::to_string(item.index);
    writtenAt = 0;
    if (script && !scriptsStopped) handle(script->callGlobal("__scriptStarts", &at));
    if (text && script && !scriptsStopped) runText(*text, item.src ? *item.src : url);
    if (script && !scriptsStopped) handle(script->callGlobal("__scriptEnded", &at));
    if (item.src) scriptElementDone(item.token, text.has_value());
    if (written.empty() && script && !scriptsStopped) handle(script->callGlobal("__unblock"));
  }

  // A script element with a src ran (or could not be fetched): it hears load or error.
  void scriptElementDone(int token, bool ok) {
    if (!token || !script || scriptsStopped) return;
    const std::string a = (ok ? "1 " : "0 ") + std::to_string(token);
    handle(script->callGlobal("__scriptDone", &a));
  }

  // The page is past what layout can take: it shows empty, and the load fails
  // (or, when it has loaded, its scripts stop).
  void failTooLarge(uint64_t g, const std::string& bound) {
    logDiag("web", "%s: the page is too large for layout (%s); it is stopped", url.c_str(), bound.c_str());
    stopScripts();
    scriptsStopped = true;
    doc = std::make_unique<HtmlDocument>(parseHtml(""));
    drawn.clear();
    if (view) view->pageDidChange();
    // Fails the load only when it is still the current one.
    if (loading && g == gen) fail(g, tooLargeError(bound));
  }

  Error tooLargeError(const std::string& bound) const {
    Dictionary info;
    info.set("NSLocalizedDescription", Value("the page is too large for layout: " + bound));
    info.set("NSErrorFailingURLStringKey", Value(url));
    return Error{kWebErrorDomain, kWebErrorPageTooLarge, Value(std::move(info))};
  }

  // The page goes past a limit: its scripts stop, and a load in progress fails.
  void stopPage(const Error& error) {
    scriptsStopped = true;
    if (script && script->depth() == 0) {
      stopScripts();
    } else {
      for (auto& [id, t] : timers) t->invalidate();
      timers.clear();
      auto w = weak();
      loop->postAtEndOfTurn([w, id = documentId] {
        if (auto self = w.lock(); self && self->documentId == id && self->script && self->script->depth() == 0)
          self->stopScripts();
      });
    }
    if (loading) fail(gen, error);
  }

  // --- Drawing -------------------------------------------------------------------

  void markDirty() {
    if (dirty) return;
    dirty = true;
    if (view) view->documentDidChange();
  }

  // Layout reads the mode from the markup: a page laid out in standards mode keeps a DOCTYPE.
  static std::string doctypeFor(const HtmlDocument& d) { return d.quirks ? "" : "<!DOCTYPE html>"; }

  // Style-only changes come back as styles with no markup and whole false; anything else comes
  // back as whole markup, including the unchanged document when nothing changed.
  WebView::DrawnChanges drawnChanges(bool whole) {
    WebView::DrawnChanges out;
    out.markup = drawnDocument(whole, &out.styles);
    out.whole = out.styles.empty();
    if (!out.whole) out.markup.clear();
    return out;
  }

  // The document for layout; with `styles`, only what changed when that is
  // inline styles (then filled in, and the old document returned).
  std::string drawnDocument(bool whole, std::vector<std::pair<int, std::string>>* styles = nullptr) {
    if (!doc) return "";
    if (!dirty && !whole) return drawn;
    dirty = false;
    // Without scripts the tree is serialized once and checked against layout's bounds; too large,
    // it is emptied and the empty markup returned.
    if (!script || scriptsStopped) {
      // No scripts: the document as loaded (within the caps on nodes).
      if (drawn.empty()) {
        std::string markup = serializeHtml(*doc->root);
        if (const auto bound = pastLayoutBounds(markup)) {
          failTooLarge(gen, *bound);
          return drawn;
        }
        drawn = doctypeFor(*doc) + markup;
      }
      return drawn;
    }
    const std::string caps =
        std::to_string(kMaxDomNodes) + "," + std::to_string(kMaxDomDepth) + (whole || !styles ? ",whole" : "");
    const auto r = script->callGlobal("__drawnDocument", &caps);
    if (r.outcome != ScriptContext::Outcome::Ok) {
      handle(r);
      return drawn;
    }
    // A style-only answer: \x01, then for each element its number, \x02, its style and \x03, e.g.
    // "\x01" "12\x02color:red\x03". Parsing stops at the first entry that lacks either mark.
    if (!r.value.empty() && r.value[0] == '\x01') {
      // number \x02 style \x03, for each restyled element
      for (size_t at = 1; at < r.value.size();) {
        const size_t mid = r.value.find('\x02', at), end = r.value.find('\x03', at);
        if (mid == std::string::npos || end == std::string::npos || mid > end) break;
        styles->emplace_back(std::atoi(r.value.substr(at, mid - at).c_str()), r.value.substr(mid + 1, end - mid - 1));
        at = end + 1;
      }
      return drawn;
    }
    std::optional<std::string> bound;
    // An empty answer means the script side found the tree past its node or depth caps.
    if (r.value.empty())
      bound = "more than " + std::to_string(kMaxDomNodes) + " elements and text nodes, or elements nested deeper than " +
              std::to_string(kMaxDomDepth);
    else
      bound = pastLayoutBounds(r.value);
    if (bound) {
      logDiag("web", "%s: the page is too large for layout (%s); its scripts are stopped", url.c_str(), bound->c_str());
      // The page stops and layout keeps the markup it had.
      stopPage(tooLargeError(*bound));
      return drawn;
    }
    drawn = doctypeFor(*doc) + r.value;
    return drawn;
  }

  // The bound on text that drawn markup passes, if any.
  static std::optional<std::string> pastLayoutBounds(std::string_view markup) {
    const LayoutLoad load = measureMarkup(markup);
    if (load.textBytes > kMaxPageTextBytes) return "more than " + std::to_string(kMaxPageTextBytes) + " bytes of text";
    if (load.boxes > kMaxLayoutBoxes)
      return "more than " + std::to_string(kMaxLayoutBoxes) + " words and blanks to lay out";
    return std::nullopt;
  }

  // A script threw: where, and what; the page goes on.
  void scriptError(const std::string& message, const std::string& file, int line) {
    const std::string where = file.empty() ? url : file;
    if (line > 0)
      pageLog("web", "%s: script error at %s:%d: %s", url.c_str(), where.c_str(), line, message.c_str());
    else
      pageLog("web", "%s: script error in %s: %s", url.c_str(), where.c_str(), message.c_str());
  }

  // Acts on the outcome of a run of script; returns its value.
  std::string handle(const ScriptContext::Result& r) {
    switch (r.outcome) {
      case ScriptContext::Outcome::Ok:
        return r.value;
      case ScriptContext::Outcome::Exception:
        scriptError(r.message, r.file, r.line);
        return "";
      case ScriptContext::Outcome::TimeLimit:
      case ScriptContext::Outcome::HeapLimit: {
        const bool time = r.outcome == ScriptContext::Outcome::TimeLimit;
        Dictionary info;
        info.set("NSLocalizedDescription", Value(r.message));
        info.set("NSErrorFailingURLStringKey", Value(url));
        const Error error{kWebErrorDomain, time ? kWebErrorScriptTimeLimit : kWebErrorScriptHeapLimit,
                          Value(std::move(info))};
        logDiag("web", "%s: %s; the page's scripts are stopped", url.c_str(), r.message.c_str());
        // The heap may be in any state: the page runs no more script.
        stopPage(error);
        return "";
      }
    }
    return "";
  }

  // Hooks first (on a worker thread), then HTTP with Referer and User-Agent.
  void fetchSubresource(const std::string& src, std::function<void(std::optional<std::string>)> done) {
    net::URLRequest rq(src);
    if (url != "about:blank") rq.headers.set("Referer", url);
    rq.headers.set("User-Agent", userAgent());
    subresources.push_back(loadSubresource(
        rq,
        [done = std::move(done)](std::optional<Data> body) {
          if (!body) return done(std::nullopt);
          done(std::string(body->begin(), body->end()));
        },
        url, fetchBudget));
  }

  // --- Script navigations ------------------------------------------------------

  void queueNavigation(std::string target, std::string kind, bool byUser) {
    if (pending.size() >= kMaxPendingNavigations) {
      if (!navigationsRefused)
        pageLog("web", "%s: the page has %zu navigations waiting; more are refused", url.c_str(), kMaxPendingNavigations);
      navigationsRefused = true;
      return;
    }
    navigationsRefused = false;
    pending.push_back({std::move(target), std::move(kind), byUser || touching > 0});
    if (deliveryPosted) return;
    deliveryPosted = true;
    loop->post([w = weak()] {
      if (auto self = w.lock()) self->deliverNavigations();
    });
  }

  // `keep` holds this Impl while delegate callbacks run, and the loop stops once the view is gone.
  void deliverNavigations() {
    deliveryPosted = false;
    auto keep = shared_from_this();
    // Only what was queued before this delivery began: one the page queues
    // meanwhile (its handler answering a command with another) waits for the
    // next turn, so no page can hold a turn of the loop.
    for (size_t due = pending.size(); due > 0 && !pending.empty() && view; --due) {
      Pending p = std::move(pending.front());
      pending.pop_front();
      const Origin origin = p.byUser ? Origin::User : Origin::Page;
      if (p.kind == "back") {
        goBack(origin);
      } else if (p.kind == "forward") {
        goForward(origin);
      } else if (p.kind == "reload") {
        reload(origin);
      } else {
        // A javascript: URL runs its code after the 11 characters of scheme and colon,
        // percent-decoded when that succeeds and as written otherwise.
        const std::string target = resolveURL(url, p.url);
        if (equalsIgnoringAsciiCase(urlScheme(target), "javascript")) {
          // Runs in the page; no navigation.
          const auto code = percentDecode(target.substr(11));
          if (script && !scriptsStopped) handle(script->evaluate(code.value_or(target.substr(11)), "javascript URL"));
          continue;
        }
        net::URLRequest rq(target);
        if (url != "about:blank") rq.headers.set("Referer", url);
        const NavigationType type = p.kind == "link" ? NavigationType::LinkClicked : NavigationType::Other;
        // The delegate is asked about the frame's request and its answer is ignored.
        if (p.kind == "iframe") {
          // Frames are not loaded: the delegate's answer is all that counts.
          stampUserAgent(rq);
          if (delegate) delegate->webViewShouldStartLoadWithRequestNavigationType(*view, rq, type);
          continue;
        }
        // A link or plain load pushes a new history entry.
        navigate(Entry{rq, std::nullopt, {}}, type, Move::Push, -1, origin);
      }
    }
  }

  // Does nothing at the first entry or before any; reload needs an entry to reload.
  void goBack(Origin origin) {
    if (historyIndex <= 0) return;
    navigate(history[historyIndex - 1], NavigationType::BackForward, Move::ToIndex, historyIndex - 1, origin);
  }
  void goForward(Origin origin) {
    if (historyIndex + 1 >= static_cast<int>(history.size())) return;
    navigate(history[historyIndex + 1], NavigationType::BackForward, Move::ToIndex, historyIndex + 1, origin);
  }
  void reload(Origin origin) {
    if (historyIndex < 0) return;
    navigate(history[historyIndex], NavigationType::Reload, Move::Stay, historyIndex, origin);
  }

  // --- Host functions ------------------------------------------------------------

  static Impl& of(duk_context* ctx) { return *static_cast<Impl*>(ScriptContext::ownerOf(ctx)); }

  // Text becomes a string; a comment ["#comment", text]; an element [name, [[attribute, value],
  // ...], [children]]. Example: <p id="a">hi</p> becomes ["p", [["id", "a"]], ["hi"]]. Each level
  // reserves room on the value stack before it recurses.
  static void pushNode(duk_context* ctx, const HtmlNode& n) {
    duk_require_stack(ctx, 8);
    if (n.kind == HtmlNode::Kind::Text) {
      duk_push_lstring(ctx, n.text.data(), n.text.size());
      return;
    }
    const duk_idx_t arr = duk_push_array(ctx);
    if (n.kind == HtmlNode::Kind::Comment) {
      duk_push_string(ctx, "#comment");
      duk_put_prop_index(ctx, arr, 0);
      duk_push_lstring(ctx, n.text.data(), n.text.size());
      duk_put_prop_index(ctx, arr, 1);
      return;
    }
    duk_push_lstring(ctx, n.name.data(), n.name.size());
    duk_put_prop_index(ctx, arr, 0);
    const duk_idx_t attrs = duk_push_array(ctx);
    duk_uarridx_t k = 0;
    for (const auto& [name, value] : n.attributes) {
      const duk_idx_t pair = duk_push_array(ctx);
      duk_push_lstring(ctx, name.data(), name.size());
      duk_put_prop_index(ctx, pair, 0);
      duk_push_lstring(ctx, value.data(), value.size());
      duk_put_prop_index(ctx, pair, 1);
      duk_put_prop_index(ctx, attrs, k++);
    }
    duk_put_prop_index(ctx, arr, 1);
    const duk_idx_t kids = duk_push_array(ctx);
    k = 0;
    for (const auto& c : n.children) {
      pushNode(ctx, *c);
      duk_put_prop_index(ctx, kids, k++);
    }
    duk_put_prop_index(ctx, arr, 2);
  }

  // Any value becomes text without throwing, and embedded NUL bytes are kept through the length.
  static std::string arg(duk_context* ctx, duk_idx_t i) {
    duk_size_t len = 0;
    const char* s = duk_safe_to_lstring(ctx, i, &len);
    return std::string(s, len);
  }

  // The page's tree changed: layout must take a new document.
  static duk_ret_t hostChanged(duk_context* ctx) {
    of(ctx).markDirty();
    return 0;
  }
  static duk_ret_t hostLog(duk_context* ctx) {
    of(ctx).pageLog("web console", "%s", arg(ctx, 0).c_str());
    return 0;
  }
  // (message, file, line) of an error a listener or timer threw.
  static duk_ret_t hostError(duk_context* ctx) {
    of(ctx).scriptError(arg(ctx, 0), arg(ctx, 1), duk_to_int(ctx, 2));
    return 0;
  }
  // (url, kind); queued as the page's own, or as the player's during a touch.
  static duk_ret_t hostNavigate(duk_context* ctx) {
    of(ctx).queueNavigation(arg(ctx, 0), arg(ctx, 1), false);
    return 0;
  }
  static duk_ret_t hostResolve(duk_context* ctx) {
    const std::string r = resolveURL(of(ctx).url, arg(ctx, 0));
    duk_push_lstring(ctx, r.data(), r.size());
    return 1;
  }
  static duk_ret_t hostURL(duk_context* ctx) {
    duk_push_lstring(ctx, of(ctx).url.data(), of(ctx).url.size());
    return 1;
  }
  static duk_ret_t hostReferrer(duk_context* ctx) {
    duk_push_lstring(ctx, of(ctx).referrer.data(), of(ctx).referrer.size());
    return 1;
  }
  static duk_ret_t hostTitle(duk_context* ctx) {
    const std::string t = of(ctx).doc ? of(ctx).doc->title() : "";
    duk_push_lstring(ctx, t.data(), t.size());
    return 1;
  }
  static duk_ret_t hostUserAgent(duk_context* ctx) {
    const std::string ua = userAgent();
    duk_push_lstring(ctx, ua.data(), ua.size());
    return 1;
  }
  static duk_ret_t hostPageWidth(duk_context* ctx) {
    duk_push_int(ctx, of(ctx).pageWidth);
    return 1;
  }
  static duk_ret_t hostPageHeight(duk_context* ctx) {
    duk_push_int(ctx, of(ctx).pageHeight);
    return 1;
  }
  static duk_ret_t hostHistoryLength(duk_context* ctx) {
    duk_push_int(ctx, static_cast<int>(of(ctx).history.size()));
    return 1;
  }
  // (id, ms, repeats): false when refused. A repeating timer waits at least 0.01 s and a
  // non-finite delay counts as 0. Example of nesting: a timer firing at level 5 that sets another
  // gives it level 6; past kTimerNestingLevels it waits at least kMinNestedTimerSeconds. Reusing
  // an id replaces that timer and is not counted against the cap.
  static duk_ret_t hostSetTimer(duk_context* ctx) {
    Impl& self = of(ctx);
    const int id = duk_to_int(ctx, 0);
    const double ms = duk_to_number(ctx, 1);
    const bool repeats = duk_to_boolean(ctx, 2);
    // Browsers clamp intervals; a zero interval would never let the loop rest.
    double seconds = std::max(repeats ? 0.01 : 0.0, std::isfinite(ms) ? ms / 1000.0 : 0.0);
    // Nor would a chain of timers each setting the next: the clock (a virtual
    // one above all) would never move on to the program's frames.
    const int nesting = self.timerNesting + 1;
    if (nesting > kTimerNestingLevels) seconds = std::max(seconds, kMinNestedTimerSeconds);
    auto w = self.weak();
    const uint64_t docId = self.documentId;
    if (auto old = self.timers.find(id); old != self.timers.end()) {
      old->second->invalidate();
    } else if (self.timers.size() >= static_cast<size_t>(kMaxPageTimers)) {
      if (!self.timersRefused)
        self.pageLog("web", "%s: the page has %d timers waiting; more are refused", self.url.c_str(), kMaxPageTimers);
      self.timersRefused = true;
      duk_push_false(ctx);
      return 1;
    }
    self.timers[id] = self.loop->scheduleTimer(seconds, repeats, [w, id, docId, repeats, nesting](Timer& timer) {
      auto s = w.lock();
      if (!s || s->documentId != docId || !s->script || s->scriptsStopped) return;
      // Re-armed for 0 s without running; a one-shot timer stays in `timers` so it still fires
      // later.
      if (ScriptContext::pageSecondsThisTurn() >= kPageTimersTurnSeconds) {
        // The pages' scripts have had this turn: this one fires in the next.
        if (!s->timersWaitLogged)
          logDiag("web", "%s: the pages' scripts have had this turn of the loop; timers wait for the next",
                  s->url.c_str());
        s->timersWaitLogged = true;
        timer.setFireIn(0);
        return;
      }
      // A one-shot leaves the map before it runs, so its handler may use the id again.
      if (!repeats) s->timers.erase(id);
      const std::string key = std::to_string(id);
      // The outer level is restored afterwards, since a timer may fire inside another's turn.
      const int outer = s->timerNesting;
      s->timerNesting = nesting;
      s->handle(s->script->callGlobal("__fireTimer", &key));
      s->timerNesting = outer;
    });
    duk_push_true(ctx);
    return 1;
  }
  // An unknown id is ignored.
  static duk_ret_t hostClearTimer(duk_context* ctx) {
    Impl& self = of(ctx);
    const int id = duk_to_int(ctx, 0);
    if (auto it = self.timers.find(id); it != self.timers.end()) {
      it->second->invalidate();
      self.timers.erase(it);
    }
    return 0;
  }
  // The whole document tree; `doc` exists whenever a script context does.
  static duk_ret_t hostDocumentTree(duk_context* ctx) {
    pushNode(ctx, *of(ctx).doc->root);
    return 1;
  }
  // The children of the fragment's head, then of its body, as one array.
  static duk_ret_t pushFragment(duk_context* ctx, void* udata) {
    const HtmlDocument& frag = *static_cast<const HtmlDocument*>(udata);
    const duk_idx_t arr = duk_push_array(ctx);
    duk_uarridx_t k = 0;
    for (const HtmlNode* part : {frag.head, frag.body})
      for (const auto& c : part->children) {
        pushNode(ctx, *c);
        duk_put_prop_index(ctx, arr, k++);
      }
    return 1;
  }
  // The size is checked before parsing. The tree is pushed inside duk_safe_call so a Duktape error
  // unwinds only to here and the C++ tree is destroyed normally; duk_error and duk_throw do not
  // return, so both are raised only after that tree's scope has ended.
  static duk_ret_t hostParseFragment(duk_context* ctx) {
    duk_size_t size = 0;
    duk_safe_to_lstring(ctx, 0, &size);
    if (size > kMaxFragmentBytes)
      return duk_error(ctx, DUK_ERR_RANGE_ERROR, "markup larger than the parser takes at once (%lu bytes)",
                       static_cast<unsigned long>(kMaxFragmentBytes));
    duk_int_t rc = 0;
    bool tooMany = false;
    {
      // Built in a protected call: the tree is freed however that ends.
      HtmlDocument frag = parseHtml(wellFormed(arg(ctx, 0)), kMaxDomNodes);
      tooMany = frag.tooMany();
      if (!tooMany) rc = duk_safe_call(ctx, pushFragment, &frag, 0, 1);
    }
    if (tooMany)
      return duk_error(ctx, DUK_ERR_RANGE_ERROR, "markup with more nodes than a page may have (%d)", kMaxDomNodes);
    if (rc != DUK_EXEC_SUCCESS) return duk_throw(ctx);
    return 1;
  }
  // (text or src, external, blocker index or -1, token): a script element the
  // page inserted. One written into the page as it loads waits its turn
  // (true); an inline one runs now, one with a src when it arrives.
  static duk_ret_t hostInsertScript(duk_context* ctx) {
    Impl& self = of(ctx);
    const std::string what = arg(ctx, 0);
    const bool external = duk_to_boolean(ctx, 1);
    const int blocker = duk_to_int(ctx, 2);
    const int token = duk_to_int(ctx, 3);
    if (blocker >= 0 && self.loading && !self.loadEventSent) {
      ScriptItem item;
      item.index = blocker;
      item.token = token;
      if (external) item.src = resolveURL(self.url, what);
      else item.text = what;
      self.written.insert(self.written.begin() + static_cast<std::ptrdiff_t>(std::min(self.writtenAt, self.written.size())),
                          std::move(item));
      ++self.writtenAt;
      // Written while the load waits on nothing of its own (from a timer): its turn is now.
      if (!self.scriptsBusy)
        self.loop->post([w = self.weak(), g = self.gen] {
          if (auto s = w.lock()) s->runScripts(g);
        });
      duk_push_true(ctx);
      return 1;
    }
    if (!external) {
      // Inline: runs now, inside the script that inserted it.
      self.handle(self.script->evaluate(what, self.url));
      duk_push_false(ctx);
      return 1;
    }
    const std::string src = resolveURL(self.url, what);
    const bool holdsLoad = self.loading && !self.loadEventSent;
    if (holdsLoad) ++self.insertedPending;
    // The callback does nothing once another document is shown.
    self.fetchSubresource(src, [w = self.weak(), docId = self.documentId, g = self.gen, src, token,
                                holdsLoad](std::optional<std::string> text) {
      auto s = w.lock();
      if (!s || s->documentId != docId) return;
      if (text && s->script && !s->scriptsStopped) s->runText(*text, src);
      s->scriptElementDone(token, text.has_value());
      // Only a script counted for the current load is counted off; the last one resumes a
      // runScripts that was waiting for it.
      if (holdsLoad && s->gen == g && --s->insertedPending == 0 && s->awaitingInserted) {
        s->awaitingInserted = false;
        s->runScripts(g);
      }
    });
    duk_push_false(ctx);
    return 1;
  }

  // --- What the page's scripts read of the layout ----------------------------------

  // A part of the host objects, compiled for the page on its first use: a function.
  static duk_ret_t hostModule(duk_context* ctx) {
    const char* name = duk_safe_to_string(ctx, 0);
    for (const DomModule* m = kDomModules; m->name; ++m) {
      if (std::strcmp(m->name, name) != 0) continue;
      duk_push_string(ctx, m->source);
      duk_push_sprintf(ctx, "host objects (%s)", m->name);
      duk_compile(ctx, DUK_COMPILE_EVAL);
      duk_call(ctx, 0);
      return 1;
    }
    return duk_error(ctx, DUK_ERR_ERROR, "no such part of the host objects");
  }

  // Asks the view for a layout now, so box and style answer for the current tree.
  static duk_ret_t hostLayout(duk_context* ctx) {
    Impl& self = of(ctx);
    if (self.view) self.view->layoutForScripts();
    return 0;
  }
  // [x, y, width, height, borders (left, top, right, bottom), paddings (the
  // same), inline] of drawn element n, or undefined.
  static duk_ret_t hostBox(duk_context* ctx) {
    Impl& self = of(ctx);
    const int node = duk_to_int(ctx, 0);
    if (!self.view || node < 0) return 0;
    const auto b = self.view->elementBox(node);
    if (!b) return 0;
    const double values[] = {b->x,          b->y,         b->width,        b->height,        b->borderLeft,
                             b->borderTop,  b->borderRight, b->borderBottom, b->paddingLeft, b->paddingTop,
                             b->paddingRight, b->paddingBottom, b->inlineBox ? 1.0 : 0.0};
    duk_push_array(ctx);
    for (duk_uarridx_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
      duk_push_number(ctx, values[i]);
      duk_put_prop_index(ctx, -2, i);
    }
    return 1;
  }
  // The property name is lowercased before the view is asked; no answer gives undefined.
  static duk_ret_t hostStyle(duk_context* ctx) {
    Impl& self = of(ctx);
    const int node = duk_to_int(ctx, 0);
    if (!self.view || node < 0) return 0;
    const auto v = self.view->computedStyle(node, toLowerAscii(arg(ctx, 1)));
    if (!v) return 0;
    duk_push_lstring(ctx, v->data(), v->size());
    return 1;
  }
  // With no view every value is accepted.
  static duk_ret_t hostStyleValid(duk_context* ctx) {
    Impl& self = of(ctx);
    duk_push_boolean(ctx, !self.view || self.view->acceptsStyleValue(toLowerAscii(arg(ctx, 0)), arg(ctx, 1)));
    return 1;
  }
  static duk_ret_t hostLoadPicture(duk_context* ctx) {
    Impl& self = of(ctx);
    if (self.view) self.view->loadPicture(arg(ctx, 0));
    return 0;
  }

  // --- Storage -----------------------------------------------------------------------

  // The area the page's scripts use; none when the view keeps too many.
  StorageArea* storageArea(bool local) {
    const std::string origin = pageOrigin(url);
    if (local && origin != "null") {
      if (!localArea) localArea = localStorageArea(origin);
      return localArea.get();
    }
    auto& areas = local ? ownLocalAreas : sessionAreas;
    if (auto it = areas.find(origin); it != areas.end()) return it->second.get();
    if (areas.size() >= kMaxStorageOrigins) return nullptr;
    return (areas[origin] = std::make_unique<StorageArea>()).get();
  }
  // (local, operation, key, value)
  static duk_ret_t hostStorage(duk_context* ctx) {
    Impl& self = of(ctx);
    StorageArea* area = self.storageArea(duk_to_boolean(ctx, 0));
    if (!area) return duk_error(ctx, DUK_ERR_ERROR, "storage is not available to this page");
    const std::string op = arg(ctx, 1);
    auto pushText = [ctx](const std::optional<std::string>& v) {
      if (!v) return 0;
      duk_push_lstring(ctx, v->data(), v->size());
      return 1;
    };
    if (op == "get") return pushText(area->get(arg(ctx, 2)));
    if (op == "key") return pushText(area->key(static_cast<size_t>(std::max(0.0, duk_to_number(ctx, 2)))));
    if (op == "length") {
      duk_push_uint(ctx, static_cast<duk_uint_t>(area->length()));
      return 1;
    }
    if (op == "keys") {
      duk_push_array(ctx);
      duk_uarridx_t i = 0;
      for (const auto& [k, v] : area->items()) {
        duk_push_lstring(ctx, k.data(), k.size());
        duk_put_prop_index(ctx, -2, i++);
      }
      return 1;
    }
    if (op == "set") {
      duk_push_boolean(ctx, area->set(arg(ctx, 2), arg(ctx, 3)));
      return 1;
    }
    if (op == "remove") area->remove(arg(ctx, 2));
    if (op == "clear") area->clear();
    return 0;
  }

  // --- XMLHttpRequest -------------------------------------------------------------------

  // (id, method, url, [name, value, ...], body or null, timeout ms, withCredentials):
  // false when the page has too many requests in flight.
  static duk_ret_t hostRequest(duk_context* ctx) {
    Impl& self = of(ctx);
    const int id = duk_to_int(ctx, 0);
    PageRequest rq;
    rq.method = arg(ctx, 1);
    rq.url = arg(ctx, 2);
    if (duk_is_array(ctx, 3)) {
      const duk_size_t n = duk_get_length(ctx, 3);
      for (duk_uarridx_t i = 0; i + 1 < n; i += 2) {
        duk_get_prop_index(ctx, 3, i);
        duk_get_prop_index(ctx, 3, i + 1);
        rq.headers.emplace_back(arg(ctx, -2), arg(ctx, -1));
        duk_pop_2(ctx);
      }
    }
    if (!duk_is_null_or_undefined(ctx, 4)) rq.body = arg(ctx, 4);
    rq.timeoutSeconds = std::max(0.0, duk_to_number(ctx, 5) / 1000.0);
    rq.withCredentials = duk_to_boolean(ctx, 6);
    if (!self.requests) self.requests = std::make_unique<PageRequests>(self.url, self.fetchBudget);
    const bool started = self.requests->start(id, std::move(rq), [w = self.weak(), docId = self.documentId, id](PageResponse r) {
      auto s = w.lock();
      if (!s || s->documentId != docId || !s->script || s->scriptsStopped) return;
      // A refusal is logged, and the page still hears the request end.
      if (!r.refusal.empty()) s->pageLog("web", "%s: request refused: %s", s->url.c_str(), r.refusal.c_str());
      const std::string body = wellFormed(r.body);
      // Seven arguments: id, how it ended, status, status text, final URL, flat header array
      // [name, value, ...], and the body with non-UTF-8 bytes replaced.
      s->handle(s->script->callGlobal("__requestDone", [&](duk_context* c) {
        duk_push_int(c, id);
        duk_push_string(c, r.end == PageResponse::End::Load ? "load" : r.end == PageResponse::End::Timeout ? "timeout" : "error");
        duk_push_int(c, static_cast<duk_int_t>(r.status));
        duk_push_lstring(c, r.statusText.data(), r.statusText.size());
        duk_push_lstring(c, r.url.data(), r.url.size());
        duk_push_array(c);
        duk_uarridx_t i = 0;
        for (const auto& [name, value] : r.headers) {
          duk_push_lstring(c, name.data(), name.size());
          duk_put_prop_index(c, -2, i++);
          duk_push_lstring(c, value.data(), value.size());
          duk_put_prop_index(c, -2, i++);
        }
        duk_push_lstring(c, body.data(), body.size());
        return 7;
      }));
    });
    // Logged once per run of refusals; the flag follows the last attempt.
    if (!started && !self.requestsRefused)
      self.pageLog("web", "%s: the page has %d requests in flight; more are refused", self.url.c_str(), kMaxPageRequests);
    self.requestsRefused = !started;
    duk_push_boolean(ctx, started);
    return 1;
  }
  static duk_ret_t hostAbortRequest(duk_context* ctx) {
    Impl& self = of(ctx);
    if (self.requests) self.requests->cancel(duk_to_int(ctx, 0));
    return 0;
  }

  // Builds one object of host functions plus the constant maxScriptPictures, and stores it on the
  // global object as "__host"; the final pop removes the global object from the stack.
  void installHost() {
    duk_context* ctx = script->duk();
    duk_push_global_object(ctx);
    duk_push_object(ctx);
    const struct {
      const char* name;
      duk_c_function fn;
      duk_idx_t nargs;
    } functions[] = {
        {"log", hostLog, 1},
        {"error", hostError, 3},
        {"changed", hostChanged, 0},
        {"navigate", hostNavigate, 2},
        {"resolve", hostResolve, 1},
        {"url", hostURL, 0},
        {"referrer", hostReferrer, 0},
        {"title", hostTitle, 0},
        {"userAgent", hostUserAgent, 0},
        {"pageWidth", hostPageWidth, 0},
        {"pageHeight", hostPageHeight, 0},
        {"historyLength", hostHistoryLength, 0},
        {"setTimer", hostSetTimer, 3},
        {"clearTimer", hostClearTimer, 1},
        {"documentTree", hostDocumentTree, 0},
        {"parseFragment", hostParseFragment, 1},
        {"insertScript", hostInsertScript, 4},
        {"module", hostModule, 1},
        {"layout", hostLayout, 0},
        {"box", hostBox, 1},
        {"style", hostStyle, 2},
        {"styleValid", hostStyleValid, 2},
        {"loadPicture", hostLoadPicture, 1},
        {"storage", hostStorage, 4},
        {"request", hostRequest, 7},
        {"abortRequest", hostAbortRequest, 1},
    };
    for (const auto& f : functions) {
      // With a fixed argument count, Duktape fills missing arguments with undefined and drops
      // extra ones.
      duk_push_c_function(ctx, f.fn, f.nargs);
      duk_put_prop_string(ctx, -2, f.name);
    }
    duk_push_int(ctx, kMaxScriptPictures);
    duk_put_prop_string(ctx, -2, "maxScriptPictures");
    duk_put_prop_string(ctx, -2, "__host");
    duk_pop(ctx);
  }
};

// The Impl points back to its view until the view is destroyed.
WebView::WebView() : impl_(std::make_shared<Impl>()) { impl_->view = this; }

// View and delegate are cleared first, so callbacks still holding the Impl find no view and tell
// no delegate; then loads, timers and scripts end and stored items are written.
WebView::~WebView() {
  impl_->view = nullptr;
  impl_->delegate = nullptr;
  impl_->cancelPacedLoad();
  impl_->cancelWork();
  impl_->stopScripts();
  if (impl_->localArea) impl_->localArea->flush();
}

void WebView::setDelegate(WebViewDelegate* delegate) { impl_->delegate = delegate; }
WebViewDelegate* WebView::delegate() const { return impl_->delegate; }

// The request's URL is the base URL, or about:blank without one.
void WebView::loadHTMLStringBaseURL(const std::string& html, const std::string& baseURL) {
  net::URLRequest rq(baseURL.empty() ? "about:blank" : baseURL);
  impl_->navigate(Impl::Entry{rq, html, baseURL}, NavigationType::Other, Impl::Move::Push, -1, Impl::Origin::Program);
}

void WebView::loadRequest(const net::URLRequest& request) {
  impl_->navigate(Impl::Entry{request, std::nullopt, {}}, NavigationType::Other, Impl::Move::Push, -1,
                  Impl::Origin::Program);
}

// Queued like a page navigation, but as the player's and as a link.
void WebView::followLink(const std::string& href) { impl_->queueNavigation(href, "link", true); }

void WebView::reload() { impl_->reload(Impl::Origin::Program); }

// Also drops a paced load; the delegate hears the cancel only if it heard the start.
void WebView::stopLoading() {
  impl_->cancelPacedLoad();
  if (impl_->loading) impl_->fail(impl_->gen, cancelledError(impl_->loadingEntry.request.url));
}

void WebView::goBack() { impl_->goBack(Impl::Origin::Program); }
void WebView::goForward() { impl_->goForward(Impl::Origin::Program); }
// True only past the first history entry.
bool WebView::canGoBack() const { return impl_->historyIndex > 0; }
bool WebView::canGoForward() const { return impl_->historyIndex + 1 < static_cast<int>(impl_->history.size()); }
bool WebView::isLoading() const { return impl_->loading; }
const net::URLRequest& WebView::request() const { return impl_->request; }
long WebView::responseStatusCode() const { return impl_->responseStatus; }

// Before any document exists, builds an empty one at the current URL so the program's script has a
// page; a stopped page answers "".
std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  if (!impl_->script) {
    if (impl_->scriptsStopped) return "";
    // Nothing loaded yet: an empty page, as a fresh view has.
    if (!impl_->newDocument("", impl_->url)) return "";
  }
  if (impl_->scriptsStopped) return "";
  return impl_->handle(impl_->script->evaluateForProgram(script, "evaluate"));
}

void WebView::setScriptLimits(ScriptLimits limits) { impl_->limits = limits; }
void WebView::setDefaultTimeout(double seconds) { impl_->defaultTimeout = seconds; }
// An unchanged size does not tell the page.
void WebView::setPageSize(int width, int height) {
  if (width == impl_->pageWidth && height == impl_->pageHeight) return;
  impl_->pageWidth = width;
  impl_->pageHeight = height;
  if (impl_->script && !impl_->scriptsStopped) impl_->handle(impl_->script->callGlobal("__resized"));
}
int WebView::pageWidth() const { return impl_->pageWidth; }
int WebView::pageHeight() const { return impl_->pageHeight; }

// Always rebuilds, whereas drawnChanges may answer with restyles only.
std::string WebView::drawnDocument() { return impl_->drawnDocument(true); }
WebView::DrawnChanges WebView::drawnChanges() { return impl_->drawnChanges(false); }
bool WebView::scriptsRunning() const { return impl_->script && !impl_->scriptsStopped; }
void WebView::logForPage(const char* tag, const std::string& line) { impl_->pageLog(tag, "%s", line.c_str()); }
bool WebView::documentChanged() const { return impl_->dirty; }

// The argument is phase, node and position, e.g. "start,12,10.5,20" (%g keeps six significant
// digits); `touching` makes navigations asked for during the call the player's, and `keep` holds
// the Impl meanwhile. True when the handler answers "heard".
bool WebView::dispatchTouch(const char* phase, int node, double x, double y) {
  if (!impl_->script || impl_->scriptsStopped) return false;
  char arg[96];
  std::snprintf(arg, sizeof arg, "%s,%d,%g,%g", phase, node, x, y);
  const std::string a = arg;
  auto keep = impl_;
  ++keep->touching;
  const bool heard = keep->handle(keep->script->callGlobal("__touch", &a)) == "heard";
  --keep->touching;
  return heard;
}

// The URL goes last so spaces in it reach the page whole, e.g. "1 40 30 " followed by the URL.
void WebView::pictureDidLoad(const std::string& url, bool ok, int width, int height) {
  if (!impl_->script || impl_->scriptsStopped) return;
  const std::string a = (ok ? "1 " : "0 ") + std::to_string(width) + " " + std::to_string(height) + " " + url;
  impl_->handle(impl_->script->callGlobal("__imageDone", &a));
}

// The base view lays nothing out: no boxes, no computed styles, and every style value accepted.
std::optional<ElementBox> WebView::elementBox(int) { return std::nullopt; }
std::optional<std::string> WebView::computedStyle(int, const std::string&) { return std::nullopt; }
bool WebView::acceptsStyleValue(const std::string&, const std::string&) { return true; }

// Charged to the document's fetch budget and kept in pictureLoads, so stopScripts cancels it; an
// answer for an earlier document is dropped.
void WebView::loadPicture(const std::string& url) {
  auto done = [w = impl_->weak(), docId = impl_->documentId, url](std::optional<Data> bytes) {
    auto self = w.lock();
    if (!self || self->documentId != docId || !self->view) return;
    // Nothing is drawn here, so nothing is decoded: what arrives counts as loaded.
    self->view->pictureDidLoad(url, bytes && !bytes->empty());
  };
  net::URLRequest rq(url);
  if (impl_->url != "about:blank") rq.headers.set("Referer", impl_->url);
  rq.headers.set("User-Agent", userAgent());
  impl_->pictureLoads.push_back(loadSubresource(rq, done, impl_->url, impl_->fetchBudget));
}

// With no running script only a charge of zero or less succeeds; otherwise the bytes are charged
// to the script heap, and a refused charge stops the page with the heap-limit code.
bool WebView::chargePictureBytes(long long bytes) {
  if (!impl_->script || impl_->scriptsStopped) return bytes <= 0;
  if (impl_->script->chargeExternal(bytes)) return true;
  logDiag("web", "%s: the page's pictures take it past its memory limit; its scripts are stopped", impl_->url.c_str());
  Dictionary info;
  info.set("NSLocalizedDescription", Value(std::string("the page's pictures passed its memory limit")));
  info.set("NSErrorFailingURLStringKey", Value(impl_->url));
  impl_->stopPage(Error{kWebErrorDomain, kWebErrorScriptHeapLimit, Value(std::move(info))});
  return false;
}

const std::shared_ptr<FetchBudget>& WebView::fetchBudget() const { return impl_->fetchBudget; }

// Null before any document arrives.
const HtmlDocument* WebView::document() const { return impl_->doc.get(); }
const std::string& WebView::documentSource() const { return impl_->source; }
const std::string& WebView::documentURL() const { return impl_->url; }

}  // namespace platform::web
