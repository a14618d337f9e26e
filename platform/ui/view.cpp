/*
 * Tracks touches, passes touch events up the responder chain, does the affine-transform maths and
 * keeps the view tree. A view stores its frame without the transform, and its bounds size always
 * follows that frame's size. A size change runs from setFrame or setBounds through resized, which
 * calls each child's resizeWithOldSuperviewSize; that calls setFrame on the child, so the change
 * recurses down before layoutSubviews runs. Each visible change bumps one process-wide counter.
 * Each animatable change first calls willChangeAnimatable, so an open animation sees the old
 * values. Coordinate conversions walk superview_ to the root and apply each view's toSuperview or
 * fromSuperview in turn.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform::ui {

void Touch::update(TouchPhase phase, Point windowPoint, double timestamp) {
  // On began, the previous point equals the new one, so a fresh touch has no movement; otherwise
  // it keeps the last location before it is overwritten.
  previous_ = phase == TouchPhase::began ? windowPoint : location_;
  location_ = windowPoint;
  phase_ = phase;
  timestamp_ = timestamp;
}

Point Touch::locationInView(const View* view) const {
  // Locations are kept in window coordinates; converting from null (the window) brings them into
  // `view`, and a null `view` gets them unchanged.
  return view ? view->convertPointFromView(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

void Responder::touchesBegan(const TouchSet& t, const Event* e) {
  // By default each touch call goes to the next responder and is dropped at the end of the chain.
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
// Relaxed ordering is enough: the counter only signals that something changed and orders no other
// data.
std::atomic<std::uint64_t> gAppearance{1};
}  // namespace

std::uint64_t View::appearanceGeneration() { return gAppearance.load(std::memory_order_relaxed); }
void View::noteAppearanceChanged() { gAppearance.fetch_add(1, std::memory_order_relaxed); }

// A new view may take the address of one that went, with whatever was kept for it.
View::View(Rect frame) : frame_(frame), bounds_{{0, 0}, frame.size} { noteAppearanceChanged(); }

View::~View() {
  // Subviews are shared and may outlive this view, so their back pointers are cleared rather than
  // left pointing at freed memory.
  for (auto& v : subviews_) v->superview_ = nullptr;
  Application::shared().forgetView(this);
}

AffineTransform AffineTransform::rotation(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::inverted() const {
  const float det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return {};
  // Inverse of the 2×2 part, with the translation carried through it; for example a scale by 2 (a
  // = d = 2, no translation) gives a = d = 0.5.
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

AffineTransform AffineTransform::lerp(const AffineTransform& f, const AffineTransform& t, float k) {
  auto mix = [k](float x, float y) { return x + (y - x) * k; };
  return {mix(f.a, t.a), mix(f.b, t.b), mix(f.c, t.c), mix(f.d, t.d), mix(f.tx, t.tx), mix(f.ty, t.ty)};
}

namespace {

// The box around `r` mapped by `t` about the point `about`.
Rect boxAround(Rect r, const AffineTransform& t, Point about) {
  // All four corners are needed, because under a rotation any of them can be the extreme one.
  const Point corners[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point& c : corners) {
    const Point m = t.apply({c.x - about.x, c.y - about.y});
    x0 = std::min(x0, m.x + about.x), x1 = std::max(x1, m.x + about.x);
    y0 = std::min(y0, m.y + about.y), y1 = std::max(y1, m.y + about.y);
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

}  // namespace

Rect View::frame() const {
  if (transform_.isIdentity()) return frame_;
  // For example, a 100×50 frame at the origin turned a quarter turn about its centre (50,25) gives
  // a box of 50×100 at (25,−25).
  return boxAround(frame_, transform_, center());
}

void View::setTransform(AffineTransform t) {
  // An equal transform returns early: no animation note and no appearance change.
  if (t == transform_) return;
  willChangeAnimatable();
  transform_ = t;
  noteAppearanceChanged();
}

void View::setCenter(Point c) {
  const Point now = center();
  if (c == now) return;
  willChangeAnimatable();
  // Only the origin moves; the size and bounds stay as they are.
  frame_.origin.x += c.x - now.x;
  frame_.origin.y += c.y - now.y;
  noteAppearanceChanged();
}

void View::willChangeAnimatable() { detail::viewWillChange(this); }

View::Presentation View::presentation() const {
  Presentation p{frame_, alpha_, transform_};
  // The values may be overwritten with the ones an animation in flight has reached.
  detail::animatedPresentation(this, p);
  return p;
}

void View::setFrame(Rect frame) {
  if (!transform_.isIdentity()) {
    // With a transform, only the centre of the requested frame is used, and resized is not called;
    // for example {{0,0},{200,100}} sets the centre to (100,50).
    setCenter({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    return;
  }
  // Noted before frame_ changes, so an animation records the starting values.
  if (frame != frame_) willChangeAnimatable();
  const Size old = frame_.size;
  if (frame != frame_) noteAppearanceChanged();
  frame_ = frame;
  // Only the size follows; the bounds origin (the scroll offset) is kept.
  bounds_.size = frame.size;
  // Runs after frame_ and bounds_ are both updated, so the children read the new size.
  if (frame.size != old) resized(old);
}

void View::setBounds(Rect bounds) {
  const Size old = bounds_.size;
  if (bounds != bounds_) {
    willChangeAnimatable();
    noteAppearanceChanged();
  }
  // The frame keeps its centre when the size changes.
  frame_.origin.x += (frame_.size.width - bounds.size.width) / 2;
  // For example, a frame 100 wide at x = 10 given bounds 60 wide moves to x = 30; its centre stays
  // at 60.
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
  // Called after the children have been resized, and also when autoresizesSubviews is off.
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
  // The trailing margin is derived from the old parent length.
  const float parts[3] = {origin, size, oldParent - origin - size};
  const bool flexible[3] = {flexBefore, flexSize, flexAfter};
  float total = 0;
  int count = 0;
  for (int i = 0; i < 3; ++i)
    if (flexible[i]) {
      // A negative part (a view sticking out past its parent) weighs as zero.
      total += std::max(parts[i], 0.0f);
      ++count;
    }
  auto share = [&](int i) {
    if (!flexible[i]) return 0.0f;
    // For example, a parent growing from 300 to 400 with origin 50, size 100 and both margins
    // flexible: the parts 50 and 150 total 200, so the leading margin gets 25 and the origin
    // becomes 75. If the flexible parts were all zero, each would get 50.
    return total > 0 ? change * std::max(parts[i], 0.0f) / total : change / static_cast<float>(count);
  };
  origin += share(0);
  // The trailing share is never applied directly; it is whatever space is left. The size is kept
  // at zero or more.
  size = std::max(size + share(1), 0.0f);
}

}  // namespace

void View::resizeWithOldSuperviewSize(Size old) {
  if (autoresizingMask_ == kAutoresizingNone || !superview_) return;
  // The old size comes from the caller; the new one is read from the superview's bounds, which
  // have already been updated.
  const Size now = superview_->bounds_.size;
  Rect f = frame_;
  const unsigned m = autoresizingMask_;
  shareChange(f.origin.x, f.size.width, old.width, now.width, m & kAutoresizingFlexibleLeftMargin,
              m & kAutoresizingFlexibleWidth, m & kAutoresizingFlexibleRightMargin);
  shareChange(f.origin.y, f.size.height, old.height, now.height, m & kAutoresizingFlexibleTopMargin,
              m & kAutoresizingFlexibleHeight, m & kAutoresizingFlexibleBottomMargin);
  // Goes through the virtual setFrame, so overrides see the change and this view's own subviews
  // are resized in turn.
  setFrame(f);
}

// This is the centre of the untransformed frame, which is also the centre of frame(), because the
// transform acts about it.
Point View::center() const { return {frame_.origin.x + frame_.size.width / 2, frame_.origin.y + frame_.size.height / 2}; }

void View::setAlpha(float alpha) {
  // Clamped before comparing, so setting 1.5 on an opaque view counts as no change.
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  if (alpha != alpha_) {
    willChangeAnimatable();
    noteAppearanceChanged();
  }
  alpha_ = alpha;
}

void View::setHidden(bool hidden) {
  // Hidden, clipping and colour are not animated, so only the appearance counter is bumped.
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
  // Null, this view itself, or any ancestor of it (which would make a cycle) is refused.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  if (view->superview_ == this) {
    // Re-adding moves it, like the phone's toolkit.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    // Erased before the index is clamped, so the index counts positions in the shortened list.
    subviews_.erase(it);
  } else if (view->superview_) {
    // The `view` argument keeps the view alive while it leaves its old parent.
    view->removeFromSuperview();
  }
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = this;
  noteAppearanceChanged();
  view->didMoveToSuperview();
  // The whole moved subtree hears didMoveToWindow, parents before children, on every insert.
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
  // Cleared even when the parent's list no longer held this view.
  superview_ = nullptr;
  noteAppearanceChanged();
  didMoveToSuperview();
  notifyMovedToWindow();
}

void View::bringSubviewToFront(View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // `keep` holds the child between the erase and the reinsert.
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
  // The walk starts at this view, so a view counts as a descendant of itself.
  for (const View* v = this; v; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  // A root that is not a Window gives null.
  return const_cast<Window*>(dynamic_cast<const Window*>(v));
}

void View::notifyMovedToWindow() {
  didMoveToWindow();
  for (auto& v : subviews_) v->notifyMovedToWindow();
}

Point View::toSuperview(Point p) const {
  // For example, frame origin (10,20) and bounds origin (0,5) map the point (0,5) to (10,20).
  if (transform_.isIdentity()) return {p.x - bounds_.origin.x + frame_.origin.x, p.y - bounds_.origin.y + frame_.origin.y};
  const Point c = center();
  // The point is taken relative to the bounds centre, transformed, then placed at the frame
  // centre.
  const Point m = transform_.apply({p.x - bounds_.origin.x - bounds_.size.width / 2,
                                    p.y - bounds_.origin.y - bounds_.size.height / 2});
  return {c.x + m.x, c.y + m.y};
}

Point View::fromSuperview(Point p) const {
  if (transform_.isIdentity()) return {p.x - frame_.origin.x + bounds_.origin.x, p.y - frame_.origin.y + bounds_.origin.y};
  const Point c = center();
  const Point m = transform_.inverted().apply({p.x - c.x, p.y - c.y});
  return {m.x + bounds_.origin.x + bounds_.size.width / 2, m.y + bounds_.origin.y + bounds_.size.height / 2};
}

Point View::convertPointToView(Point p, const View* view) const {
  // Up to the root; a window's coordinates start at its bounds.
  const View* v = this;
  // The root's own toSuperview is never applied; only its bounds origin is taken off.
  for (; v->superview_; v = v->superview_) p = v->toSuperview(p);
  const Point inWindow{p.x - v->bounds_.origin.x, p.y - v->bounds_.origin.y};
  if (!view) return inWindow;
  return view->convertPointFromView(inWindow, nullptr);
}

Point View::convertPointFromView(Point p, const View* view) const {
  const Point inWindow = view ? view->convertPointToView(p, nullptr) : p;
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_) chain.push_back(v);
  const View* root = chain.back();
  Point q{inWindow.x + root->bounds_.origin.x, inWindow.y + root->bounds_.origin.y};
  // The chain always holds at least this view; skipping its last entry (the root) undoes the step
  // above, then each view below maps the point down.
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) q = (*it)->fromSuperview(q);
  return q;
}

Rect View::convertRectToView(Rect r, const View* view) const {
  bool turned = view && !view->transform_.isIdentity();
  for (const View* v = this; v && !turned; v = v->superview_) turned = !v->transform_.isIdentity();
  for (const View* v = view; v && !turned; v = v->superview_) turned = !v->transform_.isIdentity();
  // With no transform on either chain, the size is unchanged and only the origin needs converting.
  if (!turned) return {convertPointToView(r.origin, view), r.size};
  const Point corners[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point& c : corners) {
    const Point m = convertPointToView(c, view);
    x0 = std::min(x0, m.x), x1 = std::max(x1, m.x);
    y0 = std::min(y0, m.y), y1 = std::max(y1, m.y);
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

bool View::pointInside(Point point, const Event*) const { return bounds_.contains(point); }

View* View::hitTest(Point point, const Event* event) {
  if (hidden_ || alpha_ < 0.01f || !userInteractionEnabled_) return nullptr;
  // Like the phone's toolkit: a point outside a view's bounds never hits its subviews.
  if (!pointInside(point, event)) return nullptr;
  // Front-most first; keep the children alive while they answer.
  const auto children = subviews_;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    View* child = it->get();
    // The point goes into the child's coordinates through fromSuperview, so a child's transform is
    // taken into account.
    if (View* hit = child->hitTest(child->fromSuperview(point), event)) return hit;
  }
  // A pass-through view returns null even for a point inside it, so its parent goes on to the
  // siblings behind it and then to itself.
  return passThrough_ ? nullptr : this;
}

Responder* View::nextResponder() const {
  // Together with the controller's own nextResponder, the chain runs from a root view to its
  // controller and then to the view's superview.
  if (controller_) return controller_;
  return superview_;
}

}  // namespace platform::ui
