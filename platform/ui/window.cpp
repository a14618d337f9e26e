/*
 * Window registers itself with the shared Application when it is built and unregisters when it is
 * destroyed, so the key window can be tracked and compared by pointer. It also listens for device
 * orientation changes and passes the four interface orientations on to the root view controller.
 */
#include "platform/ui/window.h"

#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"

namespace platform::ui {

Window::Window(Rect frame) : View(frame) {
  Application::shared().addWindow(this);
  orientationObserver_ = NotificationCenter::defaultCenter().addObserver(
      kDeviceOrientationDidChangeNotification, nullptr,
      [this](const Notification&) { deviceOrientationDidChange(); });
}

Window::~Window() {
  // The observer's closure captures this, so it has to be removed before the window is gone.
  NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
  Application::shared().removeWindow(this);
}

void Window::deviceOrientationDidChange() {
  // The device's 1-4 (portrait, upside down, landscape left and right) are
  // the interface's with the same numbers; face up and down turn nothing.
  const int o = Device::shared().orientation();
  if (root_ && o >= 1 && o <= 4) root_->rotateToInterfaceOrientation(o);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (root_ == controller) return;
  // The old root's view is only touched when it is loaded and still a subview of this window.
  if (root_ && root_->isViewLoaded() && root_->view()->superview() == this) root_->view()->removeFromSuperview();
  root_ = std::move(controller);
  if (root_ && root_->view()->superview() != this) addSubview(root_->viewShared());
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() { Application::shared().setKeyWindow(this); }

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

}  // namespace platform::ui
