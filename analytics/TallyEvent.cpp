/*
 * Builds, numbers and serializes single analytics events. The constructor stamps the wall-clock
 * start and draws an id from the shared counter of category 2; a timed event gets its end later
 * through setEnded. The report record holds, in order, the id, the name, a parameter count, key
 * and value-text pairs, the start offset from the session start and the duration. encodeWithCoder
 * and initWithCoder move events to and from a keyed archive, and the free helpers turn values and
 * dates into the text the report and logs carry.
 */
#include "analytics/TallyEvent.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "analytics/TallyProtocolData.h"
#include "platform/runloop/clock.h"

TallyAutoIncrement& TallyAutoIncrement::instance() {
  // Never deleted, so the counters stay usable for calls made while the process is shutting down.
  static TallyAutoIncrement* shared = new TallyAutoIncrement();
  return *shared;
}

int32_t TallyAutoIncrement::nextCountFor(int32_t category) {
  std::lock_guard<std::mutex> lock(mu_);
  int32_t& v = counters_[category];
  // A category not seen before starts at 0 through operator[], so its first result is 1. The sum
  // is taken as uint32_t so that going past INT32_MAX wraps to INT32_MIN without signed overflow.
  v = static_cast<int32_t>(static_cast<uint32_t>(v) + 1u);
  return v;
}

// Every category starts over, so the next nextCountFor of any category returns 1.
void TallyAutoIncrement::resetAll() {
  std::lock_guard<std::mutex> lock(mu_);
  counters_.clear();
}

platform::Date tallyNow() { return platform::Date{platform::Clock::shared().wallSeconds()}; }

int64_t tallyMillisBetween(std::optional<platform::Date> from, std::optional<platform::Date> to) {
  return TallyProtocolData::timeIntervalFromTo(from, to);
}

// Each new event takes the next number of category 2, which is shared by every session until
// resetAll.
TallyEvent::TallyEvent(std::string name, bool timed, std::optional<platform::Dictionary> parameters)
    : name_(std::move(name)),
      started_(tallyNow()),
      timed_(timed),
      parameters_(std::move(parameters)),
      eventLogId_(TallyAutoIncrement::instance().nextCountFor(2)) {}

int64_t TallyEvent::startOffsetFromSessionStart(platform::Date sessionStart) const {
  return tallyMillisBetween(sessionStart, started_);
}

int64_t TallyEvent::duration() const {
  // Untimed events and timed ones still running both report 0.
  if (!timed_ || !ended_) return 0;
  return tallyMillisBetween(started_, ended_);
}

std::string tallyDescription(const platform::Value& v) {
  switch (v.type()) {
    case platform::Value::Type::Null: return "<null>";
    case platform::Value::Type::Bool: return v.asBool() ? "1" : "0";
    case platform::Value::Type::Integer:
      // Unsigned values are printed as unsigned, so a large one never comes out negative.
      return v.isUnsigned() ? std::to_string(v.asUInt()) : std::to_string(v.asInt());
    case platform::Value::Type::Real: {
      char buf[40];
      // Gives up to 15 significant digits without trailing zeros, e.g. 0.1 gives "0.1" and 1e20
      // gives "1e+20".
      snprintf(buf, sizeof buf, "%.15g", v.asDouble());
      return buf;
    }
    case platform::Value::Type::String: return v.string();
    case platform::Value::Type::Date: return tallyDateText(v.date());
    // Arrays, dictionaries and other types print only their numeric type code in angle brackets.
    default: return "<" + std::to_string(static_cast<int>(v.type())) + ">";
  }
}

platform::Data TallyEvent::dataRelativeToSessionStart(platform::Date sessionStart) const {
  platform::Data d;
  appendDataRelativeToSessionStart(sessionStart, d);
  return d;
}

void TallyEvent::appendDataRelativeToSessionStart(platform::Date sessionStart, platform::Data& d) const {
  using P = TallyProtocolData;
  // Ids beyond the field hold its largest value rather than wrapping onto earlier ones.
  P::appendUshortToData(P::capToUshort(static_cast<uint32_t>(std::max(eventLogId_, 0))), d);
  P::appendStringToData(name_, d);
  // The count field is 16 bits, so only the first 65535 entries in entries() order are written,
  // and the count always matches the pairs that follow it.
  const size_t count = parameters_ ? std::min<size_t>(parameters_->size(), 0xFFFF) : 0;
  P::appendUshortToData(static_cast<uint16_t>(count), d);
  for (size_t i = 0; i < count; ++i) {
    const auto& [key, value] = parameters_->entries()[i];
    P::appendStringToData(key, d);
    P::appendStringToData(tallyDescription(value), d);
  }
  P::appendLongToData(startOffsetFromSessionStart(sessionStart), d);
  P::appendLongToData(duration(), d);
}

void TallyEvent::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeObject("name", platform::Value(name_));
  coder.encodeDate("started", started_);
  if (ended_) coder.encodeDate("ended", *ended_);
  coder.encodeBool("timed", timed_);
  if (parameters_) coder.encodeObject("parameters", platform::Value(*parameters_));
  coder.encodeBool("automaticallyEnded", automaticallyEnded_);
  coder.encodeObject("eventLogId", platform::Value(eventLogId_));
}

std::optional<TallyEvent> TallyEvent::initWithCoder(const platform::KeyedUnarchiver& coder) {
  // An archive of another class, a non-string name or a missing start date yields no event. Every
  // other field is optional and keeps its default when absent.
  if (coder.className() != "TallyEvent") return std::nullopt;
  const platform::Value name = coder.decodeObject("name");
  auto started = coder.decodeDate("started");
  if (!name.isString() || !started) return std::nullopt;
  TallyEvent e;
  e.name_ = name.string();
  e.started_ = *started;
  e.ended_ = coder.decodeDate("ended");
  e.timed_ = coder.decodeBool("timed");
  const platform::Value parameters = coder.decodeObject("parameters");
  if (parameters.isDictionary()) e.parameters_ = parameters.dictionary();
  e.automaticallyEnded_ = coder.decodeBool("automaticallyEnded");
  const platform::Value id = coder.decodeObject("eventLogId");
  // An id that is not an integer, or that lies outside int32, leaves the id at 0. No new number is
  // drawn from the counter.
  if (id.isInteger() && id.asInt() >= INT32_MIN && id.asInt() <= INT32_MAX) e.eventLogId_ = static_cast<int32_t>(id.asInt());
  return e;
}

std::string tallyDateText(platform::Date d) {
  // floor rounds times before 1970 down, e.g. -0.5 becomes -1, which is 1969-12-31 23:59:59.
  // gmtime_r gives UTC, which matches the literal +0000.
  time_t t = static_cast<time_t>(std::floor(d.secondsSince1970));
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return buf;
}
