#pragma once
// A bar along the top or bottom of the screen. Given a list of items (buttons,
// or plain views that space them) it lays them out left to right in equal
// slots and shows whichever list it was given last; a bar whose owner places
// the subviews itself (the navigation controller's) is given no items.

#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui {

class Toolbar : public View {
 public:
  static constexpr float kHeight = 44;
  static constexpr Color kDarkColor{0.2f, 0.22f, 0.25f, 1};
  static constexpr Color kNavigationColor{0.45f, 0.52f, 0.62f, 1};

  explicit Toolbar(Rect frame = {}, Color color = kDarkColor);
  const std::vector<std::shared_ptr<View>>& items() const { return items_; }
  // Replaces the items shown; items no longer listed leave the bar.
  void setItems(std::vector<std::shared_ptr<View>> items);
  void layoutSubviews() override;

  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool on) { translucent_ = on; }
  int barStyle() const { return barStyle_; }
  void setBarStyle(int style) { barStyle_ = style; }

 private:
  std::vector<std::shared_ptr<View>> items_;
  bool translucent_ = false;
  int barStyle_ = 0;
};

}  // namespace platform::ui
