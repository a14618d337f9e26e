// Checking a finished session record before it goes into a report: the
// collector refuses a whole report for one record it cannot read, so a record
// damaged on disk must not reach it. The record is read as the writer lays it
// out, and held to what the collector accepts.

#include <cstring>
#include <string>

#include "analytics/TallySession.h"
#include "platform/foundation/strings.h"

namespace {

// Big-endian reads, each checked against the end; the first fault is kept.
class RecordReader {
 public:
  explicit RecordReader(const platform::Data& d) : p_(d.data()), n_(d.size()) {}
  bool ok() const { return why_.empty(); }
  bool atEnd() const { return pos_ == n_; }
  const std::string& why() const { return why_; }
  void fail(const std::string& why) {
    if (why_.empty()) why_ = why + " (byte " + std::to_string(pos_) + ")";
  }

  uint64_t take(size_t bytes, const char* what) {
    if (!ok()) return 0;
    if (n_ - pos_ < bytes) {
      fail(std::string("ends inside the ") + what);
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | p_[pos_ + i];
    pos_ += bytes;
    return v;
  }
  uint16_t u16(const char* what) { return static_cast<uint16_t>(take(2, what)); }
  int32_t i32(const char* what) { return static_cast<int32_t>(static_cast<uint32_t>(take(4, what))); }
  int64_t i64(const char* what) { return static_cast<int64_t>(take(8, what)); }
  uint8_t byte(const char* what) { return static_cast<uint8_t>(take(1, what)); }
  bool flag(const char* what) {
    const uint8_t b = byte(what);
    if (b > 1) fail(std::string("the ") + what + " is neither 0 nor 1");
    return b == 1;
  }
  // Returns whether it was empty.
  bool text(const char* what) {
    const uint16_t len = u16(what);
    if (!ok()) return true;
    if (n_ - pos_ < len) {
      fail(std::string("ends inside the ") + what);
      return true;
    }
    const std::string_view s(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    if (!platform::isValidUtf8(s))
      fail(std::string("the ") + what + " is not UTF-8");
    else if (platform::utf16Length(s) > 255)
      fail(std::string("the ") + what + " is longer than 255 characters");
    return len == 0;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  std::string why_;
};

}  // namespace

bool TallySession::checkSessionRecord(const platform::Data& record, std::string* why) {
  RecordReader r(record);
  if (r.u16("serialization version") > 1) r.fail("unknown serialization version");
  r.text("application version");
  r.i64("start time");
  if (r.i64("session length") < -1) r.fail("negative session length");
  if (r.i64("paused time") < 0) r.fail("negative paused time");
  r.text("locale");
  r.text("time zone");
  r.flag("internet flag");
  r.text("user id");
  if (!r.flag("location flag") && r.ok()) r.fail("the location flag is not 1");
  r.i64("latitude");
  r.i64("longitude");
  r.i32("accuracy");
  r.i32("page view count");
  if ((r.byte("reserved byte") | r.byte("reserved byte")) != 0) r.fail("a reserved byte is not 0");
  const uint8_t gender = r.byte("gender");
  if (gender > 1 && gender != 0xFF) r.fail("unknown gender code");
  if (r.flag("birth date flag")) r.i64("birth date");
  const uint16_t names = r.u16("event name count");
  for (uint16_t i = 0; i < names && r.ok(); ++i) {
    r.text("event name");
    if (r.i32("event count") < 1) r.fail("an event count below 1");
  }
  const uint16_t events = r.u16("event record count");
  for (uint16_t i = 0; i < events && r.ok(); ++i) {
    r.u16("event id");
    if (r.text("event name") && r.ok()) r.fail("an event without a name");
    const uint16_t parameters = r.u16("parameter count");
    if (parameters > 10) r.fail("more than 10 parameters");
    for (uint16_t k = 0; k < parameters && r.ok(); ++k) {
      r.text("parameter name");
      r.text("parameter value");
    }
    r.i64("event start");
    if (r.i64("event duration") < 0) r.fail("a negative event duration");
  }
  r.flag("event-log-complete flag");
  const int32_t totalErrors = r.i32("total error count");
  const uint16_t errors = r.u16("error record count");
  if (errors > 10) r.fail("more than 10 error records");
  if (r.ok() && errors > totalErrors) r.fail("more error records than errors");
  for (uint16_t i = 0; i < errors && r.ok(); ++i) {
    r.u16("error number");
    r.i64("error time");
    r.text("error id");
    r.text("error message");
    r.text("error detail");
  }
  // Impressions carry no length of their own: a record holding any cannot be
  // told apart from the next one in a report.
  if (r.u16("ad impression count") != 0) r.fail("ad impressions cannot be delimited");
  if (r.u16("app-spot impression count") != 0) r.fail("app-spot impressions cannot be delimited");
  if (r.ok() && !r.atEnd()) r.fail("bytes after the end of the record");
  if (!r.ok() && why) *why = r.why();
  return r.ok();
}
