#pragma once
// One measured interval with a category name and free values. Readings come
// from the monotonic clock; what is kept across launches is the elapsed time
// (clock readings of one boot mean nothing after the next).

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

class KiteTiming {
 public:
  // Seconds since an arbitrary origin, always above 0 (0 is "not started").
  static double counter();

  // Null for a missing category.
  static std::unique_ptr<KiteTiming> initWithCategory(const std::optional<std::string>& category);
  // Rebuilt from a saved representation, relative to the clock now: a running
  // timing goes on from its elapsed time plus the time the process was gone,
  // an ended one keeps its elapsed time. Null without a category.
  static std::unique_ptr<KiteTiming> initWithDictionaryRepresentation(const platform::Dictionary& representation);

  // "category", "state" (0 idle, 1 running, 2 ended), "elapsed" (seconds),
  // "saved" (wall seconds) and "userData" when values were set.
  platform::Dictionary dictionaryRepresentation() const;
  std::string description() const;

  const std::string& category() const { return category_; }
  double startSeconds() const { return startSeconds_; }
  double endSeconds() const { return endSeconds_; }

  void start();
  // Nothing when not started.
  void end();
  void reset();
  bool isActive() const { return state_ == State::running; }

  // 0 when never started; never negative.
  unsigned elapsedMilliseconds() const;
  std::string elapsedMillisecondsString() const;

  // A null value changes nothing.
  void setValueForKey(const platform::Value& value, const std::string& key);
  platform::Value valueForKey(const std::string& key) const;
  void removeValueForKey(const std::string& key);
  platform::Dictionary keysAndValues() const;

 private:
  enum class State { idle, running, ended };
  explicit KiteTiming(std::string category) : category_(std::move(category)) {}
  double elapsedSeconds() const;

  std::string category_;
  double startSeconds_ = 0;
  double endSeconds_ = 0;
  State state_ = State::idle;
  std::optional<platform::Dictionary> userData_;
};
