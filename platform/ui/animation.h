#pragma once
// View animations: the frames, centres, bounds, alphas and transforms that
// `changes` gives to views are the views' own at once (layout, touches and
// readers see the end state), while drawing carries each view from where it
// was drawn to its values over `duration` seconds of the run-loop clock (to
// the values it has at each moment: a later change without animation is
// headed for, not jumped to).
// The completion runs once on the main run loop when the time is up; it is
// told `finished` = false when a later animation took one of its views over.
// Flips and curls of a whole view are transitions (transition.h).

#include <functional>

#include "platform/ui/view.h"

namespace platform::ui {

enum class AnimationCurve { easeInOut, linear };

struct AnimationOptions {
  double delay = 0;  // seconds before the views start moving
  AnimationCurve curve = AnimationCurve::easeInOut;
};

// Without a positive duration the changes and the completion run at once.
// Nested calls join the outermost one.
void animateWithDuration(double duration, const std::function<void()>& changes,
                         std::function<void(bool finished)> completion = nullptr, AnimationOptions options = {});

// Whether an animation carries `view` now; whether any runs (the compositor
// draws anew while one does).
bool isAnimating(const View* view);
bool animationsRunning();

// Stops what carries `view`: it is drawn with its own values from now on (the
// animation's completion still runs at its time, told `finished` = false).
void removeAnimations(const View* view);

namespace detail {
// For View: a view about to change an animatable value, and the values an
// animation has it drawn with now (unchanged when none carries it).
void viewWillChange(View* view);
void animatedPresentation(const View* view, View::Presentation& p);
}  // namespace detail

}  // namespace platform::ui
