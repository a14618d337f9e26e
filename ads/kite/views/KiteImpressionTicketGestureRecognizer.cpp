/*
 * Tracks one finger through four horizontal strokes, right then left then right then left,
 * counting each stroke's length in whole points. It calls the action when the finger lifts during
 * the fourth stroke. A second finger, vertical drift over kMaximumVerticalTravel, a leftward
 * start, a rightward move in the last stroke, a turn after too short a stroke, or a cancel fails
 * the sequence until all fingers are up.
 */
#include "ads/kite/views/KiteImpressionTicketGestureRecognizer.h"

#include <cmath>

#include "platform/ui/view.h"

void KiteImpressionTicketGestureRecognizer::reset() {
  gestureState_ = 0;
  distanceMoved_ = 0;
  state_ = kStatePossible;
}

void KiteImpressionTicketGestureRecognizer::touchesBegan(const platform::ui::TouchSet& touches) {
  // A new sequence starts from scratch, as the platform resets a recogniser
  // once its touches have ended.
  if (down_ == 0) reset();
  down_ += static_cast<int>(touches.count());
  // A second finger fails the sequence, even one added after the first.
  if (touches.count() != 1 || down_ != 1) fail();
}

void KiteImpressionTicketGestureRecognizer::touchesMoved(const platform::ui::TouchSet& touches) {
  if (state_ == kStateFailed) return;
  const platform::ui::Touch* touch = touches.anyObject();
  if (!touch) return;
  const platform::ui::Point now = touch->locationInView(view_);
  const platform::ui::Point before = touch->previousLocationInView(view_);
  if (std::fabs(now.y - before.y) > kMaximumVerticalTravel) return fail();
  const double delta = now.x - before.x;
  const auto dx = static_cast<unsigned>(std::fabs(delta));
  const bool right = delta > 0, left = delta < 0;
  // Strokes 1 and 3 go right, 2 and 4 go left; a turn needs the stroke before
  // it to be long enough.
  auto turn = [&](int next) {
    // Right moves of 10 and 8 make 18, which is at least 15, so a left move of 6 starts stroke 2
    // with distance 6; after only 10 the turn fails.
    if (distanceMoved_ >= kMinimumStroke) {
      distanceMoved_ = dx;
      gestureState_ = next;
    } else {
      fail();
    }
  };
  switch (gestureState_) {
    case 0:
      if (left) return fail();
      distanceMoved_ += dx;
      gestureState_ = 1;
      break;
    case 1:
    case 3:
      if (left) return turn(gestureState_ + 1);
      distanceMoved_ += dx;
      break;
    case 2:
      if (right) return turn(3);
      distanceMoved_ += dx;
      break;
    case 4:
      if (right) return fail();
      distanceMoved_ += dx;
      break;
    default:
      fail();
  }
}

void KiteImpressionTicketGestureRecognizer::touchesEnded(const platform::ui::TouchSet& touches) {
  down_ = std::max(0, down_ - static_cast<int>(touches.count()));
  // A lift recognises the gesture only while the sequence is still possible and in stroke 4.
  if (state_ == kStatePossible && gestureState_ == 4) {
    state_ = kStateRecognized;
    if (action_) action_();
    return;
  }
  fail();
  gestureState_ = 0;
}

void KiteImpressionTicketGestureRecognizer::touchesCancelled(const platform::ui::TouchSet& touches) {
  down_ = std::max(0, down_ - static_cast<int>(touches.count()));
  fail();
  reset();
  state_ = kStateFailed;
}
