/*
 * Animates view changes. animateWithDuration runs the change block with a capture open, and
 * viewWillChange records each changed view's presentation before its first change. After the
 * block, every changed view gets a Track from that presentation to its new model values. The
 * tracks share a Group holding the completions and a main-run-loop timer that ends the group.
 * Drawing asks animatedPresentation, which interpolates a view's values on the shared clock. Calls
 * made inside a change block join the outer animation. All state is process-wide and is cleared by
 * the instance reset.
 */
#include "platform/ui/animation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/foundation/instances.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace platform::ui {

namespace {

struct Group {
  std::vector<std::function<void(bool)>> completions;
  // Set when a later animation or removeAnimations takes one of the group's views; the completions
  // then receive false.
  bool takenOver = false;
  std::weak_ptr<Timer> timer;  // the run loop holds the timer, the timer the group
};

struct Track {
  // The raw pointer serves only as identity in lookups; alive tells whether the view still exists.
  const View* view;
  std::weak_ptr<View> alive;
  View::Presentation from;  // the view is carried to its own values, as they are now
  // start already includes the delay; before it, the progress clamps to 0 and the view stays at
  // its old values.
  double start, duration;
  AnimationCurve curve;
  std::shared_ptr<Group> group;
};

// The changes being made inside animateWithDuration: each view with where it was drawn.
struct Capture {
  std::vector<std::pair<std::weak_ptr<View>, View::Presentation>> views;
  std::vector<std::function<void(bool)>> nestedCompletions;
};

struct State {
  std::vector<Track> tracks;
  // Non-null only while a change block runs, pointing at the Capture on animateWithDuration's
  // stack.
  Capture* open = nullptr;
};

State& state() {
  static auto* s = new State;
  return *s;
}

// The frame is rebuilt from center and bounds size, leaving the transform out: center (50, 40)
// with size 20x10 gives origin (40, 35).
View::Presentation modelOf(const View& v) {
  const Point c = v.center();
  const Size s = v.bounds().size;
  return {{{c.x - s.width / 2, c.y - s.height / 2}, s}, v.alpha(), v.transform()};
}

bool samePresentation(const View::Presentation& a, const View::Presentation& b) {
  return a.frame == b.frame && a.alpha == b.alpha && a.transform == b.transform;
}

float mix(float a, float b, float t) { return a + (b - a) * t; }

// Turns and scales are carried as an angle and two scales, so a quarter turn
// stays a turn all the way (a plain mix of the matrices would shrink it).
AffineTransform mixTransforms(const AffineTransform& f, const AffineTransform& t, float k) {
  if (f == t) return f;
  auto parts = [](const AffineTransform& m, float& angle, float& sx, float& sy) {
    // sx is the length of the first column and the angle is its direction; sy is the determinant
    // divided by sx, so a flip shows up as a negative sy.
    sx = std::hypot(m.a, m.b);
    angle = sx > 0 ? std::atan2(m.b, m.a) : 0;
    sy = sx > 0 ? (m.a * m.d - m.b * m.c) / sx : std::hypot(m.c, m.d);
  };
  float af, sxf, syf, at, sxt, syt;
  parts(f, af, sxf, syf);
  parts(t, at, sxt, syt);
  // The turn is wrapped into [-pi, pi] so it takes the short way: from 170 to -170 degrees it
  // turns 20 degrees rather than -340.
  float turn = at - af;
  if (turn > static_cast<float>(M_PI)) turn -= static_cast<float>(2 * M_PI);
  if (turn < -static_cast<float>(M_PI)) turn += static_cast<float>(2 * M_PI);
  const float angle = af + turn * k, sx = mix(sxf, sxt, k), sy = mix(syf, syt, k);
  const float c = std::cos(angle), s = std::sin(angle);
  // Rebuilt as rotation times the mixed scales; the translation is mixed linearly.
  return {sx * c, sx * s, -sy * s, sy * c, mix(f.tx, t.tx, k), mix(f.ty, t.ty, k)};
}

void endGroup(const std::shared_ptr<Group>& group) {
  auto& tracks = state().tracks;
  // With their tracks gone, the group's views are drawn at their model values.
  std::erase_if(tracks, [&](const Track& t) { return t.group == group; });
  View::noteAppearanceChanged();
  if (auto timer = group->timer.lock()) timer->invalidate();
  // Each completion receives true unless some view of the group was taken over.
  const auto completions = std::move(group->completions);
  group->completions.clear();
  for (const auto& c : completions) c(!group->takenOver);
}

// Resetting invalidates the timers and drops every track without running any completions.
[[maybe_unused]] const bool kAnimationsReset = registerInstanceReset([] {
  for (auto& t : state().tracks) {
    if (auto timer = t.group->timer.lock()) timer->invalidate();
  }
  state().tracks.clear();
});

}  // namespace

namespace detail {

void viewWillChange(View* view) {
  Capture* open = state().open;
  if (!open) return;
  std::weak_ptr<View> alive = view->weak_from_this();
  if (alive.expired()) return;  // only views held by shared pointers are carried
  // Only the first capture of a view is kept, so its start is where it was drawn before any change
  // in the block.
  for (const auto& [w, from] : open->views) {
    if (w.lock().get() == view) return;
  }
  open->views.emplace_back(std::move(alive), view->presentation());
}

void animatedPresentation(const View* view, View::Presentation& p) {
  auto& tracks = state().tracks;
  if (tracks.empty()) return;
  for (const Track& t : tracks) {
    if (t.view != view || t.alive.expired()) continue;
    // The target is read at every draw, so model changes made during the animation move its end
    // point.
    const View::Presentation to = modelOf(*view);
    const double now = Clock::shared().monotonicSeconds();
    float k = static_cast<float>(std::clamp((now - t.start) / t.duration, 0.0, 1.0));
    // Smoothstep easing: k = 0.25 becomes 0.0625 * 2.5 = 0.15625.
    if (t.curve == AnimationCurve::easeInOut) k = k * k * (3 - 2 * k);
    p.frame = {{mix(t.from.frame.origin.x, to.frame.origin.x, k), mix(t.from.frame.origin.y, to.frame.origin.y, k)},
               {mix(t.from.frame.size.width, to.frame.size.width, k), mix(t.from.frame.size.height, to.frame.size.height, k)}};
    p.alpha = mix(t.from.alpha, to.alpha, k);
    p.transform = mixTransforms(t.from.transform, to.transform, k);
    return;
  }
}

}  // namespace detail

void animateWithDuration(double duration, const std::function<void()>& changes,
                         std::function<void(bool finished)> completion, AnimationOptions options) {
  State& s = state();
  // The nested call's duration and options are ignored; its changes go into the outer capture and
  // its completion runs with the outer group.
  if (s.open) {  // joins the animation being set up
    if (changes) changes();
    if (completion) s.open->nestedCompletions.push_back(std::move(completion));
    return;
  }
  // A duration that is zero, negative, NaN or infinite applies the changes at once and completes
  // with true right away.
  if (!(duration > 0) || !std::isfinite(duration)) {
    if (changes) changes();
    if (completion) completion(true);
    return;
  }
  Capture capture;
  // viewWillChange records views only while this pointer is set.
  s.open = &capture;
  if (changes) changes();
  s.open = nullptr;

  auto group = std::make_shared<Group>();
  if (completion) group->completions.push_back(std::move(completion));
  for (auto& c : capture.nestedCompletions) group->completions.push_back(std::move(c));
  // A NaN, infinite or negative delay becomes 0.
  const double delay = std::isfinite(options.delay) ? std::max(options.delay, 0.0) : 0.0;
  const double start = Clock::shared().monotonicSeconds() + delay;
  for (auto& [weak, from] : capture.views) {
    auto view = weak.lock();
    if (!view) continue;
    const View::Presentation to = modelOf(*view);
    // A view already on its way is taken over from where it is drawn now.
    for (Track& t : s.tracks) {
      // Taking over a view marks its previous group, whose completions will later receive false.
      if (t.view == view.get()) t.group->takenOver = true;
    }
    std::erase_if(s.tracks, [&](const Track& t) { return t.view == view.get(); });
    // With no visible change no track is made, but any earlier track has already been removed, so
    // the view shows its model values.
    if (samePresentation(from, to)) continue;
    s.tracks.push_back({view.get(), view, from, start, duration, options.curve, group});
  }
  View::noteAppearanceChanged();
  // The timer fires at delay plus duration even when no tracks were kept, so completions always
  // run then.
  group->timer = RunLoop::main().scheduleTimer(delay + duration, false, [group](Timer&) { endGroup(group); });
}

bool isAnimating(const View* view) {
  return std::any_of(state().tracks.begin(), state().tracks.end(),
                     [view](const Track& t) { return t.view == view && !t.alive.expired(); });
}

bool animationsRunning() { return !state().tracks.empty(); }

void removeAnimations(const View* view) {
  // The tracks are removed and their groups marked as taken over; the groups' timers still fire
  // and their completions receive false.
  const size_t removed = std::erase_if(state().tracks, [view](const Track& t) {
    if (t.view == view) t.group->takenOver = true;
    return t.view == view;
  });
  if (removed) View::noteAppearanceChanged();
}

}  // namespace platform::ui
