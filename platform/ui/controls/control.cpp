/*
 * Keeps a control's state flags and its list of target-action pairs, and turns touch callbacks
 * into control events. A touch sequence counts only while tracking_ is set, which touchesBegan
 * does only on an enabled control; moved, ended and cancelled do nothing otherwise. Each touch
 * step ends by calling sendActionsForControlEvents, which runs the matching actions over a copy of
 * the list. Every state setter marks the view for redisplay.
 */
#include "platform/ui/controls/control.h"

namespace platform::ui {

void Control::setEnabled(bool on) {
  enabled_ = on;
  // Disabling also drops any touch in progress, so later moves and ends of that touch send no
  // events.
  if (!on) highlighted_ = tracking_ = false;
  setNeedsDisplay();
}

void Control::setHighlighted(bool on) {
  highlighted_ = on;
  setNeedsDisplay();
}

void Control::setSelected(bool on) {
  selected_ = on;
  setNeedsDisplay();
}

// The bits combine: a control that is highlighted, disabled and selected gives 1|2|4 = 7, and a
// normal one gives 0.
ControlState Control::state() const {
  ControlState s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

void Control::addTargetActionForControlEvents(const void* target, Action action, ControlEvents events) {
  // A pair with no action or no events could never be called, so it is not stored.
  if (!action || events == 0) return;
  targets_.push_back({target, std::move(action), events});
}

void Control::removeTargetActionForControlEvents(const void* target, ControlEvents events) {
  for (auto it = targets_.begin(); it != targets_.end();) {
    if (target == nullptr || it->target == target) {
      // Only the given events are cleared: a pair added for TouchDown|TouchUpInside and removed
      // for TouchDown still fires on TouchUpInside, and it is erased once no events remain.
      it->events &= ~events;
      if (it->events == 0) {
        it = targets_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

size_t Control::actionCount(ControlEvents events) const {
  size_t n = 0;
  for (const Target& t : targets_) n += (t.events & events) ? 1 : 0;
  return n;
}

void Control::sendActionsForControlEvents(ControlEvents events) {
  // An action may remove targets or the control itself from the tree.
  std::shared_ptr<View> keep = weak_from_this().lock();
  // The loop runs over a copy, so it stays valid when an action adds or removes targets; a pair
  // removed during the send still runs this time.
  const auto targets = targets_;
  for (const Target& t : targets) {
    if (t.events & events) t.action(this);
  }
}

bool Control::touchInside(const TouchSet& touches) const {
  const Touch* t = touches.anyObject();
  return t && bounds().contains(t->locationInView(this));
}

void Control::touchesBegan(const TouchSet&, const Event*) {
  if (!enabled_) return;
  tracking_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(kControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event*) {
  if (!tracking_) return;
  const bool inside = touchInside(touches);
  setHighlighted(inside);
  sendActionsForControlEvents(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches, const Event*) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(touchInside(touches) ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const Event*) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(kControlEventTouchCancel);
}

}  // namespace platform::ui
