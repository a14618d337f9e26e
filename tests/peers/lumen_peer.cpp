/*
 * Plays an ad network's bridge server for tests: mount registers a client-update route and
 * query-less routes for ad packages, landing pages and impressions. Static helpers build the
 * served content: a hand-written zip archive, a WAV tone, two ES5 scripts and HTML pages. The
 * update handler validates parameters and Accept-Encoding, then answers according to the scripted
 * mode, and every request is appended to requests_ whatever its answer. Mode, failure count,
 * client version, reply override and recorded requests share mu_, while a Hang answer waits in
 * gate_ until releaseHanging.
 */
#include "tests/peers/lumen_peer.h"

#include <httplib.h>
#include <zlib.h>

#include <cctype>
#include <cmath>
#include <set>

#include "tests/peers/deflate.h"
#include "tests/peers/request_line.h"

namespace peers {
namespace {

// Appends the low 16 bits of v little-endian; higher bits are dropped, so a length over 65535
// written through it wraps.
void le16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Writes the low half first, so 0x01020304 becomes bytes 04 03 02 01.
void le32(std::string& out, uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}


// A script text as a JSON string literal.
std::string quoted(const std::string& text) { return jsonString(text); }

// Exactly 40 characters of 0-9 and a-f; upper-case hex is refused.
bool isLowerHex40(const std::string& s) {
  if (s.size() != 40) return false;
  for (const char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

// The update request: exactly these parameters, each well formed.
std::string checkUpdateParams(const std::map<std::string, std::string>& p) {
  // Checks run in a fixed order and the first failure becomes the message: an unknown key wins
  // over everything, then appguid, deviceid, hmid, hostversion (exactly "3.2.1") and
  // clientversion. An empty result means the request passed.
  static const std::set<std::string> known = {"appguid", "deviceid", "hmid", "hostversion", "clientversion"};
  for (const auto& [k, v] : p)
    if (!known.count(k)) return "unknown parameter " + k;
  // A missing key reads as an empty string, so absent and empty values fail the same checks.
  auto get = [&](const char* k) {
    auto it = p.find(k);
    return it == p.end() ? std::string() : it->second;
  };
  if (get("appguid").empty()) return "missing appguid";
  const std::string device = get("deviceid");
  if (device.empty() || device.find(' ') != std::string::npos) return "deviceid missing or with blanks";
  if (!isLowerHex40(get("hmid"))) return "hmid is not 40 lower-case hex digits";
  if (get("hostversion") != "3.2.1") return "hostversion is not 3.2.1";
  if (get("clientversion").empty()) return "missing clientversion";
  return "";
}

}  // namespace

// Built in one pass: each entry's local header and data go into out while its central record
// collects in central, and the end record points back at where central begins. Sizes and offsets
// are 32-bit fields, while name lengths and entry counts are 16-bit.
std::string LumenPeer::zipArchive(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const auto& e : entries) {
    // A folder is never compressed and always gets mode 040755, whatever the entry holds.
    const bool folder = !e.name.empty() && e.name.back() == '/';
    const bool packed = e.deflate && !folder;
    // Raw deflate (negative window bits, no zlib header) at level 9, as zip entries store it; the
    // CRC is still taken over the uncompressed data.
    const std::string body = packed ? deflated(e.data, -MAX_WBITS, 9) : e.data;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                     static_cast<uInt>(e.data.size())));
    // claimedSize overrides only the uncompressed size in both headers, while the compressed size
    // and CRC still describe the real data, so an entry can misstate its size.
    const uint32_t size = e.claimedSize.value_or(static_cast<uint32_t>(e.data.size()));
    // The local header's position is taken before it is written, for the central record.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t mode = folder ? 040755 : e.unixMode;
    // The fields the local header and the central record share.
    const auto common = [&](std::string& to) {
      le16(to, 0);
      le16(to, packed ? 8 : 0);
      le16(to, 0);
      le16(to, 0x21);
      le32(to, crc);
      le32(to, static_cast<uint32_t>(body.size()));
      le32(to, size);
      le16(to, static_cast<uint32_t>(e.name.size()));
      le16(to, 0);
    };
    // Local header: signature and version needed, then the shared fields, the name and the data.
    le32(out, 0x04034b50);
    le16(out, 20);
    common(out);
    out += e.name;
    out += body;
    // Made on a Unix host: the mode sits in the upper half of the attributes.
    le32(central, 0x02014b50);
    le16(central, (3u << 8) | 20);
    le16(central, 20);
    common(central);
    // Comment length, disk number and internal attributes are all zero.
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    // Example: mode 0100644 shifted by 16 lands in the upper half of the external attributes; a
    // link mode such as 0120777 travels the same way.
    le32(central, mode << 16);
    le32(central, offset);
    central += e.name;
  }
  // End record: both disk numbers zero, the entry count twice (this disk and total), the central
  // directory's size and offset, and no comment.
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  le32(out, 0x06054b50);
  le16(out, 0);
  le16(out, 0);
  le16(out, static_cast<uint32_t>(entries.size()));
  le16(out, static_cast<uint32_t>(entries.size()));
  le32(out, static_cast<uint32_t>(central.size()));
  le32(out, centralOffset);
  le16(out, 0);
  return out;
}

// The driver page: it learns the slots, reports itself ready, and fetches an
// ad by unpacking the slot's package into the content folder and recording
// it in the store. Every native call is a BridgeLib or BridgeDriver command.
std::string LumenPeer::driverScript() {
  // The driver parses slots from text like name:"slot",size:N, and each fetch unzips
  // <server>/ad/<name>.zip into LM/Content/<name>/<dlTime>. adFetched treats a callback value of 1
  // as success and stores a row expiring at dlTime plus 3600000 ms, with the base64 impression URL
  // as its tracker. Success and failure both end with setState("1").
  return R"JS(var g_slots = [];
var g_server = UserInfo.getServerURL();
function parseSlots(text) {
  var slots = [], re = /name:"([A-Za-z0-9]*)",size:([0-9]+)/g, m;
  while ((m = re.exec(text)) !== null) slots.push({name: m[1], size: parseInt(m[2], 10)});
  return slots;
}
function driverInit(slotList) {
  g_slots = parseSlots(slotList);
  BridgeLib.sqlExecute("CREATE TABLE IF NOT EXISTS ads (slotName TEXT, dlTime INTEGER, expiration INTEGER, trackers TEXT)");
  BridgeLib.log("driver ready with " + g_slots.length + " slots");
  BridgeDriver.notifyInitSucceeded();
  BridgeDriver.setState("1");
}
function fetchAdForSlotNamed(name) {
  var dlTime = String(new Date().getTime());
  BridgeLib.unzipContentsOfURLToFolderWithCallback(g_server + "/ad/" + name + ".zip",
      "LM/Content/" + name + "/" + dlTime, "adFetched('" + name + "','" + dlTime + "',%d)");
}
function base64(text) {
  var digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", out = "";
  for (var i = 0; i < text.length; i += 3) {
    var n = (text.charCodeAt(i) << 16) | ((i + 1 < text.length ? text.charCodeAt(i + 1) : 0) << 8) |
        (i + 2 < text.length ? text.charCodeAt(i + 2) : 0);
    out += digits.charAt((n >> 18) & 63) + digits.charAt((n >> 12) & 63) +
        (i + 1 < text.length ? digits.charAt((n >> 6) & 63) : "=") + (i + 2 < text.length ? digits.charAt(n & 63) : "=");
  }
  return out;
}
function adFetched(name, dlTime, ok) {
  if (ok == 1) {
    var expiration = String(Number(dlTime) + 3600000);
    // The ad's impression tracker, as the native side reads it back.
    var trackers = base64(g_server + "/impression/" + name);
    BridgeLib.sqlExecute("INSERT INTO ads (slotName, dlTime, expiration, trackers) VALUES ('" + name + "'," +
        dlTime + "," + expiration + ",'" + trackers + "')");
    BridgeDriver.notifyAdFetchSucceededForSlotNamedDlTimeExpiration(name, dlTime, expiration);
  } else {
    BridgeDriver.notifyAdFetchFailedForSlotNamed(name);
  }
  BridgeDriver.setState("1");
}
function shouldStartLoadWithRequest(url) { return url.indexOf("file:") === 0; }
function shutdown() { BridgeLib.log("driver shut down"); }
)JS";
}

// An ad page: it shows the text of the ad's package and reports each step.
// A tap on the banner opens the lanes' page in the SDK's browser. The
// full-screen ad's text stands at the top, a ball below the middle rolls
// with the device's tilt, and a link near the bottom opens the lanes' page.
std::string LumenPeer::displayScript() {
  // displayAd reads ad.txt from the folder the driver unpacked, then showAd draws it. A banner
  // reports loaded at once, a full-screen ad only 1500 ms later. The ball's left edge is 140 +
  // x*240 px clamped to 0..280, so x = 0.5 gives 260 and x = 1 gives 280.
  return R"JS(var g_ad = null;
var g_ball = null;
function displayAd(slot, dlTime, width, height, fullScreen, reachability) {
  g_ad = {slot: slot, dlTime: dlTime, width: width, height: height, fullScreen: fullScreen};
  BridgeDisplay.notifyAdContentWillLoad();
  BridgeLib.loadStringFromFileWithCallback("LM/Content/" + slot + "/" + dlTime + "/ad.txt", "showAd(%s)");
}
function showAd(text) {
  document.title = text;
  var full = g_ad.fullScreen == 1;
  var ad = document.createElement("div");
  if (!full) {
    ad.style.cssText = "background:#1b5e20;color:#ffffff;font:bold 14px sans-serif;text-align:center;" +
        "height:" + g_ad.height + "px;line-height:" + g_ad.height + "px";
    ad.textContent = text;
    // A tap opens the lanes' page as a creative's click-through does: the
    // SDK is asked for the screen first, and answers with the call to make.
    ad.onclick = function() { BridgeDisplay.requestClickthroughWithCallback("openLanding();"); };
    document.body.appendChild(ad);
    BridgeDisplay.notifyAdContentDidLoad();
    BridgeDisplay.notifyAdViewNeedsDisplay();
    return;
  }
  ad.style.cssText = "position:relative;background:#0d47a1;color:#ffffff;font:bold 14px sans-serif;" +
      "text-align:center;height:" + g_ad.height + "px";
  var title = document.createElement("div");
  title.style.cssText = "position:absolute;left:0px;top:60px;width:" + g_ad.width + "px;height:40px;line-height:40px";
  title.textContent = text;
  ad.appendChild(title);
  g_ball = document.createElement("div");
  g_ball.style.cssText = "position:absolute;left:140px;top:300px;width:40px;height:40px;border-radius:20px;" +
      "background:#ffca28";
  ad.appendChild(g_ball);
  var link = document.createElement("a");
  link.href = UserInfo.getServerURL() + "/landing";
  link.textContent = "Visit the lanes";
  link.style.cssText = "position:absolute;left:60px;top:380px;width:200px;height:40px;line-height:40px;" +
      "background:#ffffff;color:#0d47a1;text-decoration:none";
  ad.appendChild(link);
  document.body.appendChild(ad);
  // The ball rolls with the tilt, twenty readings a second.
  BridgeDisplay.captureAccelerometer("0.05");
  // The full-screen ad plays its theme and takes a moment to get ready (the
  // SDK's loading box shows meanwhile); then it offers its menu.
  BridgeAudio.initializeWithSlotNameDlTime(g_ad.slot, String(g_ad.dlTime));
  BridgeAudio.playBackgroundMusicNamedLoopCount("theme.wav", "-1");
  setTimeout(function() {
    BridgeDisplay.notifyAdContentDidLoad();
    BridgeDisplay.prepareActionSheet();
    BridgeDisplay.addButtonToActionSheetCallback("More strikes", "moreStrikes();");
  }, 1500);
}
function openLanding() { BridgeDisplay.requestURL(UserInfo.getServerURL() + "/landing"); }
function accelerometerDidAccelerate(x, y, z) {
  if (!g_ball) return;
  g_ball.style.left = Math.max(0, Math.min(280, Math.round(140 + x * 240))) + "px";
}
function moreStrikes() { BridgeLib.log("more strikes asked for"); }
function handleSkip() { return true; }
function adViewDisplayed() {
  BridgeDisplay.trackImpression();
}
function centerAd(width, height, animate) {
  if (g_ad) { g_ad.width = width; g_ad.height = height; }
}
)JS";
}

// The lanes' pages an ad links to: a first page, and a second one reached from it.
std::string LumenPeer::landingPage(bool more) {
  // more=false gives the green page with a red link to "/AdBridgeServer/landing/more"; more=true
  // gives the purple page with no link, ending the chain.
  const std::string band = more ? "#6a1b9a" : "#2e7d32";
  const std::string body =
      more ? "<p style=\"position:absolute;left:20px;top:140px;margin:0\">Open until midnight.</p>"
           : "<p style=\"position:absolute;left:20px;top:140px;margin:0\">Lanes open late.</p>"
             "<a href=\"/AdBridgeServer/landing/more\" style=\"position:absolute;left:20px;top:200px;width:280px;"
             "height:60px;line-height:60px;background:#c62828;color:#ffffff;text-align:center;"
             "text-decoration:none\">More about the lanes</a>";
  return "<html><head><title>Lumen Lanes</title></head><body style=\"margin:0;background:#ffffff;"
         "font:16px sans-serif\"><div style=\"position:absolute;left:0px;top:0px;width:320px;height:120px;"
         "background:" + band + "\"></div>" + body + "</body></html>";
}

// Without source the "source" member is JSON null. Example: updateReply("1.0", false, false)
// yields
// {"status":"AllOkay","content":{"clientResponse":{"clientVersion":"1.0","source":null,"isDisabled":false}}}.
std::string LumenPeer::updateReply(const std::string& clientVersion, bool withSource, bool disabled) {
  const std::string source = withSource ? "{\"display\":" + quoted(displayScript()) + ",\"driver\":" +
                                              quoted(driverScript()) + "}"
                                        : "null";
  return "{\"status\":\"AllOkay\",\"content\":{\"clientResponse\":{\"clientVersion\":" + quoted(clientVersion) +
         ",\"source\":" + source + ",\"isDisabled\":" + (disabled ? "true" : "false") + "}}}";
}

std::string LumenPeer::themeSound() {
  // 16-bit mono PCM at 22050 Hz: one second of the theme's tone.
  constexpr uint32_t kRate = 22050;
  // Each negative sample passes through int16 to uint16, so le16 writes its two's complement:
  // -8000 becomes 0xE0C0, bytes C0 E0. At kThemeHz 1000 one cycle spans 22.05 samples.
  std::string samples;
  for (uint32_t i = 0; i < kRate; ++i) {
    const double v = 8000 * std::sin(2 * M_PI * kThemeHz * i / kRate);
    le16(samples, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
  }
  // A 44-byte RIFF/WAVE header: RIFF size is 36 plus the data (36 + 44100 = 44136 for one second),
  // then PCM format 1, one channel, the rate, byte rate 44100, block align 2 and 16 bits.
  std::string wav = "RIFF";
  le32(wav, static_cast<uint32_t>(36 + samples.size()));
  wav += "WAVEfmt ";
  le32(wav, 16);
  le16(wav, 1);
  le16(wav, 1);
  le32(wav, kRate);
  le32(wav, kRate * 2);
  le16(wav, 2);
  le16(wav, 16);
  wav += "data";
  le32(wav, static_cast<uint32_t>(samples.size()));
  return wav + samples;
}

// The full-screen slot gets ad.txt and theme.wav, both deflated; any other slot gets ad.txt, an
// "images/" folder entry and 600 stored bytes in images/ball.txt, mixing deflated, stored and
// folder entries. Each ad.txt names its slot.
std::string LumenPeer::adPackage(const std::string& slot) {
  if (slot == kFullScreenSlot)
    return zipArchive({{"ad.txt", "Strike it rich at " + slot}, {"theme.wav", themeSound()}});
  return zipArchive({{"ad.txt", "Bowl a perfect game at " + slot},
                     {"images/", ""},
                     {"images/ball.txt", std::string(600, 'o'), false}});
}

LumenPeer::LumenPeer() = default;

// The gate is released before members are destroyed, the same call tests make to end a Hang.
LumenPeer::~LumenPeer() { releaseHanging(); }

void LumenPeer::mount(httplib::Server& server, RequestLog& log) {
  // Parameters are copied into a map, so a repeated key collapses to one entry and the size
  // comparison below catches it; the gzip check is a substring search of Accept-Encoding.
  server.Get("/AdBridgeServer/v2/req_js.json", [this, &log](const httplib::Request& req, httplib::Response& res) {
    Request seen;
    seen.path = req.path;
    for (const auto& [k, v] : req.params) seen.params[k] = v;
    seen.problem = checkUpdateParams(seen.params);
    // Each parameter once: a value that leaked into the query shows up twice.
    if (seen.problem.empty() && seen.params.size() != req.params.size()) seen.problem = "a parameter stands twice";
    seen.askedForGzip = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
    Checks checks = {{"params", seen.problem.empty() ? "ok" : seen.problem},
                     {"accept-encoding", seen.askedForGzip ? "ok" : "no gzip asked for"}};
    // A parameter problem takes precedence over a missing gzip request; both are logged, but only
    // the first becomes the 400 text.
    if (seen.problem.empty() && !seen.askedForGzip) seen.problem = "no gzip asked for";

    std::unique_lock<std::mutex> lock(mu_);
    // A pending scripted failure overrides the mode and is used up even when the request then
    // proves malformed and gets 400.
    Mode mode = mode_;
    if (failCount_ > 0) {
      --failCount_;
      mode = Mode::Fail;
    }
    checks.push_back({"answer", mode == Mode::Normal ? "client" : mode == Mode::Fail ? "fail" : mode == Mode::Hang ? "hang" : "garbage"});
    log.write(requestLine(name(), req, checks));
    // Malformed requests are recorded and answered 400 whatever the mode, so a Hang never holds
    // them.
    if (!seen.problem.empty()) {
      requests_.push_back(seen);
      res.status = 400;
      res.set_content(seen.problem, "text/plain");
      return;
    }
    std::string body;
    switch (mode) {
      case Mode::Normal: {
        // A device already running the offered version gets no scripts; a replaced body is sent as
        // is, ignoring version and the disabled flag.
        const bool current = seen.params["clientversion"] == clientVersion_;
        body = replyBody_ ? *replyBody_ : updateReply(clientVersion_, !current, disabled_);
        res.status = 200;
        break;
      }
      case Mode::Fail:
        requests_.push_back(seen);
        res.status = failStatus_;
        res.set_content("server error", "text/plain");
        return;
      case Mode::Garbage:
        // Garbage still comes with status 200 and is gzipped when asked, so the client fails while
        // parsing, not on transport.
        body = "<html>\x01 not a client {[";
        res.status = 200;
        break;
      case Mode::Hang:
        requests_.push_back(seen);
        // mu_ is dropped before waiting so the test can still call setters and requests() while
        // this handler is held; once let through, it answers an empty 503.
        lock.unlock();
        gate_.pass();
        res.status = 503;
        res.set_content("", "text/plain");
        return;
    }
    // Only Normal and Garbage answers reach here, so only they can record answeredGzip as true.
    seen.answeredGzip = seen.askedForGzip;
    requests_.push_back(seen);
    lock.unlock();
    // Compression runs outside the lock; 16 + MAX_WBITS makes zlib write a gzip wrapper rather
    // than a zlib or raw stream.
    if (seen.answeredGzip) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(deflated(body, 16 + MAX_WBITS, 9), "application/json");
    } else {
      res.set_content(body, "application/json");
    }
  });

  // Requests that take no query: logged and recorded; false (answered 400) when one came.
  auto takeWithoutQuery = [this, &log](const httplib::Request& req, httplib::Response& res) {
    // Every request is recorded, refused ones included; the lambda holds this and the log by
    // reference, so both must outlive the server's handlers.
    Request seen;
    seen.path = req.path;
    for (const auto& [k, v] : req.params) seen.params[k] = v;
    if (!req.params.empty()) seen.problem = "unexpected query";
    log.write(requestLine(name(), req, {{"params", seen.problem.empty() ? "ok" : seen.problem}}));
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(seen);
    }
    if (seen.problem.empty()) return true;
    res.status = 400;
    res.set_content(seen.problem, "text/plain");
    return false;
  };

  // Only letters and digits match the capture, so other slot names get no route here; the
  // impression route uses the same rule.
  server.Get(R"(/AdBridgeServer/ad/([A-Za-z0-9]+)\.zip)",
             [takeWithoutQuery](const httplib::Request& req, httplib::Response& res) {
               if (takeWithoutQuery(req, res)) res.set_content(adPackage(req.matches[1].str()), "application/zip");
             });

  // The lanes' pages the full-screen ad links to (shown in its in-ad browser).
  server.Get("/AdBridgeServer/landing", [takeWithoutQuery](const httplib::Request& req, httplib::Response& res) {
    if (takeWithoutQuery(req, res)) res.set_content(landingPage(false), "text/html");
  });
  server.Get("/AdBridgeServer/landing/more", [takeWithoutQuery](const httplib::Request& req, httplib::Response& res) {
    if (takeWithoutQuery(req, res)) res.set_content(landingPage(true), "text/html");
  });

  // An ad view's impression of a slot's ad (its tracker from the "ads" table).
  server.Get(R"(/AdBridgeServer/impression/([A-Za-z0-9]+))",
             [takeWithoutQuery](const httplib::Request& req, httplib::Response& res) {
               if (takeWithoutQuery(req, res)) res.set_content("OK", "text/plain");
             });
}

// The SDK gets the bridge prefix: a base B becomes "B/AdBridgeServer".
std::vector<std::pair<std::string, std::string>> LumenPeer::settings(const std::string& baseURL) const {
  return {{"lumen-server-url", serverURL(baseURL)}};
}

// Switching to Hang arms the gate; switching away does not release requests already held, only
// releaseHanging does.
void LumenPeer::setMode(Mode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  mode_ = mode;
  if (mode == Mode::Hang) gate_.hold();
}

void LumenPeer::setFailStatus(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  failStatus_ = status;
}

// Replaces any remaining count; each arriving update request uses one, answered with the fail
// status current at that moment.
void LumenPeer::failNextRequests(int count) {
  std::lock_guard<std::mutex> lock(mu_);
  failCount_ = count;
}

void LumenPeer::setClientVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(mu_);
  clientVersion_ = version;
}

void LumenPeer::setDisabled(bool disabled) {
  std::lock_guard<std::mutex> lock(mu_);
  disabled_ = disabled;
}

void LumenPeer::setReplyBody(const std::optional<std::string>& body) {
  std::lock_guard<std::mutex> lock(mu_);
  replyBody_ = body;
}

void LumenPeer::releaseHanging() { gate_.release(); }

std::vector<LumenPeer::Request> LumenPeer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

// Snapshots under the lock through requests(), then filters outside it, comparing against the path
// exactly as received, such as "/AdBridgeServer/v2/req_js.json".
std::vector<LumenPeer::Request> LumenPeer::requests(const std::string& path) const {
  std::vector<Request> out;
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace peers
