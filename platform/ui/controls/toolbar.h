#pragma once
// A bar along the top or bottom of the screen. Given bar button items it lays
// them out left to right, fixed items at their width and flexible spaces
// sharing what is left; given plain views instead (buttons, or views that
// space them) it puts them in equal slots. It shows whichever list it was
// given last.

#include <memory>
#include <vector>

#include "platform/ui/controls/bar_button_item.h"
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
  const std::vector<std::shared_ptr<BarButtonItem>>& barItems() const { return barItems_; }
  void setBarItems(std::vector<std::shared_ptr<BarButtonItem>> items);
  void layoutSubviews() override;
  // Room left of the first and right of the last bar item.
  static constexpr float kItemPadding = 10;

  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool on) { translucent_ = on; }
  int barStyle() const { return barStyle_; }
  void setBarStyle(int style) { barStyle_ = style; }

 private:
  void layoutBarItems();

  std::vector<std::shared_ptr<View>> items_;
  std::vector<std::shared_ptr<BarButtonItem>> barItems_;
  bool translucent_ = false;
  int barStyle_ = 0;
};

}  // namespace platform::ui
