/*
 * Answers the engagement API for tests through one entry point, handle(), which runs under mu_. It
 * finds the endpoint from the path, strictly decodes the form, checks the app id and an HMAC
 * signature, applies any scripted failure and then runs the endpoint against shared player,
 * session and event state. mount() wraps handle() with the reply gate and a log line, and it turns
 * a cut reply into a dropped stream. The setters script later replies, and the getters return
 * copies taken under the lock. Each handled request goes through finish(), which wakes
 * waitForRequests().
 */
#include "tests/peers/engagement_peer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/crypto/crypto.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "tests/peers/request_line.h"

namespace peers {

namespace {

// These bytes travel unescaped: ASCII letters, digits, '_', '.', '-' and ','. A space is written
// as '+', and every other byte must be %XX; escapeValue uses the same set, so encoding and
// decoding agree.
bool isKept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == ',';
}

// Gives the value of a hex digit in either case, or -1 so that callers can refuse a bad escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One escaped piece (a key or a value): kept characters bare, "+" a space,
// anything else %XX of its UTF-8 bytes, and nothing escaped that needs no escape.
std::optional<std::string> decodePiece(std::string_view s, std::string* error) {
  // The decoded bytes are checked as UTF-8 only at the end, because one character can span several
  // escapes, as in "%C3%A9".
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (isKept(c)) {
      out += static_cast<char>(c);
    } else if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both hex digits must be present. For "%4" at the end of a piece, i + 2 equals the size, so
      // hi and lo are -1 and the piece is refused.
      const int hi = i + 2 < s.size() ? hexDigit(s[i + 1]) : -1;
      const int lo = i + 2 < s.size() ? hexDigit(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        if (error) *error = "malformed escape";
        return std::nullopt;
      }
      const unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
      // An escape of a byte that could stand bare is refused, such as "%41" for 'A' or "%20" for a
      // space (which must be '+'). This leaves each text exactly one accepted spelling.
      if (isKept(b) || b == ' ') {
        if (error) *error = "needless escape";
        return std::nullopt;
      }
      out += static_cast<char>(b);
      // Skips the two hex digits; with the loop's ++i, i then lands just past the escape.
      i += 2;
    } else {
      if (error) *error = "bare character outside the form alphabet";
      return std::nullopt;
    }
  }
  if (!platform::isValidUtf8(out)) {
    if (error) *error = "not UTF-8";
    return std::nullopt;
  }
  return out;
}

// A parameter name: an escaped base, then any number of "[...]" groups of
// escaped keys ("[]" for an array element).
std::optional<std::string> decodeName(std::string_view s, std::string* error) {
  // When the name has no '[', open is npos, so substr takes the whole name and the bracket loop
  // below never runs.
  const size_t open = s.find('[');
  auto base = decodePiece(s.substr(0, open), error);
  if (!base) return std::nullopt;
  // A name needs a base, so a part such as "=1" is refused here.
  if (base->empty()) {
    if (error) *error = "empty name";
    return std::nullopt;
  }
  std::string out = *base;
  size_t i = open;
  // Each pass takes one "[...]" group and decodes its key between literal brackets, so
  // "events[][name]" comes out unchanged. Text between groups, as in "a[b]c[d]", is refused.
  while (i != std::string_view::npos && i < s.size()) {
    if (s[i] != '[') {
      if (error) *error = "text after a bracket group";
      return std::nullopt;
    }
    const size_t close = s.find(']', i);
    if (close == std::string_view::npos) {
      if (error) *error = "unclosed bracket";
      return std::nullopt;
    }
    auto key = decodePiece(s.substr(i + 1, close - i - 1), error);
    if (!key) return std::nullopt;
    out += "[" + *key + "]";
    i = close + 1;
  }
  return out;
}

// Accepts 1 to 19 decimal digits, which keeps the later std::stoull calls in range, since 19 nines
// is below 2^64.
bool allDigits(std::string_view s) {
  return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Scans for the first value with this name and returns nullptr when there is none; later
// duplicates are not seen.
const std::string* findParam(const EngagementPeer::Params& params, std::string_view name) {
  for (const auto& [k, v] : params)
    if (k == name) return &v;
  return nullptr;
}

// Encodes the way decodePiece reads: kept bytes stay bare, a space becomes '+' and every other
// byte becomes uppercase %XX. The signature is compared in this escaped form.
std::string escapeValue(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (isKept(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // The hex is uppercase, so '/' becomes "%2F". decodePiece accepts either case, but the
      // signature comparison is on raw text, so a lowercase escape in sig fails it.
      out += platform::format("%%%02X", c);
    }
  }
  return out;
}

// The game's achievements at the service: id i + 1, earned by one action of
// its name, 10 points each.
constexpr const char* kAchievementNames[] = {"score30", "score70", "score150", "turkey", "sixpack", "submitscore"};
// This count must match kAchievementNames. Ids are 1-based, and the name of id n is
// kAchievementNames[n - 1].
constexpr int kAchievementCount = 6;
constexpr int kAchievementPoints = 10;

// Maps an event name to its achievement id, so "turkey" gives 4; any other name gives 0.
int achievementIdOf(std::string_view name) {
  for (int i = 0; i < kAchievementCount; ++i)
    if (name == kAchievementNames[i]) return i + 1;
  return 0;
}

// Reads an id written as exact decimal text, "1" to "6". Text such as "01" or "7" gives 0, and
// Player::find never matches 0.
int achievementIdIn(std::string_view text) {
  for (int i = 1; i <= kAchievementCount; ++i)
    if (text == std::to_string(i)) return i;
  return 0;
}

}  // namespace

// One player as the service keeps it: what was earned (each achievement once),
// shown and claimed, and the points that add up.
struct EngagementPeer::Player {
  std::string login;
  bool optedOut = false;
  struct Earned {
    int id = 0;
    bool delivered = false, claimed = false;
  };
  // Holds each id at most once, because earn() checks find() before adding.
  std::vector<Earned> earned;  // in the order earned
  // Grows by kAchievementPoints with each earning; claiming leaves it unchanged.
  long points = 0;

  Earned* find(int id) {
    for (auto& e : earned)
      if (e.id == id) return &e;
    return nullptr;
  }
  std::string json(bool eligible) const {
    // Counts earned entries that are not yet claimed, and their value is count × 10, so two
    // unclaimed achievements report 20.
    int unclaimed = 0;
    for (const auto& e : earned) unclaimed += !e.claimed;
    std::string out = std::string("{\"eligible\":") + (eligible ? "true" : "false") + ",\"opted_out\":" +
                      (optedOut ? "true" : "false") + ",\"point_balance\":" + std::to_string(points) +
                      ",\"unclaimed_achievement_count\":" + std::to_string(unclaimed) +
                      ",\"unclaimed_achievement_value\":" + std::to_string(unclaimed * kAchievementPoints) +
                      ",\"achievements\":[";
    // Lists all six achievements in id order, each as unearned, unclaimed or claimed.
    for (int id = 1; id <= kAchievementCount; ++id) {
      const Earned* e = nullptr;
      for (const auto& x : earned)
        if (x.id == id) e = &x;
      out += std::string(id > 1 ? "," : "") + "{\"id\":" + std::to_string(id) + ",\"name\":\"" +
             kAchievementNames[id - 1] + "\",\"times_earned\":" + (e ? "1" : "0") + ",\"state\":\"" +
             (!e ? "unearned" : e->claimed ? "claimed" : "unclaimed") + "\"}";
    }
    return out + "]}";
  }
  // Forecast entries of what is still to earn.
  std::string forecast(const std::string& base) const {
    // Only unearned achievements go in, each at distance 1 with URLs built on base. With all six
    // earned the result is "[]".
    std::string out = "[";
    for (int id = 1; id <= kAchievementCount; ++id) {
      bool done = false;
      for (const auto& e : earned) done |= e.id == id;
      if (done) continue;
      const std::string n = std::to_string(id);
      const char* name = kAchievementNames[id - 1];
      // out.size() > 1 means an entry is already there, because out starts as "[".
      out += std::string(out.size() > 1 ? "," : "") + "{\"event_name\":\"" + name + "\",\"achievement_id\":" + n +
             ",\"distance\":1,\"preload_url\":\"" + base + "/v5/activities/" + n +
             ".html\",\"ad\":{\"unlocked_message\":\"You earned " + name + "\",\"achievement_icon_url\":\"" + base +
             "/v5/icons/" + n + ".png\",\"points\":" + std::to_string(kAchievementPoints) + "},\"next_ad_url\":\"" +
             base + "/v5/claim\",\"delivered_url\":\"" + base + "/v5/delivered\"}";
    }
    return out + "]";
  }
};

namespace {

// An activity page as the service's pages are made: it answers the SDK's
// command bridge (commands read back through
// JSBridge_getJsonStringForObjectWithId, events through
// GreyhoundEventDispatcher) and runs `onLoad` when the SDK tells it "load".
// `send(command)` and `play()` (the clip, full screen) are there for tests.
// A closable page carries a "Close" button that sends the close command; a
// notice is set small, for a banner-sized frame.
std::string page(const std::string& title, const std::string& text, const std::string& onLoad,
                 const std::string& base, bool closable = false, bool notice = false) {
  // A command is stored under a rising id as JSON wrapped in a string-typed "message", and the
  // page then navigates to the JSBridge URL carrying that id so the SDK can fetch it back. onLoad
  // is pasted into the dispatcher's "load" case as it stands.
  return "<html><head><title>" + title +
         "</title><style>"
         "html,body{margin:0;padding:0;background-color:#12355b;color:#ffffff;font-family:sans-serif;height:100%}"
         "h1{margin:0;padding:20px 16px;font-size:26px;background-color:#f2b705;color:#12355b}"
         "p{margin:0;padding:16px;font-size:18px}"
         "a.close{display:block;margin:8px 16px;padding:12px 0;text-align:center;font-size:20px;font-weight:bold;"
         "background-color:#f2b705;color:#12355b;text-decoration:none;border-radius:8px}" +
         std::string(notice ? "h1{padding:10px 12px;font-size:20px}p{padding:8px 12px;font-size:15px}" : "") +
         "</style><script>"
         "var notes = {}, next = 0, events = [];"
         "function JSBridge_getJsonStringForObjectWithId(id) { return notes[id]; }"
         "function send(command) { var id = ++next;"
         " notes[id] = JSON.stringify({message: {type: 'string', value: JSON.stringify(command)}});"
         " location.href = 'JSBridge://ReadNotificationWithId=' + id; }"
         "function play() { send({handler: 'play', url: '" + base + "/v5/media/clip.mp4'}); }"
         "var GreyhoundEventDispatcher = { dispatch: function (name, data) { events.push(name);"
         " if (name == 'load') { " + onLoad + " } } };"
         "</script></head><body><div id=\"activity\"><h1>" + title + "</h1><p>" + text +
         "</p>" +
         (closable ? "<a class=\"close\" id=\"close\" href=\"javascript:send({handler:'close'})\">Close</a>" : "") +
         "</div></body></html>";
}

// The clip the built tree makes, unless a test names another.
std::string defaultClipPath() {
#ifdef BOWLING_MEDIA_CLIP
  return BOWLING_MEDIA_CLIP;
#else
  // With no clip path, the clip endpoint answers 404.
  return "";
#endif
}

}  // namespace

// Holds what handle() decides and mount() turns into a response. cut drops the stream after the
// head, and eventNames and the three check strings go only into the log line; sigCheck stays "not
// required" when nothing was signed.
struct EngagementPeer::Reply {
  int status = 200;
  std::string body;
  std::string type = "application/json";
  bool cut = false;
  std::vector<std::string> eventNames;
  std::string formCheck = "ok", sigCheck = "not required", timestampCheck = "not required";
};

// Builds a fixed 512-byte key from eight SHA-512 digests of numbered phrases, joined in order (8 ×
// 64 bytes). It is the same on every run.
platform::Data EngagementPeer::testSigningKey() {
  platform::Data key;
  for (int i = 0; i < 8; ++i) {
    const platform::Data part = platform::crypto::sha512("engagement test signing key " + std::to_string(i));
    key.insert(key.end(), part.begin(), part.end());
  }
  return key;
}

// Settings can replace the app id and the key. A key that is not strict base64 falls back to
// testSigningKey() and raises no error.
EngagementPeer::EngagementPeer() {
  const platform::Settings& s = platform::Settings::shared();
  appId_ = s.get("engagement-app-id", kDefaultAppId);
  clipPath_ = defaultClipPath();
  if (auto k = s.find("engagement-signing-key"); k && !k->empty()) {
    auto decoded = platform::base64DecodeStrict(*k);
    key_ = decoded ? *decoded : testSigningKey();
  } else {
    key_ = testSigningKey();
  }
}

// Shuts the reply gate as the peer is destroyed; every handler passes that gate before it calls
// handle().
EngagementPeer::~EngagementPeer() { gate_.shutdown(); }

void EngagementPeer::setClipPath(std::string path) {
  std::lock_guard<std::mutex> lock(mu_);
  clipPath_ = std::move(path);
}

// Decodes a whole form strictly. Empty text is an empty form, but each '&'-separated part must be
// exactly one name=value, so "a=1&&b=2", "a", a trailing '&' and "a=b=c" are all refused. An '='
// inside a value must come as %3D, and the order and any duplicates are kept.
std::optional<EngagementPeer::Params> EngagementPeer::readForm(std::string_view text, std::string* error) {
  Params out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    const size_t amp = text.find('&', start);
    const std::string_view part = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const size_t eq = part.find('=');
    if (part.empty() || eq == std::string_view::npos || part.find('=', eq + 1) != std::string_view::npos) {
      if (error) *error = "a part is not one name=value";
      return std::nullopt;
    }
    auto name = decodeName(part.substr(0, eq), error);
    if (!name) return std::nullopt;
    auto value = decodePiece(part.substr(eq + 1), error);
    if (!value) return std::nullopt;
    out.emplace_back(std::move(*name), std::move(*value));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

// Puts a query in canonical order for signing. Parts are sorted by raw name and then by raw value,
// and the stable sort keeps equal parts in place. For example, "z=5&b=2&a=9" gives "a=9&b=2&z=5",
// and each part keeps its escaped text exactly.
std::string EngagementPeer::sortedQuery(std::string_view query) {
  struct Part {
    std::string whole, name, value;
  };
  std::vector<Part> parts;
  size_t start = 0;
  // Uses <= so the empty part after a final '&', or the single part of an empty query, is still
  // collected; an empty query gives "".
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    Part p;
    p.whole = std::string(query.substr(start, amp - start));
    const size_t eq = p.whole.find('=');
    p.name = p.whole.substr(0, eq);
    p.value = eq == std::string::npos ? "" : p.whole.substr(eq + 1);
    parts.push_back(std::move(p));
    start = amp + 1;
  }
  std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
    return a.name != b.name ? a.name < b.name : a.value < b.value;
  });
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "&" : "") + parts[i].whole;
  return out;
}

// Computes an HMAC-SHA256 of the text under the key and base64-encodes it with '+' changed to '-'
// and '/' changed to '_'.
std::string EngagementPeer::signatureOf(const platform::Data& key, std::string_view text) {
  const platform::Data mac = platform::crypto::hmacSha256(key.data(), key.size(), text.data(), text.size());
  std::string sig = platform::base64Encode(mac);
  std::replace(sig.begin(), sig.end(), '+', '-');
  std::replace(sig.begin(), sig.end(), '/', '_');
  return sig;
}

// Groups the flat "events[][name]" and "events[][z]" parts into events by their order. The parts
// name, z, name, z give two events, and so do z, name, name, z. Other parameters are skipped, but
// any other key starting with "events" is refused. With no event keys the result is an empty list.
std::optional<std::vector<EngagementPeer::Event>> EngagementPeer::readEvents(const Params& params,
                                                                          std::string* error) {
  std::vector<Event> events;
  // Runs parallel to events and records whether each event has its name and its z yet.
  std::vector<std::pair<bool, bool>> seen;  // name, z
  for (const auto& [k, v] : params) {
    if (k.rfind("events", 0) != 0) continue;
    const bool isName = k == "events[][name]";
    const bool isZ = k == "events[][z]";
    if (!isName && !isZ) {
      if (error) *error = "unknown event key " + k;
      return std::nullopt;
    }
    // A key the last event already has starts the next one.
    if (events.empty() || (isName ? seen.back().first : seen.back().second)) {
      events.emplace_back();
      events.back().batched = true;
      seen.emplace_back(false, false);
    }
    if (isName) {
      if (v.empty()) {
        if (error) *error = "empty event name";
        return std::nullopt;
      }
      events.back().name = v;
      seen.back().first = true;
    } else {
      // The digit check lets std::stoull below run without range or format errors.
      if (!allDigits(v)) {
        if (error) *error = "event time is not milliseconds";
        return std::nullopt;
      }
      events.back().z = std::stoull(v);
      seen.back().second = true;
    }
  }
  // This is checked after the loop because the two keys may come in either order.
  for (const auto& [n, z] : seen)
    if (!n || !z) {
      if (error) *error = "an event lacks its name or time";
      return std::nullopt;
    }
  return events;
}

// Every path through here ends in finish(), so each request is recorded with its final status and
// wakes waitForRequests(), refused or not. The order is: endpoint, offline, form, content type,
// app id, signature and z, scripted failure, and then the endpoint's own work.
EngagementPeer::Reply EngagementPeer::handle(const std::string& method, const std::string& path,
                                             const std::string& target, const std::string& body,
                                             const std::string& host, const std::string& contentType) {
  Reply reply;
  std::string query;
  if (const size_t q = target.find('?'); q != std::string::npos) query = target.substr(q + 1);
  // A GET reads its form from the query, and other methods read it from the body, so a POST's
  // query string is ignored for both the form and the signature.
  const std::string form = method == "GET" ? query : body;

  std::unique_lock<std::mutex> lock(mu_);
  const std::string base = serverUrl_.value_or("http://" + host);
  Request seen;
  seen.method = method;
  seen.path = path;
  // Records a refusal: the status, a JSON body whose code is the status unless a service code such
  // as "102" is given, and an entry in refusals_. It does not return, so callers must stop or fall
  // through to finish().
  auto refuse = [&](int status, const std::string& why, const std::string& code = "") {
    seen.problem = why;
    reply.status = status;
    reply.body = "{\"code\":" + (code.empty() ? std::to_string(status) : code) + ",\"message\":" + jsonString(why) + "}";
    refusals_.push_back(path + ": " + why);
  };

  // Which endpoint, and whether it must be signed.
  std::string pathAppId;
  bool signRequired = true;
  std::string endpoint;
  // Matches "/v5/apps/<id><suffix>" and captures a non-empty id with no '/'.
  // "/v5/apps/abc/session.json" gives "abc", but "/v5/apps/a/b/session.json" matches nothing.
  auto appPath = [&](const std::string& suffix) {
    const std::string prefix = "/v5/apps/";
    if (path.rfind(prefix, 0) != 0 || path.size() <= prefix.size() + suffix.size() ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
      return false;
    pathAppId = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    return pathAppId.find('/') == std::string::npos;
  };
  // Only the claim, activity-page, clip, transactions and portal endpoints may come unsigned, and
  // a sig sent to them is still checked.
  if (appPath("/session.json")) endpoint = "session_start";
  else if (appPath("/errors.json")) endpoint = "errors";
  else if (appPath("/session/sync.json")) endpoint = "sync";
  else if (path == "/v5/session.json") endpoint = "session";
  else if (path == "/v5/user.json") endpoint = "user";
  else if (path == "/v5/events.json") endpoint = "events";
  else if (path == "/v5/awards.json") endpoint = "awards";
  else if (path == "/v5/bugs") endpoint = "bugs";
  else if (path == "/v5/delivered") endpoint = "delivered";
  else if (path == "/optout.json") endpoint = "optout";
  else if (path == "/v5/claim") endpoint = "claim", signRequired = false;
  else if (path.rfind("/v5/activities/", 0) == 0) endpoint = "activity_page", signRequired = false;
  else if (path == "/v5/media/clip.mp4") endpoint = "clip", signRequired = false;
  else if (path == "/transactions") endpoint = "transactions", signRequired = false;
  else if (path.rfind("/apps/", 0) == 0 && path.size() > 13 && path.compare(path.size() - 7, 7, "/portal") == 0) {
    // The path is "/apps/<id>/portal", and 13 is 6 for "/apps/" plus 7 for "/portal". So
    // "/apps/xyz/portal" (16 characters) gives substr(6, 3), which is "xyz".
    endpoint = "portal", signRequired = false;
    pathAppId = path.substr(6, path.size() - 13);
  }

  // Must run exactly once per request. It stores the record with its final status and wakes every
  // waiter.
  auto finish = [&] {
    seen.status = reply.status;
    requests_.push_back(seen);
    arrived_.notify_all();
  };

  if (endpoint.empty()) {
    refuse(404, "no such endpoint");
    finish();
    return reply;
  }
  // Offline requests are still counted, skip all other checks and get their connection cut. An
  // unknown path is answered 404 before this check.
  if (offline_) {
    reply.cut = true;
    seen.problem = "offline";
    finish();
    return reply;
  }

  // The form: strict reading; "sig", when there, must be the last part.
  std::string signedPart = form;
  std::optional<std::string> sigRaw;
  // Only the last "sig=" at the start of the form or after a '&' counts, so a part such as
  // "xsig=1" does not. For "a=1&z=5&sig=Xy", signedPart is "a=1&z=5" and sigRaw is "Xy".
  if (const size_t at = form.rfind("sig="); at != std::string::npos && (at == 0 || form[at - 1] == '&')) {
    sigRaw = form.substr(at + 4);
    signedPart = form.substr(0, at == 0 ? 0 : at - 1);
  }
  std::string why;
  auto params = readForm(signedPart, &why);
  std::string sigWhy;
  // A '&' in sigRaw means parts came after the signature. In that case decodePiece is not called
  // and sigWhy stays empty, which selects that message below.
  const bool sigReadable = !sigRaw || (sigRaw->find('&') == std::string::npos && decodePiece(*sigRaw, &sigWhy));
  if (!params || !sigReadable) {
    reply.formCheck = !params ? why : sigWhy.empty() ? "parts after the signature" : "signature " + sigWhy;
    refuse(400, "bad form encoding: " + reply.formCheck);
    finish();
    return reply;
  }
  seen.params = *params;
  // A sig that is still in params was not the last part, as in "sig=a&z=1&sig=b".
  if (findParam(*params, "sig")) {
    reply.formCheck = "sig is not the last part";
    refuse(400, "bad form encoding: " + reply.formCheck);
    finish();
    return reply;
  }
  // The content-type check is a prefix match, so "application/x-www-form-urlencoded;
  // charset=UTF-8" passes.
  if (method == "PUT" && contentType.rfind("application/x-www-form-urlencoded", 0) != 0) {
    reply.formCheck = "PUT without a form content type";
    refuse(400, reply.formCheck);
    finish();
    return reply;
  }

  // A wrong app id in the path is answered before any signature check, with status 404 and service
  // code 102.
  if (!pathAppId.empty() && pathAppId != appId_) {
    refuse(404, "invalid application id", "102");
    finish();
    return reply;
  }

  // The signature: method, API server, path, sorted parts, application id and
  // the server session id ("" before one is known).
  std::string signingSession;
  if (sigRaw || signRequired) {
    if (!sigRaw) {
      reply.sigCheck = "missing";
      refuse(401, "missing signature");
      finish();
      return reply;
    }
    const std::string& appId = pathAppId.empty() ? appId_ : pathAppId;
    const std::string stem = platform::toUpperAscii(method) + base + path + sortedQuery(signedPart) + appId;
    bool ok = *sigRaw == escapeValue(signatureOf(key_, stem));
    // Tries no session first, then open sessions newest first, then ended sessions newest first.
    // The first match sets signingSession, which later picks the player; ended sessions still
    // verify.
    for (auto it = openSessions_.rbegin(); !ok && it != openSessions_.rend(); ++it)
      if ((ok = *sigRaw == escapeValue(signatureOf(key_, stem + *it)))) signingSession = *it;
    for (auto it = ended_.rbegin(); !ok && it != ended_.rend(); ++it)
      if ((ok = *sigRaw == escapeValue(signatureOf(key_, stem + *it)))) signingSession = *it;
    if (!ok) {
      reply.sigCheck = "bad";
      refuse(401, "bad signature");
      finish();
      return reply;
    }
    reply.sigCheck = "ok";
    seen.signedOk = true;
    // z is required only on signed requests, so an unsigned page fetch needs none.
    const std::string* z = findParam(*params, "z");
    reply.timestampCheck = z && allDigits(*z) ? "ok" : "missing";
    if (reply.timestampCheck != "ok") {
      refuse(400, "missing or bad z timestamp");
      finish();
      return reply;
    }
  }

  // Scripted failures are used up only by API calls that got this far. Pages, the portal and the
  // clip skip them, and requests refused earlier do not consume one.
  if (failCount_ > 0 && endpoint != "activity_page" && endpoint != "portal" && endpoint != "clip") {
    --failCount_;
    refuse(failStatus_, "scripted failure");
    finish();
    return reply;
  }

  // The player a request is for: the one of the session that signed it, else
  // the one of the latest session (pages carry no session).
  auto playerOf = [&](const std::string& sessionId) -> Player* {
    auto it = sessionPlayers_.find(sessionId);
    if (it == sessionPlayers_.end() && !started_.empty()) it = sessionPlayers_.find(started_.back());
    return it == sessionPlayers_.end() ? nullptr : &players_[it->second];
  };
  // An event earns the achievement of its name, once.
  auto earn = [&](Player* player, const std::string& event) {
    const int id = achievementIdOf(event);
    if (!player || !id || player->find(id)) return;
    player->earned.push_back({id});
    player->points += kAchievementPoints;
  };
  // The logging field is added to replies only when a test has set it, as ,"logging":true or
  // false.
  const std::string logging = logging_ ? std::string(",\"logging\":") + (*logging_ ? "true" : "false") : "";
  // Refuses on the first missing name and returns false.
  auto need = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (!findParam(*params, n)) {
        refuse(400, std::string("missing parameter ") + n);
        return false;
      }
    return true;
  };
  // Returns true after refusing with 405. Callers write wrongMethod(...) || ..., so once it
  // refuses no later check runs, and the empty then-branches below mean a refusal has already been
  // made.
  auto wrongMethod = [&](std::initializer_list<const char*> methods) {
    for (const char* m : methods)
      if (method == m) return false;
    refuse(405, "method not allowed");
    return true;
  };

  if (endpoint == "session_start") {
    if (wrongMethod({"POST"}) ||
        !need({"device[platform]", "device[platform_version]", "device[model]", "device[band]", "device[sdkVersion]",
               "device[connection]", "device[transaction_info]"})) {
    } else if (startReply_ == StartReply::Refuse) {
      reply.status = 403;
      reply.body = "{\"code\":100,\"message\":\"session refused\"" + logging + "}";
    } else {
      // Session ids are "sess-N" from a counter that is never reset. Each one stays open until a
      // DELETE and stays in started_ for good.
      const std::string sid = "sess-" + std::to_string(nextSession_++);
      openSessions_.push_back(sid);
      started_.push_back(sid);
      // The login the service gave this device before, or a new player.
      const std::string* login = findParam(*params, "device[login]");
      // A known login reuses its player. A missing or unknown login makes a new player named
      // "login-<count>", so the first one is "login-1".
      size_t index = players_.size();
      for (size_t i = 0; i < players_.size(); ++i)
        if (login && players_[i].login == *login) index = i;
      if (index == players_.size()) {
        players_.emplace_back();
        players_.back().login = "login-" + std::to_string(players_.size());
      }
      sessionPlayers_[sid] = index;
      const Player& player = players_[index];
      const bool eligible = startReply_ != StartReply::Ineligible;
      reply.body = "{\"id\":\"" + sid + "\",\"uuid\":\"" + player.login +
                   "\",\"portal_orientation_locked\":true,\"player\":" + player.json(eligible) +
                   ",\"update_strategy\":\"replace\",\"ad_forecast\":" +
                   (forecast_.empty() ? player.forecast(base) : forecast_) +
                   ",\"ad_forecast_global\":{\"portal_url\":\"" + base + "/apps/" + appId_ + "/portal\"}" +
                   (cpcInfo_ ? ",\"cpc_info\":" + *cpcInfo_ : "") + logging + "}";
      // An ineligible start still opens a session and reports eligible false. It also inserts
      // ,"code":101 before the final '}'.
      if (!eligible) reply.body.insert(reply.body.size() - 1, ",\"code\":101");
      // cpc_info goes out once, on the next session start only.
      cpcInfo_.reset();
    }
  } else if (endpoint == "session") {
    const std::string* override = findParam(*params, "_method");
    // A DELETE arrives as a POST with _method=DELETE and ends the newest open session, whichever
    // session signed it. It answers 204, and mount() then sends no body.
    if (method == "POST" && override && *override == "DELETE") {
      if (openSessions_.empty()) {
        refuse(404, "no open session");
      } else {
        ended_.push_back(openSessions_.back());
        openSessions_.pop_back();
        reply.status = 204;
        reply.type = "text/plain";
      }
    } else if (method == "PUT") {
      reply.body = "{\"status\":\"ok\"" + logging + "}";
    } else {
      refuse(405, "session.json takes PUT or POST with _method=DELETE");
    }
  } else if (endpoint == "errors") {
    if (!wrongMethod({"POST"}) && need({"error[message]"})) reply.body = "{\"status\":\"ok\"}";
  } else if (endpoint == "sync") {
    std::string evWhy;
    // Parsed before the method check, but used only after it. The refusal order is method, events,
    // device data, unknown session id and then timestamps.
    auto batch = readEvents(*params, &evWhy);
    const std::string* sid = findParam(*params, "session[id]");
    bool hasDevice = false;
    for (const auto& [k, v] : *params) hasDevice |= k.rfind("device[", 0) == 0;
    if (wrongMethod({"POST"})) {
    } else if (!batch) {
      refuse(400, "bad events: " + evWhy);
    } else if (!hasDevice) {
      refuse(400, "sync without device data");
    } else if (sid && std::find(started_.begin(), started_.end(), *sid) == started_.end()) {
      refuse(404, "unknown session");
    } else {
      // Each bad timestamp adds its own refusal, and seen.problem being set then blocks recording.
      for (const char* t : {"session[started_at]", "session[ended_at]"})
        if (const std::string* v = findParam(*params, t); v && !allDigits(*v)) refuse(400, std::string("bad ") + t);
      if (seen.problem.empty()) {
        // Events are credited to the named session's player, else to the signing session's player,
        // else to the newest session's player.
        Player* player = playerOf(sid ? *sid : signingSession);
        for (Event& e : *batch) {
          e.sessionId = sid ? *sid : "";
          reply.eventNames.push_back(e.name);
          events_.push_back(e);
          earn(player, e.name);
        }
        // Records one size per accepted sync, including 0 for a sync that carries no events.
        batches_.push_back(batch->size());
        reply.body = "{\"status\":\"ok\"" + logging + "}";
      }
    }
  } else if (endpoint == "events") {
    const std::string* name = findParam(*params, "event");
    if (wrongMethod({"POST"}) || !need({"event"})) {
    } else if (name->empty()) {
      refuse(400, "empty event name");
    } else {
      Event e;
      e.name = *name;
      // z is read without a further check because this endpoint must be signed, and the signature
      // step already required a digit-only z.
      e.z = std::stoull(*findParam(*params, "z"));
      events_.push_back(e);
      reply.eventNames.push_back(e.name);
      earn(playerOf(signingSession), e.name);
      reply.body = "{\"status\":\"ok\"" + logging + "}";
    }
  } else if (endpoint == "user") {
    Player* player = playerOf(signingSession);
    if (wrongMethod({"GET"})) {
    } else if (!player) {
      refuse(404, "no player");
    } else {
      reply.body = "{\"player\":" + player->json(true) + logging + "}";
    }
  } else if (endpoint == "awards") {
    if (!wrongMethod({"GET", "POST"})) reply.body = "{\"awards\":[]}";
  } else if (endpoint == "optout") {
    const std::string* v = findParam(*params, "member[opted_out]");
    if (wrongMethod({"PUT"}) || !need({"member[opted_out]"})) {
    } else if (*v != "0" && *v != "1") {
      refuse(400, "member[opted_out] is not 0 or 1");
    } else if (Player* player = playerOf(signingSession); !player) {
      refuse(404, "no player");
    } else {
      player->optedOut = *v == "1";
      reply.body = "{\"player\":" + player->json(true) + "}";
    }
  } else if (endpoint == "delivered") {
    // Only an achievement the player earned was shown to them.
    Player* player = playerOf(signingSession);
    if (!wrongMethod({"GET"}) && need({"ad[application_achievement_id]"})) {
      // The id must be "1" to "6" and already earned. Marking it delivered removes it from the
      // next-activity choice on "/v5/bugs".
      Player::Earned* e = player ? player->find(achievementIdIn(*findParam(*params, "ad[application_achievement_id]")))
                                 : nullptr;
      if (!e) {
        refuse(404, "achievement not earned");
      } else {
        e->delivered = true;
        reply.body = "{\"status\":\"ok\"}";
      }
    }
  } else if (endpoint == "transactions") {
    const std::string* count = findParam(*params, "count");
    if (wrongMethod({"POST"}) || !need({"id", "count"})) {
    } else if (*count != "true" && *count != "false") {
      refuse(400, "count is not a boolean");
    } else {
      reply.status = 201;
      reply.body = "{\"status\":\"ok\"}";
    }
  } else if (endpoint == "bugs" || endpoint == "claim" || endpoint == "activity_page" || endpoint == "portal") {
    Player* player = playerOf(signingSession);
    // An achievement notice, as the service shows one: a banner near the top
    // of the screen for a few seconds, then the page closes it.
    auto notice = [&](int id) {
      reply.type = "text/html";
      reply.body = page("Achievement unlocked!",
                        std::string("Nice bowling: ") + kAchievementNames[id - 1] + " earns you " +
                            std::to_string(kAchievementPoints) + " points.",
                        "send({handler: 'display', display_type: 'frame', width: 300, height: 96,"
                        " horizontal_alignment: 'center', vertical_alignment: 'top', vertical_offset: 56});"
                        " setTimeout(function () { send({handler: 'close'}); }, " +
                            std::to_string(kNoticeMilliseconds) + ");",
                        base, /*closable=*/false, /*notice=*/true);
    };
    if (wrongMethod({"GET"})) {
    } else if (endpoint == "portal") {
      // The portal stays until the player closes it.
      reply.type = "text/html";
      // With no player the page shows 0 points and the "Bowl to earn more." line.
      const long points = player ? player->points : 0;
      std::string earned;
      if (player)
        for (const auto& e : player->earned) earned += std::string(earned.empty() ? " Earned: " : ", ") + kAchievementNames[e.id - 1];
      reply.body = page("Rewards",
                        "You have " + std::to_string(points) + " points." + (earned.empty() ? " Bowl to earn more." : earned + "."),
                        "send({handler: 'display'});", base, /*closable=*/true);
    } else if (endpoint == "activity_page") {
      // The page of one achievement of the game, fetched ahead of its earning.
      const std::string file = path.substr(std::string("/v5/activities/").size());
      // The file must be "<id>.html" with an id from "1" to "6", so "4.html" gives the turkey
      // notice. It is served whether or not that achievement was earned.
      const int id = file.size() > 5 && file.compare(file.size() - 5, 5, ".html") == 0
                         ? achievementIdIn(file.substr(0, file.size() - 5))
                         : 0;
      if (id) notice(id);
      else refuse(404, "no such activity");
    } else if (endpoint == "claim") {
      if (need({"achievement_id", "achieved"})) {
        // Claiming requires an earned achievement and sets claimed, which leaves points unchanged.
        Player::Earned* e = player ? player->find(achievementIdIn(*findParam(*params, "achievement_id"))) : nullptr;
        if (!e) {
          refuse(404, "achievement not earned");
        } else {
          e->claimed = true;
          reply.type = "text/html";
          reply.body = page("Claimed", std::string(kAchievementNames[e->id - 1]) + " is yours.",
                            "send({handler: 'display'});", base, /*closable=*/true);
        }
      }
    } else {
      // The next activity to show: an earned achievement not yet shown, the
      // oldest first; nothing when there is none.
      Player::Earned* next = nullptr;
      // This serves "/v5/bugs". Sending the notice does not set delivered; only "/v5/delivered"
      // does, so the same achievement is offered again until it is reported.
      if (player)
        for (auto& e : player->earned)
          if (!e.delivered && !next) next = &e;
      if (next) {
        notice(next->id);
      } else {
        // An answer, not a refusal: the request was right.
        reply.status = 404;
        reply.body = "{\"code\":404,\"message\":\"no activity to show\"}";
      }
    }
  } else if (endpoint == "clip") {
    if (!wrongMethod({"GET"})) {
      // The file is read whole on each request, from the path given by setClipPath or by the
      // build.
      std::ifstream in(clipPath_, std::ios::binary);
      if (clipPath_.empty() || !in) {
        refuse(404, "no clip");
      } else {
        reply.type = "video/mp4";
        reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
  }
  finish();
  return reply;
}

void EngagementPeer::mount(httplib::Server& server, RequestLog& log) {
  // gate_.pass() runs before handle(), so held or delayed replies wait without holding mu_.
  auto handler = [this, &log](const httplib::Request& req, httplib::Response& res) {
    gate_.pass();
    std::string contentType = req.get_header_value("Content-Type");
    Reply r = handle(req.method, req.path, req.target, req.body, req.get_header_value("Host"), contentType);
    // No query, headers or body: they carry the signature and the device data.
    std::string line = "{\"peer\":\"engagement\",\"method\":" + jsonString(req.method) +
                       ",\"path\":" + jsonString(req.path) + ",\"bodySize\":" + std::to_string(req.body.size()) +
                       ",\"status\":" + std::to_string(r.cut ? 0 : r.status) + ",\"checks\":{\"form\":" +
                       jsonString(r.formCheck) + ",\"signature\":" + jsonString(r.sigCheck) +
                       ",\"timestamp\":" + jsonString(r.timestampCheck) + (r.cut ? ",\"cut\":true" : "") +
                       "},\"events\":[";
    for (size_t i = 0; i < r.eventNames.size(); ++i) line += (i ? "," : "") + jsonString(r.eventNames[i]);
    log.write(line + "]}");
    // A cut reply sends a 200 head with a chunked provider that returns false at once, so the body
    // stops with no data. The log line shows status 0 for it.
    if (r.cut) {
      res.status = 200;
      res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.status = r.status;
    // A 204 gets no content at all.
    if (r.status != 204) res.set_content(r.body, r.type);
  };
  // One catch-all pattern for each method hands every path to handle(), which does the routing.
  const std::string any = R"(/.*)";
  server.Get(any, handler);
  server.Post(any, handler);
  server.Put(any, handler);
  server.Delete(any, handler);
}

std::vector<std::pair<std::string, std::string>> EngagementPeer::settings(const std::string& baseURL) const {
  std::lock_guard<std::mutex> lock(mu_);
  // All three URLs point at the one peer, and the key goes out as base64 so that the client signs
  // with the same bytes the peer checks.
  return {{"engagement-server-url", baseURL},
          {"engagement-portal-url", baseURL},
          {"engagement-ad-url", baseURL},
          {"engagement-app-id", appId_},
          {"engagement-signing-key", platform::base64Encode(key_)}};
}

void EngagementPeer::setAppId(std::string appId) {
  std::lock_guard<std::mutex> lock(mu_);
  appId_ = std::move(appId);
}

void EngagementPeer::setSigningKey(platform::Data key) {
  std::lock_guard<std::mutex> lock(mu_);
  key_ = std::move(key);
}

// nullopt brings back the base taken from the Host header.
void EngagementPeer::setServerUrl(std::optional<std::string> url) {
  std::lock_guard<std::mutex> lock(mu_);
  serverUrl_ = std::move(url);
}

void EngagementPeer::setStartReply(StartReply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  startReply_ = reply;
}

// A non-empty array replaces the computed forecast, and an empty string brings the computed one
// back.
void EngagementPeer::setForecast(std::string jsonArray) {
  std::lock_guard<std::mutex> lock(mu_);
  forecast_ = std::move(jsonArray);
}

void EngagementPeer::setLogging(std::optional<bool> on) {
  std::lock_guard<std::mutex> lock(mu_);
  logging_ = on;
}

void EngagementPeer::setCpcInfo(std::optional<std::string> json) {
  std::lock_guard<std::mutex> lock(mu_);
  cpcInfo_ = std::move(json);
}

// Replaces any pending count instead of adding to it.
void EngagementPeer::failNext(int count, int status) {
  std::lock_guard<std::mutex> lock(mu_);
  failCount_ = count;
  failStatus_ = status;
}

void EngagementPeer::setOffline(bool offline) {
  std::lock_guard<std::mutex> lock(mu_);
  offline_ = offline;
}

std::vector<EngagementPeer::Request> EngagementPeer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

// Filters a copy by exact path; path holds no query text.
std::vector<EngagementPeer::Request> EngagementPeer::requests(const std::string& path) const {
  std::vector<Request> out;
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

std::vector<EngagementPeer::Event> EngagementPeer::events() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

std::vector<size_t> EngagementPeer::batchSizes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return batches_;
}

std::vector<std::string> EngagementPeer::startedSessions() const {
  std::lock_guard<std::mutex> lock(mu_);
  return started_;
}

std::vector<std::string> EngagementPeer::endedSessions() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_;
}

std::vector<std::string> EngagementPeer::refusals() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refusals_;
}

int EngagementPeer::requestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(requests_.size());
}

// Counts every recorded request, refusals included, and returns false if the wait timed out.
bool EngagementPeer::waitForRequests(int count, double seconds) const {
  std::unique_lock<std::mutex> lock(mu_);
  return arrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return static_cast<int>(requests_.size()) >= count; });
}

}  // namespace peers
