#pragma once
// Items of a toolbar or navigation bar: a button with an image or a system
// item's look, a view of one's own, or a space. The bar lays them out: fixed
// items at their width, flexible spaces share what is left.

#include <functional>
#include <memory>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/controls/button.h"

namespace platform::ui {

// The phone's system item values used here.
enum BarButtonSystemItem : int {
  kBarButtonSystemItemDone = 0,
  kBarButtonSystemItemFlexibleSpace = 5,
  kBarButtonSystemItemAction = 9,
  kBarButtonSystemItemRefresh = 13,
};
enum BarButtonItemStyle : int { kBarButtonItemStylePlain = 0, kBarButtonItemStyleBordered = 1, kBarButtonItemStyleDone = 2 };

class BarButtonItem {
 public:
  using Action = std::function<void(BarButtonItem& sender)>;

  static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<const image::Image> picture, int style, Action action);
  static std::shared_ptr<BarButtonItem> withSystemItem(int systemItem, Action action = {});
  static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

  int systemItem() const { return systemItem_; }  // -1 for image and custom items
  int style() const { return style_; }
  // Set before the bar first shows the item.
  void setStyle(int style) { style_ = style; }
  const std::shared_ptr<const image::Image>& image() const { return image_; }
  const std::shared_ptr<View>& customView() const { return customView_; }
  bool isFlexibleSpace() const { return systemItem_ == kBarButtonSystemItemFlexibleSpace; }

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on);

  // What assistive technology reads for the item.
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  bool isAccessibilityElement() const { return accessibilityElement_; }
  void setIsAccessibilityElement(bool on) { accessibilityElement_ = on; }

  // What the bar shows for the item: its button (its custom view for a custom
  // item, nothing for a space).
  std::shared_ptr<View> view();
  // The width the bar gives the item: the one set, else what its content needs.
  float width();
  void setWidth(float width) { width_ = width; }
  // As a tap on the item: the action runs only while the item is enabled.
  void tap();

 private:
  BarButtonItem() = default;
  int systemItem_ = -1;
  int style_ = kBarButtonItemStylePlain;
  std::shared_ptr<const image::Image> image_;
  std::shared_ptr<View> customView_;
  std::shared_ptr<Button> button_;
  Action action_;
  bool enabled_ = true;
  float width_ = 0;
  std::string accessibilityLabel_;
  bool accessibilityElement_ = false;
};

}  // namespace platform::ui
