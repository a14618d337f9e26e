/*
 * Keeps a process-wide list of running view transitions, each ended by a one-shot timer on the
 * main run loop. Starting a transition first ends any transition already on that view with false.
 * It then snapshots the window, applies the changes, and lets the timer end the new transition
 * with true. runningTransitions gives the compositor each transition's rect, its progress and
 * pointers into its snapshot.
 */
#include "platform/ui/transition.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/instances.h"
#include "platform/gl/surface.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"

namespace platform::ui {

namespace {

// from holds 4 bytes per pixel at width × height; runningTransitions hands out pointers to it and
// to fromHasFrame.
struct Running {
  std::weak_ptr<View> view;
  TransitionKind kind;
  double start;
  double duration;
  std::function<void(bool)> completion;
  std::shared_ptr<Timer> timer;
  std::vector<std::uint8_t> from;
  bool fromHasFrame = false;
  int width = 0, height = 0;
};

// Allocated and never deleted, so the list stays usable while the process exits.
std::vector<std::unique_ptr<Running>>& running() {
  static auto* list = new std::vector<std::unique_ptr<Running>>;
  return *list;
}

// Removes the entry and runs its completion (once: the entry is gone first).
void finish(Running* r, bool finished) {
  auto& list = running();
  auto it = std::find_if(list.begin(), list.end(), [r](const auto& p) { return p.get() == r; });
  // Already finished, or cleared by a reset: returning here keeps a completion from running twice.
  if (it == list.end()) return;
  // The entry leaves the list before its completion runs, so a completion that starts a new
  // transition cannot disturb this erase or find this entry.
  std::unique_ptr<Running> done = std::move(*it);
  list.erase(it);
  if (done->timer) done->timer->invalidate();
  if (done->completion) done->completion(finished);
}

// The window's views as they are now, at the size frames are composited at.
void takePicture(Running& r, View& view) {
  r.width = 320, r.height = 480;
  if (gl::Surface* s = gl::Surface::primary()) r.width = s->width(), r.height = s->height();
  Window* w = view.window();
  std::optional<std::vector<std::uint8_t>> pic;
  if (w) pic = renderViewTree(*w, r.width, r.height);
  // Without a window, the old content is a zeroed buffer; the size_t cast keeps width × height × 4
  // from being computed in int.
  r.from = pic ? std::move(*pic) : std::vector<std::uint8_t>(static_cast<size_t>(r.width) * r.height * 4, 0);
}

// Clears every entry without running any completion.
[[maybe_unused]] const bool kTransitionsReset = registerInstanceReset([] {
  for (auto& r : running()) {
    if (r->timer) r->timer->invalidate();
  }
  running().clear();
});

}  // namespace

void transitionWithView(const std::shared_ptr<View>& view, TransitionKind kind, double duration,
                        const std::function<void()>& changes, std::function<void(bool)> completion) {
  // The negated test also sends a NaN duration down this path.
  if (!view || !(duration > 0)) {
    if (changes) changes();
    if (completion) completion(true);
    return;
  }
  // A transition already on this view ends before the new one begins.
  for (auto& r : std::vector<Running*>([] {
         std::vector<Running*> v;
         for (auto& p : running()) v.push_back(p.get());
         return v;
       }())) {
    if (r->view.lock() == view) finish(r, false);
  }
  auto r = std::make_unique<Running>();
  r->view = view;
  r->kind = kind;
  r->duration = duration;
  r->completion = std::move(completion);
  takePicture(*r, *view);
  r->start = Clock::shared().monotonicSeconds();
  Running* raw = r.get();
  running().push_back(std::move(r));
  if (changes) changes();
  // The timer holds only the raw pointer; finish compares it with the list's entries and returns
  // when it is gone.
  raw->timer = RunLoop::main().scheduleTimer(duration, false, [raw](Timer&) { finish(raw, true); });
}

bool isTransitioning(const View* view) {
  for (auto& r : running()) {
    if (r->view.lock().get() == view) return true;
  }
  return false;
}

std::vector<TransitionState> runningTransitions(const View* window) {
  std::vector<TransitionState> out;
  const double now = Clock::shared().monotonicSeconds();
  for (auto& r : running()) {
    auto v = r->view.lock();
    if (!v || v->window() != window) continue;
    const Rect rect = v->convertRectToView(v->bounds(), nullptr);
    // For example, a duration of 0.5 with 0.2 seconds elapsed gives 0.4; the clamp holds progress
    // at 1 until the timer fires.
    const double t = std::clamp((now - r->start) / r->duration, 0.0, 1.0);
    out.push_back({r->kind, rect, t, &r->from, &r->fromHasFrame, r->width, r->height});
  }
  return out;
}

}  // namespace platform::ui
