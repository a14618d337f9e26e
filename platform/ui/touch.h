#pragma once
// Touches and the responder chain: a touch is hit-tested once when it begins and
// then delivered to the same view until it ends or is cancelled.

#include <memory>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform::ui {

class View;
class Window;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

class Touch {
 public:
  TouchPhase phase() const { return phase_; }
  double timestamp() const { return timestamp_; }
  int tapCount() const { return tapCount_; }
  View* view() const { return view_; }
  Window* window() const { return window_; }
  // The location in `view`'s coordinates (the window's when view is null).
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;

  // Set by the dispatcher.
  void update(TouchPhase phase, Point windowPoint, double timestamp);
  void setView(View* v) { view_ = v; }
  void setWindow(Window* w) { window_ = w; }
  void setTapCount(int n) { tapCount_ = n; }
  void forgetView(const View* v) {
    if (view_ == v) view_ = nullptr;
  }

 private:
  TouchPhase phase_ = TouchPhase::began;
  Point location_;  // window coordinates
  Point previous_;
  double timestamp_ = 0;
  int tapCount_ = 1;
  View* view_ = nullptr;
  Window* window_ = nullptr;
};

// An unordered set of touches; anyObject() is the first.
class TouchSet {
 public:
  TouchSet() = default;
  explicit TouchSet(std::vector<std::shared_ptr<Touch>> touches) : touches_(std::move(touches)) {}
  size_t count() const { return touches_.size(); }
  bool empty() const { return touches_.empty(); }
  const Touch* anyObject() const { return touches_.empty() ? nullptr : touches_.front().get(); }
  auto begin() const { return touches_.begin(); }
  auto end() const { return touches_.end(); }

 private:
  std::vector<std::shared_ptr<Touch>> touches_;
};

struct Event {
  double timestamp = 0;
};

// Something that takes touches; what it does not handle goes to nextResponder().
class Responder {
 public:
  virtual ~Responder() = default;
  virtual Responder* nextResponder() const { return nullptr; }
  virtual void touchesBegan(const TouchSet& touches, const Event* event);
  virtual void touchesMoved(const TouchSet& touches, const Event* event);
  virtual void touchesEnded(const TouchSet& touches, const Event* event);
  virtual void touchesCancelled(const TouchSet& touches, const Event* event);
};

}  // namespace platform::ui
