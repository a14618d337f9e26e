#pragma once
// View controllers: a root view made on first request, appear and disappear
// callbacks, orientation answers and modal presentation over the key window.

#include <memory>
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

  // Rotation. The orientation the controller's interface is in (a presented
  // controller starts in its presenter's).
  int interfaceOrientation() const { return interfaceOrientation_; }
  virtual void willRotateToInterfaceOrientationDuration(int /*orientation*/, double /*duration*/) {}
  virtual void didRotateFromInterfaceOrientation(int /*fromOrientation*/) {}
  // Turns the interface when the controller on top of this one's presentation
  // chain allows the orientation: each controller of the chain, top first,
  // hears it will rotate, then takes the orientation with the status bar, and
  // hears it did once the turn's `duration` has passed on the run-loop clock.
  // False (and nothing changes) when refused or already so. (A controller
  // that no shared pointer holds hears only that it will.)
  bool rotateToInterfaceOrientation(int orientation, double duration = kRotationSeconds);
  static constexpr double kRotationSeconds = 0.3;

  // Modal presentation: the presented controller's view covers the window that
  // shows this controller (or the key window), in front of everything in it.
  // With animation the view comes in by the presented controller's transition
  // style over kModalTransitionSeconds of the run-loop clock. The appearance
  // callbacks (the presented one's, then this one's disappearance) come at once.
  // Refused while this controller presents another, for a controller presented
  // elsewhere, and for one this controller is itself presented over.
  void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Dismisses what this controller presented, or, sent to a presented one, itself.
  // modalViewController() is empty at once; with animation the view goes out the
  // reverse way of its style and stays in the window (and its parent set) until
  // the end, when viewDidDisappear (and this controller's viewDidAppear) come;
  // the "will" callbacks come at the start. A change still running when the
  // next present or dismiss arrives is completed first (a second animated
  // dismiss of what is already going out just lets it go on).
  void dismissModalViewControllerAnimated(bool animated);
  // Cover vertical unless the controller chose another.
  int modalTransitionStyle() const { return modalTransitionStyle_; }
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
  int modalTransitionStyle_ = kModalTransitionStyleCoverVertical;
  int interfaceOrientation_ = kInterfaceOrientationPortrait;
  // A dismissal going out, whose closing callbacks are due when its animation
  // ends (or a presentation while its callbacks run).
  struct ModalChange;
  std::shared_ptr<ModalChange> change_;
  void finishModalChange(const ModalChange* which = nullptr);
};

}  // namespace platform::ui
