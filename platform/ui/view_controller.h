#pragma once
// View controllers: a root view made on first request, appear and disappear
// callbacks, orientation answers and modal presentation over the key window.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui {

class BarButtonItem;
class NavigationController;

// What a navigation controller shows in its bar for the controller on top.
struct NavigationItem {
  std::string title;
  std::shared_ptr<View> titleView;
  std::shared_ptr<BarButtonItem> rightBarButtonItem;
};

// Interface orientations and their mask bits, with the phone's values.
enum InterfaceOrientation {
  kInterfaceOrientationPortrait = 1,
  kInterfaceOrientationPortraitUpsideDown = 2,
  kInterfaceOrientationLandscapeRight = 3,
  kInterfaceOrientationLandscapeLeft = 4,
};
constexpr unsigned kInterfaceOrientationMaskPortrait = 1u << kInterfaceOrientationPortrait;
constexpr unsigned kInterfaceOrientationMaskLandscape =
    (1u << kInterfaceOrientationLandscapeRight) | (1u << kInterfaceOrientationLandscapeLeft);

// How an animated modal presentation brings a controller's view in, with the
// phone's values.
enum ModalTransitionStyle : int {
  kModalTransitionStyleCoverVertical = 0,  // slides up from the bottom
  kModalTransitionStyleFlipHorizontal = 1,
  kModalTransitionStyleCrossDissolve = 2,
  kModalTransitionStylePartialCurl = 3,
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  ViewController() = default;
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The root view; loadView() makes it on first request.
  View* view();
  std::shared_ptr<View> viewShared();
  void setView(std::shared_ptr<View> view);
  bool isViewLoaded() const { return view_ != nullptr; }

  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}

  virtual unsigned supportedInterfaceOrientations() const { return kInterfaceOrientationMaskPortrait; }
  virtual bool shouldAutorotateToInterfaceOrientation(int orientation) const {
    return orientation == kInterfaceOrientationPortrait;
  }

  // Modal presentation: the presented controller's view covers the window that
  // shows this controller (or the key window), in front of everything in it.
  void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Dismisses what this controller presented, or, sent to a presented one, itself.
  // Dismissal is immediate, animated or not.
  void dismissModalViewControllerAnimated(bool animated);
  // A controller that chose a style is brought in by it over half a second
  // when presented with animation; one that never chose keeps appearing at once.
  int modalTransitionStyle() const { return modalTransitionStyle_.value_or(kModalTransitionStyleCoverVertical); }
  void setModalTransitionStyle(int style) { modalTransitionStyle_ = style; }
  static constexpr double kModalTransitionSeconds = 0.5;
  ViewController* modalViewController() const { return modal_.get(); }
  ViewController* parentViewController() const { return parent_; }

  Responder* nextResponder() const override;

  // Read by the navigation controller that holds this one (null when none).
  NavigationItem& navigationItem() { return navigationItem_; }
  const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items);
  NavigationController* navigationController() const { return navigationController_; }

 private:
  friend class NavigationController;
  NavigationItem navigationItem_;
  std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
  NavigationController* navigationController_ = nullptr;
  std::shared_ptr<View> view_;
  std::shared_ptr<ViewController> modal_;
  ViewController* parent_ = nullptr;
  std::optional<int> modalTransitionStyle_;
};

}  // namespace platform::ui
