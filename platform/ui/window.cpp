#include "platform/ui/window.h"

#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"

namespace platform::ui {

Window::Window(Rect frame) : View(frame) { Application::shared().addWindow(this); }

Window::~Window() { Application::shared().removeWindow(this); }

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (root_ == controller) return;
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
