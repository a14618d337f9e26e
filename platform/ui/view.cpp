#include "platform/ui/view.h"

#include <algorithm>
#include <atomic>

#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform::ui {

void Touch::update(TouchPhase phase, Point windowPoint, double timestamp) {
  previous_ = phase == TouchPhase::began ? windowPoint : location_;
  location_ = windowPoint;
  phase_ = phase;
  timestamp_ = timestamp;
}

Point Touch::locationInView(const View* view) const {
  return view ? view->convertPointFromView(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

void Responder::touchesBegan(const TouchSet& t, const Event* e) {
  if (Responder* next = nextResponder()) next->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event* e) {
  if (Responder* next = nextResponder()) next->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event* e) {
  if (Responder* next = nextResponder()) next->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event* e) {
  if (Responder* next = nextResponder()) next->touchesCancelled(t, e);
}

namespace {
std::atomic<std::uint64_t> gAppearance{1};
}  // namespace

std::uint64_t View::appearanceGeneration() { return gAppearance.load(std::memory_order_relaxed); }
void View::noteAppearanceChanged() { gAppearance.fetch_add(1, std::memory_order_relaxed); }

// A new view may take the address of one that went, with whatever was kept for it.
View::View(Rect frame) : frame_(frame), bounds_{{0, 0}, frame.size} { noteAppearanceChanged(); }

View::~View() {
  for (auto& v : subviews_) v->superview_ = nullptr;
  Application::shared().forgetView(this);
}

void View::setFrame(Rect frame) {
  const Size old = frame_.size;
  if (frame != frame_) noteAppearanceChanged();
  frame_ = frame;
  bounds_.size = frame.size;
  if (frame.size != old) resized(old);
}

void View::setBounds(Rect bounds) {
  const Size old = bounds_.size;
  if (bounds != bounds_) noteAppearanceChanged();
  // The frame keeps its centre when the size changes.
  frame_.origin.x += (frame_.size.width - bounds.size.width) / 2;
  frame_.origin.y += (frame_.size.height - bounds.size.height) / 2;
  frame_.size = bounds.size;
  bounds_ = bounds;
  if (bounds.size != old) resized(old);
}

void View::resized(Size old) {
  if (autoresizesSubviews_) {
    const auto children = subviews_;  // a resize may change the list
    for (const auto& child : children) child->resizeWithOldSuperviewSize(old);
  }
  layoutSubviews();
}

namespace {

// One axis: the change in the superview's length is shared by the flexible
// parts (margin before, size, margin after) in proportion to their lengths,
// or evenly when they are all empty.
void shareChange(float& origin, float& size, float oldParent, float newParent, bool flexBefore, bool flexSize,
                 bool flexAfter) {
  const float change = newParent - oldParent;
  if (change == 0 || !(flexBefore || flexSize || flexAfter)) return;
  const float parts[3] = {origin, size, oldParent - origin - size};
  const bool flexible[3] = {flexBefore, flexSize, flexAfter};
  float total = 0;
  int count = 0;
  for (int i = 0; i < 3; ++i)
    if (flexible[i]) {
      total += std::max(parts[i], 0.0f);
      ++count;
    }
  auto share = [&](int i) {
    if (!flexible[i]) return 0.0f;
    return total > 0 ? change * std::max(parts[i], 0.0f) / total : change / static_cast<float>(count);
  };
  origin += share(0);
  size = std::max(size + share(1), 0.0f);
}

}  // namespace

void View::resizeWithOldSuperviewSize(Size old) {
  if (autoresizingMask_ == kAutoresizingNone || !superview_) return;
  const Size now = superview_->bounds_.size;
  Rect f = frame_;
  const unsigned m = autoresizingMask_;
  shareChange(f.origin.x, f.size.width, old.width, now.width, m & kAutoresizingFlexibleLeftMargin,
              m & kAutoresizingFlexibleWidth, m & kAutoresizingFlexibleRightMargin);
  shareChange(f.origin.y, f.size.height, old.height, now.height, m & kAutoresizingFlexibleTopMargin,
              m & kAutoresizingFlexibleHeight, m & kAutoresizingFlexibleBottomMargin);
  setFrame(f);
}

Point View::center() const { return {frame_.origin.x + frame_.size.width / 2, frame_.origin.y + frame_.size.height / 2}; }

void View::setAlpha(float alpha) {
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  if (alpha != alpha_) noteAppearanceChanged();
  alpha_ = alpha;
}

void View::setHidden(bool hidden) {
  if (hidden != hidden_) noteAppearanceChanged();
  hidden_ = hidden;
}

void View::setClipsToBounds(bool clips) {
  if (clips != clipsToBounds_) noteAppearanceChanged();
  clipsToBounds_ = clips;
}

void View::setBackgroundColor(Color c) {
  if (c != backgroundColor_) noteAppearanceChanged();
  backgroundColor_ = c;
}

void View::addSubview(std::shared_ptr<View> view) { insertSubviewAtIndex(std::move(view), subviews_.size()); }

void View::insertSubviewAtIndex(std::shared_ptr<View> view, size_t index) {
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  if (view->superview_ == this) {
    // Re-adding moves it, like the phone's toolkit.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    subviews_.erase(it);
  } else if (view->superview_) {
    view->removeFromSuperview();
  }
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = this;
  noteAppearanceChanged();
  view->didMoveToSuperview();
  view->notifyMovedToWindow();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // Keep this view alive while it leaves: the parent may have held the last reference.
  std::shared_ptr<View> keep;
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                         [this](const std::shared_ptr<View>& v) { return v.get() == this; });
  if (it != parent->subviews_.end()) {
    keep = *it;
    parent->subviews_.erase(it);
  }
  superview_ = nullptr;
  noteAppearanceChanged();
  didMoveToSuperview();
  notifyMovedToWindow();
}

void View::bringSubviewToFront(View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
  noteAppearanceChanged();
}

void View::sendSubviewToBack(View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
  noteAppearanceChanged();
}

bool View::isDescendantOfView(const View* view) const {
  for (const View* v = this; v; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return const_cast<Window*>(dynamic_cast<const Window*>(v));
}

void View::notifyMovedToWindow() {
  didMoveToWindow();
  for (auto& v : subviews_) v->notifyMovedToWindow();
}

Point View::originInWindow() const {
  // A window's own frame places it on the screen; its coordinates start at its bounds.
  Point p{-bounds_.origin.x, -bounds_.origin.y};
  for (const View* v = this; v->superview_; v = v->superview_) {
    const View* parent = v->superview_;
    p.x += v->frame_.origin.x - parent->bounds_.origin.x;
    p.y += v->frame_.origin.y - parent->bounds_.origin.y;
  }
  return p;
}

Point View::convertPointToView(Point p, const View* view) const {
  const Point mine = originInWindow();
  const Point inWindow{p.x + mine.x, p.y + mine.y};
  if (!view) return inWindow;
  const Point theirs = view->originInWindow();
  return {inWindow.x - theirs.x, inWindow.y - theirs.y};
}

Point View::convertPointFromView(Point p, const View* view) const {
  const Point inWindow = view ? view->convertPointToView(p, nullptr) : p;
  const Point mine = originInWindow();
  return {inWindow.x - mine.x, inWindow.y - mine.y};
}

Rect View::convertRectToView(Rect r, const View* view) const { return {convertPointToView(r.origin, view), r.size}; }

bool View::pointInside(Point point, const Event*) const { return bounds_.contains(point); }

View* View::hitTest(Point point, const Event* event) {
  if (hidden_ || alpha_ < 0.01f || !userInteractionEnabled_) return nullptr;
  // Like the phone's toolkit: a point outside a view's bounds never hits its subviews.
  if (!pointInside(point, event)) return nullptr;
  // Front-most first; keep the children alive while they answer.
  const auto children = subviews_;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    View* child = it->get();
    const Point p{point.x - child->frame_.origin.x + child->bounds_.origin.x,
                  point.y - child->frame_.origin.y + child->bounds_.origin.y};
    if (View* hit = child->hitTest(p, event)) return hit;
  }
  return passThrough_ ? nullptr : this;
}

Responder* View::nextResponder() const {
  if (controller_) return controller_;
  return superview_;
}

}  // namespace platform::ui
