#pragma once
// A view that shows part of a larger content area: the content offset is its
// bounds' origin, moved by dragging (touches that reach it up the responder
// chain, so a drag that starts on a plain subview scrolls too) or by a call.
// Past an edge a drag moves at half speed when the view bounces and springs
// back when the finger lifts; with paging on it settles on whole pages.

#include <memory>

#include "platform/runloop/run_loop.h"
#include "platform/ui/view.h"

namespace platform::ui {

class ScrollView : public View {
 public:
  explicit ScrollView(Rect frame = {});
  ~ScrollView() override;

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  // Animated: the offset glides there over a short time on the run loop's clock.
  void setContentOffset(Point offset, bool animated = false);
  // The largest offset that shows content (0 where the content is smaller).
  Point maximumContentOffset() const;

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool on) { scrollEnabled_ = on; }
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool on) { pagingEnabled_ = on; }
  bool bounces() const { return bounces_; }
  void setBounces(bool on) { bounces_ = on; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
  // A drag that starts mostly along one axis stays on it.
  bool isDirectionalLockEnabled() const { return directionalLock_; }
  void setDirectionalLockEnabled(bool on) { directionalLock_ = on; }
  bool isDragging() const { return dragging_; }
  bool isAnimating() const { return timer_ != nullptr; }

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;

 private:
  bool scrollsHorizontally() const;
  bool scrollsVertically() const;
  // Where the offset comes to rest from `offset`: inside the content, on a page.
  Point restingOffset(Point offset) const;
  void moveOffset(Point offset);
  void stopAnimation();
  void settle();

  Size contentSize_;
  bool scrollEnabled_ = true;
  bool pagingEnabled_ = false;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool directionalLock_ = false;
  bool dragging_ = false;
  bool tracking_ = false;
  int lockedAxis_ = 0;  // 0 none yet, 1 horizontal, 2 vertical, 3 both
  Point touchStart_;    // window coordinates
  Point offsetStart_;
  std::shared_ptr<Timer> timer_;
  Point animFrom_, animTo_;
  double animStart_ = 0;
};

}  // namespace platform::ui
