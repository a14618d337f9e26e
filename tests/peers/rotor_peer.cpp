#include "tests/peers/rotor_peer.h"

#include <httplib.h>

#include <cctype>

namespace peers {
namespace {

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool isInteger(const std::string& s) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// What a request of the mediation clients must carry: the key, the client
// version 320 and client 1; metric pings also the network id, its integer
// type and the country code.
std::string checkParams(const std::string& path, const std::map<std::string, std::string>& p) {
  auto get = [&](const char* k) -> std::string {
    auto it = p.find(k);
    return it == p.end() ? std::string() : it->second;
  };
  if (get("appid").empty()) return "missing appid";
  if (get("appver") != "320") return "appver is not 320";
  if (get("client") != "1") return "client is not 1";
  if (path == "/getInfo.php") return "";
  if (get("nid").empty()) return "missing nid";
  if (!isInteger(get("type"))) return "type is not an integer";
  if (get("country_code").empty()) return "missing country_code";
  return "";
}

}  // namespace

RotorPeer::RotorPeer() : body_(newFormatBody()) {}

RotorPeer::~RotorPeer() { releaseHanging(); }

std::string RotorPeer::newFormatBody() {
  return R"({"extra": {"refresh_interval": 60, "location_on": 0, "transition": 0,
 "background_color_rgb": {"red": 0, "green": 0, "blue": 0}},
 "rations": [{"type": 1, "nid": "kite-1", "nname": "adkite", "weight": 60, "priority": 1, "key": "kitekey"},
             {"type": 7, "nid": "lumen-1", "nname": "lumen", "weight": 40, "priority": 2, "key": "lumenkey"}]})";
}

std::string RotorPeer::legacyBody() {
  return R"([{"adkite_ration": 60, "adkite_key": "kitekey", "adkite_priority": 1},
 {"lumen_ration": 40, "lumen_key": "lumenkey", "lumen_priority": 2}, {}, {"cycle_time": 60, "transition": 0}])";
}

void RotorPeer::mount(httplib::Server& server, RequestLog& log) {
  auto handle = [this, &log](const httplib::Request& req, httplib::Response& res) {
    Request seen;
    seen.path = req.path;
    for (const auto& [k, v] : req.params) seen.params[k] = v;
    seen.problem = checkParams(req.path, seen.params);

    std::string headers;
    for (const auto& [k, v] : req.headers) headers += (headers.empty() ? "" : ",") + jsonString(k) + ":" + jsonString(v);
    log.write("{\"method\":" + jsonString(req.method) + ",\"path\":" + jsonString(req.path) + ",\"headers\":{" +
              headers + "},\"bodySize\":" + std::to_string(req.body.size()) + ",\"checks\":{\"params\":" +
              jsonString(seen.problem.empty() ? "ok" : seen.problem) + "}}");

    std::unique_lock<std::mutex> lock(mu_);
    requests_.push_back(seen);
    if (!seen.problem.empty()) {
      res.status = 400;
      res.set_content(seen.problem, "text/plain");
      return;
    }
    if (req.path != "/getInfo.php") {
      res.status = 200;
      res.set_content("OK", "text/plain");
      return;
    }
    switch (mode_) {
      case Mode::NewFormat:
      case Mode::Legacy:
        res.status = 200;
        res.set_content(body_, "application/json");
        break;
      case Mode::Fail:
        res.status = failStatus_;
        res.set_content("server error", "text/plain");
        break;
      case Mode::Garbage:
        res.status = 200;
        res.set_content("<html>\x01\x02 not a configuration {[", "text/html");
        break;
      case Mode::Hang:
        lock.unlock();
        gate_.pass();
        res.status = 503;
        res.set_content("", "text/plain");
        break;
    }
  };
  for (const char* path : {"/getInfo.php", "/exmet.php", "/exclick.php"}) server.Get(path, handle);
}

std::vector<std::pair<std::string, std::string>> RotorPeer::settings(const std::string& baseURL) const {
  return {{"adrotor-config-server", baseURL}, {"adrotor-metrics-server", baseURL}};
}

void RotorPeer::setMode(Mode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  mode_ = mode;
  if (mode == Mode::Legacy && body_ == newFormatBody()) body_ = legacyBody();
  if (mode == Mode::NewFormat && body_ == legacyBody()) body_ = newFormatBody();
  if (mode == Mode::Hang) gate_.hold();
}

void RotorPeer::setConfigBody(const std::string& body) {
  std::lock_guard<std::mutex> lock(mu_);
  body_ = body;
}

void RotorPeer::setFailStatus(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  failStatus_ = status;
}

void RotorPeer::releaseHanging() { gate_.release(); }

std::vector<RotorPeer::Request> RotorPeer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<RotorPeer::Request> RotorPeer::requests(const std::string& path) const {
  std::vector<Request> out;
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace peers
