/*
 * Measures one interval by reading counter() at start and end, with elapsed time derived from the
 * state. For persistence it writes the elapsed seconds and the wall time of the save. Rebuilding
 * sets the start back from the current counter by that amount, so a running timing carries on and
 * an ended one keeps its length. Free values live in an optional dictionary made on first set.
 * Instances come only from the factories, which return null without a category.
 */
#include "ads/kite/net/KiteTiming.h"

#include <algorithm>
#include <cmath>

#include "ads/kite/core/kite_value_text.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"

namespace {

// A stored number of seconds that can be trusted: finite and not negative.
double storedSeconds(const platform::Value& v) {
  // Non-numbers, NaN, infinities and negatives all read as 0: a stored -3 gives 0.
  const double s = v.isNumber() ? v.asDouble() : 0;
  return std::isfinite(s) && s > 0 ? s : 0;
}

}  // namespace

// The added second keeps readings away from 0, which the start and end fields use for "not set".
double KiteTiming::counter() { return platform::Clock::shared().monotonicSeconds() + 1.0; }

std::unique_ptr<KiteTiming> KiteTiming::initWithCategory(const std::optional<std::string>& category) {
  if (!category) return nullptr;
  return std::unique_ptr<KiteTiming>(new KiteTiming(*category));
}

std::unique_ptr<KiteTiming> KiteTiming::initWithDictionaryRepresentation(const platform::Dictionary& rep) {
  const platform::Value& category = rep.get("category");
  if (!category.isString()) return nullptr;
  auto timing = initWithCategory(category.string());
  // Any state other than 1 or 2, including a missing one, leaves the timing idle and discards the
  // stored elapsed time.
  const int state = static_cast<int>(rep.get("state").asInt(0));
  double elapsed = storedSeconds(rep.get("elapsed"));
  const double now = counter();
  if (state == 1) {
    // Still running: the time the application was gone counts too, as far as
    // the wall clock can tell (never backwards).
    const double saved = rep.get("saved").asDouble(0);
    // Example: elapsed 5, saved at wall second 1000, now 1030: gone is 30, elapsed becomes 35, and
    // the start is set 35 seconds before now.
    const double gone = platform::Clock::shared().wallSeconds() - saved;
    // A missing save time, or a wall clock that went backwards, adds nothing.
    if (saved > 0 && std::isfinite(gone) && gone > 0) elapsed += gone;
    timing->state_ = State::running;
    timing->startSeconds_ = now - elapsed;
  } else if (state == 2) {
    timing->state_ = State::ended;
    // Start and end are placed so that end minus start equals the stored elapsed time.
    timing->startSeconds_ = now - elapsed;
    timing->endSeconds_ = now;
  }
  // User data is restored only when stored as a dictionary.
  if (rep.get("userData").isDictionary()) timing->userData_ = rep.get("userData").dictionary();
  return timing;
}

// Monotonic clock readings mean nothing after a reboot, so the stored form is
// the state, the time run so far and the wall time of the save.
platform::Dictionary KiteTiming::dictionaryRepresentation() const {
  platform::Dictionary d{{"category", platform::Value(category_)},
                         {"state", platform::Value(static_cast<int>(state_))},
                         {"elapsed", platform::Value(elapsedSeconds())},
                         {"saved", platform::Value(platform::Clock::shared().wallSeconds())}};
  if (userData_) d.set("userData", platform::Value(*userData_));
  return d;
}

std::string KiteTiming::description() const {
  return platform::format("KiteTiming (%p): %s", static_cast<const void*>(this),
                          kite::valueDescription(platform::Value(dictionaryRepresentation())).c_str());
}

void KiteTiming::start() {
  startSeconds_ = counter();
  endSeconds_ = 0;
  state_ = State::running;
}

void KiteTiming::end() {
  // An ended timing ended again moves its end to now, so the interval grows.
  if (state_ == State::idle) return;
  endSeconds_ = counter();
  state_ = State::ended;
}

void KiteTiming::reset() {
  startSeconds_ = endSeconds_ = 0;
  state_ = State::idle;
}

double KiteTiming::elapsedSeconds() const {
  switch (state_) {
    case State::idle: return 0;
    // The max keeps a start later than the current reading from giving a negative time.
    case State::running: return std::max(0.0, counter() - startSeconds_);
    case State::ended: return std::max(0.0, endSeconds_ - startSeconds_);
  }
  return 0;
}

unsigned KiteTiming::elapsedMilliseconds() const {
  const double ms = elapsedSeconds() * 1000;
  // Saturates at the cap rather than casting an out-of-range double.
  return ms >= 4294967295.0 ? 4294967295u : static_cast<unsigned>(ms);
}

std::string KiteTiming::elapsedMillisecondsString() const { return std::to_string(elapsedMilliseconds()); }

void KiteTiming::setValueForKey(const platform::Value& value, const std::string& key) {
  // The dictionary is made even for a null value, so a null set still adds an empty "userData" to
  // the saved form.
  if (!userData_) userData_.emplace();
  if (value.isNull()) return;
  userData_->set(key, value);
}

platform::Value KiteTiming::valueForKey(const std::string& key) const {
  return userData_ ? userData_->get(key) : platform::Value();
}

void KiteTiming::removeValueForKey(const std::string& key) {
  if (userData_) userData_->remove(key);
}

platform::Dictionary KiteTiming::keysAndValues() const { return userData_ ? *userData_ : platform::Dictionary(); }
