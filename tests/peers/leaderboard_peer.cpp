#include "tests/peers/leaderboard_peer.h"

#include <httplib.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "bundle/bundle_paths.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/property_list.h"
#include "platform/image/image.h"
#include "tests/peers/request_line.h"

namespace peers {
namespace {

// Replaces the four HTML-special characters with entities so a game id taken from the query cannot
// add markup to the board page; every other byte passes through unchanged.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// True only for exactly 32 characters of 0-9 and a-f, the shape of a lower-case MD5 hex digest;
// upper-case digits are refused.
bool isLowerHex32(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

// Accepts one to ten decimal digits with no sign, so the later std::stol sees only a plain
// non-negative number; an empty value is refused.
bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The query's fields in order, split on '&' and the first '=' (no decoding:
// the client sends them as they stand).
std::vector<std::pair<std::string, std::string>> fields(const std::string& query) {
  // Because the loop runs while start <= size, an empty query yields one ("", "") pair and a
  // trailing '&' yields an empty last field. Example: "GameId=G&VMode=ViewScore" gives
  // ("GameId","G") then ("VMode","ViewScore"); a part without '=' becomes (part, "").
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(start, end - start);
    const size_t eq = part.find('=');
    out.emplace_back(part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

// Builds a 305 by 64 picture of one opaque colour and returns its PNG bytes, or an empty string
// when writing fails.
std::string picture(uint8_t r, uint8_t g, uint8_t b) {
  platform::image::Image img;
  img.width = 305;
  img.height = 64;
  img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = 255;
  }
  // The image library writes files only.
  const auto path = std::filesystem::temp_directory_path() /
                    ("leaderboard_peer_" + std::to_string(::getpid()) + "_" + std::to_string(r) + ".png");
  // The temporary name carries the process id and the red value, so the banner (red 0x20) and the
  // interstitial (red 0xd0) go to different files.
  std::string bytes;
  if (platform::image::writePng(path, img)) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::error_code ec;
  // Removal uses an error_code so a missing or undeletable file does not throw; the bytes already
  // read are returned either way.
  std::filesystem::remove(path, ec);
  return bytes;
}

}  // namespace

// Keeps each mode's GameId to GameKey pair, skipping modes without both as strings; a missing or
// unreadable file leaves keys_ empty, so every board request is then refused as "unknown game".
LeaderboardPeer::LeaderboardPeer() {
  std::string error;
  auto v = platform::plist::readFile(std::string(bundle::kBuiltResourceDir) + "/Leaderboard.plist", &error);
  if (v && (*v)["Modes"].isDictionary())
    for (const auto& [name, mode] : (*v)["Modes"].dictionary())
      if (mode["GameId"].isString() && mode["GameKey"].isString())
        keys_[mode["GameId"].string()] = mode["GameKey"].string();
}

LeaderboardPeer::LeaderboardPeer(std::map<std::string, std::string> keysByGameId) : keys_(std::move(keysByGameId)) {}

LeaderboardPeer::~LeaderboardPeer() { pageGate_.shutdown(); }

// The two promotions differ only in colour, and both pictures are rebuilt on every call.
std::string LeaderboardPeer::bannerPicture() { return picture(0x20, 0x60, 0xd0); }
std::string LeaderboardPeer::interstitialPicture() { return picture(0xd0, 0x40, 0x20); }

void LeaderboardPeer::mount(httplib::Server& server, RequestLog& log) {
  // The request is counted before it waits in pageGate_, so a held request still shows in
  // boardRequests, and mu_ is not held while waiting, so other handlers and the test's setters
  // keep running.
  server.Get("/TavBoard.aspx", [this, &log](const httplib::Request& req, httplib::Response& res) {
    const size_t q = req.target.find('?');
    const std::string query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    Checks checks;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++boardRequests_;
    }
    // When the gate reports false the handler returns at once, with no log line and no content
    // set.
    if (!pageGate_.pass()) return;
    std::lock_guard<std::mutex> lock(mu_);
    // Logs the reason under the "query" check and answers it as plain text with the given status;
    // it runs with mu_ already held.
    auto refuse = [&](int status, const std::string& why) {
      checks.emplace_back("query", why);
      log.write(requestLine(name(), req, checks));
      res.status = status;
      res.set_content(why, "text/plain");
    };
    // A scripted refusal comes before any parsing, so no signature is checked and any score
    // carried is dropped; each refusal uses up one of the count set by refuseBoard.
    if (refuseCount_ > 0) {
      --refuseCount_;
      checks.emplace_back("refused", "scripted");
      log.write(requestLine(name(), req, checks));
      res.status = refuseStatus_;
      res.set_content("<html><body><p>The board is closed (" + std::to_string(refuseStatus_) + ").</p></body></html>",
                      "text/html");
      return;
    }
    // The digest lies between "Data=" and the first '&', and everything after that '&' is the
    // signed text. Example: "Data=<32 hex>&GameId=G&VMode=ViewScore" signs
    // "GameId=G&VMode=ViewScore".
    if (query.rfind("Data=", 0) != 0) return refuse(400, "missing Data");
    const size_t amp = query.find('&');
    if (amp == std::string::npos) return refuse(400, "nothing signed");
    const std::string data = query.substr(5, amp - 5);
    const std::string signedPart = query.substr(amp + 1);
    auto f = fields(signedPart);
    // The game id must be the first signed field because it picks the key the signature is checked
    // with.
    if (f.empty() || f[0].first != "GameId") return refuse(400, "GameId is not first");
    const std::string gameId = f[0].second;
    auto key = keys_.find(gameId);
    if (key == keys_.end()) return refuse(400, "unknown game");
    // The expected digest is md5Hex of the signed text with the key appended; a wrong shape or
    // value is counted and answered 403 before the remaining fields are looked at.
    if (!isLowerHex32(data) || data != platform::crypto::md5Hex(signedPart + key->second)) {
      ++badSignatures_;
      checks.emplace_back("signature", "bad signature");
      log.write(requestLine(name(), req, checks));
      res.status = 403;
      res.set_content("<html><body><p>Bad signature.</p></body></html>", "text/html");
      return;
    }
    checks.emplace_back("signature", "ok");
    bool submit = false;
    std::string stamper, value;
    // Only two field lists pass, in this exact order: a view (GameId, VMode=ViewScore) or a
    // submission (GameId, non-empty stamper, VMode=ScoreSubmit, digit-only Stat1Value); any extra,
    // missing or reordered field gets 400.
    if (f.size() == 2 && f[1] == std::pair<std::string, std::string>{"VMode", "ViewScore"}) {
    } else if (f.size() == 4 && f[1].first == "stamper" && f[2] == std::pair<std::string, std::string>{"VMode", "ScoreSubmit"} &&
               f[3].first == "Stat1Value" && allDigits(f[3].second) && !f[1].second.empty()) {
      submit = true;
      stamper = f[1].second;
      value = f[3].second;
    } else {
      return refuse(400, "bad fields");
    }
    checks.emplace_back("fields", "ok");
    if (submit) {
      // Scores are unique per game and stamper: the first value is kept, and a later one under the
      // same stamp is ignored even if it differs.
      bool seen = false;
      for (const auto& s : scores_)
        if (s.gameId == gameId && s.stamper == stamper) seen = true;
      // The same stamp is the same game: later loads resend it.
      if (!seen) scores_.push_back({gameId, stamper, std::stol(value)});
      checks.emplace_back("submission", seen ? "repeat" : "kept");
    }
    log.write(requestLine(name(), req, checks));
    std::vector<Score> board;
    for (const auto& s : scores_)
      if (s.gameId == gameId) board.push_back(s);
    // Ranks highest first; stable_sort keeps tied scores in the order they were kept.
    std::stable_sort(board.begin(), board.end(), [](const Score& a, const Score& b) { return a.value > b.value; });
    std::string html = "<html><body><h3>Global Leaders " + escape(gameId) + "</h3><table>";
    int rank = 0;
    // The row whose stamper matches this request's is highlighted; a view has an empty stamper and
    // kept scores never do, so a view highlights no row.
    for (const auto& s : board)
      html += "<tr" + std::string(s.stamper == stamper ? " bgcolor='yellow'" : "") + "><td>" +
              std::to_string(++rank) + "</td><td>Bowler</td><td align='right'>" + std::to_string(s.value) +
              "</td></tr>";
    if (board.empty()) html += "<tr><td>No scores yet</td></tr>";
    html += "</table></body></html>";
    res.set_content(html, "text/html");
  });

  // Waits in the same gate as the board but is neither counted nor locked.
  server.Get("/Other_Games.aspx", [this, &log](const httplib::Request& req, httplib::Response& res) {
    if (!pageGate_.pass()) return;
    const bool ok = req.has_param("GameId") && !req.get_param_value("GameId").empty();
    log.write(requestLine(name(), req, {{"GameId", ok ? "ok" : "missing"}}));
    if (!ok) {
      res.status = 400;
      return;
    }
    res.set_content(
        "<html><body><h3>More Tavrelon Games</h3><p><a href='http://127.0.0.1/store/BWL3DP'>Bowling 3D "
        "full edition</a></p></body></html>",
        "text/html");
  });

  // Does not wait in the gate; it takes mu_ only to read the two switches set by setPromotions.
  server.Get("/More_Games.aspx", [this, &log](const httplib::Request& req, httplib::Response& res) {
    const bool ok = req.has_param("GameId") && !req.get_param_value("GameId").empty();
    log.write(requestLine(name(), req, {{"GameId", ok ? "ok" : "missing"}}));
    if (!ok) {
      res.status = 400;
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MoreGames>\n";
    if (featured_)
      xml += " <Featured ImageUrl=\"/promo/banner.png\" TargetUrl=\"http://127.0.0.1/store/PINPAL\" "
             "BannerGameBaseId=\"PINPAL\" />\n";
    if (interstitial_)
      xml += " <Interstitial ImageUrl=\"/promo/interstitial.png\" TargetUrl=\"http://127.0.0.1/store/LANES2\" "
             "BannerGameBaseId=\"LANES2\">text</Interstitial>\n";
    xml += "</MoreGames>\n";
    res.set_content(xml, "text/xml");
  });

  // The regex capture picks which picture is served; the paths match the ImageUrl attributes
  // written by the XML route.
  server.Get(R"(/promo/(banner|interstitial)\.png)", [this, &log](const httplib::Request& req, httplib::Response& res) {
    log.write(requestLine(name(), req, {}));
    res.set_content(req.matches[1] == "banner" ? bannerPicture() : interstitialPicture(), "image/png");
  });
}

std::vector<std::pair<std::string, std::string>> LeaderboardPeer::settings(const std::string& baseURL) const {
  return {{"leaderboard-server", baseURL}};
}

std::vector<LeaderboardPeer::Score> LeaderboardPeer::scores() const {
  std::lock_guard<std::mutex> lock(mu_);
  return scores_;
}
int LeaderboardPeer::boardRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return boardRequests_;
}
int LeaderboardPeer::badSignatures() const {
  std::lock_guard<std::mutex> lock(mu_);
  return badSignatures_;
}
// Replaces any earlier script rather than adding to it; a count of zero or below means no
// refusals, since the handler checks for a positive count.
void LeaderboardPeer::refuseBoard(int status, int count) {
  std::lock_guard<std::mutex> lock(mu_);
  refuseStatus_ = status;
  refuseCount_ = count;
}
void LeaderboardPeer::setPromotions(bool featured, bool interstitial) {
  std::lock_guard<std::mutex> lock(mu_);
  featured_ = featured;
  interstitial_ = interstitial;
}

}  // namespace peers
