/*
 * Declares the indicator with three styles and two flags: animating, which only the start and stop
 * calls change, and hidesWhenStopped, which starts true.
 */
#pragma once
// The spinning-wheel indicator: shown while animating, hidden when stopped
// (unless told otherwise).

#include "platform/ui/controls/drawn_view.h"

namespace platform::ui {

// Any int outside these draws white and is sized 20, like the white style.
enum ActivityIndicatorViewStyle : int {
  kActivityIndicatorViewStyleWhiteLarge = 0,
  kActivityIndicatorViewStyleWhite = 1,
  kActivityIndicatorViewStyleGray = 2,
};

class ActivityIndicatorView : public DrawnView {
 public:
  explicit ActivityIndicatorView(int style = kActivityIndicatorViewStyleWhite);
  int style() const { return style_; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool on);
  void drawRect(cairo_t* cr, Rect rect) override;

 private:
  int style_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace platform::ui
