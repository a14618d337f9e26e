/*
 * Runs HTTP(S) loads on one background thread that drives a libcurl multi handle, and offers them
 * as delegate-driven connections that report on the starting thread's run loop or as blocking
 * synchronous loads. A load is a series of hops: the Loader sends one request per hop, reports its
 * head, body, redirect and end through HopEvents, and never follows a redirect itself; the
 * connection or sync load builds the next request and submits a new hop. An in-memory URLCache of
 * GET 200 answers is consulted before each hop and filled after a successful one. Idle and
 * whole-load time-outs are judged on the installed clock.
 */
#include "platform/net/url_loader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/net/cache_control.h"
#include "platform/net/cookie_store.h"
#include "platform/net/curl_support.h"
#include "platform/net/http_get.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace platform::net {

// --- Header fields ------------------------------------------------------------

HTTPHeaders::HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> fields) {
  // Goes through add, so repeated names in the list are all kept, in order.
  for (const auto& [k, v] : fields) add(k, v);
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
  std::optional<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (!equalsIgnoringAsciiCase(k, name)) continue;
    // Repeated fields are joined with ", " in order, matching names in any case: "a: 1" then "A:
    // 2" gives "1, 2". Absent only when no field matches.
    out = out ? *out + ", " + v : v;
  }
  return out;
}

std::string HTTPHeaders::get(std::string_view name, const std::string& fallback) const {
  return value(name).value_or(fallback);
}

// Keeps each field apart instead of joining; headEnded reads Set-Cookie this way.
std::vector<std::string> HTTPHeaders::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_)
    if (equalsIgnoringAsciiCase(k, name)) out.push_back(v);
  return out;
}

// Drops every field of that name, whatever its case, then appends one at the end.
void HTTPHeaders::set(const std::string& name, const std::string& value) {
  remove(name);
  fields_.emplace_back(name, value);
}

void HTTPHeaders::add(const std::string& name, const std::string& value) { fields_.emplace_back(name, value); }

void HTTPHeaders::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return equalsIgnoringAsciiCase(f.first, name); });
}

// One key per name, spelled as first seen, with the value joined as value() joins it; later
// spellings of the same name are skipped.
Value HTTPHeaders::toDictionary() const {
  Dictionary d;
  std::vector<std::string> seen;
  for (const auto& field : fields_) {
    const std::string& name = field.first;
    if (std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return equalsIgnoringAsciiCase(s, name); }))
      continue;
    seen.push_back(name);
    d.set(name, Value(*value(name)));
  }
  return Value(std::move(d));
}

// Read from the settings on every call, so a change takes effect for the next request.
bool isNetworkDisabled() { return Settings::shared().getBool("no-network", false); }

// Both checks must pass; splitURL gives parts only for http(s), so other schemes are refused even
// if isFetchableURL accepts them.
bool URLConnection::canHandleRequest(const URLRequest& request) { return isFetchableURL(request.url) && splitURL(request.url); }

namespace {

// --- The response cache ---------------------------------------------------------

bool isRedirectStatus(long status) {
  // 300 and 304 are not redirects here: such answers are delivered as final.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Seconds the answer may be reused without asking, from Cache-Control or Expires.
std::optional<double> freshFor(const URLResponse& r) {
  // no-cache wins over max-age, and Expires is read only when there is no max-age. Example: Date
  // 10:00:00 and Expires 10:05:00 give 300 seconds; an unparseable Expires gives 0; with no Date
  // the span is measured from the current wall time and may come out negative, which consultCache
  // treats as stale. With neither header the result is empty and the entry is never fresh.
  const CacheControl cc = parseCacheControl(r.headers.get("Cache-Control"));
  if (cc.noCache) return 0.0;
  if (cc.maxAge) return static_cast<double>(*cc.maxAge);
  if (auto expires = r.headers.value("Expires")) {
    auto when = dates::parseHttpDate(*expires);
    auto date = dates::parseHttpDate(r.headers.get("Date"));
    if (!when) return 0.0;
    const double base = date ? date->secondsSince1970 : Clock::shared().wallSeconds();
    return when->secondsSince1970 - base;
  }
  return std::nullopt;
}

bool mayStore(const URLRequest& request, const URLResponse& response) {
  // Only a GET answered 200 without no-store is kept.
  if (request.method != "GET" || response.statusCode != 200) return false;
  return !parseCacheControl(response.headers.get("Cache-Control")).noStore;
}

}  // namespace

// Shared cache state: capacity starts at 4 MiB (4u << 20); used sums body sizes only, headers not
// counted. The list keeps storing order and lookups do not reorder it, so eviction removes the
// earliest stored, not the least used.
struct URLCache::State {
  mutable std::mutex mu;
  size_t capacity = 4u << 20;
  size_t used = 0;
  std::list<std::pair<std::string, Entry>> entries;  // oldest first
};

URLCache& URLCache::shared() {
  // Never deleted, so the cache lives until the process ends.
  static URLCache* cache = new URLCache;
  return *cache;
}

URLCache::State& URLCache::state() const {
  // A single static, so every URLCache object, not only shared(), reads and writes the same
  // entries.
  static State* s = new State;
  return *s;
}

void URLCache::removeAllCachedResponses() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.entries.clear();
  s.used = 0;
}

void URLCache::setMemoryCapacity(size_t bytes) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.capacity = bytes;
  // Shrinking evicts from the oldest end until the bodies fit.
  while (s.used > s.capacity && !s.entries.empty()) {
    s.used -= s.entries.front().second.body.size();
    s.entries.pop_front();
  }
}

size_t URLCache::currentMemoryUsage() const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.used;
}

std::optional<URLCache::Entry> URLCache::cachedResponseForURL(const std::string& url) const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  // A linear scan by exact URL text; the entry is returned as a copy taken under the lock.
  for (const auto& [u, e] : s.entries)
    if (u == url) return e;
  return std::nullopt;
}

void URLCache::storeCachedResponse(const std::string& url, Entry entry) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  // An existing entry for the URL is removed first, so an answer refused below as too large still
  // drops the older stored one.
  for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
    if (it->first != url) continue;
    s.used -= it->second.body.size();
    s.entries.erase(it);
    break;
  }
  // One answer may not take more than a tenth of the cache.
  if (entry.body.size() > s.capacity / 10) return;
  s.used += entry.body.size();
  s.entries.emplace_back(url, std::move(entry));
  // The new entry sits at the back and is at most a tenth of capacity, so only older entries are
  // evicted here.
  while (s.used > s.capacity && !s.entries.empty()) {
    s.used -= s.entries.front().second.body.size();
    s.entries.pop_front();
  }
}

namespace {

enum class CacheDecision { Network, Cached, Unavailable };

// What the cache policy makes of a request; `entry` is filled for Cached.
CacheDecision consultCache(const URLRequest& request, std::optional<URLCache::Entry>& entry) {
  if (request.method != "GET") return CacheDecision::Network;
  switch (request.cachePolicy) {
    case CachePolicy::ReloadIgnoringLocalCacheData:
    case CachePolicy::ReloadIgnoringLocalAndRemoteCacheData:
    case CachePolicy::ReloadRevalidatingCacheData:
      return CacheDecision::Network;
    case CachePolicy::ReturnCacheDataElseLoad:
      entry = URLCache::shared().cachedResponseForURL(request.url);
      return entry ? CacheDecision::Cached : CacheDecision::Network;
    case CachePolicy::ReturnCacheDataDontLoad:
      entry = URLCache::shared().cachedResponseForURL(request.url);
      return entry ? CacheDecision::Cached : CacheDecision::Unavailable;
    case CachePolicy::UseProtocolCachePolicy:
      break;
  }
  entry = URLCache::shared().cachedResponseForURL(request.url);
  if (!entry) return CacheDecision::Network;
  const auto fresh = freshFor(entry->response);
  if (fresh && Clock::shared().wallSeconds() < entry->storedAt + *fresh) return CacheDecision::Cached;
  entry.reset();
  return CacheDecision::Network;
}

// The request a redirect answer leads to.
URLRequest redirectedRequest(const URLRequest& from, long status, const std::string& location) {
  URLRequest next = from;
  next.url = location;
  const bool becomesGet = status == 303 ? from.method != "HEAD" : (status == 301 || status == 302) && from.method == "POST";
  if (becomesGet) {
    next.method = "GET";
    next.body.clear();
    next.headers.remove("Content-Type");
    next.headers.remove("Content-Length");
  }
  // Cookies are chosen again for the new host.
  if (from.handlesCookies) next.headers.remove("Cookie");
  return next;
}

// Counted per load: the seventeenth redirect fails with kURLErrorHTTPTooManyRedirects.
inline constexpr int kMaxRedirects = 16;

// Body bytes handed to a receiver's run loop and not yet taken, past which the
// transfer waits for it.
inline constexpr size_t kMaxBacklogBytes = 1u << 20;

// A cap or deadline of zero means the default.
size_t bodyCap(const URLRequest& r) { return r.maxBodyBytes > 0 ? r.maxBodyBytes : kDefaultMaxBodyBytes; }
double deadlineFor(const URLRequest& r) { return r.deadlineSeconds > 0 ? r.deadlineSeconds : kDefaultDeadlineSeconds; }

Error tooLargeError(const URLRequest& r) {
  return urlError(kURLErrorDataLengthExceedsMaximum,
                  "The answer is larger than " + std::to_string(bodyCap(r)) + " bytes.", r.url);
}
Error deadlineError(const URLRequest& r) {
  return urlError(kURLErrorTimedOut, "The request did not finish in time.", r.url);
}

// --- The loading thread -----------------------------------------------------------

// What a hop reports, called on the loading thread.
struct HopEvents {
  // The head of a final (non-redirect) answer.
  std::function<void(const URLResponse&)> response;
  std::function<void(Data)> data;
  // A redirect answer, body and all, and where it points.
  std::function<void(const URLResponse&, Data, const std::string& location)> redirect;
  // The end of a final answer (no error) or a failure.
  std::function<void(std::optional<Error>)> done;
  // Body bytes handed over and not yet taken by the receiver (none: no limit).
  std::function<size_t()> backlog;
};

// One transfer, owned by the Loader on its thread from begin() to end(). curl's callbacks receive
// its address, which stays fixed because it lives on the heap behind a unique_ptr while the map
// moves only the pointer.
struct Hop {
  uint64_t id = 0;
  URLRequest request;
  HopEvents events;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  URLResponse response;
  bool headersDone = false;
  bool redirecting = false;
  Data redirectBody;
  // Monotonic seconds of the last header or body callback, or of a resume; expireIdle measures
  // idleness from it.
  double lastActivity = 0;
  double deadline = 0;  // monotonic seconds
  size_t maxBody = kDefaultMaxBodyBytes;
  // Never above maxBody: bytes are added only when they fit.
  size_t bodyBytes = 0;   // taken so far, decoded
  bool tooLarge = false;
  bool paused = false;    // waiting for the receiver to take its backlog
  // curl writes its detailed message here when a transfer fails.
  char errorText[CURL_ERROR_SIZE] = {};
};

class Loader {
 public:
  static Loader& shared() {
    // The thread started in the constructor uses this pointer, so the Loader is never deleted.
    static Loader* loader = new Loader;  // runs for the life of the process
    return *loader;
  }

  // `deadline`: monotonic seconds by which the hop must have ended.
  uint64_t submit(URLRequest request, HopEvents events, double deadline) {
    auto hop = std::make_unique<Hop>();
    hop->request = std::move(request);
    hop->events = std::move(events);
    hop->lastActivity = Clock::shared().monotonicSeconds();
    hop->deadline = deadline;
    hop->maxBody = bodyCap(hop->request);
    uint64_t id;
    {
      std::lock_guard<std::mutex> lock(mu_);
      id = hop->id = nextId_++;
      adds_.push_back(std::move(hop));
    }
    curl_multi_wakeup(multi_);
    return id;
  }

  // A receiver took its backlog: paused transfers may go on.
  void wake() { curl_multi_wakeup(multi_); }

  // The hop reports nothing more.
  void cancel(uint64_t id) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

 private:
  Loader() {
    detail::initCurlOnce();
    multi_ = curl_multi_init();
    // At most 8 connections to one host; further transfers wait inside curl.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 8L);
    // Detached: the thread runs loop() until the process exits.
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    for (;;) {
      // What one turn throws (memory running out) is logged; the loader goes on.
      try {
        turn();
      } catch (const std::exception& e) {
        logDiag("net", "the URL loader's turn failed: %s", e.what());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a turn that failed before its wait
      } catch (...) {
        logDiag("net", "the URL loader's turn failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }


  // Queued hops are started before queued cancels are applied, so a cancel for a hop submitted in
  // the same batch still finds it. Finished transfers are then reported, drained ones resumed and
  // idle ones expired before waiting. curl's own time-out does not know the installed clock, so
  // the wait is capped at 20 ms while hops run and 1 s when none do.
  void turn() {
    std::deque<std::unique_ptr<Hop>> adds;
    std::vector<uint64_t> cancels;
    {
      std::lock_guard<std::mutex> lock(mu_);
      adds.swap(adds_);
      cancels.swap(cancels_);
    }
    for (auto& hop : adds) beginOrFail(hop);
    for (uint64_t id : cancels) {
      if (auto it = hops_.find(id); it != hops_.end()) end(it);
    }
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Hop* hop = nullptr;
      // CURLINFO_PRIVATE returns the Hop set in begin(); it is looked up again by id in complete.
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &hop);
      if (hop) complete(hop->id, msg->data.result);
    }
    resumeDrained();
    expireIdle();
    long wait = -1;
    curl_multi_timeout(multi_, &wait);
    // Time-outs are judged on the installed clock, which may be virtual: look again often.
    const long idleCheck = hops_.empty() ? 1000 : 20;
    if (wait < 0 || wait > idleCheck) wait = idleCheck;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
  }

  // libcurl's callbacks: nothing may be thrown across it, a load that throws
  // stops with a write error.
  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    try {
      return headerLine(data, size, count, user);
    } catch (...) {
      return 0;
    }
  }
  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    try {
      return bodyBytes(data, size, count, user);
    } catch (...) {
      return 0;
    }
  }

  // curl hands over one header line per call, line ending included. The status comes from the
  // three characters after the first space: "HTTP/1.1 404 Not Found" gives 404, "HTTP/2 200" gives
  // 200.
  static size_t headerLine(char* data, size_t size, size_t count, void* user) {
    Hop& hop = *static_cast<Hop*>(user);
    const size_t n = size * count;
    hop.lastActivity = Clock::shared().monotonicSeconds();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (hasPrefix(line, "HTTP/")) {
      // A new answer (after 1xx, or on a reused handle): start over.
      hop.response = URLResponse{};
      hop.headersDone = false;
      const size_t sp = line.find(' ');
      if (sp != std::string_view::npos) hop.response.statusCode = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
      return n;
    }
    if (line.empty()) {
      // Only a head with a final status counts, so the blank line after a 100 Continue is passed
      // over. Example: Content-Length 5000000 against a 1000000-byte cap sets tooLarge and aborts
      // before any body arrives.
      if (hop.response.statusCode >= 200 && !hop.headersDone) {
        headEnded(hop);
        // An announced body past the cap is not waited for.
        if (hop.request.method != "HEAD" && hop.response.expectedContentLength > 0 &&
            static_cast<uint64_t>(hop.response.expectedContentLength) > hop.maxBody) {
          hop.tooLarge = true;
          return 0;
        }
      }
      return n;
    }
    const size_t colon = line.find(':');
    // Lines after the head ended, and lines without a colon, are ignored.
    if (colon != std::string_view::npos && !hop.headersDone)
      hop.response.headers.add(std::string(trimBlanks(line.substr(0, colon))), std::string(trimBlanks(line.substr(colon + 1))));
    return n;
  }

  // Fills in what the response reports beyond its raw fields and decides whether this answer is a
  // redirect. Example: Content-Type `text/html; Charset="UTF-8"` gives mimeType "text/html" and
  // textEncodingName "utf-8". The effective URL falls back to the request's URL when curl has
  // none.
  static void headEnded(Hop& hop) {
    hop.headersDone = true;
    URLResponse& r = hop.response;
    char* effective = nullptr;
    curl_easy_getinfo(hop.easy, CURLINFO_EFFECTIVE_URL, &effective);
    r.url = effective ? effective : hop.request.url;
    const std::string type = r.headers.get("Content-Type");
    const size_t semi = type.find(';');
    r.mimeType = toLowerAscii(trimBlanks(std::string_view(type).substr(0, semi)));
    if (semi != std::string::npos) {
      const std::string params = toLowerAscii(type.substr(semi));
      if (const size_t at = params.find("charset="); at != std::string::npos) {
        // 8 skips "charset=".
        std::string cs(trimBlanks(params.substr(at + 8)));
        cs = cs.substr(0, cs.find(';'));
        std::erase(cs, '"');
        r.textEncodingName = cs;
      }
    }
    // The length of a compressed body says nothing about the decoded one.
    if (auto len = r.headers.value("Content-Length"); len && !r.headers.has("Content-Encoding")) {
      char* end = nullptr;
      const long long v = std::strtoll(len->c_str(), &end, 10);
      // Only a whole non-negative decimal counts: "12abc" or "-1" leaves expectedContentLength as
      // it was.
      if (end && *end == '\0' && v >= 0) r.expectedContentLength = v;
    }
    if (hop.request.handlesCookies)
      for (const std::string& c : r.headers.values("Set-Cookie")) CookieStore::shared().setCookieFromHeader(c, r.url);
    // A redirect status without Location is a final answer and is reported as one.
    hop.redirecting = isRedirectStatus(r.statusCode) && r.headers.has("Location");
    if (!hop.redirecting && hop.events.response) hop.events.response(r);
  }

  static size_t bodyBytes(char* data, size_t size, size_t count, void* user) {
    Hop& hop = *static_cast<Hop*>(user);
    const size_t n = size * count;
    hop.lastActivity = Clock::shared().monotonicSeconds();
    if (!hop.headersDone) headEnded(hop);  // a head without its blank line (HTTP/0.9-ish answers)
    // Counted as decoded: a small compressed answer may inflate to anything.
    if (n > hop.maxBody - hop.bodyBytes) {
      hop.tooLarge = true;
      return 0;  // stops the transfer
    }
    // Redirect bodies are gathered here rather than handed to the receiver, so they never pause.
    // The check comes before counting, so a paused chunk that curl sends again is counted once.
    if (!hop.redirecting && hop.events.backlog && hop.events.backlog() >= kMaxBacklogBytes) {
      hop.paused = true;
      return CURL_WRITEFUNC_PAUSE;  // the same bytes come again once resumed
    }
    hop.bodyBytes += n;
    // Copied because curl's buffer is valid only during this call.
    Data chunk(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
    if (hop.redirecting) {
      hop.redirectBody.insert(hop.redirectBody.end(), chunk.begin(), chunk.end());
    } else if (hop.events.data) {
      hop.events.data(std::move(chunk));
    }
    return n;
  }

  // A load that cannot be started (what begin() threw) fails alone; the
  // others of its turn still start.
  void beginOrFail(std::unique_ptr<Hop>& hop) {
    try {
      begin(hop);
    } catch (...) {
      if (!hop) throw;  // it was started: the turn's own catch logs it
      if (hop->easy) {
        curl_multi_remove_handle(multi_, hop->easy);
        curl_easy_cleanup(hop->easy);
      }
      curl_slist_free_all(hop->headerList);
      hop->events.done(urlError(kURLErrorUnknown, "could not start the load", hop->request.url));
    }
  }

  // Takes the hop once it is started.
  void begin(std::unique_ptr<Hop>& hop) {
    CURL* easy = curl_easy_init();
    if (!easy) {
      hop->events.done(urlError(kURLErrorUnknown, "could not start the load", hop->request.url));
      return;
    }
    hop->easy = easy;
    const URLRequest& rq = hop->request;
    curl_easy_setopt(easy, CURLOPT_URL, rq.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, hop.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, hop.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, hop.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop->errorText);
    if (rq.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (rq.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (rq.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
      // A POST with no body sends zero bytes; another method with a body sends it under that
      // method's name. POSTFIELDS is not copied by curl and points into hop->request.body, which
      // lives until end().
      if (rq.method == "POST" || !rq.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, rq.body.empty() ? "" : reinterpret_cast<const char*>(rq.body.data()));
      }
    }
    curl_slist* list = nullptr;
    for (const auto& [k, v] : rq.headers.fields()) list = curl_slist_append(list, (k + ": " + v).c_str());
    if (rq.handlesCookies && !rq.headers.has("Cookie")) {
      const std::string cookies = CookieStore::shared().cookieHeaderForURL(rq.url);
      if (!cookies.empty()) list = curl_slist_append(list, ("Cookie: " + cookies).c_str());
    }
    // An empty "Expect:" keeps curl from sending Expect: 100-continue and waiting for its answer.
    if (!rq.headers.has("Expect")) list = curl_slist_append(list, "Expect:");
    if (!rq.headers.has("Content-Type") && !rq.body.empty())
      list = curl_slist_append(list, "Content-Type: application/x-www-form-urlencoded");
    // curl uses the list during the transfer, so it is kept in the hop and freed in end().
    hop->headerList = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_multi_add_handle(multi_, easy);
    const uint64_t id = hop->id;
    hops_.emplace(id, std::move(hop));
  }

  // Takes a hop out of the map and out of curl without reporting anything; each caller decides
  // what to tell its events.
  std::unique_ptr<Hop> end(std::map<uint64_t, std::unique_ptr<Hop>>::iterator it) {
    std::unique_ptr<Hop> hop = std::move(it->second);
    hops_.erase(it);
    curl_multi_remove_handle(multi_, hop->easy);
    curl_easy_cleanup(hop->easy);
    curl_slist_free_all(hop->headerList);
    hop->easy = nullptr;
    return hop;
  }

  // The redirect URL is read before end(), since cleaning up the easy handle invalidates it.
  // headEnded runs here when curl finished without a blank line ever reaching headerLine. tooLarge
  // is checked before other errors because an aborted write makes curl report a write error
  // instead.
  void complete(uint64_t id, CURLcode rc) {
    auto it = hops_.find(id);
    if (it == hops_.end()) return;
    if (rc == CURLE_OK && !it->second->headersDone) headEnded(*it->second);
    char* redirectTarget = nullptr;
    std::string location;
    if (rc == CURLE_OK && it->second->redirecting) {
      curl_easy_getinfo(it->second->easy, CURLINFO_REDIRECT_URL, &redirectTarget);
      if (redirectTarget) location = redirectTarget;
    }
    std::unique_ptr<Hop> hop = end(it);
    if (rc != CURLE_OK && hop->tooLarge) {
      hop->events.done(tooLargeError(hop->request));
    } else if (rc != CURLE_OK) {
      // curl's detailed message is preferred, its generic text for the code otherwise.
      hop->events.done(urlError(detail::urlErrorCodeFor(rc), hop->errorText[0] ? hop->errorText : curl_easy_strerror(rc),
                                hop->request.url));
    } else if (hop->redirecting) {
      // The location is curl's REDIRECT_URL, empty when curl gave none.
      hop->events.redirect(hop->response, std::move(hop->redirectBody), location);
    } else {
      hop->events.done(std::nullopt);
    }
  }

  // Paused transfers whose receiver has caught up go on.
  void resumeDrained() {
    std::vector<Hop*> ready;
    for (const auto& [id, hop] : hops_)
      if (hop->paused && hop->events.backlog() < kMaxBacklogBytes / 2) ready.push_back(hop.get());
    for (Hop* hop : ready) {
      hop->paused = false;
      hop->lastActivity = Clock::shared().monotonicSeconds();  // the wait was ours, not the server's
      curl_easy_pause(hop->easy, CURLPAUSE_CONT);  // may call onBody at once (and pause again)
      // A body that passed its cap there ends now: curl may finish such a
      // transfer as if nothing had been refused, the body cut at the cap.
      if (hop->tooLarge) {
        std::unique_ptr<Hop> ended = end(hops_.find(hop->id));
        ended->events.done(tooLargeError(ended->request));
      }
    }
  }

  // The deadline applies even to paused hops; the idle limit does not, since that wait is the
  // receiver's. Example: timeout 60, last activity at 100, now 160: the hop ends as timed out. Ids
  // are gathered first because end() erases from the map.
  void expireIdle() {
    if (hops_.empty()) return;
    const double now = Clock::shared().monotonicSeconds();
    std::vector<std::pair<uint64_t, bool>> late;  // id, whether the deadline passed
    for (const auto& [id, hop] : hops_) {
      const double limit = hop->request.timeoutSeconds > 0 ? hop->request.timeoutSeconds : kDefaultTimeoutSeconds;
      if (now >= hop->deadline)
        late.emplace_back(id, true);
      else if (!hop->paused && now - hop->lastActivity >= limit)
        late.emplace_back(id, false);
    }
    for (auto [id, pastDeadline] : late) {
      std::unique_ptr<Hop> hop = end(hops_.find(id));
      hop->events.done(pastDeadline ? deadlineError(hop->request)
                                    : urlError(kURLErrorTimedOut, "The request timed out.", hop->request.url));
    }
  }

  CURLM* multi_ = nullptr;
  // Guards adds_, cancels_ and nextId_, which submit and cancel reach from other threads.
  std::mutex mu_;
  std::deque<std::unique_ptr<Hop>> adds_;
  std::vector<uint64_t> cancels_;
  uint64_t nextId_ = 1;
  // Touched only on the loading thread, so it needs no lock.
  std::map<uint64_t, std::unique_ptr<Hop>> hops_;  // loading thread only
};

// Why a request cannot go out, if it cannot.
std::optional<Error> refusal(const URLRequest& request) {
  if (!URLConnection::canHandleRequest(request))
    return urlError(kURLErrorUnsupportedURL, "unsupported URL", request.url);
  if (isNetworkDisabled())
    return urlError(kURLErrorNotConnectedToInternet, "The Internet connection appears to be offline.", request.url);
  return std::nullopt;
}

}  // namespace

// --- Asynchronous connections -------------------------------------------------------

namespace {
// Connections between start() and the release of their hold on themselves.
std::atomic<size_t> gLoadsInProgress{0};
}  // namespace

size_t URLConnection::loadsInProgress() { return gLoadsInProgress.load(std::memory_order_acquire); }

// Loading-thread events reach this state only through tasks posted to the connection's run loop.
// generation grows with each hop, and a task made for an older generation is dropped, so late
// events of an abandoned hop do nothing.
struct URLConnection::Impl {
  std::shared_ptr<RunLoop> loop;
  std::shared_ptr<URLConnection> self;  // kept while loading
  uint64_t hop = 0;
  uint64_t generation = 0;  // events of earlier hops are dropped
  int redirects = 0;
  bool cancelled = false;
  double deadline = 0;  // monotonic seconds, set when the load starts
  // The body of a cacheable answer, gathered while it comes.
  std::optional<URLResponse> storing;
  Data stored;

  // Ends the load's hold on itself; the caller keeps it alive to the end of its turn.
  static std::shared_ptr<URLConnection> release(URLConnection& c) {
    // Decrements the count only when the hold was still there, so each start is counted off once.
    // The returned pointer keeps the connection alive until the caller returns, since dropping the
    // last reference inside a member would destroy it mid-call.
    auto self = std::move(c.impl_->self);
    if (self) gLoadsInProgress.fetch_sub(1, std::memory_order_acq_rel);
    return self;
  }

  // The strong pointer keeps the connection alive until the task runs; cancelling, finishing or a
  // newer hop makes the task a no-op.
  static void post(URLConnection& c, std::function<void(URLConnection&)> task) {
    auto strong = c.shared_from_this();
    const uint64_t gen = c.impl_->generation;
    c.impl_->loop->post([strong, gen, task = std::move(task)] {
      if (strong->impl_->cancelled || strong->finished_ || strong->impl_->generation != gen) return;
      task(*strong);
    });
  }

  // finished_ is set before any delegate call, so tasks still queued are dropped. The gathered
  // body is stored only on success and only if the response was marked for storing.
  static void finish(URLConnection& c, std::optional<Error> error) {
    auto keep = release(c);
    c.finished_ = true;
    if (error) {
      if (c.delegate_) c.delegate_->connectionDidFailWithError(c, *error);
    } else {
      if (c.impl_->storing)
        URLCache::shared().storeCachedResponse(c.current_.url, {*c.impl_->storing, std::move(c.impl_->stored),
                                                                Clock::shared().wallSeconds()});
      if (c.delegate_) c.delegate_->connectionDidFinishLoading(c);
    }
  }

  // Delivers a whole answer at once; stops early when the delegate cancels.
  static void deliver(URLConnection& c, const URLResponse& response, const Data& body) {
    if (c.delegate_) c.delegate_->connectionDidReceiveResponse(c, response);
    if (c.impl_->cancelled) return;
    if (!body.empty() && c.delegate_) c.delegate_->connectionDidReceiveData(c, body);
    if (c.impl_->cancelled) return;
    finish(c, std::nullopt);
  }

  // A refusal or a cache outcome finishes within this turn without a hop.
  static void send(URLConnection& c) {
    if (auto why = refusal(c.current_)) return finish(c, why);
    std::optional<URLCache::Entry> entry;
    switch (consultCache(c.current_, entry)) {
      case CacheDecision::Cached:
        return deliver(c, entry->response, entry->body);
      case CacheDecision::Unavailable:
        return finish(c, urlError(kURLErrorResourceUnavailable, "no cached answer", c.current_.url));
      case CacheDecision::Network:
        break;
    }
    Impl& impl = *c.impl_;
    ++impl.generation;
    impl.storing.reset();
    impl.stored.clear();
    // Events come on the loading thread: they reach the connection only through its run loop.
    std::weak_ptr<URLConnection> weak = c.weak_from_this();
    auto poster = [weak, loop = impl.loop, gen = impl.generation](std::function<void(URLConnection&)> task) {
      auto strong = weak.lock();
      if (!strong) return;
      loop->post([strong, gen, task = std::move(task)] {
        if (strong->impl_->cancelled || strong->finished_ || strong->impl_->generation != gen) return;
        task(*strong);
      });
    };
    // Body bytes wait here for the connection's loop, which takes all there is
    // in one turn; one post at a time, however many reads came meanwhile.
    struct Inbox {
      std::mutex mu;
      Data bytes;
      bool posted = false;
    };
    auto inbox = std::make_shared<Inbox>();
    HopEvents events;
    events.response = [poster](const URLResponse& r) {
      poster([r](URLConnection& c) {
        // Whether to store is decided on the response; ReloadIgnoringLocalAndRemoteCacheData never
        // stores.
        if (mayStore(c.current_, r) && c.current_.cachePolicy != CachePolicy::ReloadIgnoringLocalAndRemoteCacheData)
          c.impl_->storing = r;
        if (c.delegate_) c.delegate_->connectionDidReceiveResponse(c, r);
      });
    };
    events.data = [poster, inbox](Data d) {
      {
        std::lock_guard<std::mutex> lock(inbox->mu);
        if (inbox->bytes.empty()) inbox->bytes = std::move(d);
        else inbox->bytes.insert(inbox->bytes.end(), d.begin(), d.end());
        if (inbox->posted) return;
        inbox->posted = true;
      }
      poster([inbox](URLConnection& c) {
        Data d;
        {
          std::lock_guard<std::mutex> lock(inbox->mu);
          d.swap(inbox->bytes);
          inbox->posted = false;
        }
        // Woken even when nothing was taken, so a paused transfer can be resumed once this backlog
        // is gone.
        Loader::shared().wake();
        if (d.empty()) return;
        if (c.impl_->storing) c.impl_->stored.insert(c.impl_->stored.end(), d.begin(), d.end());
        if (c.delegate_) c.delegate_->connectionDidReceiveData(c, d);
      });
    };
    events.backlog = [inbox] {
      std::lock_guard<std::mutex> lock(inbox->mu);
      return inbox->bytes.size();
    };
    events.redirect = [poster](const URLResponse& r, Data body, const std::string& location) {
      poster([r, body = std::move(body), location](URLConnection& c) { redirected(c, r, body, location); });
    };
    events.done = [poster](std::optional<Error> error) {
      poster([error = std::move(error)](URLConnection& c) { finish(c, error); });
    };
    // Replaced for each hop, so cancel() reaches only the current one.
    impl.hop = Loader::shared().submit(c.current_, std::move(events), impl.deadline);
  }

  // Without a delegate the redirect is followed as built. A delegate may return another request or
  // none; none delivers the redirect answer itself, body included, as the final answer.
  static void redirected(URLConnection& c, const URLResponse& r, const Data& body, const std::string& location) {
    if (++c.impl_->redirects > kMaxRedirects)
      return finish(c, urlError(kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", c.current_.url));
    URLRequest next = redirectedRequest(c.current_, r.statusCode, location);
    std::optional<URLRequest> chosen = next;
    if (c.delegate_) chosen = c.delegate_->connectionWillSendRequestRedirectResponse(c, next, &r);
    if (c.impl_->cancelled) return;
    if (!chosen) return deliver(c, r, body);
    c.current_ = std::move(*chosen);
    send(c);
  }
};

// original_ keeps the request as given; current_ follows the delegate's changes and redirects.
URLConnection::URLConnection(URLRequest request, URLConnectionDelegate* delegate)
    : original_(request), current_(std::move(request)), delegate_(delegate), impl_(std::make_unique<Impl>()) {}

URLConnection::~URLConnection() = default;

std::shared_ptr<URLConnection> URLConnection::create(URLRequest request, URLConnectionDelegate* delegate,
                                                     bool startImmediately) {
  // Held in a shared_ptr because start() calls shared_from_this().
  std::shared_ptr<URLConnection> c(new URLConnection(std::move(request), delegate));
  if (startImmediately) c->start();
  return c;
}

// Later calls do nothing. The run loop is taken from the calling thread, and the deadline set here
// covers the whole load, redirects included. The first will-send callback, with no redirect
// response, runs on a later turn of that loop, not inside start().
void URLConnection::start() {
  if (started_ || impl_->cancelled) return;
  started_ = true;
  impl_->loop = RunLoop::currentShared();
  impl_->self = shared_from_this();
  impl_->deadline = Clock::shared().monotonicSeconds() + deadlineFor(current_);
  gLoadsInProgress.fetch_add(1, std::memory_order_acq_rel);
  Impl::post(*this, [](URLConnection& c) {
    std::optional<URLRequest> first = c.current_;
    if (c.delegate_) first = c.delegate_->connectionWillSendRequestRedirectResponse(c, c.current_, nullptr);
    if (c.impl_->cancelled) return;
    if (!first) {
      // Declined before anything went out: a quiet end.
      c.finished_ = true;
      Impl::release(c);
      return;
    }
    c.current_ = std::move(*first);
    Impl::send(c);
  });
}

// The hold is released even when the connection already finished. Queued tasks see cancelled and
// do nothing, and the delegate hears nothing more.
void URLConnection::cancel() {
  auto keep = Impl::release(*this);
  if (impl_->cancelled || finished_) return;
  impl_->cancelled = true;
  if (impl_->hop) Loader::shared().cancel(impl_->hop);
}

// --- Synchronous loads --------------------------------------------------------------

namespace {

// Shared through shared_ptr by the waiting caller and the loading thread's events, so it outlives
// a caller that returned on a time-out. mu guards result and done.
struct SyncLoad : std::enable_shared_from_this<SyncLoad> {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  SyncResult result;
  URLRequest current;
  int redirects = 0;
  double deadline = 0;  // monotonic seconds
  std::atomic<uint64_t> hop{0};
  // Real time of the last sign of life from the server (steady clock ticks).
  std::atomic<std::chrono::steady_clock::rep> lastActivity{std::chrono::steady_clock::now().time_since_epoch().count()};

  void touch() { lastActivity = std::chrono::steady_clock::now().time_since_epoch().count(); }

  void finish(std::optional<Error> error) {
    std::lock_guard<std::mutex> lock(mu);
    // The first end wins; later ones, such as an answer after a time-out, are ignored.
    if (done) return;  // a time-out and a late answer can cross
    if (!error && result.response && mayStore(current, *result.response) &&
        current.cachePolicy != CachePolicy::ReloadIgnoringLocalAndRemoteCacheData)
      URLCache::shared().storeCachedResponse(current.url, {*result.response, result.body, Clock::shared().wallSeconds()});
    // A failed load returns no partial body.
    if (error) result.body.clear();
    result.error = std::move(error);
    done = true;
    cv.notify_all();
  }

  // Runs on the caller's thread first, then on the loading thread after redirects.
  void send() {
    if (auto why = refusal(current)) return finish(why);
    std::optional<URLCache::Entry> entry;
    switch (consultCache(current, entry)) {
      case CacheDecision::Cached:
        result.response = entry->response;
        result.body = entry->body;
        return finish(std::nullopt);
      case CacheDecision::Unavailable:
        return finish(urlError(kURLErrorResourceUnavailable, "no cached answer", current.url));
      case CacheDecision::Network:
        break;
    }
    auto self = shared_from_this();
    HopEvents events;
    events.response = [self](const URLResponse& r) {
      self->touch();
      std::lock_guard<std::mutex> lock(self->mu);
      self->result.response = r;
    };
    events.data = [self](Data d) {
      self->touch();
      std::lock_guard<std::mutex> lock(self->mu);
      self->result.body.insert(self->result.body.end(), d.begin(), d.end());
    };
    // The redirect's body is dropped.
    events.redirect = [self](const URLResponse& r, Data, const std::string& location) {
      self->touch();
      if (++self->redirects > kMaxRedirects)
        return self->finish(urlError(kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", self->current.url));
      self->current = redirectedRequest(self->current, r.statusCode, location);
      self->send();
    };
    events.done = [self](std::optional<Error> error) { self->finish(std::move(error)); };
    // Atomic, so the waiting thread can read it to cancel.
    hop = Loader::shared().submit(current, std::move(events), deadline);
  }
};

}  // namespace

// On a real clock the loader's own deadline and idle checks end the hop, so this waits for done
// without a limit of its own. On a virtual clock it wakes every 20 ms and judges idleness and the
// deadline on steady_clock.
SyncResult sendSynchronousRequest(const URLRequest& request) {
  auto load = std::make_shared<SyncLoad>();
  load->current = request;
  load->deadline = Clock::shared().monotonicSeconds() + deadlineFor(request);
  const auto started = std::chrono::steady_clock::now();
  load->send();
  std::unique_lock<std::mutex> lock(load->mu);
  if (!Clock::shared().isVirtual()) {
    load->cv.wait(lock, [&] { return load->done; });
    return load->result;
  }
  // The caller drives a virtual clock and is blocked here, so that clock
  // cannot reach the time-outs: a silent or trickling server is timed out in real time.
  const double limit = request.timeoutSeconds > 0 ? request.timeoutSeconds : kDefaultTimeoutSeconds;
  auto span = [](double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  };
  const auto allowed = span(limit);
  const auto end = started + span(deadlineFor(request));
  while (!load->cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return load->done; })) {
    const auto now = std::chrono::steady_clock::now();
    // Rebuilds the time point from the tick count that touch() stored.
    const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(load->lastActivity.load())};
    const bool pastDeadline = now >= end;
    if (!pastDeadline && now - last < allowed) continue;
    // finish takes mu, so the lock is released first.
    lock.unlock();
    Loader::shared().cancel(load->hop);
    // If the answer finished in the meantime this is ignored, and the loop ends on done.
    load->finish(pastDeadline ? deadlineError(request)
                              : urlError(kURLErrorTimedOut, "The request timed out.", request.url));
    lock.lock();
  }
  return load->result;
}

}  // namespace platform::net
