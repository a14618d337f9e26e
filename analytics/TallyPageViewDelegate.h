#pragma once
// The page-view proxy: installed as the delegate of a navigation or tab-bar
// controller, it passes every call on to the controller's former delegate and
// counts the screens shown as page views of the session it was made with.

#include <memory>
#include <vector>

#include "analytics/TallySession.h"
#include "platform/ui/controls/navigation_controller.h"
#include "platform/ui/controls/tab_bar_controller.h"

class TallyPageViewDelegate : public platform::ui::NavigationControllerDelegate,
                              public platform::ui::TabBarControllerDelegate {
 public:
  // For a navigation controller or a tab-bar controller: a proxy over its
  // present delegate, installed in its place; null for anything else. The
  // proxy lives as long as the process, as the controllers hold it unowned.
  static TallyPageViewDelegate* createDelegateOnTarget(platform::ui::ViewController* controller);

  // Keeps the session, and the former delegate where a shared pointer owns it.
  TallyPageViewDelegate(std::shared_ptr<TallySession> session,
                        platform::ui::NavigationControllerDelegate* navigationDelegate,
                        platform::ui::TabBarControllerDelegate* tabBarDelegate);

  const std::shared_ptr<TallySession>& session() const { return session_; }

  void navigationControllerWillShowViewControllerAnimated(platform::ui::NavigationController& navigationController,
                                                          platform::ui::ViewController* viewController,
                                                          bool animated) override;
  void navigationControllerDidShowViewControllerAnimated(platform::ui::NavigationController& navigationController,
                                                         platform::ui::ViewController* viewController,
                                                         bool animated) override;
  bool tabBarControllerShouldSelectViewController(platform::ui::TabBarController& tabBarController,
                                                  platform::ui::ViewController* viewController) override;
  void tabBarControllerDidSelectViewController(platform::ui::TabBarController& tabBarController,
                                               platform::ui::ViewController* viewController) override;
  void tabBarControllerWillBeginCustomizingViewControllers(
      platform::ui::TabBarController& tabBarController,
      const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers) override;
  void tabBarControllerWillEndCustomizingViewControllersChanged(
      platform::ui::TabBarController& tabBarController,
      const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers, bool changed) override;
  void tabBarControllerDidEndCustomizingViewControllersChanged(
      platform::ui::TabBarController& tabBarController,
      const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers, bool changed) override;

 private:
  void countPageView();

  std::shared_ptr<TallySession> session_;
  platform::ui::NavigationControllerDelegate* navigationDelegate_;
  platform::ui::TabBarControllerDelegate* tabBarDelegate_;
  // Keeps the former delegate alive while the proxy calls it, where a shared
  // pointer owns it (a view controller or a view); any other the caller keeps.
  std::shared_ptr<const void> formerDelegateOwner_;
};
