#pragma once
// Controls: a state (highlighted, disabled, selected), touch tracking, and
// target-action pairs called for control events.

#include <functional>
#include <vector>

#include "platform/ui/controls/drawn_view.h"

namespace platform::ui {

// The phone's control states and events, with its bit values.
using ControlState = unsigned;
constexpr ControlState kControlStateNormal = 0;
constexpr ControlState kControlStateHighlighted = 1u << 0;
constexpr ControlState kControlStateDisabled = 1u << 1;
constexpr ControlState kControlStateSelected = 1u << 2;

using ControlEvents = unsigned;
constexpr ControlEvents kControlEventTouchDown = 1u << 0;
constexpr ControlEvents kControlEventTouchDragInside = 1u << 2;
constexpr ControlEvents kControlEventTouchDragOutside = 1u << 3;
constexpr ControlEvents kControlEventTouchUpInside = 1u << 6;
constexpr ControlEvents kControlEventTouchUpOutside = 1u << 7;
constexpr ControlEvents kControlEventTouchCancel = 1u << 8;
constexpr ControlEvents kControlEventValueChanged = 1u << 12;
constexpr ControlEvents kControlEventEditingDidBegin = 1u << 16;
constexpr ControlEvents kControlEventEditingChanged = 1u << 17;
constexpr ControlEvents kControlEventEditingDidEnd = 1u << 18;
constexpr ControlEvents kControlEventEditingDidEndOnExit = 1u << 19;
constexpr ControlEvents kControlEventAllEvents = 0xFFFFFFFFu;

class Control : public DrawnView {
 public:
  using Action = std::function<void(Control* sender)>;

  using DrawnView::DrawnView;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool on);
  bool isSelected() const { return selected_; }
  void setSelected(bool on);
  ControlState state() const;
  bool isTracking() const { return tracking_; }

  // `target` only identifies the pair for removal (it is not retained); the
  // same target may add several actions.
  void addTargetActionForControlEvents(const void* target, Action action, ControlEvents events);
  // Removes the target's actions for these events (every target's when null).
  void removeTargetActionForControlEvents(const void* target, ControlEvents events);
  size_t actionCount(ControlEvents events) const;
  // Calls, in the order they were added, the actions registered for any of `events`.
  void sendActionsForControlEvents(ControlEvents events);

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;

 private:
  struct Target {
    const void* target;
    Action action;
    ControlEvents events;
  };
  bool touchInside(const TouchSet& touches) const;

  std::vector<Target> targets_;
  bool enabled_ = true;
  bool highlighted_ = false;
  bool selected_ = false;
  bool tracking_ = false;
};

}  // namespace platform::ui
