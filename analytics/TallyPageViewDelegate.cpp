/*
 * Installs page-view proxies on navigation and tab-bar controllers, and forwards each delegate
 * call to the delegate the proxy replaced. createDelegateOnTarget reads the controller's current
 * delegate and stores the new proxy in a process-wide list that owns it. Only then does it set the
 * proxy as the delegate. Each proxy counts a page view on its session after a navigation did-show
 * or a tab did-select, once the former delegate has been called. Should-select and customizing
 * calls only log and forward. TallyAnalytics::logAllPageViews is the entry point.
 */
#include "analytics/TallyPageViewDelegate.h"

#include <cstdio>
#include <mutex>

#include "analytics/TallyAnalytics.h"
#include "analytics/TallyUtil.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace {

// Formats an address with %p, so log lines can tell controllers and delegates apart without
// touching them.
std::string pointerText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

std::string describe(const platform::ui::ViewController* c) { return pointerText(c); }

// The line of the two operations that end the customizing sheet.
void logCustomizing(const platform::ui::TabBarController& tabBarController,
                    const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers, bool changed) {
  TallyUtil::debugLog("Tally: TallyPageViewDelegate [" + pointerText(&tabBarController) + "] [" +
                      std::to_string(viewControllers.size()) + " controllers] [" + std::to_string(changed) + "]");
}

// Every proxy made, kept for the process: the controllers do not own their delegates.
std::mutex gProxiesMutex;
// The list is heap-allocated and never freed, so it and every proxy stay alive through static
// destruction while controllers may still call their delegate.
std::vector<std::unique_ptr<TallyPageViewDelegate>>& proxies() {
  static auto* list = new std::vector<std::unique_ptr<TallyPageViewDelegate>>();
  return *list;
}

// The shared owner of a delegate that is also a view controller or a view,
// if a shared pointer holds it.
template <typename Delegate>
std::shared_ptr<const void> sharedOwnerOf(Delegate* delegate) {
  // Cross-casts to the two shared-owned base types. weak_from_this().lock() yields an owner only
  // while a shared pointer holds the object; a plain delegate gets null.
  if (auto* controller = dynamic_cast<platform::ui::ViewController*>(delegate))
    return controller->weak_from_this().lock();
  if (auto* view = dynamic_cast<platform::ui::View*>(delegate)) return view->weak_from_this().lock();
  return nullptr;
}

}  // namespace

TallyPageViewDelegate* TallyPageViewDelegate::createDelegateOnTarget(platform::ui::ViewController* controller) {
  // Navigation is tested first, so an object that is both kinds is treated as a navigation
  // controller, and only its navigation delegate is proxied.
  auto* navigation = dynamic_cast<platform::ui::NavigationController*>(controller);
  auto* tabBar = navigation ? nullptr : dynamic_cast<platform::ui::TabBarController*>(controller);
  if (!navigation && !tabBar) return nullptr;
  // The current delegate is read before setDelegate replaces it. The proxy keeps the session
  // current at creation, so a later session is not counted by this proxy.
  auto proxy = std::make_unique<TallyPageViewDelegate>(TallySession::currentSession(),
                                                       navigation ? navigation->delegate() : nullptr,
                                                       tabBar ? tabBar->delegate() : nullptr);
  TallyPageViewDelegate* made = proxy.get();
  {
    // The list takes ownership before the controller can see the proxy, because the controller
    // holds it unowned.
    std::lock_guard<std::mutex> lock(gProxiesMutex);
    proxies().push_back(std::move(proxy));
  }
  if (navigation) navigation->setDelegate(made);
  else tabBar->setDelegate(made);
  return made;
}

TallyPageViewDelegate::TallyPageViewDelegate(std::shared_ptr<TallySession> session,
                                             platform::ui::NavigationControllerDelegate* navigationDelegate,
                                             platform::ui::TabBarControllerDelegate* tabBarDelegate)
    : session_(std::move(session)),
      navigationDelegate_(navigationDelegate),
      tabBarDelegate_(tabBarDelegate),
      formerDelegateOwner_(navigationDelegate ? sharedOwnerOf(navigationDelegate) : sharedOwnerOf(tabBarDelegate)) {
  TallyUtil::debugLog("Tally: TallyPageViewDelegate session[" + pointerText(session_.get()) + "] delegate[" +
                      pointerText(navigationDelegate_ ? static_cast<const void*>(navigationDelegate_)
                                                      : static_cast<const void*>(tabBarDelegate_)) +
                      "] created");
}

void TallyPageViewDelegate::countPageView() {
  // A proxy made while no session was current forwards every call but counts nothing.
  if (!session_) return;
  session_->maybeIncrementPageView();
  // The count is read after the increment, so it shows no change when the view fell inside the
  // session's spacing window.
  TallyUtil::debugLog("Tally: pageViewCount[" + std::to_string(session_->pageViewCount()) + "]");
}

void TallyPageViewDelegate::navigationControllerWillShowViewControllerAnimated(
    platform::ui::NavigationController& navigationController, platform::ui::ViewController* viewController,
    bool animated) {
  tallyGuard([&] {
    TallyUtil::debugLog("Tally: TallyPageViewDelegate [" + pointerText(&navigationController) + "] [" +
                        describe(viewController) + "] [" + std::to_string(animated) + "]");
    // Will-show is forwarded but not counted; counting waits for did-show.
    if (navigationDelegate_)
      navigationDelegate_->navigationControllerWillShowViewControllerAnimated(navigationController, viewController,
                                                                              animated);
  });
}

void TallyPageViewDelegate::navigationControllerDidShowViewControllerAnimated(
    platform::ui::NavigationController& navigationController, platform::ui::ViewController* viewController,
    bool animated) {
  tallyGuard([&] {
    TallyUtil::debugLog("Tally: TallyPageViewDelegate [" + pointerText(&navigationController) + "]");
    // The former delegate is called before counting. Counts are spaced 0.3 s apart in
    // TallySession, so a did-show followed by a tab select 0.2 s later counts once.
    if (navigationDelegate_)
      navigationDelegate_->navigationControllerDidShowViewControllerAnimated(navigationController, viewController,
                                                                             animated);
    TallyUtil::debugLog("Tally: Navigation View [" + describe(viewController) + "]");
    countPageView();
  });
}

bool TallyPageViewDelegate::tabBarControllerShouldSelectViewController(platform::ui::TabBarController& tabBarController,
                                                                      platform::ui::ViewController* viewController) {
  // Selection is allowed when there is no former tab-bar delegate to ask.
  bool answer = true;
  tallyGuard([&] {
    TallyUtil::debugLog("Tally: TallyPageViewDelegate [" + pointerText(&tabBarController) + "] [" +
                        describe(viewController) + "]");
    if (tabBarDelegate_) answer = tabBarDelegate_->tabBarControllerShouldSelectViewController(tabBarController, viewController);
  });
  return answer;
}

void TallyPageViewDelegate::tabBarControllerDidSelectViewController(platform::ui::TabBarController& tabBarController,
                                                                   platform::ui::ViewController* viewController) {
  tallyGuard([&] {
    TallyUtil::debugLog("Tally: TallyPageViewDelegate [" + pointerText(&tabBarController) + "] [" +
                        describe(viewController) + "]");
    if (tabBarDelegate_) tabBarDelegate_->tabBarControllerDidSelectViewController(tabBarController, viewController);
    // Only completed selections count; should-select and customizing calls never do.
    countPageView();
  });
}

void TallyPageViewDelegate::tabBarControllerWillBeginCustomizingViewControllers(
    platform::ui::TabBarController& tabBarController,
    const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers) {
  tallyGuard([&] {
    TallyUtil::debugLog("Tally: TallyPageViewDelegate [" + pointerText(&tabBarController) + "] [" +
                        std::to_string(viewControllers.size()) + " controllers]");
    if (tabBarDelegate_) tabBarDelegate_->tabBarControllerWillBeginCustomizingViewControllers(tabBarController, viewControllers);
  });
}

void TallyPageViewDelegate::tabBarControllerWillEndCustomizingViewControllersChanged(
    platform::ui::TabBarController& tabBarController,
    const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers, bool changed) {
  tallyGuard([&] {
    // Will-end and did-end log the same line, so only their order tells them apart.
    logCustomizing(tabBarController, viewControllers, changed);
    if (tabBarDelegate_)
      tabBarDelegate_->tabBarControllerWillEndCustomizingViewControllersChanged(tabBarController, viewControllers,
                                                                                changed);
  });
}

void TallyPageViewDelegate::tabBarControllerDidEndCustomizingViewControllersChanged(
    platform::ui::TabBarController& tabBarController,
    const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers, bool changed) {
  tallyGuard([&] {
    logCustomizing(tabBarController, viewControllers, changed);
    if (tabBarDelegate_)
      tabBarDelegate_->tabBarControllerDidEndCustomizingViewControllersChanged(tabBarController, viewControllers,
                                                                               changed);
  });
}

void TallyAnalytics::logAllPageViews(platform::ui::ViewController* controller) {
  // Installs a proxy on the given controller. For any other kind of controller,
  // createDelegateOnTarget returns null and nothing changes.
  tallyGuard([&] { TallyPageViewDelegate::createDelegateOnTarget(controller); });
}
