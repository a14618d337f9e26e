#pragma once
// What the ad views need of the rest of the SDK: the slots, the ad manager's
// listeners and deletions, the display script, the controller's timings and
// reachability, the view table and the one full-screen window. The shared
// host answers from the controller; where the controller does not do it yet
// (listeners, deletions, fetches, the view table) the host keeps it itself.
// Main thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LMAdSlot;
class LMAdView;
class LMAdViewInternal;
class LMFullScreenAdController;
class LMFullScreenAdWindow;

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
  // Ad manager: listeners for downloads of a slot.
  bool addListenerForSlotNamed(LMAdViewInternal* listener, const std::string& name);
  void removeListener(LMAdViewInternal* listener);
  // Tells the slot's listeners that its next ad is downloaded.
  void adDownloadedForSlotNamed(const std::string& name);
  virtual void deleteAdForSlotNamedFetchReplacement(int64_t dlTime, const std::string& name, bool fetchReplacement);
  virtual void queueFetchForSlotNamed(const std::string& name);
  virtual std::filesystem::path adRootDir();
  // The client's "display" script, when one is installed.
  virtual std::optional<std::filesystem::path> displayScriptPath();
  virtual int serverReachability();
  virtual double exitItemDisplayTime();
  virtual double menuDisplayTime();

  // Controller: the view table, the full-screen controller and window.
  void registerViewForSlotNamed(std::shared_ptr<LMAdView> view, const std::string& name);
  std::shared_ptr<LMAdView> viewForSlotNamed(const std::string& name) const;
  LMFullScreenAdWindow& fullScreenAdWindow();
  // Made when a full-screen slot is registered; null until then.
  LMFullScreenAdController* fullScreenAdController() const { return m_fullScreenAdController.get(); }
  LMFullScreenAdController& initializeFullScreenAdSupport();
  void fullScreenAdWindowIsDisplaying(bool displaying);
  // Shows the slot's downloaded full-screen ad; refusals are logged and answer false.
  bool displayFullScreenAdForSlotNamed(const std::string& name);
  // Tears the ad's sound down.
  void fullScreenAdDisplayWillClose();
  // Observers of the application's background and foreground notifications.
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();

  // What was asked of the ad manager, in order ("delete <slot> <dlTime> <0|1>", "fetch <slot>").
  const std::vector<std::string>& adManagerRequests() const { return m_requests; }

 private:
  std::map<std::string, std::vector<LMAdViewInternal*>> m_listeners;
  std::map<std::string, std::shared_ptr<LMAdView>> m_viewDict;
  std::unique_ptr<LMFullScreenAdWindow> m_fullScreenAdWindow;
  std::shared_ptr<LMFullScreenAdController> m_fullScreenAdController;
  std::vector<std::string> m_requests;
};
