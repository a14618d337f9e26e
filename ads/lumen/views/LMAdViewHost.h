#pragma once
// What the ad views need of the rest of the SDK: the slots, the ad manager's
// listeners and deletions, the display script, the controller's timings and
// reachability, the view table and the one full-screen window. The shared
// host answers from the controller and its ad manager; the view table and the
// full-screen window and controller are the host's own.
// Main thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::input {
class AccelerometerDelegate;
}

class LMAdManager;
class LMAdSlot;
class LMAdView;
class LMAdViewInternal;
class LMFullScreenAdController;
class LMFullScreenAdWindow;
class LumenDelegate;

class LMAdViewHost {
 public:
  // The host in use: the controller's unless a test put another one in.
  static LMAdViewHost& shared();
  static void setSharedForTesting(LMAdViewHost* host);
  // The host in use when there is one (views going away do not make a new one).
  static LMAdViewHost* existing();

  LMAdViewHost();
  virtual ~LMAdViewHost();
  LMAdViewHost(const LMAdViewHost&) = delete;
  LMAdViewHost& operator=(const LMAdViewHost&) = delete;

  virtual LMAdSlot* slotForName(const std::string& name);
  // Ad manager: listeners for downloads of a slot. The host listens to the
  // controller's ad manager for each such slot and tells its listeners.
  bool addListenerForSlotNamed(LMAdViewInternal* listener, const std::string& name);
  void removeListener(LMAdViewInternal* listener);
  // Tells the slot's listeners that its next ad is downloaded.
  void adDownloadedForSlotNamed(const std::string& name);
  // Recorded, and done by the controller's ad manager when there is one.
  virtual void deleteAdForSlotNamedFetchReplacement(int64_t dlTime, const std::string& name, bool fetchReplacement);
  virtual void queueFetchForSlotNamed(const std::string& name);
  virtual std::filesystem::path adRootDir();
  // The client's "display" script, when one is installed.
  virtual std::optional<std::filesystem::path> displayScriptPath();
  virtual int serverReachability();
  virtual double exitItemDisplayTime();
  virtual double menuDisplayTime();
  // The name the status bar window is kept under, as the controller holds it.
  virtual std::optional<std::string> sbwPropName() const;

  // Controller: the view table, the full-screen controller and window.
  void registerViewForSlotNamed(std::shared_ptr<LMAdView> view, const std::string& name);
  std::shared_ptr<LMAdView> viewForSlotNamed(const std::string& name) const;
  LMFullScreenAdWindow& fullScreenAdWindow();
  // Made when a full-screen slot is registered; null until then.
  LMFullScreenAdController* fullScreenAdController() const { return m_fullScreenAdController.get(); }
  LMFullScreenAdController& initializeFullScreenAdSupport();
  // A full-screen slot of `manager` as it is registered (before its stored
  // ads are read): the full-screen controller is made and hears of its downloads.
  void fullScreenSlotRegistered(LMAdManager& manager, const std::string& name);
  // The controller goes: its slots with it, so the views, listeners and the
  // full-screen controller that point at them go first, and the full-screen
  // window closes (its displaying flag cleared) before them.
  void controllerWillShutDown();
  // An ad view's controller is being destroyed: nothing here keeps it.
  void adControllerWillGo(LMAdViewInternal* controller);
  void fullScreenAdWindowIsDisplaying(bool displaying);
  // Shows the slot's downloaded full-screen ad; refusals are logged and answer false.
  bool displayFullScreenAdForSlotNamed(const std::string& name);
  // The delegate of a full-screen slot (null removes it). An unknown slot is
  // logged; a slot of another size raises NSInternalInconsistencyException.
  void setFullScreenDelegateForSlotNamed(std::shared_ptr<LumenDelegate> delegate, const std::string& name);
  // Tears the ad's sound down.
  void fullScreenAdDisplayWillClose();
  // The accelerometer for an ad that asks for it: the application's delegate
  // and interval are kept while an ad holds it and given back on release (a
  // release with no ad holding it changes nothing). An ad's capture uses the
  // interval last set here (the page sets its own first).
  void captureAccelerometer(platform::input::AccelerometerDelegate* delegate);
  void releaseAccelerometer();
  // The ad going away gives it back when it still holds it.
  void releaseAccelerometerHeldBy(const platform::input::AccelerometerDelegate* delegate);
  bool accelerometerIsHeldBy(const platform::input::AccelerometerDelegate* delegate) const;
  double sdkAccelerometerUpdateInterval() const { return m_sdkAccelerometerUpdateInterval; }
  void setSdkAccelerometerUpdateInterval(double seconds) { m_sdkAccelerometerUpdateInterval = seconds; }
  // Observers of the application's background and foreground notifications.
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();

  // What was asked of the ad manager, in order ("delete <slot> <dlTime> <0|1>", "fetch <slot>").
  const std::vector<std::string>& adManagerRequests() const { return m_requests; }

 private:
  class ManagerListener;
  // The controller's ad manager once it has started, else null.
  static LMAdManager* adManager();
  void listenToAdManagerForSlotNamed(LMAdManager* manager, const std::string& name);

  // The slots this host listens to on `m_listenedManager` (while its token lives).
  LMAdManager* m_listenedManager = nullptr;
  std::weak_ptr<int> m_listenedManagerLife;
  std::vector<std::string> m_listenedSlots;
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
  std::map<std::string, std::vector<LMAdViewInternal*>> m_listeners;
  std::map<std::string, std::shared_ptr<LMAdView>> m_viewDict;
  std::shared_ptr<LMFullScreenAdWindow> m_fullScreenAdWindow;  // shared: animations carry only shared views
  std::shared_ptr<LMFullScreenAdController> m_fullScreenAdController;
  std::vector<std::string> m_requests;
  // Seconds, as the controller starts with; each page sets its own.
  double m_sdkAccelerometerUpdateInterval = 1000.0;
  platform::input::AccelerometerDelegate* m_appAccelerometerDelegate = nullptr;
  double m_appAccelerometerUpdateInterval = 0;
  // The ad's delegate while an ad holds the accelerometer.
  platform::input::AccelerometerDelegate* m_accelerometerHolder = nullptr;
};
