#pragma once
// One logged event of an analytics session, and the counters that number events.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/value.h"

class TallyAutoIncrement {
 public:
  static TallyAutoIncrement& instance();
  // The category's last value plus one (1 the first time), stored back.
  int32_t nextCountFor(int32_t category);
  void resetAll();

 private:
  std::mutex mu_;
  std::map<int32_t, int32_t> counters_;
};

class TallyEvent {
 public:
  explicit TallyEvent(std::string name, bool timed = false,
                      std::optional<platform::Dictionary> parameters = std::nullopt);
  // From its archived form; none when the archive is no event.
  static std::optional<TallyEvent> initWithCoder(const platform::KeyedUnarchiver& coder);
  void encodeWithCoder(platform::KeyedArchiver& coder) const;

  const std::string& name() const { return name_; }
  platform::Date started() const { return started_; }
  std::optional<platform::Date> ended() const { return ended_; }
  void setEnded(std::optional<platform::Date> d) { ended_ = d; }
  bool timed() const { return timed_; }
  bool automaticallyEnded() const { return automaticallyEnded_; }
  void setAutomaticallyEnded(bool v) { automaticallyEnded_ = v; }
  const std::optional<platform::Dictionary>& parameters() const { return parameters_; }
  void setParameters(std::optional<platform::Dictionary> p) { parameters_ = std::move(p); }
  int32_t eventLogId() const { return eventLogId_; }

  // Timed and not ended yet.
  bool isUnterminated() const { return timed_ && !ended_; }
  // Milliseconds from `sessionStart` to the start.
  int64_t startOffsetFromSessionStart(platform::Date sessionStart) const;
  // Milliseconds the timed event ran; 0 unless timed and ended.
  int64_t duration() const;
  // The event record of the report.
  platform::Data dataRelativeToSessionStart(platform::Date sessionStart) const;
  // The same, appended to `out`.
  void appendDataRelativeToSessionStart(platform::Date sessionStart, platform::Data& out) const;

 private:
  std::string name_;
  platform::Date started_;
  std::optional<platform::Date> ended_;
  bool timed_ = false;
  bool automaticallyEnded_ = false;
  std::optional<platform::Dictionary> parameters_;
  int32_t eventLogId_ = 0;

  TallyEvent() = default;
};

// Milliseconds from one date to another (0 when either is missing).
int64_t tallyMillisBetween(std::optional<platform::Date> from, std::optional<platform::Date> to);
platform::Date tallyNow();
// "YYYY-MM-DD HH:MM:SS +0000", the text form of a date in the agent's log lines.
std::string tallyDateText(platform::Date d);
// A value's description text, as the report carries parameter values.
std::string tallyDescription(const platform::Value& v);
