#include "tests/peers/analytics_peer.h"
#include "tests/peers/request_line.h"

#include <httplib.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

namespace peers {
namespace {

// CRC-32 (reflected 0xEDB88320, preset and final inversion), as the report's trailer.
uint32_t trailerCrc32(const uint8_t* p, size_t n) {
  // Built once, on the first call: entry i is byte i run through eight reflected shift-and-XOR
  // steps.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  // Each byte is folded into the low byte of the running value, and one table lookup stands in for
  // eight single-bit steps.
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Accepts only shortest-form sequences of one to four bytes that decode to U+0000..U+10FFFF
// outside the surrogates; for example C0 80 decodes to 0 with one extra byte, below 0x80, so it is
// refused.
bool validUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Each continuation byte adds its low six bits to the code point.
      cp = cp << 6 | (d & 0x3F);
    }
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// Counts UTF-16 code units from UTF-8 bytes: continuation bytes add nothing, a four-byte lead adds
// 2 for its surrogate pair, any other byte adds 1, so C3 A9 counts 1 and a four-byte character
// counts 2.
size_t utf16Units(const std::string& s) {
  size_t units = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) == 0x80) continue;
    units += (c & 0xF8) == 0xF0 ? 2 : 1;
  }
  return units;
}

// Network order, every read checked against the end.
class Reader {
 public:
  // Holds only a pointer to the bytes, which must outlive the reader; n_ excludes the CRC trailer.
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  size_t pos() const { return pos_; }
  bool atEnd() const { return pos_ == n_; }
  // Only the first failure is kept, with the offset it happened at, so the message names the
  // earliest problem.
  void fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at byte " + std::to_string(pos_);
  }

  // Big-endian: bytes 01 02 read as 0x0102 = 258. Once failed, every read returns 0 without
  // moving, so callers may keep reading without checking each step; pos_ never passes n_, so n_ -
  // pos_ cannot wrap.
  uint64_t bits(size_t bytes, const char* what) {
    if (!ok()) return 0;
    if (n_ - pos_ < bytes) {
      fail(std::string("report ends inside ") + what);
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | p_[pos_ + i];
    pos_ += bytes;
    return v;
  }
  uint8_t u8(const char* what) { return static_cast<uint8_t>(bits(1, what)); }
  bool boolean(const char* what) {
    const uint8_t b = u8(what);
    // A value such as 2 records the error and reads as false.
    if (b > 1) fail(std::string(what) + " is neither 0 nor 1");
    return b == 1;
  }
  uint16_t u16(const char* what) { return static_cast<uint16_t>(bits(2, what)); }
  // The 32 bits are reinterpreted, so FF FF FF FF reads as -1; f32 and f64 likewise reinterpret
  // the bits as IEEE floats.
  int32_t i32(const char* what) { return static_cast<int32_t>(static_cast<uint32_t>(bits(4, what))); }
  int64_t i64(const char* what) { return static_cast<int64_t>(bits(8, what)); }
  float f32(const char* what) { return std::bit_cast<float>(static_cast<uint32_t>(bits(4, what))); }
  double f64(const char* what) { return std::bit_cast<double>(bits(8, what)); }
  // A two-byte length in bytes, then the bytes. The 255 limit is on UTF-16 units, not bytes, and a
  // string failing either check is still returned with the error set.
  std::string str(const char* what) {
    const uint16_t len = u16(what);
    if (!ok()) return {};
    if (n_ - pos_ < len) {
      fail(std::string("report ends inside ") + what);
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    if (!validUtf8(s)) fail(std::string(what) + " is not UTF-8");
    else if (utf16Units(s) > 255) fail(std::string(what) + " is longer than 255 characters");
    return s;
  }
  // The same length prefix as str, with raw bytes and no content checks.
  std::vector<uint8_t> shortData(const char* what) {
    const uint16_t len = u16(what);
    if (!ok()) return {};
    if (n_ - pos_ < len) {
      fail(std::string("report ends inside ") + what);
      return {};
    }
    std::vector<uint8_t> d(p_ + pos_, p_ + pos_ + len);
    pos_ += len;
    return d;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  std::string error_;
};

// Fields come in one fixed order, so every read must stay in this sequence; the loops stop as soon
// as the reader has failed.
void readSession(Reader& r, AnalyticsPeer::Session& s) {
  s.serializationVersion = r.u16("serialization version");
  // Only versions 0 and 1 are accepted.
  if (s.serializationVersion > 1) r.fail("unknown serialization version");
  s.appVersion = r.str("application version");
  s.startTime = r.i64("start time");
  s.length = r.i64("session length");
  // -1 is the only negative length accepted.
  if (s.length < -1) r.fail("negative session length");
  s.pausedTime = r.i64("paused time");
  if (s.pausedTime < 0) r.fail("negative paused time");
  s.locale = r.str("locale");
  s.timeZone = r.str("time zone");
  s.internetAvailable = r.boolean("internet available");
  s.userID = r.str("user id");
  // The flag must be 1, and the coordinates always follow it.
  if (!r.boolean("location flag")) r.fail("location flag is not 1");
  s.latitude = r.f64("latitude");
  s.longitude = r.f64("longitude");
  s.accuracy = r.f32("accuracy");
  s.pageViews = r.i32("page views");
  // Two reserved bytes; when the first is nonzero the second is not read, but the report has
  // already failed.
  if (r.u8("reserved") != 0 || r.u8("reserved") != 0) r.fail("reserved byte is not 0");
  s.gender = static_cast<int8_t>(r.u8("gender"));
  if (s.gender != 0 && s.gender != 1 && s.gender != -1) r.fail("unknown gender code");
  // The birth date is present only when its flag is 1; otherwise birthDate keeps its default.
  if (r.boolean("birth date flag")) s.birthDate = r.i64("birth date");
  const uint16_t names = r.u16("event name count");
  for (uint16_t i = 0; i < names && r.ok(); ++i) {
    std::string name = r.str("event name");
    const int32_t count = r.i32("event count");
    if (count < 1) r.fail("event count below 1");
    s.eventCounts.emplace_back(std::move(name), count);
  }
  const uint16_t events = r.u16("event record count");
  for (uint16_t i = 0; i < events && r.ok(); ++i) {
    AnalyticsPeer::Event e;
    e.id = r.u16("event id");
    e.name = r.str("event name");
    if (e.name.empty()) r.fail("event without a name");
    const uint16_t params = r.u16("parameter count");
    // More than 10 fails the reader, and the ok() test in the loop then skips the parameters.
    if (params > 10) r.fail("more than 10 parameters");
    for (uint16_t k = 0; k < params && r.ok(); ++k) {
      std::string key = r.str("parameter name");
      // The key is read on its own line first because the order in which function arguments are
      // evaluated is unspecified; reading both inside emplace_back could swap name and value.
      e.parameters.emplace_back(std::move(key), r.str("parameter value"));
    }
    e.startOffset = r.i64("start offset");
    e.duration = r.i64("duration");
    if (e.duration < 0) r.fail("negative duration");
    s.events.push_back(std::move(e));
  }
  s.eventLogComplete = r.boolean("event log complete");
  s.totalErrorCount = r.i32("total error count");
  const uint16_t errors = r.u16("error record count");
  if (errors > 10) r.fail("more than 10 error records");
  // For example, a total of 3 errors with 4 records is refused.
  if (r.ok() && errors > s.totalErrorCount) r.fail("more error records than errors");
  for (uint16_t i = 0; i < errors && r.ok(); ++i) {
    AnalyticsPeer::Error e;
    e.number = r.u16("error number");
    e.time = r.i64("error time");
    e.errorId = r.str("error id");
    e.message = r.str("error message");
    e.detail = r.str("error detail");
    s.errors.push_back(std::move(e));
  }
  // Impressions carry no length of their own: only an empty list can be delimited.
  if (r.u16("ad impression count") != 0) r.fail("ad impressions cannot be delimited");
  if (r.u16("app-spot impression count") != 0) r.fail("app-spot impressions cannot be delimited");
}

}  // namespace

// Returns the report, or nullopt with the first reason in *error when error is non-null. The CRC
// is checked over every byte but the last four, and the reader is bounded before the trailer so
// those bytes are never read as fields.
std::optional<AnalyticsPeer::Report> AnalyticsPeer::parseReport(const uint8_t* bytes, size_t size,
                                                                std::string* error) {
  auto refuse = [&](const std::string& why) -> std::optional<Report> {
    if (error) *error = why;
    return std::nullopt;
  };
  // Six bytes is the two-byte format version plus the four-byte trailer.
  if (size < 6) return refuse("report too short");
  Report report;
  const uint32_t trailer = static_cast<uint32_t>(bytes[size - 4]) << 24 | static_cast<uint32_t>(bytes[size - 3]) << 16 |
                           static_cast<uint32_t>(bytes[size - 2]) << 8 | bytes[size - 1];
  if (trailerCrc32(bytes, size - 4) != trailer) return refuse("CRC-32 trailer does not match");
  report.crc = trailer;
  Reader r(bytes, size - 4);
  // Refused at once, since nothing after the version can be read without it.
  if (r.u16("format version") != 22) return refuse("format version is not 22");
  const uint16_t adBlock = r.u16("ad-request block");
  // Block 3 brings an ad kind and an app-spot flag; block 0 brings nothing more.
  if (adBlock == 3) {
    report.adsRequested = true;
    report.adKind = r.u16("ad kind");
    report.appSpot = r.u16("app-spot flag");
    if (report.adKind != 0 && report.adKind != 1 && report.adKind != 3 && report.adKind != 5)
      r.fail("unknown ad kind");
    if (report.appSpot > 1) r.fail("app-spot flag is neither 0 nor 1");
  } else if (adBlock != 0) {
    r.fail("ad-request block is neither 0 nor 3");
  }
  // The cache time and image ids are read only to move past them.
  r.i64("image cache time");
  const uint16_t images = r.u16("stored image count");
  for (uint16_t i = 0; i < images && r.ok(); ++i) {
    // Each stored image is a marker byte of 1, then an eight-byte id.
    if (r.u8("image marker") != 1) r.fail("image id not preceded by 1");
    r.i64("image id");
  }
  report.deviceFamily = r.u16("device family");
  if (r.ok() && report.deviceFamily != 2 && report.deviceFamily != 8) r.fail("unknown device family");
  report.agentVersion = r.u16("agent version");
  report.reportTime = r.i64("report time");
  report.apiKey = r.str("API key");
  report.appVersion = r.str("application version");
  // Exactly four identifiers, in the type order 0, 2, 4, 3, each followed by its value.
  if (r.u16("identifier count") != 4) r.fail("identifier count is not 4");
  if (r.u16("identifier type") != 0) r.fail("first identifier is not of type 0");
  report.phoneID = r.str("phone id");
  if (r.u16("identifier type") != 2) r.fail("second identifier is not of type 2");
  report.macBasedDigest = r.shortData("MAC-based digest");
  if (r.u16("identifier type") != 4) r.fail("third identifier is not of type 4");
  report.macDigest = r.shortData("MAC digest");
  if (r.ok() && (report.macBasedDigest.size() != 20 || report.macDigest.size() != 20)) r.fail("digest is not 20 bytes");
  if (r.u16("identifier type") != 3) r.fail("fourth identifier is not of type 3");
  report.installId = r.str("installation id");
  report.installIdStatus = r.u8("installation id status");
  if (r.ok() && (report.installIdStatus < 1 || report.installIdStatus > 4)) r.fail("unknown installation id status");
  report.firstRunTime = r.i64("first-run time");
  report.currentSessionStart = r.i64("current session start");
  const uint16_t properties = r.u16("device property count");
  for (uint16_t i = 0; i < properties && r.ok(); ++i) {
    std::string key = r.str("device property name");
    report.deviceProperties.emplace_back(std::move(key), r.str("device property value"));
  }
  const uint16_t sessions = r.u16("session count");
  for (uint16_t i = 0; i < sessions && r.ok(); ++i) {
    Session s;
    readSession(r, s);
    report.sessions.push_back(std::move(s));
  }
  // Bytes left before the trailer are refused, so a report must be consumed exactly.
  if (r.ok() && !r.atEnd()) r.fail("bytes after the last session record");
  if (!r.ok()) return refuse(r.error());
  return report;
}

void AnalyticsPeer::mount(httplib::Server& server, RequestLog& log) {
  // A body is parsed only when the content type matches. A refused body still counts as a request
  // and gets 400.
  server.Post("/aas.do", [this, &log](const httplib::Request& req, httplib::Response& res) {
    std::string error;
    std::optional<Report> report;
    const std::string type = req.get_header_value("Content-Type");
    if (type != "application/octet-stream")
      error = "content type is not application/octet-stream";
    else
      report = parseReport(reinterpret_cast<const uint8_t*>(req.body.data()), req.body.size(), &error);

    int status;
    bool cut = false;
    {
      // Bookkeeping happens under mu_ before the reply gate; notify_all wakes waitForRequests for
      // refused requests too.
      std::unique_lock<std::mutex> lock(mu_);
      ++requests_;
      ++inFlight_;
      arrived_.notify_all();
      if (report) read_.push_back(*report);
      else refusals_.push_back(error);
      // The status set by setStatus applies only to parsed reports.
      status = report ? status_ : 400;
      // cut_ counts down one per request, parsed or not, so cutNext(2) cuts the next two replies.
      if (cut_ > 0) {
        --cut_;
        cut = true;
      }
      // gate_.pass() runs with mu_ released, so the lock is not held across it; inFlight_ counts
      // requests between arrival and the end of the gate.
      lock.unlock();
      gate_.pass();
      lock.lock();
      // read_ keeps every parsed report, but accepted_ only those answered 2xx and not cut.
      if (report && status >= 200 && status < 300 && !cut) accepted_.push_back(*report);
      --inFlight_;
    }

    // One JSON line per request: every header, the body size, then either a summary of the
    // sessions or the reason for refusal.
    std::string line = "{\"peer\":\"analytics\",\"method\":\"POST\",\"path\":\"/aas.do\",\"headers\":{";
    bool first = true;
    for (const auto& [k, v] : req.headers) {
      line += (first ? "" : ",") + (jsonString(k) + ":" + jsonString(v));
      first = false;
    }
    line += "},\"bodySize\":" + std::to_string(req.body.size()) + ",\"checks\":{";
    if (report) {
      line += "\"report\":\"ok\",\"crc\":\"ok\",\"status\":" + std::to_string(status) + (cut ? ",\"cut\":true" : "") +
              ",\"sessions\":[";
      for (size_t i = 0; i < report->sessions.size(); ++i) {
        const Session& s = report->sessions[i];
        line += std::string(i ? "," : "") + "{\"start\":" + std::to_string(s.startTime) +
                ",\"length\":" + std::to_string(s.length) + ",\"events\":[";
        for (size_t k = 0; k < s.events.size(); ++k)
          line += std::string(k ? "," : "") + "{\"name\":" + jsonString(s.events[k].name) +
                  ",\"duration\":" + std::to_string(s.events[k].duration) + "}";
        line += "]}";
      }
      line += "]";
    } else {
      line += "\"report\":\"refused\",\"why\":" + jsonString(error);
    }
    line += "}}";
    log.write(line);

    if (cut) {
      // The head goes out, then the connection closes before any body byte.
      res.status = 200;
      // The content provider returns false at its first call, ending the reply after the status
      // and headers.
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.status = status;
    // A normal reply has an empty body.
    res.set_content("", "application/octet-stream");
  });
}

// The one setting points the program at this peer's endpoint under baseURL.
std::vector<std::pair<std::string, std::string>> AnalyticsPeer::settings(const std::string& baseURL) const {
  return {{"analytics-url", baseURL + "/aas.do"}};
}

// Affects only requests that take mu_ after it; refused bodies still get 400.
void AnalyticsPeer::setStatus(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  status_ = status;
}

void AnalyticsPeer::setDelayMs(int ms) { gate_.setDelayMs(ms); }

void AnalyticsPeer::holdReplies(bool hold) { gate_.setHeld(hold); }

// Replaces any count still pending; it does not add to it.
void AnalyticsPeer::cutNext(int count) {
  std::lock_guard<std::mutex> lock(mu_);
  cut_ = count;
}

void AnalyticsPeer::shutdown() { gate_.shutdown(); }

int AnalyticsPeer::requestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<AnalyticsPeer::Report> AnalyticsPeer::acceptedReports() const {
  std::lock_guard<std::mutex> lock(mu_);
  return accepted_;
}

std::vector<AnalyticsPeer::Report> AnalyticsPeer::readReports() const {
  std::lock_guard<std::mutex> lock(mu_);
  return read_;
}

std::vector<std::string> AnalyticsPeer::refusals() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refusals_;
}

// True once at least count requests have arrived within seconds, refused ones included; the
// predicate guards against spurious wakeups.
bool AnalyticsPeer::waitForRequests(int count, double seconds) const {
  std::unique_lock<std::mutex> lock(mu_);
  return arrived_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return requests_ >= count; });
}

// Requests whose bookkeeping has begun and that have not yet come back through the gate.
int AnalyticsPeer::inFlight() const {
  std::lock_guard<std::mutex> lock(mu_);
  return inFlight_;
}

}  // namespace peers
