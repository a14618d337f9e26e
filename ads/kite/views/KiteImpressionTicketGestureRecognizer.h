#pragma once
// A one-finger horizontal zig-zag over an ad (right, left, right, left):
// the creative information gesture. It watches the web view's touches
// alongside the page's own handling and calls its action when recognised.

#include <functional>

#include "platform/ui/touch.h"

namespace platform::ui {
class View;
}

class KiteImpressionTicketGestureRecognizer {
 public:
  // The platform's recogniser states used here.
  enum State { kStatePossible = 0, kStateRecognized = 3, kStateFailed = 5 };
  static constexpr unsigned kMinimumStroke = 15;
  static constexpr double kMaximumVerticalTravel = 5;

  KiteImpressionTicketGestureRecognizer(platform::ui::View* view, std::function<void()> action)
      : view_(view), action_(std::move(action)) {}

  int gestureState() const { return gestureState_; }
  unsigned distanceMoved() const { return distanceMoved_; }
  State state() const { return state_; }

  void touchesBegan(const platform::ui::TouchSet& touches);
  void touchesMoved(const platform::ui::TouchSet& touches);
  void touchesEnded(const platform::ui::TouchSet& touches);
  void touchesCancelled(const platform::ui::TouchSet& touches);
  void reset();

 private:
  void fail() { state_ = kStateFailed; }

  platform::ui::View* view_;
  std::function<void()> action_;
  State state_ = kStatePossible;
  int gestureState_ = 0;
  unsigned distanceMoved_ = 0;
  // Fingers down in this sequence; the recogniser starts over when all are up.
  int down_ = 0;
};
