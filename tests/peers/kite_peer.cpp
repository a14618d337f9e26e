/*
 * Stands in for the ad network the SDK talks to. It serves the page script, ad answers chosen by
 * slot name, MRAID scripts and ads read from disk, tracking and mediation pings, and mediation
 * configurations. Each handler checks what it receives, writes a verdict line to the request log,
 * and records the request under mu_ in members that tests read back. Pings go through record,
 * which adds a repeat check and keeps the first failing verdict as the ping's problem. A creative
 * setting read at construction picks the default ad, either an MRAID ad or one of HostilePeer's
 * pages.
 */
#include "tests/peers/kite_peer.h"

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/foundation/settings.h"
#include "tests/peers/hostile_peer.h"

namespace peers {
namespace {

// A 1x1 transparent GIF, the classic tracking pixel.
const std::string kPixel("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
                         "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                         43);

// At most three digits and no more than max, so atoi cannot overflow; "020" counts as 20.
bool isCount(const std::string& s, int max) {
  if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::atoi(s.c_str()) <= max;
}

// The length cap alone bounds it and the value is never converted, so ten-digit numbers above the
// 32-bit range still pass.
bool isSequenceNumber(const std::string& s) {
  return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// A session id: an unsigned 64-bit number in decimal.
bool isSessionId(const std::string& s) {
  // Twenty-digit values are compared as text with 2^64-1, which orders them correctly because both
  // have the same length. Shorter values always fit, and leading zeros are allowed.
  return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string::npos &&
         (s.size() < 20 || s <= "18446744073709551615");
}

// Exit codes and durations: decimal numbers joined by commas, or nothing.
bool isNumberList(const std::string& s) {
  // Empty means an empty list. "1,,2" and a trailing comma are refused because each item needs at
  // least one digit.
  if (s.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(',', start);
    const std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// A served configuration for playing by hand: one network whose adapter is
// not in the program, so the waterfall ends with its no-fill ping.
const char* const kDefaultMediationConfig =
    R"({"ad_type":"banner","qdata":"peer","settings":{"refresh":60},)"
    R"("ad_networks":[{"id":"1","adapters":["KiteMAdapterPeerNetwork"]}]})";

// The parameters each mediation ping must carry.
const std::vector<std::string>& requiredParams(const std::string& kind) {
  // Chosen by request path: /nofill and /clk get their own lists, and any other path gets the /imp
  // list.
  static const std::vector<std::string> nofill{"ad_loc", "qdata", "js", "session_id", "seq_num", "aec", "adt"};
  static const std::vector<std::string> clk{"ad_loc", "qdata", "ad_network_id", "js", "session_id", "seq_num", "nr"};
  static const std::vector<std::string> imp{"ad_loc", "qdata", "ad_network_id", "js", "session_id",
                                            "seq_num", "nr", "adt", "aec"};
  return kind == "/nofill" ? nofill : kind == "/clk" ? clk : imp;
}

// The MRAID scripts and our own MRAID ads live beside this source, read at
// each request (so an edited creative shows without a rebuild).
#ifndef BOWLING_KITE_MRAID_DIR
#error "BOWLING_KITE_MRAID_DIR names the folder of the MRAID scripts"
#endif
// Larger files are refused rather than served in part.
constexpr size_t kMaxMraidFileBytes = 1u << 20;

// A file that cannot be opened reads as nothing. The path is joined as given, so callers pass
// fixed names or names that mraidAd has filtered.
std::optional<std::string> readMraidFile(const std::string& relative) {
  std::ifstream in(std::string(BOWLING_KITE_MRAID_DIR) + "/" + relative, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads up to one byte past the cap, and gcount gives the real length. A 1 MiB file keeps all
  // 1048576 bytes, while a longer one reads 1048577 and is refused.
  std::string text(kMaxMraidFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxMraidFileBytes) return std::nullopt;
  return text;
}

// The SDK's MRAID implementation of a kind: the kind's file, then the
// implementation they share.
std::optional<std::string> mraidImplementation(const std::string& file) {
  // Both files must be readable, or nothing is returned; the kind's file comes first, then a
  // newline, then the shared core.
  auto kind = readMraidFile(file);
  auto core = readMraidFile("mraid_core.js");
  if (!kind || !core) return std::nullopt;
  return *kind + "\n" + *core;
}

// One of our MRAID ads ("ads/<name>.html"); names are plain words.
std::optional<std::string> mraidAd(const std::string& name) {
  // Only lowercase letters, digits and underscore, at most 64 characters, so no slash or dot
  // reaches the file path.
  if (name.empty() || name.size() > 64 || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
    return std::nullopt;
  return readMraidFile("ads/" + name + ".html");
}

// The ad the server shows when a slot asks for nothing special.
constexpr const char* kDefaultMraidAd = "strike_lanes";

// A banner that includes "mraid.js" and expands when tapped; it keeps the
// names of the SDK's page events it hears, in order.
const char* const kMraidBanner =
    "<html><head><script src=\"mraid.js\"></script>"
    "<script>window.kiteEvents = [];"
    "(function () { var heard = window.KITE_ReceiveMessage;"
    " window.KITE_ReceiveMessage = function (n, i) { kiteEvents.push(n); if (heard) heard(n, i); }; })();</script>"
    "</head><body style=\"margin:0;background:#0a6\">"
    "<a id=\"ad\" href=\"javascript:mraid.expand()\" "
    "style=\"display:block;width:320px;height:50px;color:#fff\">Bowl a strike</a></body></html>";

// The landing page links on to the second page, so a navigation made inside the landing can also
// be followed and recorded.
const char* const kLanding =
    "<html><body style=\"background:#fff\"><h1>Kite landing</h1>"
    "<a href=\"/adweb/landing2\">more</a></body></html>";

const char* const kLanding2 = "<html><body>more</body></html>";

// The SDK script: answers the SDK's two page calls with command URLs.
const char* const kSdkScript = R"JS(
var KITE_AD_SERVER = "{base}";
function KITE_send(name, q) {
  var s = [];
  for (var k in q) if (q.hasOwnProperty(k)) s.push(encodeURIComponent(k) + "=" + encodeURIComponent(q[k]));
  window.location.href = "kmsg://sdk/" + name + (s.length ? "?" + s.join("&") : "");
}
function KITE_getSdkConstants() {
  KITE_send("loadSdkConstants", {mraid_banner_path: KITE_AD_SERVER + "/mraid/v1/mraid_app_banner.js",
                                 mraid_interstitial_path: KITE_AD_SERVER + "/mraid/v1/mraid_app_interstitial.js",
                                 mraid_expanded_banner_path: KITE_AD_SERVER + "/mraid/v1/mraid_app_expanded_banner.js",
                                 mraid_disable_redirect: "0"});
}
function KITE_buildAdURL(p) {
  if (!p || typeof p !== "object") { KITE_send("invalidRequest", {reason: "no parameters"}); return; }
  var slot = p.slotname || "";
  if (slot === "kite-silent") return;
  if (slot === "kite-throw") throw new Error("script failure");
  if (slot === "kite-invalid" || !p.request_id) { KITE_send("invalidRequest", {request_id: p.request_id || "", reason: "refused"}); return; }
  if (slot === "kite-errors") { KITE_send("loadAdURL", {request_id: p.request_id, url: "", type: "adkite", errors: "slotname"}); return; }
  var q = [];
  for (var k in p) if (p.hasOwnProperty(k)) {
    var v = p[k];
    q.push(encodeURIComponent(k) + "=" + encodeURIComponent(typeof v === "object" ? JSON.stringify(v) : String(v)));
  }
  KITE_send("loadAdURL", {request_id: p.request_id, url: KITE_AD_SERVER + "/ad/" + encodeURIComponent(slot) + "?" + q.join("&"),
                          type: "adkite", check_oid: "0"});
}
)JS";

// Digits only, with a length from min to max inclusive; "" passes only when min is 0.
bool isDigits(const std::string& s, size_t min, size_t max) {
  return s.size() >= min && s.size() <= max && s.find_first_not_of("0123456789") == std::string::npos;
}

// A JSON object of the four frame numbers, as the script writes it.
bool isFrameObject(const std::string& s) {
  // Checks only the braces and that the four quoted keys appear somewhere; the values are not
  // parsed.
  if (s.size() < 2 || s.front() != '{' || s.back() != '}') return false;
  for (const char* k : {"\"x\"", "\"y\"", "\"w\"", "\"h\""})
    if (s.find(k) == std::string::npos) return false;
  return true;
}

}  // namespace

// Returns the first problem as text, or "" when every check passes. The checks run in a fixed
// order, so a request with several faults always reports the same one.
std::string KitePeer::checkAdParameters(const std::map<std::string, std::string>& p) {
  auto has = [&](const char* k) { return p.count(k) != 0; };
  auto get = [&](const char* k) -> std::string {
    auto it = p.find(k);
    return it == p.end() ? std::string() : it->second;
  };
  // All thirteen must be present, and the first missing name, in this list's order, is reported.
  for (const char* k : {"js", "preqs", "session_id", "app_name", "isu", "u_audio", "u_so", "u_sd", "u_w", "u_h",
                        "ios_metadata", "slotname", "request_id"})
    if (!has(k)) return std::string("missing ") + k;
  if (get("js").rfind("kite-sdk-i-v", 0) != 0) return "js is not the SDK version";
  if (!isDigits(get("preqs"), 1, 9)) return "preqs is not a count";
  if (!isDigits(get("request_id"), 1, 9)) return "request_id is not a number";
  if (get("u_so") != "p" && get("u_so") != "l") return "u_so is neither p nor l";
  if (get("ios_metadata").empty() || get("ios_metadata").front() != '{') return "ios_metadata is not an object";
  if (get("app_name").find("iphone.") == std::string::npos) return "app_name lacks iphone.";
  // An interstitial is the only known format and needs no frame. Without a format the request is a
  // banner and must carry both frame objects.
  if (has("format")) {
    if (get("format") != "interstitial_mb") return "unknown format";
  } else if (!isFrameObject(get("ad_frame")) || !isFrameObject(get("ad_bounds"))) {
    return "banner without ad_frame/ad_bounds";
  }
  if (has("adtest") && get("adtest") != "on") return "adtest is not on";
  if (has("cust_gender") && get("cust_gender") != "1" && get("cust_gender") != "2") return "cust_gender not 1 or 2";
  // Eight digits, e.g. 19900131; the date itself is not checked.
  if (has("cust_age") && !isDigits(get("cust_age"), 8, 8)) return "cust_age is not yyyyMMdd";
  if (has("kw") && (get("kw").empty() || get("kw").front() != '[')) return "kw is not an array";
  if (has("uule") && get("uule").rfind("e1+", 0) != 0 && get("uule").rfind("a+", 0) != 0) return "uule of no known form";
  return "";
}

// Reads the creative setting once. A "hostile/" prefix selects the HostilePeer page of that name,
// and anything else selects an MRAID ad on disk; e.g. "hostile/busy" sets hostileCreative_ and
// leaves creative_ as "busy". An unknown name throws, so a bad setting fails here rather than at
// the first ad.
KitePeer::KitePeer() : creative_(platform::Settings::shared().get(kCreativeSetting, kDefaultMraidAd)) {
  const std::string hostile = "hostile/";
  hostileCreative_ = creative_.rfind(hostile, 0) == 0;
  if (hostileCreative_) creative_ = creative_.substr(hostile.size());
  if (hostileCreative_ ? !HostilePeer::creative(creative_, "") : !mraidAd(creative_))
    throw std::invalid_argument("unknown AdKite creative " + std::string(hostileCreative_ ? hostile : "") + creative_);
}

// These accessors return copies taken under mu_, so callers can read them while handlers keep
// recording.
std::vector<KitePeer::AdRequest> KitePeer::adRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return adRequests_;
}

size_t KitePeer::scriptRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return scriptRequests_;
}

std::vector<std::string> KitePeer::scriptConditions() const {
  std::lock_guard<std::mutex> lock(mu_);
  return scriptConditions_;
}

size_t KitePeer::scriptNotModified() const {
  std::lock_guard<std::mutex> lock(mu_);
  return scriptNotModified_;
}

// A non-zero status makes every script request fail with that status, ahead of any conditional
// check; 0 serves normally.
void KitePeer::setScriptStatus(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  scriptStatus_ = status;
}

void KitePeer::setRefreshRate(const std::string& seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  refreshRate_ = seconds;
}

// Replaces any page of that name, built-in pages included.
void KitePeer::setAdPage(const std::string& name, const std::string& html) {
  std::lock_guard<std::mutex> lock(mu_);
  adPages_[name] = html;
}

std::vector<std::pair<std::string, std::string>> KitePeer::adWebRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return adWebRequests_;
}

// The built-in pages go in with emplace, so a page a test set earlier under the same name is kept.
void KitePeer::mountAdWeb(httplib::Server& server, RequestLog& log) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    adPages_.emplace("banner", kMraidBanner);
    adPages_.emplace("landing", kLanding);
    adPages_.emplace("landing2", kLanding2);
  }
  server.Get(R"(/adweb/([^/]+))", [this, &log](const httplib::Request& req, httplib::Response& res) {
    // The name is the single path segment after /adweb/.
    const std::string page_name = req.matches[1];
    const std::string referer = req.get_header_value("Referer");
    std::optional<std::string> page;
    {
      std::lock_guard<std::mutex> lock(mu_);
      adWebRequests_.emplace_back(req.path, referer);
      if (auto it = adPages_.find(page_name); it != adPages_.end()) page = it->second;
    }
    // Pages held in memory win over ads on disk of the same name.
    if (!page) page = mraidAd(page_name);
    Checks checks{{"method", req.method == "GET" ? "ok" : "not GET"}};
    // "mraid.js" always gets a short script that marks the page's own implementation, whatever
    // pages are set.
    if (page_name == "mraid.js") {
      // Reached only when the SDK did not answer the page's own script.
      checks.emplace_back("referer", referer.empty() ? "missing" : "ok");
      res.set_content("window.mraidImplementation = 'page';", "application/javascript");
    } else if (page) {
      checks.emplace_back("page", "ok");
      res.set_content(*page, "text/html");
    } else {
      checks.emplace_back("page", "unknown");
      res.status = 404;
    }
    log.write(requestLine(name(), req, checks));
  });
  // Each fetch is recorded with the ad web requests, so tests see MRAID script loads next to page
  // loads.
  server.Get(R"(/mraid/v1/([^/]+))", [this, &log](const httplib::Request& req, httplib::Response& res) {
    const std::string file = req.matches[1];
    {
      std::lock_guard<std::mutex> lock(mu_);
      adWebRequests_.emplace_back(req.path, req.get_header_value("Referer"));
    }
    // Only the three file names that the page script advertises are served. Any other name is 404,
    // and a known file that cannot be read is 500.
    const bool known =
        file == "mraid_app_banner.js" || file == "mraid_app_interstitial.js" || file == "mraid_app_expanded_banner.js";
    const auto script = known ? mraidImplementation(file) : std::nullopt;
    log.write(requestLine(name(), req, {{"file", !known ? "unknown" : script ? "ok" : "unreadable"}}));
    if (!script) {
      res.status = known ? 500 : 404;
      return;
    }
    res.set_content(*script, "application/javascript");
  });
}

std::vector<std::pair<std::string, std::string>> KitePeer::settings(const std::string& baseURL) const {
  // Tracking URLs come with the ads; the mediation pings go to the host.
  const size_t scheme = baseURL.find("://");
  return {{"adkite-mediation-host", scheme == std::string::npos ? baseURL : baseURL.substr(scheme + 3)},
          {"adkite-media-url", baseURL}};
}

// Restores the defaults: the built-in pages return, the refresh rate goes back to "60", and the
// script status to 0. The creative chosen at construction is kept.
void KitePeer::reset() {
  std::lock_guard<std::mutex> lock(mu_);
  pings_.clear();
  mediationConfigs_.clear();
  adPages_.clear();
  adPages_.emplace("banner", kMraidBanner);
  adPages_.emplace("landing", kLanding);
  adPages_.emplace("landing2", kLanding2);
  adWebRequests_.clear();
  adRequests_.clear();
  scriptRequests_ = 0;
  scriptNotModified_ = 0;
  scriptStatus_ = 0;
  scriptConditions_.clear();
  refreshRate_ = "60";
  scripted_ = ScriptedReply();
}

void KitePeer::setScriptedReply(ScriptedReply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  scripted_ = std::move(reply);
}

void KitePeer::setMediationConfig(const std::string& slot, const std::string& json) {
  std::lock_guard<std::mutex> lock(mu_);
  mediationConfigs_[slot] = json;
}

// Adds a "once" check: a repeat is a ping with the same path and raw query as an earlier one since
// the last reset. The first failing check, in order, becomes the ping's problem, e.g. "method not
// GET". The log is written outside the lock, and the result tells whether the ping had no problem.
bool KitePeer::record(Ping ping, Checks checks, const httplib::Request& req, RequestLog& log) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    bool repeated = false;
    for (const auto& p : pings_) repeated = repeated || (p.path == ping.path && p.query == ping.query);
    checks.emplace_back("once", repeated ? "repeated" : "ok");
    for (const auto& [name, verdict] : checks)
      if (verdict != "ok" && ping.problem.empty()) ping.problem = name + " " + verdict;
    pings_.push_back(ping);
  }
  log.write(requestLine(name(), req, checks));
  return ping.problem.empty();
}

std::vector<KitePeer::Ping> KitePeer::pings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pings_;
}

// target is compared with the path plus "?" and the raw query, so parameter order and encoding
// must match exactly; a ping without a query matches its bare path.
size_t KitePeer::pingCount(const std::string& target) const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const auto& p : pings_)
    if ((p.query.empty() ? p.path : p.path + "?" + p.query) == target) ++n;
  return n;
}

void KitePeer::mount(httplib::Server& server, RequestLog& log) {
  mountAdWeb(server, log);
  // For tracking pixels, the query's answer decides the reply. answer and then default to "ok",
  // and status and hops read as "" when absent.
  auto track = [this, &log](const httplib::Request& req, httplib::Response& res) {
    Ping ping;
    ping.path = req.path;
    if (const size_t q = req.target.find('?'); q != std::string::npos) ping.query = req.target.substr(q + 1);
    ping.userAgent = req.get_header_value("User-Agent");

    const std::string answer = req.has_param("answer") ? req.get_param_value("answer") : "ok";
    const std::string status = req.get_param_value("status");
    const std::string hops = req.get_param_value("hops");
    const std::string then = req.has_param("then") ? req.get_param_value("then") : "ok";
    Checks checks;
    checks.emplace_back("method", req.method == "GET" ? "ok" : "not GET");
    checks.emplace_back("body", req.body.empty() ? "ok" : "not empty");
    // A redirect needs hops from 0 to 20 and a final answer other than redirect, so every chain
    // ends.
    const bool knownAnswer = answer == "ok" || answer == "empty" || answer == "error" || answer == "store" ||
                             (answer == "redirect" && isCount(hops, 20) && then != "redirect");
    checks.emplace_back("answer", knownAnswer ? "ok" : "unknown");
    // status is checked only for error answers, and an empty status means 500.
    if (answer == "error") checks.emplace_back("status", status.empty() || isCount(status, 599) ? "ok" : "bad");
    bool malformed = false;
    // This reads only the checks made so far. The once check that record adds later does not
    // change the reply, so a repeated ping is still answered normally.
    for (const auto& [check, verdict] : checks) malformed = malformed || verdict != "ok";
    record(ping, checks, req, log);
    if (malformed) {
      res.status = 400;
      res.set_content("malformed ping", "text/plain");
      return;
    }
    if (answer == "ok") {
      res.status = 200;
      res.set_content(kPixel, "image/gif");
    } else if (answer == "empty") {
      res.status = 204;
    } else if (answer == "error") {
      res.status = status.empty() ? 500 : std::atoi(status.c_str());
      res.set_content("tracking failed", "text/plain");
    } else if (answer == "store") {
      res.status = 302;
      res.set_header("Location", kStoreLink);
    } else {
      // Each hop redirects to the same path with hops one lower, carrying then and status along;
      // at 0 it switches to answer=then. E.g. hops=2&then=empty leads to hops=1, hops=0, then
      // answer=empty: three 302s and a 204.
      const int left = std::atoi(hops.c_str());
      std::string next = req.path + "?";
      next += left > 0 ? "answer=redirect&hops=" + std::to_string(left - 1) + "&then=" + then : "answer=" + then;
      if (!status.empty()) next += "&status=" + status;
      res.status = 302;
      res.set_header("Location", next);
    }
  };
  server.Get(R"(/track/[^/]+/[^/]+)", track);
  server.Post(R"(/track/[^/]+/[^/]+)", track);

  // Mediation pings answer 204 only when every check passes, the once check included, and 400
  // otherwise. Neither reply has a body.
  auto mediationPing = [this, &log](const httplib::Request& req, httplib::Response& res) {
    Ping ping;
    ping.path = req.path;
    if (const size_t q = req.target.find('?'); q != std::string::npos) ping.query = req.target.substr(q + 1);
    ping.userAgent = req.get_header_value("User-Agent");
    Checks checks;
    checks.emplace_back("method", req.method == "GET" ? "ok" : "not GET");
    checks.emplace_back("body", req.body.empty() ? "ok" : "not empty");
    std::string missing;
    // Every absent parameter is listed, joined by commas, e.g. "missing seq_num,aec".
    for (const auto& p : requiredParams(req.path))
      if (!req.has_param(p)) missing += (missing.empty() ? "" : ",") + p;
    checks.emplace_back("params", missing.empty() ? "ok" : "missing " + missing);
    checks.emplace_back("placeholders", req.target.find("@gw_") == std::string::npos ? "ok" : "unfilled");
    checks.emplace_back("seq_num", isSequenceNumber(req.get_param_value("seq_num")) ? "ok" : "bad");
    checks.emplace_back("session_id", isSessionId(req.get_param_value("session_id")) ? "ok" : "bad");
    // nr and the two lists are checked only when present; whether they are present is the params
    // check's job.
    if (req.has_param("nr")) {
      const std::string nr = req.get_param_value("nr");
      checks.emplace_back("nr", nr == "0" || nr == "1" ? "ok" : "bad");
    }
    for (const char* list : {"aec", "adt"})
      if (req.has_param(list)) checks.emplace_back(list, isNumberList(req.get_param_value(list)) ? "ok" : "bad");
    const bool ok = record(ping, checks, req, log);
    res.status = ok ? 204 : 400;
  };
  // Exact paths, registered for POST as well so that a POST is recorded and fails its method check
  // instead of missing the route.
  for (const char* path : {"/nofill", "/imp", "/clk"}) {
    server.Get(path, mediationPing);
    server.Post(path, mediationPing);
  }

  // A configuration set for the slot wins. "default" falls back to the built-in one, and any other
  // unknown slot gets 404.
  server.Get(R"(/mediation/([^/]+))", [this, &log](const httplib::Request& req, httplib::Response& res) {
    const std::string slot = req.matches[1];
    std::optional<std::string> body;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (auto it = mediationConfigs_.find(slot); it != mediationConfigs_.end())
        body = it->second;
      else if (slot == "default")
        body = kDefaultMediationConfig;
    }
    log.write(requestLine(name(), req, {{"slot", body ? "ok" : "unknown"}}));
    if (!body) {
      res.status = 404;
      return;
    }
    res.status = 200;
    res.set_header("X-Kite-Mediation", "true");
    res.set_content(*body, "application/json");
  });

  mountAdSide(server, log);
}

void KitePeer::mountAdSide(httplib::Server& server, RequestLog& log) {
  // Each request is counted and its If-Modified-Since kept, even when it is empty.
  server.Get("/sdk-core-v40.js", [this, &log](const httplib::Request& req, httplib::Response& res) {
    const std::string since = req.get_header_value("If-Modified-Since");
    // Only an exact string match with kScriptLastModified counts as not modified; the same date
    // written another way gets the full script.
    const bool notModified = since == kScriptLastModified;
    int status = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++scriptRequests_;
      scriptConditions_.push_back(since);
      // A forced status wins over the conditional, and such requests are not counted as not
      // modified.
      status = scriptStatus_;
      if (!status && notModified) ++scriptNotModified_;
    }
    // The log flags an If-Modified-Since that lacks the " GMT" suffix; the reply does not depend
    // on it.
    const bool gmt = since.size() > 4 && since.compare(since.size() - 4, 4, " GMT") == 0;
    log.write(requestLine(name(), req, {{"method", "ok"}, {"if-modified-since", since.empty() || gmt ? "ok" : "no GMT"}}));
    if (status) {
      res.status = status;
      res.set_content("<html><body>unavailable</body></html>", "text/html");
      return;
    }
    res.set_header("Last-Modified", kScriptLastModified);
    if (notModified) {
      res.status = 304;
      return;
    }
    std::string script = kSdkScript;
    // The script's server address comes from the request's Host, so it points wherever the client
    // reached this peer. Only the first {base} is replaced.
    const std::string base = "http://" + req.get_header_value("Host");
    script.replace(script.find("{base}"), 6, base);
    res.status = 200;
    res.set_content(script, "application/javascript");
  });

  // Noise pictures are routed only when a hostile creative was chosen, for pages that ask this
  // host for /hostile/picture.
  if (hostileCreative_) {
    server.Get("/hostile/picture", [this, &log](const httplib::Request& req, httplib::Response& res) {
      log.write(requestLine(name(), req, {{"answer", "a picture of noise"}}));
      res.set_content(HostilePeer::noisePicture(), "image/png");
    });
  }

  server.Get(R"(/ad/([^/]+))", [this, &log](const httplib::Request& req, httplib::Response& res) {
    AdRequest seen;
    seen.slot = req.matches[1];
    for (const auto& [k, v] : req.params) seen.params[k] = v;
    // Failing parameters, or a slotname that differs from the path's slot, give a 400 below.
    seen.problem = checkAdParameters(seen.params);
    if (seen.problem.empty() && seen.params["slotname"] != seen.slot) seen.problem = "slotname is not the path's slot";
    std::string refresh;
    size_t n = 0;
    ScriptedReply scripted;
    {
      std::lock_guard<std::mutex> lock(mu_);
      adRequests_.push_back(seen);
      // n counts the ad requests so far, this one included, and numbers the tracking URLs so that
      // each answer's URLs are distinct.
      n = adRequests_.size();
      refresh = refreshRate_;
      // Copied under the lock, so a concurrent setScriptedReply cannot change this answer
      // part-way.
      if (seen.slot == "kite-scripted") scripted = scripted_;
    }
    log.write(requestLine(name(), req, {{"params", seen.problem.empty() ? "ok" : seen.problem}}));
    const std::string base = "http://" + req.get_header_value("Host");
    // Problems and kite-400 are handled before any other slot, so a special slot with bad
    // parameters still gets a 400.
    if (!seen.problem.empty() || seen.slot == "kite-400") {
      res.status = 400;
      res.set_content("<html><body>bad request</body></html>", "text/html");
      return;
    }
    if (seen.slot == "kite-404" || seen.slot == "kite-500") {
      res.status = seen.slot == "kite-404" ? 404 : 500;
      res.set_content("<html><body><h1>Error page, not an ad</h1></body></html>", "text/html");
      return;
    }
    res.status = 200;
    // The refresh header goes on each answer from here on, including the blank, mediation and
    // scripted ones; an empty rate leaves it out.
    if (!refresh.empty()) res.set_header("X-Kite-Refresh-Rate", refresh);
    // kite-blank sends only whitespace, as a 200.
    if (seen.slot == "kite-blank") {
      res.set_content(" \n\t \n", "text/html");
      return;
    }
    if (seen.slot == "kite-latin1") {
      // Bytes that are not UTF-8 ("caf\xE9" in Latin-1).
      res.set_content("<html><body>caf\xE9</body></html>", "text/html");
      return;
    }
    // kite-mediation sends the configuration as JSON with a one-hour cache lifetime; kite-mediate
    // sends the same JSON labelled as HTML.
    if (seen.slot == "kite-mediation") {
      res.set_header("X-Kite-Mediation", "true");
      res.set_header("Cache-Control", "max-age=3600");
      res.set_content(kDefaultMediationConfig, "application/json");
      return;
    }
    if (seen.slot == "kite-mediate") {
      res.set_header("X-Kite-Mediation", "true");
      res.set_content(kDefaultMediationConfig, "text/html");
      return;
    }
    if (seen.slot == "kite-scripted") {
      // Scripted answers may use any status. Their tracking lists hold the given number of URLs
      // separated by spaces; e.g. two impression URLs for the fifth request end in /track/imp/s5-0
      // and /track/imp/s5-1.
      res.status = scripted.status;
      auto list = [&](const char* kind, size_t count) {
        std::string urls;
        for (size_t i = 0; i < count; ++i)
          urls += (i ? " " : "") + base + "/track/" + kind + "/s" + std::to_string(n) + "-" + std::to_string(i) +
                  "?answer=empty";
        return urls;
      };
      if (scripted.impressionURLs) res.set_header("X-Kite-Tracking-Urls", list("imp", scripted.impressionURLs));
      if (scripted.clickURLs) res.set_header("X-Kite-Click-Tracking-Urls", list("clk", scripted.clickURLs));
      for (const auto& [name, value] : scripted.headers) res.set_header(name, value);
      res.set_content(scripted.body, scripted.contentType);
      return;
    }
    if (seen.slot == "kite-pings") {
      // Three redirects, then a plain banner; each answer lists 20 impression
      // and 20 click URLs of its own.
      const int hop = std::atoi(seen.params["hop"].c_str());
      auto list = [&](const char* kind) {
        std::string urls;
        for (int i = 0; i < 20; ++i)
          urls += (i ? " " : "") + base + "/track/" + kind + "/p" + std::to_string(hop) + "-" + std::to_string(i) +
                  "?answer=empty";
        return urls;
      };
      res.set_header("X-Kite-Tracking-Urls", list("imp"));
      res.set_header("X-Kite-Click-Tracking-Urls", list("clk"));
      if (hop < 3) {
        // hop is always appended last, so cutting at "&hop=" drops only the old value. The first
        // request already carries a query, so "&" is right.
        std::string target = req.target;
        const size_t at = target.find("&hop=");
        if (at != std::string::npos) target.resize(at);
        res.status = 302;
        res.set_header("Location", target + "&hop=" + std::to_string(hop + 1));
        return;
      }
      res.set_content("<html><body style=\"margin:0\"><a href=\"" + base + "/adweb/landing\" "
                      "style=\"display:block;width:320px;height:50px\">Lanes</a></body></html>",
                      "text/html");
      return;
    }
    // The ordinary answer: one impression URL and one click URL numbered by n, a 320x50 size and a
    // debug caption.
    res.set_header("X-Kite-Tracking-Urls", base + "/track/imp/" + std::to_string(n) + "?answer=empty");
    res.set_header("X-Kite-Click-Tracking-Urls", base + "/track/clk/" + std::to_string(n) + "?answer=empty");
    res.set_header("X-Kite-Ad-Size", "320x50");
    res.set_header("X-Kite-Debug-Dialog", "creative " + std::to_string(n));
    if (seen.slot == "kite-link") {
      // A plain banner whose whole area links to the landing page.
      res.set_content("<html><body style=\"margin:0\"><a href=\"" + base + "/adweb/landing\" "
                      "style=\"display:block;width:320px;height:50px;background:#c33;color:#fff\">Lanes</a>"
                      "</body></html>",
                      "text/html");
      return;
    }
    if (seen.slot == "kite-tap") {
      // A plain banner that goes to the landing page from its tap handler.
      res.set_content("<html><body style=\"margin:0\"><div onclick=\"location.href = '" + base + "/adweb/landing'\" "
                      "style=\"width:320px;height:50px;background:#36c;color:#fff\">Lanes</div></body></html>",
                      "text/html");
      return;
    }
    if (seen.slot == "kite-mraid") {
      res.set_content(kMraidBanner, "text/html");
      return;
    }
    // "kite-mraid-<name>": that one of our MRAID ads; any other slot the server's own.
    const std::string prefix = "kite-mraid-";
    // "kite-mraid-<name>" names an ad on disk; any other slot gets the configured creative, either
    // hostile or MRAID.
    const bool named = seen.slot.rfind(prefix, 0) == 0;
    if (!named && hostileCreative_) {
      // The constructor already accepted this name through HostilePeer::creative.
      res.set_content(*HostilePeer::creative(creative_, base), "text/html");
      return;
    }
    const auto ad = mraidAd(named ? seen.slot.substr(prefix.size()) : creative_);
    if (!ad) {
      // A missing named ad answers 404; a missing configured ad, which was readable at
      // construction, answers 500.
      res.status = named ? 404 : 500;
      res.set_content("<html><body>no such ad</body></html>", "text/html");
      return;
    }
    res.set_content(*ad, "text/html");
  });
}

}  // namespace peers
