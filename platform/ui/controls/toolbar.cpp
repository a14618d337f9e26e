#include "platform/ui/controls/toolbar.h"

#include <algorithm>

namespace platform::ui {

Toolbar::Toolbar(Rect frame) : View(frame) { setBackgroundColor({0.2f, 0.22f, 0.25f, 1}); }

void Toolbar::setItems(std::vector<std::shared_ptr<View>> items) {
  for (const auto& old : items_)
    if (std::find(items.begin(), items.end(), old) == items.end() && old->superview() == this) old->removeFromSuperview();
  items_ = std::move(items);
  for (const auto& item : items_)
    if (item->superview() != this) addSubview(item);
  layoutSubviews();
}

void Toolbar::layoutSubviews() {
  if (items_.empty()) return;
  const Rect b = bounds();
  const float slot = b.size.width / static_cast<float>(items_.size());
  for (size_t i = 0; i < items_.size(); ++i)
    items_[i]->setFrame(makeRect(slot * static_cast<float>(i) + 2, 4, slot - 4, b.size.height - 8));
}

}  // namespace platform::ui
