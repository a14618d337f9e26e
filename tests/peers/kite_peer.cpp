#include "tests/peers/kite_peer.h"

#include <httplib.h>

#include <cstdlib>
#include <optional>

namespace peers {
namespace {

// A 1x1 transparent GIF, the classic tracking pixel.
const std::string kPixel("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
                         "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                         43);

bool isCount(const std::string& s, int max) {
  if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::atoi(s.c_str()) <= max;
}

bool isSequenceNumber(const std::string& s) {
  return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// A served configuration for playing by hand: one network whose adapter is
// not in the program, so the waterfall ends with its no-fill ping.
const char* const kDefaultMediationConfig =
    R"({"ad_type":"banner","qdata":"peer","settings":{"refresh":60},)"
    R"("ad_networks":[{"id":"1","adapters":["KiteMAdapterPeerNetwork"]}]})";

// The parameters each mediation ping must carry.
const std::vector<std::string>& requiredParams(const std::string& kind) {
  static const std::vector<std::string> nofill{"ad_loc", "qdata", "js", "session_id", "seq_num", "aec", "adt"};
  static const std::vector<std::string> clk{"ad_loc", "qdata", "ad_network_id", "js", "session_id", "seq_num", "nr"};
  static const std::vector<std::string> imp{"ad_loc", "qdata", "ad_network_id", "js", "session_id",
                                            "seq_num", "nr", "adt", "aec"};
  return kind == "/nofill" ? nofill : kind == "/clk" ? clk : imp;
}

// The SDK's MRAID implementation as this server gives it: "mraid" with expand
// and close sending the SDK's commands, and KITE_ReceiveMessage keeping the
// events the SDK sends, in order.
std::string mraidImplementation(const std::string& kind) {
  return "window.mraidImplementation = '" + kind + "';\n"
         "window.kiteEvents = [];\n"
         "window.KITE_ReceiveMessage = function (name, info) { window.kiteEvents.push(name); };\n"
         "window.mraid = {\n"
         "  expand: function () { window.location = 'kmsg://ad/open?a=expand'; },\n"
         "  close: function () { window.location = 'kmsg://ad/close'; }\n"
         "};\n";
}

// A banner that includes "mraid.js" and expands when tapped.
const char* const kMraidBanner =
    "<html><head><script src=\"mraid.js\"></script></head>"
    "<body style=\"margin:0;background:#0a6\">"
    "<a id=\"ad\" href=\"javascript:mraid.expand()\" "
    "style=\"display:block;width:320px;height:50px;color:#fff\">Bowl a strike</a></body></html>";

const char* const kLanding =
    "<html><body style=\"background:#fff\"><h1>Kite landing</h1>"
    "<a href=\"/adweb/landing2\">more</a></body></html>";

}  // namespace

void KitePeer::setAdPage(const std::string& name, const std::string& html) {
  std::lock_guard<std::mutex> lock(mu_);
  adPages_[name] = html;
}

std::vector<std::pair<std::string, std::string>> KitePeer::adWebRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return adWebRequests_;
}

void KitePeer::mountAdWeb(httplib::Server& server, RequestLog& log) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    adPages_.emplace("banner", kMraidBanner);
    adPages_.emplace("landing", kLanding);
    adPages_.emplace("landing2", "<html><body>more</body></html>");
  }
  server.Get(R"(/adweb/([^/]+))", [this, &log](const httplib::Request& req, httplib::Response& res) {
    const std::string page_name = req.matches[1];
    const std::string referer = req.get_header_value("Referer");
    std::optional<std::string> page;
    {
      std::lock_guard<std::mutex> lock(mu_);
      adWebRequests_.emplace_back(req.path, referer);
      if (auto it = adPages_.find(page_name); it != adPages_.end()) page = it->second;
    }
    Checks checks{{"method", req.method == "GET" ? "ok" : "not GET"}};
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
  server.Get(R"(/mraid/v1/([^/]+))", [this, &log](const httplib::Request& req, httplib::Response& res) {
    const std::string file = req.matches[1];
    {
      std::lock_guard<std::mutex> lock(mu_);
      adWebRequests_.emplace_back(req.path, req.get_header_value("Referer"));
    }
    std::string kind;
    if (file == "mraid_app_banner.js") kind = "banner";
    if (file == "mraid_app_interstitial.js") kind = "interstitial";
    if (file == "mraid_app_expanded_banner.js") kind = "expanded";
    log.write(requestLine(name(), req, {{"file", kind.empty() ? "unknown" : "ok"}}));
    if (kind.empty()) {
      res.status = 404;
      return;
    }
    res.set_content(mraidImplementation(kind), "application/javascript");
  });
}

std::vector<std::pair<std::string, std::string>> KitePeer::settings(const std::string& baseURL) const {
  // Tracking URLs come with the ads; the mediation pings go to the host.
  const size_t scheme = baseURL.find("://");
  return {{"adkite-mediation-host", scheme == std::string::npos ? baseURL : baseURL.substr(scheme + 3)}};
}

void KitePeer::setMediationConfig(const std::string& slot, const std::string& json) {
  std::lock_guard<std::mutex> lock(mu_);
  mediationConfigs_[slot] = json;
}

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

size_t KitePeer::pingCount(const std::string& target) const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const auto& p : pings_)
    if ((p.query.empty() ? p.path : p.path + "?" + p.query) == target) ++n;
  return n;
}

void KitePeer::mount(httplib::Server& server, RequestLog& log) {
  mountAdWeb(server, log);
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
    const bool knownAnswer = answer == "ok" || answer == "empty" || answer == "error" || answer == "store" ||
                             (answer == "redirect" && isCount(hops, 20) && then != "redirect");
    checks.emplace_back("answer", knownAnswer ? "ok" : "unknown");
    if (answer == "error") checks.emplace_back("status", status.empty() || isCount(status, 599) ? "ok" : "bad");
    bool malformed = false;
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

  auto mediationPing = [this, &log](const httplib::Request& req, httplib::Response& res) {
    Ping ping;
    ping.path = req.path;
    if (const size_t q = req.target.find('?'); q != std::string::npos) ping.query = req.target.substr(q + 1);
    ping.userAgent = req.get_header_value("User-Agent");
    Checks checks;
    checks.emplace_back("method", req.method == "GET" ? "ok" : "not GET");
    checks.emplace_back("body", req.body.empty() ? "ok" : "not empty");
    std::string missing;
    for (const auto& p : requiredParams(req.path))
      if (!req.has_param(p)) missing += (missing.empty() ? "" : ",") + p;
    checks.emplace_back("params", missing.empty() ? "ok" : "missing " + missing);
    checks.emplace_back("placeholders", req.target.find("@gw_") == std::string::npos ? "ok" : "unfilled");
    checks.emplace_back("seq_num", isSequenceNumber(req.get_param_value("seq_num")) ? "ok" : "bad");
    const bool ok = record(ping, checks, req, log);
    res.status = ok ? 204 : 400;
  };
  for (const char* path : {"/nofill", "/imp", "/clk"}) {
    server.Get(path, mediationPing);
    server.Post(path, mediationPing);
  }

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
}

}  // namespace peers
