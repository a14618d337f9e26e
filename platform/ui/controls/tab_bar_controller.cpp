/*
 * Keeps a list of child controllers and one selected index. show swaps the selected child's view
 * into this controller's view, sized to its bounds. setViewControllers and loadView both call
 * show, so the selected tab appears whichever of them happens last. selectTabAtIndex adds the
 * delegate's veto and notice around it.
 */
#include "platform/ui/controls/tab_bar_controller.h"

namespace platform::ui {

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
  controllers_ = std::move(controllers);
  selected_ = 0;
  // Before the view is loaded only the index is reset; loadView shows the tab later.
  if (isViewLoaded() && !controllers_.empty()) show(0);
}

ViewController* TabBarController::selectedViewController() const {
  return selected_ < controllers_.size() ? controllers_[selected_].get() : nullptr;
}

bool TabBarController::selectTabAtIndex(size_t index) {
  if (index >= controllers_.size()) return false;
  ViewController* next = controllers_[index].get();
  if (delegate_ && !delegate_->tabBarControllerShouldSelectViewController(*this, next)) return false;
  // Re-selecting the tab already on screen does not re-add its view, but the delegate still hears
  // of it.
  if (index != selected_ || !next->isViewLoaded() || !next->view()->superview()) show(index);
  if (delegate_) delegate_->tabBarControllerDidSelectViewController(*this, next);
  return true;
}

void TabBarController::beginCustomizingTabBar() {
  if (delegate_) delegate_->tabBarControllerWillBeginCustomizingViewControllers(*this, controllers_);
}

void TabBarController::endCustomizingTabBar(bool changed) {
  if (delegate_) delegate_->tabBarControllerWillEndCustomizingViewControllersChanged(*this, controllers_, changed);
  if (delegate_) delegate_->tabBarControllerDidEndCustomizingViewControllersChanged(*this, controllers_, changed);
}

void TabBarController::loadView() {
  // The base call creates view(), which show needs to add the child's view into.
  ViewController::loadView();
  if (!controllers_.empty()) show(selected_);
}

void TabBarController::show(size_t index) {
  // Runs before selected_ changes, because selectedViewController reads it to find the view to
  // remove.
  if (ViewController* old = selectedViewController(); old && old->isViewLoaded()) old->view()->removeFromSuperview();
  selected_ = index;
  std::shared_ptr<View> shown = controllers_[index]->viewShared();
  shown->setFrame(view()->bounds());
  view()->addSubview(shown);
}

}  // namespace platform::ui
