/*
 * Keeps two lists of content, plain views and bar button items, and shows whichever was set last.
 * setItems first empties the bar items, and a non-empty setBarItems drops the plain views. Both
 * then detach only the views that are not carried over, add the new ones and lay out again.
 * layoutSubviews uses the bar-item layout whenever bar items exist, otherwise equal slots for the
 * plain views.
 */
#include "platform/ui/controls/toolbar.h"

#include <algorithm>

namespace platform::ui {

Toolbar::Toolbar(Rect frame, Color color) : View(frame) { setBackgroundColor(color); }

void Toolbar::setItems(std::vector<std::shared_ptr<View>> items) {
  // An empty list detaches the bar items' views but, being empty, leaves items_ in place for the
  // comparison below.
  setBarItems({});
  for (const auto& old : items_)
    if (std::find(items.begin(), items.end(), old) == items.end() && old->superview() == this) old->removeFromSuperview();
  items_ = std::move(items);
  for (const auto& item : items_)
    if (item->superview() != this) addSubview(item);
  layoutSubviews();
}

void Toolbar::setBarItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  std::vector<std::shared_ptr<View>> shown;
  for (const auto& item : items)
    if (auto v = item->view()) shown.push_back(std::move(v));
  for (const auto& old : barItems_) {
    auto v = old->view();
    if (v && v->superview() == this && std::find(shown.begin(), shown.end(), v) == shown.end()) v->removeFromSuperview();
  }
  barItems_ = std::move(items);
  if (!barItems_.empty()) {
    for (const auto& old : items_)
      if (old->superview() == this) old->removeFromSuperview();
    items_.clear();
  }
  for (const auto& v : shown)
    if (v->superview() != this) addSubview(v);
  layoutSubviews();
}

void Toolbar::layoutBarItems() {
  const Rect b = bounds();
  float fixed = 0;
  int flexible = 0;
  for (const auto& i : barItems_) {
    if (i->isFlexibleSpace())
      ++flexible;
    else
      fixed += i->width();
  }
  // With width 320, padding 10 and fixed widths of 100, room is 200, so two flexible spaces get
  // 100 each; room never goes below zero.
  const float room = std::max(0.f, b.size.width - 2 * kItemPadding - fixed);
  const float space = flexible ? room / static_cast<float>(flexible) : 0;
  float x = kItemPadding;
  for (const auto& i : barItems_) {
    if (i->isFlexibleSpace()) {
      x += space;
      continue;
    }
    const float w = i->width();
    if (auto v = i->view()) {
      // Only a custom view with a positive height keeps it; others get 30, capped at the bar
      // height, and are centred: 30 in a bar 44 high sits at y 7.
      const float h = std::min(v->frame().size.height > 0 && i->customView() ? v->frame().size.height : 30.f,
                               b.size.height);
      v->setFrame(makeRect(x, (b.size.height - h) / 2, w, h));
    }
    x += w;
  }
}

void Toolbar::layoutSubviews() {
  if (!barItems_.empty()) return layoutBarItems();
  if (items_.empty()) return;
  const Rect b = bounds();
  // Width 320 over 4 items gives 80-point slots; item 1 gets x 82 and width 76, inset 4 at top and
  // bottom.
  const float slot = b.size.width / static_cast<float>(items_.size());
  for (size_t i = 0; i < items_.size(); ++i)
    items_[i]->setFrame(makeRect(slot * static_cast<float>(i) + 2, 4, slot - 4, b.size.height - 8));
}

}  // namespace platform::ui
