#pragma once
// A bar of items (buttons, or plain views that space them), laid out left to
// right in equal slots; the bar shows whichever list of items it was given last.

#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui {

class Toolbar : public View {
 public:
  explicit Toolbar(Rect frame = {});
  const std::vector<std::shared_ptr<View>>& items() const { return items_; }
  // Replaces the items shown; items no longer listed leave the bar.
  void setItems(std::vector<std::shared_ptr<View>> items);
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<View>> items_;
};

}  // namespace platform::ui
