/*
 * A fake mediation server. It serves an ad rotation configuration at /getInfo.php, takes metric
 * and click pings at /exmet.php and /exclick.php, and serves a house ad with its images, click and
 * landing page. Each request's parameters are checked, the verdict is logged as a JSON line, and
 * the request is kept under mu_ for tests to read back. A test switches the configuration answer
 * through setMode, which can also hold replies at gate_ until releaseHanging or destruction lets
 * them go.
 */
#include "tests/peers/rotor_peer.h"

#include <httplib.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>

#include <stdexcept>

#include "platform/foundation/settings.h"
#include "tests/peers/request_line.h"

namespace peers {
namespace {

// An optional leading minus, then at least one digit: "-7" passes, while "-", "" and "7.0" fail.
bool isInteger(const std::string& s) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// A small RGBA picture as PNG bytes.
std::string png(int w, int h, const std::function<void(int, int, unsigned char*)>& pixel) {
  // Raw scanlines are a filter byte followed by w RGBA pixels, h * (1 + 4w) bytes in all; the
  // 39x39 icon gives 6123.
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < w; ++x) {
      // The callback starts from opaque black and need set only the colour.
      unsigned char p[4] = {0, 0, 0, 255};
      pixel(x, y, p);
      raw.append(reinterpret_cast<const char*>(p), 4);
    }
  }
  // compressBound sizes the buffer for the worst case; compress writes back the real size, and the
  // buffer is cut to it.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(size);
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    // The CRC covers the chunk type and data but not the length.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  // IHDR holds the big-endian width and height, bit depth 8, colour type 6 (RGBA), and zero
  // compression, filter and interlace methods.
  const std::string header = be32(w) + be32(h) + std::string{8, 6, 0, 0, 0};
  // The 8-byte PNG signature, then the header, a single data chunk and the end chunk.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// The house banner at `scale`: the banner colour inside a dark blue frame.
std::string bannerPng(int scale) {
  // Scale 1 gives 320x50 with a 3-pixel frame; scale 2 gives 640x100 with a 6-pixel frame.
  const int w = 320 * scale, h = 50 * scale, edge = 3 * scale;
  return png(w, h, [&](int x, int y, unsigned char* p) {
    // Pixels within edge of any side are frame; alpha stays 255 as set by png.
    const bool frame = x < edge || y < edge || x >= w - edge || y >= h - edge;
    p[0] = frame ? 20 : RotorPeer::kBannerRGB[0];
    p[1] = frame ? 30 : RotorPeer::kBannerRGB[1];
    p[2] = frame ? 120 : RotorPeer::kBannerRGB[2];
  });
}

// A house ad request: the client's version and kind, the key, the ration's
// id and the country code; with a location, its time as well. Nothing else.
std::string checkHouseAdParams(const std::map<std::string, std::string>& p) {
  // Any parameter outside this set fails before any value is checked.
  static const std::set<std::string> known = {"appver", "country_code", "appid", "nid", "location",
                                              "location_timestamp", "client"};
  for (const auto& [k, v] : p)
    if (!known.count(k)) return "unknown parameter " + k;
  auto get = [&](const char* k) {
    auto it = p.find(k);
    return it == p.end() ? std::string() : it->second;
  };
  // Returns the first problem found, or an empty string when every check holds.
  if (get("appver") != "320") return "appver is not 320";
  if (get("client") != "1") return "client is not 1";
  if (get("appid").empty()) return "missing appid";
  if (get("nid").empty()) return "missing nid";
  if (get("country_code").empty()) return "missing country_code";
  const bool hasLocation = p.count("location") != 0;
  // location and location_timestamp must come together or not at all.
  if (hasLocation != (p.count("location_timestamp") != 0)) return "location without its timestamp";
  if (hasLocation) {
    const std::string t = get("location_timestamp");
    char* end = nullptr;
    // strtod must consume the whole timestamp: "12.5" passes and "12s" fails.
    std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0') return "location_timestamp is not a number";
    const std::string where = get("location");
    // An empty location passes. Otherwise it needs one number that ends exactly at the comma and
    // another that reaches the end, as in "52.1,-0.5".
    if (!where.empty()) {
      const size_t comma = where.find(',');
      if (comma == std::string::npos) return "location is not latitude,longitude";
      std::strtod(where.c_str(), &end);
      if (end != where.c_str() + comma) return "location is not latitude,longitude";
      std::strtod(where.c_str() + comma + 1, &end);
      if (*end != '\0') return "location is not latitude,longitude";
    }
  }
  return "";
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
  // A configuration fetch needs only the three common parameters; metric and click pings also need
  // the rest.
  if (path == "/getInfo.php") return "";
  if (get("nid").empty()) return "missing nid";
  if (!isInteger(get("type"))) return "type is not an integer";
  if (get("country_code").empty()) return "missing country_code";
  return "";
}

}  // namespace

RotorPeer::RotorPeer() : body_(newFormatBody()), houseAd_(houseAdBody()) {
  // With the mediation setting empty, the three-network body stays. Otherwise the setting names
  // the one network to serve, and an unknown name throws.
  const std::string network = platform::Settings::shared().get(kMediationSetting, "");
  if (network.empty()) return;
  auto body = soleNetworkBody(network);
  if (!body) throw std::invalid_argument("unknown mediation " + network + " (house, adkite or lumen)");
  body_ = *body;
}

// Lets handlers blocked at the gate return, so the server can stop.
RotorPeer::~RotorPeer() { releaseHanging(); }

std::string RotorPeer::newFormatBody() {
  // Ration weights are 60, 40 and 100, with priorities 1 to 3. legacyBody holds the same two
  // network keys and weights in the old array shape.
  return R"({"extra": {"refresh_interval": 60, "location_on": 0, "transition": 0,
 "background_color_rgb": {"red": 0, "green": 0, "blue": 0}},
 "rations": [{"type": 1, "nid": "kite-1", "nname": "adkite", "weight": 60, "priority": 1, "key": "kitekey"},
             {"type": 7, "nid": "lumen-1", "nname": "lumen", "weight": 40, "priority": 2, "key": "lumenkey"},
             {"type": 9, "nid": "house-1", "nname": "custom", "weight": 100, "priority": 3}]})";
}

std::optional<std::string> RotorPeer::soleNetworkBody(const std::string& network) {
  std::string ration;
  if (network == "house")
    ration = R"({"type": 9, "nid": "house-1", "nname": "custom", "weight": 100, "priority": 1})";
  else if (network == "adkite")
    ration = R"({"type": 1, "nid": "kite-1", "nname": "adkite", "weight": 100, "priority": 1, "key": "kitekey"})";
  else if (network == "lumen")
    ration = R"({"type": 7, "nid": "lumen-1", "nname": "lumen", "weight": 100, "priority": 1, "key": "lumenkey"})";
  else
    return std::nullopt;
  // The same extra block as the default body, with a single ration at weight 100 and priority 1.
  return R"({"extra": {"refresh_interval": 60, "location_on": 0, "transition": 0,
 "background_color_rgb": {"red": 0, "green": 0, "blue": 0}},
 "rations": [)" + ration + "]}";
}

std::string RotorPeer::houseAdBody() {
  // {base} is replaced per request with the Host the client used.
  return R"({"ad_text": "Bowl a perfect game", "redirect_url": "{base}/house/landing.html",
 "metrics_url": "{base}/house/click?ad=house-1", "ad_type": 1, "launch_type": 2, "webview_animation_type": 7,
 "img_url": "{base}/house/banner.png", "img_url_640x100": "{base}/house/banner640.png"})";
}

std::string RotorPeer::legacyBody() {
  return R"([{"adkite_ration": 60, "adkite_key": "kitekey", "adkite_priority": 1},
 {"lumen_ration": 40, "lumen_key": "lumenkey", "lumen_priority": 2}, {}, {"cycle_time": 60, "transition": 0}])";
}

void RotorPeer::mount(httplib::Server& server, RequestLog& log) {
  // Shared by the configuration, metrics and click paths.
  auto handle = [this, &log](const httplib::Request& req, httplib::Response& res) {
    Request seen;
    seen.path = req.path;
    for (const auto& [k, v] : req.params) seen.params[k] = v;
    seen.problem = checkParams(req.path, seen.params);

    // Logged before the lock is taken, so a held request is already in the log.
    log.write(requestLine(name(), req, {{"params", seen.problem.empty() ? "ok" : seen.problem}}));

    std::unique_lock<std::mutex> lock(mu_);
    // Kept even when rejected, so tests can see the bad request.
    requests_.push_back(seen);
    if (!seen.problem.empty()) {
      res.status = 400;
      res.set_content(seen.problem, "text/plain");
      return;
    }
    // Metric and click pings get a plain OK whatever the mode.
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
        // Unlocked before waiting, so other requests and setters are not blocked behind a hung
        // one. Once released, the reply is an empty 503.
        lock.unlock();
        gate_.pass();
        res.status = 503;
        res.set_content("", "text/plain");
        break;
      case Mode::FailHoldingBody:
        res.status = failStatus_;
        // Status and headers go out first. Each call of the provider waits at the gate, then
        // writes the rest of the 12-byte text from offset.
        res.set_content_provider(12, "text/plain", [this](size_t offset, size_t, httplib::DataSink& sink) {
          gate_.pass();
          sink.write("server error" + offset, 12 - offset);
          return true;
        });
        break;
    }
  };
  for (const char* path : {"/getInfo.php", "/exmet.php", "/exclick.php"}) server.Get(path, handle);

  // House ads: the description, then what it points at.
  auto house = [this, &log](const httplib::Request& req, httplib::Response& res) {
    Request seen;
    seen.path = req.path;
    for (const auto& [k, v] : req.params) seen.params[k] = v;
    if (req.path == "/custom.php") {
      seen.problem = checkHouseAdParams(seen.params);
    } else if (req.path == "/house/click") {
      // A click must carry exactly one parameter, a non-empty ad.
      if (seen.params.size() != 1 || seen.params["ad"].empty()) seen.problem = "click without its ad";
    } else if (!req.params.empty()) {
      seen.problem = "unexpected query";
    }
    log.write(requestLine(name(), req, {{"params", seen.problem.empty() ? "ok" : seen.problem}}));
    std::string body;
    int status;
    {
      // Body and status are copied under the lock, so a setter running meanwhile cannot change
      // them mid-reply.
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(seen);
      body = houseAd_;
      status = houseAdStatus_;
    }
    if (!seen.problem.empty()) {
      res.status = 400;
      res.set_content(seen.problem, "text/plain");
      return;
    }
    // 200 for every house path; only /custom.php takes the set status below.
    res.status = 200;
    // One page a visit: no connection is left open for the browser to keep.
    res.set_header("Connection", "close");
    if (req.path == "/custom.php") {
      const std::string base = "http://" + req.get_header_value("Host");
      for (size_t at; (at = body.find("{base}")) != std::string::npos;) body.replace(at, 6, base);
      res.status = status;
      // Any status other than 200 answers plain "server error" instead of the description.
      res.set_content(status == 200 ? body : "server error", status == 200 ? "application/json" : "text/plain");
    } else if (req.path == "/house/banner.png" || req.path == "/house/banner640.png") {
      // banner640.png is the scale-2 picture, 640x100.
      res.set_content(bannerPng(req.path == "/house/banner.png" ? 1 : 2), "image/png");
    } else if (req.path == "/house/icon.png") {
      res.set_content(png(39, 39, [](int, int, unsigned char* p) { p[0] = 30, p[1] = 160, p[2] = 60; }), "image/png");
    } else if (req.path == "/house/click") {
      res.set_content("OK", "text/plain");
    } else {
      // Every other registered path, which leaves only the landing page.
      res.set_content("<html><head><title>Perfect game</title></head><body><h1>Bowl a perfect game</h1>"
                      "<p><a href=\"mailto:lanes@example.invalid\">Write to the lanes</a></p></body></html>",
                      "text/html");
    }
  };
  for (const char* path : {"/custom.php", "/house/banner.png", "/house/banner640.png", "/house/icon.png",
                           "/house/click", "/house/landing.html"})
    server.Get(path, house);
}

void RotorPeer::setHouseAdBody(const std::string& body) {
  std::lock_guard<std::mutex> lock(mu_);
  houseAd_ = body;
}

void RotorPeer::setHouseAdStatus(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  houseAdStatus_ = status;
}

std::vector<std::pair<std::string, std::string>> RotorPeer::settings(const std::string& baseURL) const {
  // Both the configuration server and the metrics server point at this peer's base URL.
  return {{"adrotor-config-server", baseURL}, {"adrotor-metrics-server", baseURL}};
}

void RotorPeer::setMode(Mode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  mode_ = mode;
  // Only the built-in body swaps between the new and legacy shapes; a body set by setConfigBody,
  // or a sole-network body, is kept as is.
  if (mode == Mode::Legacy && body_ == newFormatBody()) body_ = legacyBody();
  if (mode == Mode::NewFormat && body_ == legacyBody()) body_ = newFormatBody();
  // Holding makes the next fetches wait. Leaving these modes does not release the gate;
  // releaseHanging does.
  if (mode == Mode::Hang || mode == Mode::FailHoldingBody) gate_.hold();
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
  // Returns a copy, so callers can read it while handlers keep appending.
  return requests_;
}

std::vector<RotorPeer::Request> RotorPeer::requests(const std::string& path) const {
  std::vector<Request> out;
  // Filters a snapshot taken under the lock; the lock is not held while filtering.
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace peers
