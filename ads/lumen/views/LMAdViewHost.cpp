/*
 * Shared hub between ad views and the ad manager of a started controller. It keeps the view for
 * each slot, a per-slot list of view controllers to tell of downloads, the full-screen controller
 * and window, and whoever holds the accelerometer. Slot lookups, fetches and deletes reach the
 * manager only once the controller has started up, and fetches and deletes are also recorded as
 * text in m_requests. A host set through setSharedForTesting overrides the lazily made one, which
 * an instance reset drops. Download news arrives through one listener per slot, tied to a life
 * token that controllerWillShutDown replaces so earlier listeners fall silent.
 */
#include "ads/lumen/views/LMAdViewHost.h"

#include <algorithm>

#include "ads/lumen/core/LMEnvironment.h"
#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/manager/LMManagerLink.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAudioEngine.h"
#include "ads/lumen/views/LMFullScreenAdController.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "platform/foundation/error.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/input/accelerometer.h"

namespace {

// A host set for tests. It is not owned, and while set it takes precedence over the owned one.
LMAdViewHost*& testHost() {
  static LMAdViewHost* host = nullptr;
  return host;
}

std::unique_ptr<LMAdViewHost>& controllerHost() {
  static std::unique_ptr<LMAdViewHost> host;
  return host;
}

// Registers the reset during static initialization. The bool exists only to force that call.
[[maybe_unused]] const bool kHostResets = platform::registerInstanceReset([] { controllerHost().reset(); });

// The controller, once it has started up.
LMManagerLink* startedController() {
  LMManagerLink* controller = LMManagerLink::current();
  return controller && controller->hasStartedUp() ? controller : nullptr;
}

}  // namespace

// The test host wins when set. Otherwise the owned host is made on first call.
LMAdViewHost& LMAdViewHost::shared() {
  if (testHost()) return *testHost();
  if (!controllerHost()) controllerHost() = std::make_unique<LMAdViewHost>();
  return *controllerHost();
}

// Unlike shared(), never creates a host and may answer null.
LMAdViewHost* LMAdViewHost::existing() { return testHost() ? testHost() : controllerHost().get(); }

void LMAdViewHost::setSharedForTesting(LMAdViewHost* host) { testHost() = host; }

// Both observers are registered with this as owner, which the destructor removes in one call.
LMAdViewHost::LMAdViewHost() {
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(
      platform::kApplicationDidEnterBackgroundNotification, nullptr,
      [this](const platform::Notification&) { applicationDidEnterBackground(); }, this);
  center.addObserver(
      platform::kApplicationWillEnterForegroundNotification, nullptr,
      [this](const platform::Notification&) { applicationWillEnterForeground(); }, this);
}

LMAdViewHost::~LMAdViewHost() {
  platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
  // The views go before the controller and the window they use (out of the
  // table first: a view going may make the window walk the table).
  auto views = std::move(m_viewDict);
  // A moved-from map is valid but unspecified, so clearing makes the table surely empty while the
  // views are destroyed and a window may walk it.
  m_viewDict.clear();
  views.clear();
  m_fullScreenAdController.reset();
  m_fullScreenAdWindow.reset();
  // An ad still holding the accelerometer could not give it back itself.
  releaseAccelerometer();
}

// Hears the ad manager for the host; the manager keeps it for its own life,
// so it holds only a token of the host.
class LMAdViewHost::ManagerListener final : public LMAdManagerListener {
 public:
  ManagerListener(LMAdViewHost& host, std::weak_ptr<int> life) : host_(host), life_(std::move(life)) {}
  void adDownloadedForSlotNamed(const std::string& name) override {
    // lock() fails once the host has replaced m_life, so a listener the manager still holds is
    // then ignored.
    if (life_.lock()) host_.adDownloadedForSlotNamed(name);
  }

 private:
  LMAdViewHost& host_;
  std::weak_ptr<int> life_;
};

LMAdManager* LMAdViewHost::adManager() {
  LMManagerLink* controller = startedController();
  return controller ? controller->adManager() : nullptr;
}

LMAdSlot* LMAdViewHost::slotForName(const std::string& name) {
  LMAdManager* manager = adManager();
  return manager ? manager->slotForName(name) : nullptr;
}

void LMAdViewHost::listenToAdManagerForSlotNamed(LMAdManager* manager, const std::string& name) {
  if (!manager) return;
  // A different manager, or the same one whose life token has expired, starts the slot list
  // afresh, since listeners held by an earlier manager do not carry over.
  if (manager != m_listenedManager || m_listenedManagerLife.expired()) {
    m_listenedManager = manager;
    m_listenedManagerLife = manager->lifeToken();
    m_listenedSlots.clear();
  }
  // A name already listened to is skipped, so each manager gets one listener per slot.
  if (std::find(m_listenedSlots.begin(), m_listenedSlots.end(), name) != m_listenedSlots.end()) return;
  m_listenedSlots.push_back(name);
  // An ad already waiting is told at once.
  manager->registerListenerForSlotNamed(std::make_shared<ManagerListener>(*this, m_life), name);
}

// Answers false without adding anything for an unregistered slot. A listener already in the slot's
// list is not added twice.
bool LMAdViewHost::addListenerForSlotNamed(LMAdViewInternal* listener, const std::string& name) {
  if (!slotForName(name)) return false;
  auto& list = m_listeners[name];
  if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
  listenToAdManagerForSlotNamed(adManager(), name);
  return true;
}

void LMAdViewHost::fullScreenSlotRegistered(LMAdManager& manager, const std::string& name) {
  initializeFullScreenAdSupport();
  listenToAdManagerForSlotNamed(&manager, name);
}

void LMAdViewHost::controllerWillShutDown() {
  if (m_fullScreenAdWindow) {
    m_fullScreenAdWindow->contentControllerGoes(m_fullScreenAdWindow->contentController(), true);
    // A reservation (a click-through under way) goes with the views that made it.
    m_fullScreenAdWindow->setIsDisplaying(false);
  }
  auto views = std::move(m_viewDict);
  m_viewDict.clear();
  views.clear();
  m_listeners.clear();
  m_fullScreenAdController.reset();
  m_listenedManager = nullptr;
  m_listenedManagerLife.reset();
  m_listenedSlots.clear();
  // Listeners the old manager still holds hear nothing more.
  m_life = std::make_shared<int>(0);
}

// Removes the controller from every slot's list and tells the window that it goes.
void LMAdViewHost::adControllerWillGo(LMAdViewInternal* controller) {
  removeListener(controller);
  if (m_fullScreenAdWindow) m_fullScreenAdWindow->contentControllerGoes(controller, false);
}

void LMAdViewHost::removeListener(LMAdViewInternal* listener) {
  for (auto& [name, list] : m_listeners) list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void LMAdViewHost::adDownloadedForSlotNamed(const std::string& name) {
  auto it = m_listeners.find(name);
  if (it == m_listeners.end()) return;
  const auto listeners = it->second;  // a listener may go while being told
  for (LMAdViewInternal* l : listeners) {
    // Each listener is re-checked against the live list, so one removed by an earlier listener is
    // not told.
    const auto& now = m_listeners[name];
    if (std::find(now.begin(), now.end(), l) != now.end()) l->adDownloadedForSlotNamed(name);
  }
  if (m_fullScreenAdController) {
    LMAdSlot* slot = slotForName(name);
    // Only full-screen slots (size code 2) are passed on to the full-screen controller.
    if (slot && slot->slotDescription().size() == 2) m_fullScreenAdController->adDownloadedForSlotNamed(name);
  }
}

void LMAdViewHost::deleteAdForSlotNamedFetchReplacement(int64_t dlTime, const std::string& name,
                                                        bool fetchReplacement) {
  // Recorded even with no manager. For example, name "top", dlTime 5 and fetchReplacement true
  // give "delete top 5 1".
  m_requests.push_back("delete " + name + " " + std::to_string(dlTime) + (fetchReplacement ? " 1" : " 0"));
  if (LMAdManager* manager = adManager()) manager->deleteAdForSlotNamedFetchReplacement(dlTime, name, fetchReplacement);
}

void LMAdViewHost::queueFetchForSlotNamed(const std::string& name) {
  m_requests.push_back("fetch " + name);
  if (LMAdManager* manager = adManager()) manager->queueFetchForSlotNamed(name);
}

std::filesystem::path LMAdViewHost::adRootDir() { return LMEnvironment::lmContentDir(); }

std::optional<std::filesystem::path> LMAdViewHost::displayScriptPath() {
  LMManagerLink* controller = LMManagerLink::current();
  if (!controller) return std::nullopt;
  return controller->clientManager().pathForComponent("display");
}

// Answers 0 without a started controller, which displayFullScreenAdForSlotNamed treats as no
// connectivity.
int LMAdViewHost::serverReachability() {
  LMManagerLink* controller = startedController();
  return controller ? controller->serverReachability() : 0;
}

double LMAdViewHost::exitItemDisplayTime() {
  const LMManagerLink* controller = LMManagerLink::current();
  // Uses any current controller, started or not, and falls back to 4.0 s (10.0 s for the menu)
  // when there is none.
  return controller ? controller->exitItemDisplayTime() : 4.0;
}

double LMAdViewHost::menuDisplayTime() {
  const LMManagerLink* controller = LMManagerLink::current();
  return controller ? controller->menuDisplayTime() : 10.0;
}

std::optional<std::string> LMAdViewHost::sbwPropName() const {
  const LMManagerLink* controller = LMManagerLink::current();
  if (!controller) return std::nullopt;
  auto name = controller->descriptionForKey("sbwPropName");
  if (name == "(null)") return std::nullopt;  // none held
  return name;
}

void LMAdViewHost::registerViewForSlotNamed(std::shared_ptr<LMAdView> view, const std::string& name) {
  // Replaces any view already kept for that name.
  m_viewDict[name] = std::move(view);
}

std::shared_ptr<LMAdView> LMAdViewHost::viewForSlotNamed(const std::string& name) const {
  auto it = m_viewDict.find(name);
  return it == m_viewDict.end() ? nullptr : it->second;
}

LMFullScreenAdWindow& LMAdViewHost::fullScreenAdWindow() {
  if (!m_fullScreenAdWindow) m_fullScreenAdWindow = std::make_shared<LMFullScreenAdWindow>();
  return *m_fullScreenAdWindow;
}

LMFullScreenAdController& LMAdViewHost::initializeFullScreenAdSupport() {
  if (!m_fullScreenAdController) m_fullScreenAdController = std::make_shared<LMFullScreenAdController>();
  return *m_fullScreenAdController;
}

void LMAdViewHost::fullScreenAdWindowIsDisplaying(bool displaying) {
  // Only the window closing is acted on.
  if (displaying) return;
  LMAdViewInternal* content = m_fullScreenAdWindow ? m_fullScreenAdWindow->contentController() : nullptr;
  // A full-screen display the window no longer holds for has ended.
  if (m_fullScreenAdController && content != m_fullScreenAdController.get()) m_fullScreenAdController->displayEnded();
  // Iterates a copy, so views told below may change the table without disturbing the loop.
  const auto views = m_viewDict;
  for (const auto& [name, view] : views) {
    LMAdViewInternal* c = view->controller();
    // The window's own content and the controllers of full-screen slots are not told.
    if (c != content && !c->controlsFullScreenSlot()) c->fullScreenAdWindowDidClose();
  }
}

void LMAdViewHost::fullScreenAdDisplayWillClose() { LMAudioEngine::teardown(); }

void LMAdViewHost::captureAccelerometer(platform::input::AccelerometerDelegate* delegate) {
  auto& accelerometer = platform::input::Accelerometer::shared();
  // The application's settings are saved only when the accelerometer passes from a delegate other
  // than this one and no ad holds it yet. If app delegate A is taken by ad B, A is saved. When ad
  // C takes it from B, A stays saved and is what release gives back.
  if (accelerometer.delegate() != delegate && !m_accelerometerHolder) {
    // Only the application's own settings are kept: an ad taking it from
    // another ad must not make that ad the one given back.
    m_appAccelerometerDelegate = accelerometer.delegate();
    m_appAccelerometerUpdateInterval = accelerometer.updateInterval();
  }
  m_accelerometerHolder = delegate;
  accelerometer.setDelegate(delegate);
  // Whoever captures it gets the SDK's update interval.
  accelerometer.setUpdateInterval(m_sdkAccelerometerUpdateInterval);
}

void LMAdViewHost::releaseAccelerometer() {
  // Nothing to give back when no ad holds it. The saved delegate is cleared only on a real
  // release.
  if (!m_accelerometerHolder) return;
  auto& accelerometer = platform::input::Accelerometer::shared();
  // Given back only while an ad still has it (the application may have taken it back itself).
  if (accelerometer.delegate() == m_accelerometerHolder) {
    accelerometer.setDelegate(m_appAccelerometerDelegate);
    accelerometer.setUpdateInterval(m_appAccelerometerUpdateInterval);
  }
  m_accelerometerHolder = nullptr;
  m_appAccelerometerDelegate = nullptr;
}

void LMAdViewHost::releaseAccelerometerHeldBy(const platform::input::AccelerometerDelegate* delegate) {
  // Only the recorded holder's release counts, and a null delegate never matches.
  if (delegate && m_accelerometerHolder == delegate) releaseAccelerometer();
}

bool LMAdViewHost::accelerometerIsHeldBy(const platform::input::AccelerometerDelegate* delegate) const {
  // Checks the live accelerometer, not the recorded holder.
  return delegate && platform::input::Accelerometer::shared().delegate() == delegate;
}

void LMAdViewHost::applicationDidEnterBackground() {
  if (m_fullScreenAdController) m_fullScreenAdController->applicationDidEnterBackground();
}

void LMAdViewHost::applicationWillEnterForeground() {
  // fullScreenAdWindow() creates the window if needed. Views are told only when it is not
  // displaying.
  auto& window = fullScreenAdWindow();
  window.applicationWillEnterForeground();
  if (!window.isDisplaying())
    for (const auto& [name, view] : m_viewDict) view->applicationWillEnterForeground();
  if (m_fullScreenAdController) m_fullScreenAdController->applicationWillEnterForeground();
}

// Checks in order: connectivity, a registered slot, full-screen size, a downloaded ad with a
// full-screen controller, no full-screen ad already showing, then a window reservation. Each
// failure logs and answers false.
bool LMAdViewHost::displayFullScreenAdForSlotNamed(const std::string& name) {
  if (serverReachability() == 0) {
    platform::logDiag("lumen", "LMAdEngine: Unable to display full screen ad due to no network connectivity.");
    return false;
  }
  LMAdSlot* slot = slotForName(name);
  if (!slot) {
    platform::logDiag("lumen",
                      "LMAdEngine: WARNING - Unable to display full screen ad for slot named %s because no slot with "
                      "that name has been registered with the LMAdEngine.",
                      name.c_str());
    return false;
  }
  if (slot->slotDescription().size() != 2) {
    // A banner's waiting ad is the banner's: it is not shown full screen.
    platform::logDiag("lumen",
                      "LMAdEngine: Unable to display full screen ad for slot named %s because that slot is not a "
                      "full-screen slot.",
                      name.c_str());
    return false;
  }
  if (!slot->hasNextAdDownloaded() || !m_fullScreenAdController) {
    platform::logDiag("lumen",
                      "LMAdEngine: Unable to display full screen ad for slot named %s because no ad is ready to be "
                      "displayed for that slot.",
                      name.c_str());
    return false;
  }
  if (m_fullScreenAdController->isDisplaying()) {
    platform::logDiag("lumen",
                      "LMAdEngine: Attempt to display full-screen ad for slot named %s when a full-screen ad is "
                      "already displaying. Ignoring ad display request.",
                      name.c_str());
    return false;
  }
  auto& window = fullScreenAdWindow();
  if (!window.reserveDisplay(m_fullScreenAdController.get())) {
    platform::logDiag("lumen",
                      "LMAdEngine: Attempt to display full-screen ad for slot named %s when another ad is already "
                      "displaying.  Ignoring ad display request.",
                      name.c_str());
    return false;
  }
  if (m_fullScreenAdController->displayAdForSlot(slot)) return true;
  // A display that did not start must not keep the window reserved.
  window.setIsDisplaying(false);
  return false;
}

void LMAdViewHost::setFullScreenDelegateForSlotNamed(std::shared_ptr<LumenDelegate> delegate, const std::string& name) {
  LMAdSlot* slot = slotForName(name);
  if (!slot) {
    platform::logDiag("lumen",
                      "LMAdEngine: WARNING - Unable to set full screen delegate for slot named %s because no slot with "
                      "that name has been registered with the LMAdEngine.",
                      name.c_str());
    return;
  }
  // Unlike an unknown slot, which only logs, a slot that is not full-screen throws.
  if (slot->slotDescription().size() != 2)
    throw platform::Exception("NSInternalInconsistencyException",
                              "Attempt to register full screen delegate for slot not having full screen size.");
  initializeFullScreenAdSupport().setDelegateForSlotNamed(std::move(delegate), name);
}
