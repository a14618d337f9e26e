#pragma once
// The view tree: a view has a frame in its superview, bounds of its own, and
// owns its subviews (shared: a view may also be held by whoever made it).
// Later subviews are in front. Drawing of plain views over the GL frame is done
// by whoever composites the tree; a view only marks itself with setNeedsDisplay.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/touch.h"

namespace platform::ui {

class ViewController;
class Window;

// Which of a view's margins and sizes follow its superview's size changes.
enum AutoresizingMask : unsigned {
  kAutoresizingNone = 0,
  kAutoresizingFlexibleLeftMargin = 1,
  kAutoresizingFlexibleWidth = 2,
  kAutoresizingFlexibleRightMargin = 4,
  kAutoresizingFlexibleTopMargin = 8,
  kAutoresizingFlexibleHeight = 16,
  kAutoresizingFlexibleBottomMargin = 32,
};

class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  explicit View(Rect frame = {});
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // With a transform, the frame is the box around the transformed bounds, and
  // setting it moves the view's centre, keeping the bounds' size. The three
  // setters may be overridden (a view that derives state from its size or
  // keeps its own alpha); autoresizing goes through setFrame.
  Rect frame() const;
  virtual void setFrame(Rect frame);
  Rect bounds() const { return bounds_; }
  virtual void setBounds(Rect bounds);
  Point center() const;
  void setCenter(Point center);
  // Turns, scales or shifts the view about its centre, in drawing and in
  // touches alike.
  const AffineTransform& transform() const { return transform_; }
  void setTransform(AffineTransform t);

  // What is drawn now: while an animation carries the view, the values it has
  // reached; else the view's own. `frame` is the frame without the transform.
  struct Presentation {
    Rect frame;
    float alpha = 1;
    AffineTransform transform;
  };
  Presentation presentation() const;

  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(std::shared_ptr<View> view);
  void insertSubviewAtIndex(std::shared_ptr<View> view, size_t index);
  void removeFromSuperview();
  void bringSubviewToFront(View* view);
  void sendSubviewToBack(View* view);
  bool isDescendantOfView(const View* view) const;
  // The window at the root of this view's tree, or null.
  Window* window() const;

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  float alpha() const { return alpha_; }
  virtual void setAlpha(float alpha);
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips);
  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(Color c);
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool on) { userInteractionEnabled_ = on; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool on) { multipleTouchEnabled_ = on; }
  // A pass-through view is never itself the target of a touch; its subviews still are.
  bool passesTouchesThrough() const { return passThrough_; }
  void setPassesTouchesThrough(bool on) { passThrough_ = on; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // On every size change of this view its subviews are resized by their masks
  // (unless autoresizesSubviews is off), before layoutSubviews.
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask & 63u; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

  void setNeedsDisplay() {
    needsDisplay_ = true;
    noteAppearanceChanged();
  }
  bool needsDisplay() const { return needsDisplay_; }
  void clearNeedsDisplay() { needsDisplay_ = false; }
  virtual void layoutSubviews() {}

  // Counts every change to how any view looks (its place, order, visibility,
  // colour or content), so whoever composites the views can tell that nothing
  // changed since the last time without walking the trees.
  static std::uint64_t appearanceGeneration();
  static void noteAppearanceChanged();

  // Coordinate conversion between views of one tree (null means the window).
  Point convertPointToView(Point p, const View* view) const;
  Point convertPointFromView(Point p, const View* view) const;
  Rect convertRectToView(Rect r, const View* view) const;

  // `point` is in this view's coordinates. Hidden, transparent (alpha < 0.01)
  // and non-interactive views and their subviews are skipped, and so are points
  // outside the bounds (clipping or not).
  virtual View* hitTest(Point point, const Event* event);
  virtual bool pointInside(Point point, const Event* event) const;

  // The controller whose root view this is (set by the controller).
  ViewController* viewController() const { return controller_; }
  void setViewController(ViewController* c) { controller_ = c; }
  Responder* nextResponder() const override;

 protected:
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}

 private:
  void notifyMovedToWindow();
  void resized(Size old);
  void resizeWithOldSuperviewSize(Size old);
  // A point of the superview's coordinates in this view's, and back.
  Point fromSuperview(Point p) const;
  Point toSuperview(Point p) const;
  // Before a change of frame, bounds, alpha or transform: an open animation
  // takes note of where the view starts from.
  void willChangeAnimatable();

  Rect frame_;  // without the transform: the bounds' size about the centre
  Rect bounds_;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  ViewController* controller_ = nullptr;
  bool hidden_ = false;
  float alpha_ = 1;
  AffineTransform transform_;
  bool clipsToBounds_ = false;
  Color backgroundColor_;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool passThrough_ = false;
  bool needsDisplay_ = true;
  int tag_ = 0;
  unsigned autoresizingMask_ = kAutoresizingNone;
  bool autoresizesSubviews_ = true;
};

}  // namespace platform::ui
