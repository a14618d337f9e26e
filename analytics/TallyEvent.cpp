#include "analytics/TallyEvent.h"

#include <cmath>
#include <ctime>

#include "platform/runloop/clock.h"

TallyAutoIncrement& TallyAutoIncrement::instance() {
  static TallyAutoIncrement* shared = new TallyAutoIncrement();
  return *shared;
}

int32_t TallyAutoIncrement::nextCountFor(int32_t category) {
  std::lock_guard<std::mutex> lock(mu_);
  int32_t& v = counters_[category];
  v = static_cast<int32_t>(static_cast<uint32_t>(v) + 1u);
  return v;
}

void TallyAutoIncrement::resetAll() {
  std::lock_guard<std::mutex> lock(mu_);
  counters_.clear();
}

platform::Date tallyNow() { return platform::Date{platform::Clock::shared().wallSeconds()}; }

int64_t tallyMillisBetween(std::optional<platform::Date> from, std::optional<platform::Date> to) {
  if (!from || !to) return 0;
  return static_cast<int64_t>(std::llround((to->secondsSince1970 - from->secondsSince1970) * 1000.0));
}

TallyEvent::TallyEvent(std::string name, bool timed, std::optional<platform::Dictionary> parameters)
    : name_(std::move(name)),
      started_(tallyNow()),
      timed_(timed),
      parameters_(std::move(parameters)),
      eventLogId_(TallyAutoIncrement::instance().nextCountFor(2)) {}

int32_t TallyEvent::startOffsetFromSessionStart(platform::Date sessionStart) const {
  return static_cast<int32_t>(static_cast<uint32_t>(tallyMillisBetween(sessionStart, started_)));
}

int32_t TallyEvent::duration() const {
  if (!timed_ || !ended_) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(tallyMillisBetween(started_, ended_)));
}

std::string tallyDateText(platform::Date d) {
  time_t t = static_cast<time_t>(std::floor(d.secondsSince1970));
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return buf;
}
