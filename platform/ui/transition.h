#pragma once
// View transitions: a view's content changes at once, and for `duration`
// seconds of the run-loop clock the composited frame shows the old content
// turning into the new one (a card flip about the vertical axis, or a page
// curling up or down). The completion runs once, on the main run loop, when
// the time is up (or at once when a later transition replaces this one).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui {

enum class TransitionKind { flipFromLeft, flipFromRight, curlUp, curlDown };

// Takes the picture of `view` as it is now, runs `changes`, and starts the
// transition. Without a view, the changes and the completion run at once.
// `finished` is false when the transition was cut short by another on the same view.
void transitionWithView(const std::shared_ptr<View>& view, TransitionKind kind, double duration,
                        const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = nullptr);

// Whether a transition runs on `view` now.
bool isTransitioning(const View* view);

// For the compositor. A running transition: where it is drawn and how far it is.
struct TransitionState {
  TransitionKind kind;
  Rect rectInWindow;   // the view's area in its window, in points
  double progress;     // 0..1 on the run-loop clock
  // The old content (the window's views painted, GL areas transparent) at the
  // compositor's size, taken when the transition began; completed with the GL
  // frame the first time it is drawn.
  std::vector<std::uint8_t>* from;
  bool* fromHasFrame;
  int fromWidth, fromHeight;
};
// The running transitions of views in `window`, oldest first.
std::vector<TransitionState> runningTransitions(const View* window);

}  // namespace platform::ui
