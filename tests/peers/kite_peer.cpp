#include "tests/peers/kite_peer.h"

#include <httplib.h>

#include <cstdlib>

#include "tests/peers/request_line.h"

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

}  // namespace

std::vector<std::pair<std::string, std::string>> KitePeer::settings(const std::string&) const {
  // Tracking URLs come with the ads; nothing to point the game at yet.
  return {};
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

    if (!ping.problem.empty() && ping.problem.rfind("once", 0) != 0) {
      res.status = 400;
      res.set_content(ping.problem, "text/plain");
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
}

}  // namespace peers
