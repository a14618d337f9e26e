#pragma once
// A navigation controller with one root controller: a navigation bar on top
// (the root's title view and right button), an optional toolbar at the bottom
// (the root's toolbar items), and the root's view between them. Bar items are
// buttons laid out by the bar; flexible spaces share what is left.

#include <functional>
#include <memory>
#include <vector>

#include "platform/image/image.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/toolbar.h"
#include "platform/ui/view_controller.h"

namespace platform::ui {

// The phone's system item values used here.
enum BarButtonSystemItem : int {
  kBarButtonSystemItemDone = 0,
  kBarButtonSystemItemFlexibleSpace = 5,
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
  const std::shared_ptr<const image::Image>& image() const { return image_; }
  const std::shared_ptr<View>& customView() const { return customView_; }
  bool isFlexibleSpace() const { return systemItem_ == kBarButtonSystemItemFlexibleSpace; }

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on);

  // What the bar shows for the item: its button (its custom view for a custom
  // item, nothing for a space).
  std::shared_ptr<View> view();
  float width();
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
};

class NavigationController;

// Told when the controller shows its top controller (it has only its root).
class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewControllerAnimated(NavigationController& /*navigationController*/,
                                                                  ViewController* /*viewController*/,
                                                                  bool /*animated*/) {}
  virtual void navigationControllerDidShowViewControllerAnimated(NavigationController& /*navigationController*/,
                                                                 ViewController* /*viewController*/,
                                                                 bool /*animated*/) {}
};

class NavigationController : public ViewController {
 public:
  explicit NavigationController(std::shared_ptr<ViewController> root);
  ~NavigationController() override;

  ViewController* topViewController() const { return root_.get(); }
  // The bars are made with the view (before the root's view is loaded).
  Toolbar* navigationBar();
  Toolbar* toolbar();
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden);
  // Lays the bars out again after the root changed its items.
  void itemsChanged();

  void loadView() override;
  // Not retained.
  NavigationControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(NavigationControllerDelegate* d) { delegate_ = d; }

  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override { root_->viewWillDisappear(animated); }
  void viewDidDisappear(bool animated) override { root_->viewDidDisappear(animated); }
  bool shouldAutorotateToInterfaceOrientation(int o) const override {
    return root_->shouldAutorotateToInterfaceOrientation(o);
  }

 private:
  void layout();

  std::shared_ptr<ViewController> root_;
  NavigationControllerDelegate* delegate_ = nullptr;
  std::shared_ptr<Toolbar> navigationBar_;
  std::shared_ptr<Toolbar> toolbar_;
  bool toolbarHidden_ = true;
};

}  // namespace platform::ui
