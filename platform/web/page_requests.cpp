/*
 * Runs a page's XMLHttpRequests, holding each in a Load kept in loads_ under the caller's id until
 * its answer is handed over. start removes forbidden headers and checks the body size. It then
 * either reads a file of a local page's folder on a posted task, or builds a URLRequest and makes
 * the Load the delegate of a URLConnection. The Load applies the cross-origin rules to each
 * redirect hop, counts the bytes it gets against the shared FetchBudget, and in answer() checks
 * the Access-Control headers and filters the response headers. Every path ends in Load::finish,
 * which calls done at most once.
 */
#include "platform/web/page_requests.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/strings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/limits.h"
#include "platform/web/subresource_hooks.h"
#include "platform/web/url.h"
#include "platform/web/web_view.h"

namespace platform::web {

namespace {

// Exact comparison only, so callers lower-case the name first.
bool isOneOf(const std::string& lowered, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return lowered == n; });
}

// Headers a page may not set: the loader's and the browser's own.
bool forbiddenRequestHeader(const std::string& name) {
  const std::string n = toLowerAscii(name);
  // rfind at position 0 is a prefix test: "Sec-Fetch-Mode" lowers to "sec-fetch-mode" and is
  // forbidden.
  if (n.rfind("proxy-", 0) == 0 || n.rfind("sec-", 0) == 0) return true;
  return isOneOf(n, {"accept-charset", "accept-encoding", "access-control-request-headers",
                     "access-control-request-method", "connection", "content-length", "cookie", "cookie2", "date",
                     "dnt", "expect", "host", "keep-alive", "origin", "referer", "te", "trailer",
                     "transfer-encoding", "upgrade", "user-agent", "via"});
}

// A request another origin may be sent without asking it first.
bool isSimpleRequest(const PageRequest& r) {
  // The comparison is case-sensitive, so a method written "post" is not simple.
  if (r.method != "GET" && r.method != "HEAD" && r.method != "POST") return false;
  for (const auto& [name, value] : r.headers) {
    const std::string n = toLowerAscii(name);
    if (isOneOf(n, {"accept", "accept-language", "content-language"})) continue;
    if (n == "content-type") {
      // Only the media type before any ';' counts, trimmed and lowered: "Text/Plain;
      // charset=utf-8" becomes "text/plain" and passes. With no ';', find gives npos and substr
      // keeps the whole value.
      const std::string type = toLowerAscii(std::string(trimBlanks(value.substr(0, value.find(';')))));
      if (isOneOf(type, {"application/x-www-form-urlencoded", "multipart/form-data", "text/plain"})) continue;
    }
    // Any other header, or a content-type with another media type, needs a preflight.
    return false;
  }
  // A request with no headers at all is simple.
  return true;
}

// A status missing from the table gets an empty statusText.
const char* reasonPhrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

}  // namespace

// Owned by the loads_ map, while the connection holds only a raw pointer to it as its delegate.
// Each callback below works on the one response being received.
struct PageRequests::Load : net::URLConnectionDelegate, std::enable_shared_from_this<PageRequests::Load> {
  std::shared_ptr<net::URLConnection> connection;
  std::function<void(PageResponse)> done;
  std::string origin;
  PageRequest request;
  std::shared_ptr<FetchBudget> budget;
  bool sameOrigin = true;  // every hop so far stayed in the page's origin
  // True only when the page's own timeout is at or under the loader's deadline, so only then is a
  // timeout error reported to the page as Timeout.
  bool timesOut = false;
  net::URLResponse response;
  std::string body;

  std::optional<net::URLRequest> connectionWillSendRequestRedirectResponse(net::URLConnection&,
                                                                           const net::URLRequest& next,
                                                                           const net::URLResponse* redirect) override {
    // With no redirect response this is the first request, which goes out unchanged.
    if (!redirect) return next;
    net::URLRequest r = next;
    // Checked on each hop. Once any hop leaves the origin, sameOrigin stays false even if a later
    // hop comes back.
    if (pageOrigin(r.url) != origin) {
      sameOrigin = false;
      // Leaving the origin: only what another origin may be sent goes on.
      if (!isSimpleRequest(request)) return std::nullopt;
      if (!request.withCredentials) r.handlesCookies = false;
      r.headers.set("Origin", origin);
    }
    return r;
  }
  void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& r) override {
    response = r;
    // Data from an earlier response is dropped, so only the final response's bytes reach the page.
    body.clear();
  }
  void connectionDidReceiveData(net::URLConnection& c, const Data& d) override {
    // The budget is shared by all of the page's requests. When it refuses, the chunk is not kept,
    // and any later failure callback finds done already taken.
    if (budget && !budget->take(d.size())) {
      c.cancel();
      PageResponse out;
      out.refusal = "the page has fetched all it may (" + std::to_string(kMaxPageFetchBytes) + " bytes)";
      return finish(std::move(out));
    }
    body.append(d.begin(), d.end());
  }
  void connectionDidFinishLoading(net::URLConnection&) override { answer(); }
  void connectionDidFailWithError(net::URLConnection&, const Error& e) override {
    PageResponse out;
    // A page timeout of 5 s under the deadline ends as Timeout. With no page timeout, timesOut is
    // false and the deadline's expiry ends as Error.
    out.end = timesOut && e.domain == net::kURLErrorDomain && e.code == net::kURLErrorTimedOut ? PageResponse::End::Timeout
                                                                                             : PageResponse::End::Error;
    // Only the code is checked here, not the domain.
    if (e.code == net::kURLErrorDataLengthExceedsMaximum)
      out.refusal = "the answer is larger than a page may take (" + std::to_string(kMaxResponseBytes) + " bytes)";
    finish(std::move(out));
  }

  // Builds the page's view of a finished load: a refusal, or status, URL, readable headers and
  // body.
  void answer() {
    PageResponse out;
    // A redirect the request could not follow out of the origin ends here.
    if (response.statusCode >= 300 && response.statusCode < 400 && response.headers.has("Location") && !sameOrigin) {
      out.refusal = "a redirect to another origin that needs a preflight";
      return finish(std::move(out));
    }
    // A response counts as cross-origin if any hop left the origin, or if the final URL (the
    // request's URL when the loader reports none) lies in another origin.
    const bool cross = !sameOrigin || pageOrigin(response.url.empty() ? request.url : response.url) != origin;
    std::vector<std::string> exposed;
    if (cross) {
      const std::string allowed(trimBlanks(response.headers.get("Access-Control-Allow-Origin")));
      const bool credentials = toLowerAscii(std::string(trimBlanks(response.headers.get("Access-Control-Allow-Credentials")))) == "true";
      // With credentials, the wildcard is not enough: the header must name the exact origin, and
      // Allow-Credentials must be "true", trimmed and case-insensitive.
      const bool ok = request.withCredentials ? (allowed == origin && credentials) : (allowed == "*" || allowed == origin);
      if (!ok) {
        out.refusal = "the server does not allow the page's origin " + origin + " (Access-Control-Allow-Origin)";
        return finish(std::move(out));
      }
      const std::string list = response.headers.get("Access-Control-Expose-Headers");
      // Splits on commas, lowering each trimmed name: "X-A, x-b" gives "x-a" and "x-b". The loop
      // runs while at <= size so the text after the last comma is read too.
      for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        exposed.push_back(toLowerAscii(std::string(trimBlanks(std::string_view(list).substr(at, comma - at)))));
        at = comma + 1;
      }
    }
    for (const auto& [name, value] : response.headers.fields()) {
      const std::string n = toLowerAscii(name);
      // Cookies set by the server never reach the page, even from its own origin.
      if (n == "set-cookie" || n == "set-cookie2") continue;
      // A cross-origin page reads only these names plus those the server exposed.
      if (cross && !isOneOf(n, {"cache-control", "content-language", "content-length", "content-type", "expires",
                                "last-modified", "pragma"}) &&
          std::find(exposed.begin(), exposed.end(), n) == exposed.end())
        continue;
      // Fields of the same lowered name are joined: two Vary fields "a" and "b" become "vary: a,
      // b".
      auto same = std::find_if(out.headers.begin(), out.headers.end(), [&](const auto& h) { return h.first == n; });
      if (same != out.headers.end()) same->second += ", " + value;
      else out.headers.emplace_back(n, value);
    }
    out.end = PageResponse::End::Load;
    out.status = response.statusCode;
    out.statusText = reasonPhrase(response.statusCode);
    // The final URL after redirects, so the page can see where it ended.
    out.url = response.url.empty() ? request.url : response.url;
    out.body = std::move(body);
    finish(std::move(out));
  }

  // Hands over the answer; done is moved out, so a second call does nothing. keep holds the Load
  // alive while done's wrapper erases the map entry, which may be the last owner.
  void finish(PageResponse out) {
    // Handing over the answer lets the page forget the request.
    auto keep = shared_from_this();
    connection.reset();
    if (auto f = std::move(done)) f(std::move(out));
  }
};

// The origin is computed once; every load compares against this copy.
PageRequests::PageRequests(std::string pageURL, std::shared_ptr<FetchBudget> budget)
    : pageURL_(std::move(pageURL)), origin_(pageOrigin(pageURL_)), budget_(std::move(budget)) {}

// Clearing alive_ first stops any done wrapper still held by a posted task from touching this
// object.
PageRequests::~PageRequests() {
  *alive_ = false;
  cancelAll();
}

// An unknown id does nothing. done is cleared before the connection is cancelled, so nothing the
// cancel triggers, and no refusal already posted, reaches the page. The local shared_ptr keeps the
// Load alive through the cancel.
void PageRequests::cancel(int id) {
  auto it = loads_.find(id);
  if (it == loads_.end()) return;
  auto load = std::move(it->second);
  loads_.erase(it);
  load->done = nullptr;
  if (load->connection) load->connection->cancel();
}

// Each cancel erases one entry, so the loop ends.
void PageRequests::cancelAll() {
  while (!loads_.empty()) cancel(loads_.begin()->first);
}

bool PageRequests::start(int id, PageRequest request, std::function<void(PageResponse)> done) {
  // Reusing an id silently drops the earlier request, which also frees its slot before the limit
  // check.
  cancel(id);
  // Nothing is added to the map and done is dropped unrun.
  if (loads_.size() >= static_cast<size_t>(kMaxPageRequests)) return false;
  auto load = std::make_shared<Load>();
  load->origin = origin_;
  load->budget = budget_;
  // The answer is handed over once, and the request forgotten.
  load->done = [this, alive = alive_, id, done = std::move(done)](PageResponse r) {
    if (!*alive) return;
    loads_.erase(id);
    done(std::move(r));
  };
  // The entry is placed before any refusal, so refusals also go through finish and remove it.
  loads_[id] = load;
  // A refusal still makes start return true: the reason arrives through done. The posted task
  // holds only a weak_ptr, so cancelling before that turn drops it.
  auto refuse = [&](std::string why) {
    // Told on a later turn, as every answer is.
    RunLoop::current().post([weak = std::weak_ptr<Load>(load), why = std::move(why)] {
      if (auto l = weak.lock()) {
        PageResponse out;
        out.refusal = why;
        l->finish(std::move(out));
      }
    });
    return true;
  };
  if (request.body && request.body->size() > kMaxRequestBodyBytes)
    return refuse("the body to send is larger than a page may send (" + std::to_string(kMaxRequestBodyBytes) + " bytes)");
  // Forbidden headers are removed silently; the request is not refused for them.
  std::erase_if(request.headers, [](const auto& h) { return forbiddenRequestHeader(h.first); });
  const std::string target = pageOrigin(request.url);
  // A page whose origin is "null" is never same-origin, even toward another "null" target.
  load->sameOrigin = target == origin_ && origin_ != "null";

  if (equalsIgnoringAsciiCase(urlScheme(request.url), "file")) {
    // A local page reads files of its own folder, and nothing else does.
    if (!load->sameOrigin || (request.method != "GET" && request.method != "HEAD"))
      return refuse("a file URL outside a local page's own folder");
    auto bytes = readPageFile(request.url, pageURL_, kMaxResponseBytes);
    // When the budget refuses, the bytes are dropped and the page gets a plain Error with an empty
    // refusal.
    if (bytes && budget_ && !budget_->take(bytes->size())) bytes.reset();
    RunLoop::current().post([weak = std::weak_ptr<Load>(load), bytes = std::move(bytes), url = request.url] {
      auto l = weak.lock();
      if (!l) return;
      PageResponse out;
      // With no bytes the default response stands: Error, status 0.
      if (bytes) {
        out.end = PageResponse::End::Load;
        out.status = 200;
        out.statusText = "OK";
        out.url = url;
        out.body.assign(bytes->begin(), bytes->end());
      }
      l->finish(std::move(out));
    });
    return true;
  }
  net::URLRequest rq(request.url);
  // An unsupported scheme ends with an empty refusal, like a plain network failure.
  if (!net::URLConnection::canHandleRequest(rq)) return refuse("");
  if (!load->sameOrigin && !isSimpleRequest(request))
    return refuse("a request to another origin that needs a preflight, which this web view does not make");
  rq.method = request.method;
  for (const auto& [name, value] : request.headers) rq.headers.add(name, value);
  // A body given with GET or HEAD is not sent. The default Content-Type applies only if the page's
  // kept headers named none.
  if (request.body && request.method != "GET" && request.method != "HEAD") {
    rq.body.assign(request.body->begin(), request.body->end());
    if (!rq.headers.has("Content-Type")) rq.headers.set("Content-Type", "text/plain;charset=UTF-8");
  }
  // Neither about:blank nor a file page sends a Referer. The page's own Referer was already
  // removed as forbidden.
  if (pageURL_ != "about:blank" && !equalsIgnoringAsciiCase(urlScheme(pageURL_), "file")) rq.headers.set("Referer", pageURL_);
  rq.headers.set("User-Agent", WebView::userAgent());
  // Origin goes on cross-origin requests and on any method other than GET or HEAD.
  if (!load->sameOrigin || (request.method != "GET" && request.method != "HEAD")) rq.headers.set("Origin", origin_);
  rq.handlesCookies = load->sameOrigin || request.withCredentials;
  rq.maxBodyBytes = kMaxResponseBytes;
  double seconds = kRequestDeadlineSeconds;
  // Zero, negative, NaN and infinite timeouts leave the loader's deadline. A page timeout of 5 s
  // under a longer deadline becomes the bound, with timesOut true. A larger one keeps the
  // deadline, with timesOut false.
  if (request.timeoutSeconds > 0 && std::isfinite(request.timeoutSeconds)) {
    seconds = std::min(seconds, request.timeoutSeconds);
    load->timesOut = request.timeoutSeconds <= kRequestDeadlineSeconds;
  }
  rq.timeoutSeconds = seconds;
  rq.deadlineSeconds = seconds;
  // Moved in after its last use here. The redirect check still needs its method, headers and
  // withCredentials.
  load->request = std::move(request);
  // Created last, once every field the delegate reads is set; the map keeps the delegate alive.
  load->connection = net::URLConnection::create(std::move(rq), load.get());
  return true;
}

}  // namespace platform::web
