#pragma once
// A navigation controller with one root controller: a navigation bar on top
// (the root's title view and right button), an optional toolbar at the bottom
// (the root's toolbar items, laid out by the toolbar), and the root's view
// between them.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/controls/bar_button_item.h"
#include "platform/ui/controls/toolbar.h"
#include "platform/ui/view_controller.h"

namespace platform::ui {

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
