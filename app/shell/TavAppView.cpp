/*
 * Builds the shell's GL view and hands each touch phase to its delegate along with the view
 * itself, dropping the event. When no delegate is set, touches are ignored, and a view that fails
 * to set up is never returned.
 */
#include "app/shell/TavAppView.h"

std::shared_ptr<TavAppView> TavAppView::initWithFrame(platform::ui::Rect frame, unsigned pixelFormat,
                                                      unsigned depthFormat, bool /*preserveBackbuffer*/) {
  std::shared_ptr<TavAppView> v(new TavAppView(frame, pixelFormat, depthFormat));
  // A view whose setUp fails is dropped here, so callers get null rather than a half-built view.
  if (!v->setUp()) return nullptr;
  v->setMultipleTouchEnabled(true);
  return v;
}

void TavAppView::touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event*) {
  if (_delegate) _delegate->touchesBegan(touches, this);
}

void TavAppView::touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event*) {
  if (_delegate) _delegate->touchesMoved(touches, this);
}

void TavAppView::touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event*) {
  if (_delegate) _delegate->touchesEnded(touches, this);
}

void TavAppView::touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event*) {
  if (_delegate) _delegate->touchesCancelled(touches, this);
}
