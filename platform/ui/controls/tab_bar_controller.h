#pragma once
// A tab-bar controller: several controllers, one shown at a time, chosen by
// its tab (the bar itself is not drawn yet: a tap is selectTabAtIndex), and
// the customizing sheet's three moments, each told to the delegate.

#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"

namespace platform::ui {

class TabBarController;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool tabBarControllerShouldSelectViewController(TabBarController& /*tabBarController*/,
                                                          ViewController* /*viewController*/) {
    return true;
  }
  virtual void tabBarControllerDidSelectViewController(TabBarController& /*tabBarController*/,
                                                       ViewController* /*viewController*/) {}
  virtual void tabBarControllerWillBeginCustomizingViewControllers(
      TabBarController& /*tabBarController*/, const std::vector<std::shared_ptr<ViewController>>& /*viewControllers*/) {}
  virtual void tabBarControllerWillEndCustomizingViewControllersChanged(
      TabBarController& /*tabBarController*/, const std::vector<std::shared_ptr<ViewController>>& /*viewControllers*/,
      bool /*changed*/) {}
  virtual void tabBarControllerDidEndCustomizingViewControllersChanged(
      TabBarController& /*tabBarController*/, const std::vector<std::shared_ptr<ViewController>>& /*viewControllers*/,
      bool /*changed*/) {}
};

class TabBarController : public ViewController {
 public:
  TabBarController() = default;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return controllers_; }
  // Shows the first one.
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
  ViewController* selectedViewController() const;
  size_t selectedIndex() const { return selected_; }
  // Not retained.
  TabBarControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(TabBarControllerDelegate* d) { delegate_ = d; }

  // A tap on a tab: the delegate may refuse; then the controller is shown and
  // the delegate told. False when refused or out of range.
  bool selectTabAtIndex(size_t index);
  // The customizing sheet: opened, then closed with or without changes.
  void beginCustomizingTabBar();
  void endCustomizingTabBar(bool changed);

  void loadView() override;

 private:
  void show(size_t index);

  std::vector<std::shared_ptr<ViewController>> controllers_;
  size_t selected_ = 0;
  TabBarControllerDelegate* delegate_ = nullptr;
};

}  // namespace platform::ui
