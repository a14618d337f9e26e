/*
 * Keeps the content offset in the view's bounds origin and moves it in three ways. A drag is
 * tracked from touchesBegan through touchesMoved against the touch point and offset saved at the
 * start. settle, run when a touch ends or is cancelled, glides the offset back inside the content
 * or onto a page. setContentOffset either jumps or starts a repeating run-loop timer. Each new
 * touch or animated move stops a running glide first, and the destructor stops it so the timer's
 * callback, which captures this, does not outlive the view.
 */
#include "platform/ui/controls/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop/clock.h"

namespace platform::ui {

namespace {
constexpr double kSettleSeconds = 0.3;
constexpr double kStepSeconds = 1.0 / 60;
// Movement below this is a tap, not a drag.
constexpr float kDragStart = 4;

// A bouncing view moves by half the overshoot past an edge; otherwise it stops at the edge. With
// lo 0 and wanted -40 this gives -20 when bouncing and 0 when not.
float rubberBand(float wanted, float lo, float hi, bool bounces) {
  if (wanted < lo) return bounces ? lo + (wanted - lo) / 2 : lo;
  if (wanted > hi) return bounces ? hi + (wanted - hi) / 2 : hi;
  return wanted;
}
}  // namespace

ScrollView::ScrollView(Rect frame) : View(frame) { setClipsToBounds(true); }

ScrollView::~ScrollView() { stopAnimation(); }

void ScrollView::setContentSize(Size size) {
  contentSize_ = {std::max(size.width, 0.0f), std::max(size.height, 0.0f)};
}

Point ScrollView::maximumContentOffset() const {
  const Size b = bounds().size;
  // A 320-wide view over 1000-wide content gives 680; content narrower than the view gives 0
  // rather than a negative limit.
  return {std::max(contentSize_.width - b.width, 0.0f), std::max(contentSize_.height - b.height, 0.0f)};
}

bool ScrollView::scrollsHorizontally() const {
  // With the flag on, a view whose content fits still drags, and since its maximum offset is then
  // 0, every move is a rubber-band overshoot.
  return contentSize_.width > bounds().size.width || (bounces_ && alwaysBounceHorizontal_);
}

bool ScrollView::scrollsVertically() const {
  return contentSize_.height > bounds().size.height || (bounces_ && alwaysBounceVertical_);
}

Point ScrollView::restingOffset(Point o) const {
  const Point max = maximumContentOffset();
  if (pagingEnabled_) {
    const Size b = bounds().size;
    // Example: width 320 and x 500 rounds 1.5625 to 2, giving 640, which the clamp below then
    // limits to the maximum offset.
    if (b.width > 0) o.x = std::round(o.x / b.width) * b.width;
    if (b.height > 0) o.y = std::round(o.y / b.height) * b.height;
  }
  return {std::clamp(o.x, 0.0f, max.x), std::clamp(o.y, 0.0f, max.y)};
}

void ScrollView::moveOffset(Point offset) {
  Rect b = bounds();
  // Skips setBounds when nothing changes.
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
}

void ScrollView::stopAnimation() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  stopAnimation();
  if (!animated) {
    moveOffset(offset);
    return;
  }
  animFrom_ = contentOffset();
  animTo_ = offset;
  animStart_ = Clock::shared().monotonicSeconds();
  // The timer holds no reference: the view stops it when it goes.
  timer_ = RunLoop::main().scheduleTimer(kStepSeconds, true, [this](Timer&) {
    // t runs from 0 to 1 over 0.3 seconds, ticking about every sixtieth of a second; e = 1-(1-t)²
    // gives 0.75 at t 0.5, so most of the distance is covered early.
    const double t = std::clamp((Clock::shared().monotonicSeconds() - animStart_) / kSettleSeconds, 0.0, 1.0);
    const float e = static_cast<float>(1 - (1 - t) * (1 - t));  // eases out
    moveOffset({animFrom_.x + (animTo_.x - animFrom_.x) * e, animFrom_.y + (animTo_.y - animFrom_.y) * e});
    // Because t is clamped to 1, the last tick lands exactly on animTo_ before the timer stops.
    if (t >= 1) stopAnimation();
  });
}

void ScrollView::settle() {
  const Point rest = restingOffset(contentOffset());
  if (rest != contentOffset()) setContentOffset(rest, true);
}

void ScrollView::touchesBegan(const TouchSet& touches, const Event* event) {
  const Touch* t = touches.anyObject();
  if (!scrollEnabled_ || !t) return View::touchesBegan(touches, event);
  stopAnimation();
  tracking_ = true;
  dragging_ = false;
  lockedAxis_ = 0;
  // Measured in window coordinates, since coordinates in this view shift as its own bounds origin
  // moves during the drag.
  touchStart_ = t->locationInView(nullptr);
  offsetStart_ = contentOffset();
}

void ScrollView::touchesMoved(const TouchSet& touches, const Event* event) {
  const Touch* t = touches.anyObject();
  if (!tracking_ || !t) return View::touchesMoved(touches, event);
  const Point now = t->locationInView(nullptr);
  const float dx = now.x - touchStart_.x, dy = now.y - touchStart_.y;
  if (!dragging_) {
    // Below 4 points on both axes the touch may still be a tap and nothing moves. Once past that,
    // the full distance from the start applies, not just the part beyond the threshold.
    if (std::abs(dx) < kDragStart && std::abs(dy) < kDragStart) return;
    dragging_ = true;
    lockedAxis_ = 3;
    // lockedAxis_ is a bit mask tested below. With the lock on, dx 10 and dy 5 choose 1
    // (horizontal only); without it, 3 lets both axes move.
    if (directionalLock_) lockedAxis_ = std::abs(dx) >= std::abs(dy) ? 1 : 2;
  }
  const Point max = maximumContentOffset();
  Point o = offsetStart_;
  // A finger moving right by 30 lowers the offset by 30, showing content further left.
  if (scrollsHorizontally() && (lockedAxis_ & 1)) o.x = rubberBand(offsetStart_.x - dx, 0, max.x, bounces_);
  if (scrollsVertically() && (lockedAxis_ & 2)) o.y = rubberBand(offsetStart_.y - dy, 0, max.y, bounces_);
  moveOffset(o);
}

void ScrollView::touchesEnded(const TouchSet& touches, const Event* event) {
  if (!tracking_) return View::touchesEnded(touches, event);
  tracking_ = false;
  dragging_ = false;
  // Runs even when no drag began; settle does nothing if the offset is already at rest.
  settle();
}

void ScrollView::touchesCancelled(const TouchSet& touches, const Event* event) {
  if (!tracking_) return View::touchesCancelled(touches, event);
  tracking_ = false;
  dragging_ = false;
  settle();
}

}  // namespace platform::ui
