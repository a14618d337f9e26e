#pragma once
// The SDK's one controller: it owns the store, the two worker threads, the
// client manager and (after start-up) the ad manager, keeps the SDK-wide
// settings, and answers device identity and folder questions. Main thread
// only. Its server addresses are settings: "lumen-server-url" (the bridge
// server) and "lumen-web-host" (the host an application ID is checked
// against), both with offline defaults.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/lumen/core/LMAdSlotDescription.h"
#include "ads/lumen/core/LMEnvironment.h"
#include "ads/lumen/manager/LMManagerLink.h"
#include "platform/foundation/value.h"

namespace platform::input {
class AccelerometerDelegate;
}

class LMAdManager;
class LMAsyncCommandManager;
class LMClientManager;
class LMAdView;
class LMDatabase;
class LMFullScreenAdController;
class LMFullScreenAdWindow;
class LumenDelegate;

class LMController final : public LMManagerLink {
 public:
  static constexpr const char* kServerURLSetting = "lumen-server-url";
  static constexpr const char* kWebHostSetting = "lumen-web-host";
  // kDefaultServerURL is the link's.
  static constexpr const char* kDefaultWebHost = "lumen.example";

  // Made on first use; a fresh one after shutdown().
  static LMController& sharedController();
  static bool hasSharedController();
  // The shared controller when there is one (nothing is made).
  static LMController* sharedControllerIfAny() { return hasSharedController() ? &sharedController() : nullptr; }

  // The process's and device's answers (LMEnvironment's, which the layers
  // below use).
  // Milliseconds since 1970, fixed once per process (per launch).
  static int64_t sessionStart() { return LMEnvironment::sessionStart(); }
  static std::string lmSDKVersion() { return LMEnvironment::lmSDKVersion(); }
  static std::filesystem::path localFileBasePath() { return LMEnvironment::localFileBasePath(); }
  static std::string localFileBaseURL() { return LMEnvironment::localFileBaseURL(); }
  static std::filesystem::path lmBaseDir() { return LMEnvironment::lmBaseDir(); }
  static std::filesystem::path lmContentDir() { return LMEnvironment::lmContentDir(); }
  // SHA-1 of the text, lower-case hex; empty for no text.
  static std::optional<std::string> sha1HashedID(const std::optional<std::string>& text) {
    return LMEnvironment::sha1HashedID(text);
  }
  static std::string stringFromHashedData(const platform::Data& data) {
    return LMEnvironment::stringFromHashedData(data);
  }
  // Hashed from the installation's own identifier (no hardware address goes out).
  static std::string deviceUID() { return LMEnvironment::deviceUID(); }
  // "<model>-<system version>" without blanks.
  static std::string deviceName() { return LMEnvironment::deviceName(); }

  ~LMController();
  LMController(const LMController&) = delete;
  LMController& operator=(const LMController&) = delete;

  // Throws "Lumen Initialization Failure" for repeated slot names; the flag
  // then stays unset so a later start-up may be tried again.
  void startupWithAppIDServerURLSlotDescriptions(const std::string& appID, const std::optional<std::string>& serverURL,
                                                  const std::vector<LMAdSlotDescription>& slotDescriptions);
  // Stops the workers and the client and lets the shared controller go: a
  // page's statement under way is interrupted, and a worker still busy after
  // kWorkerQuitSeconds is let go rather than waited for.
  void shutdown();

  bool isNextAdDownloadedForSlotNamed(const std::string& name) const;
  void setDriverPollingIntervalOverride(double seconds);
  bool isAdReadyForSlotNamed(const std::string& name) const;
  // 0 when the bridge server cannot be reached now.
  int serverReachability() override;

  // Full-screen slots: their delegates, and the display of a downloaded ad
  // (each refusal logged and answered false, in the order: network, slot, ad,
  // a full-screen ad on show, the window held by another ad).
  void setFullScreenDelegateForSlotNamed(std::shared_ptr<LumenDelegate> delegate, const std::string& name);
  bool displayFullScreenAdForSlotNamed(const std::string& name);
  // The view table, the full-screen controller and window live with the ad
  // views' host (views run there without a controller too); these reach them.
  void registerViewForSlotNamed(std::shared_ptr<LMAdView> view, const std::string& name);
  std::shared_ptr<LMAdView> viewForSlotNamed(const std::string& name) const;
  LMFullScreenAdController& initializeFullScreenAdSupport();
  LMFullScreenAdController* fullScreenAdController() const;
  LMFullScreenAdWindow& fullScreenAdWindow();
  // The accelerometer while an ad holds it (kept with the ad views' host):
  // the application's delegate and interval are given back on release.
  void captureAccelerometer(platform::input::AccelerometerDelegate* delegate);
  void releaseAccelerometer();
  void setSdkAccelerometerUpdateInterval(double seconds);

  bool disabled() const override { return m_disabled; }
  void setDisabled(bool v) { m_disabled = v; }
  bool hasStartedUp() const override { return m_hasStartedUp; }
  const std::optional<std::string>& serverURL() const override { return m_serverURL; }
  void setServerURL(std::optional<std::string> v) { m_serverURL = std::move(v); }
  const std::optional<std::string>& applicationID() const override { return m_applicationID; }
  void setApplicationID(std::optional<std::string> v) { m_applicationID = std::move(v); }
  int execMode() const override { return m_execMode; }
  void setExecMode(int v) { m_execMode = v; }
  double exitItemDisplayTime() const override { return m_exitItemDisplayTime; }
  void setExitItemDisplayTime(double v) { m_exitItemDisplayTime = v; }
  double menuDisplayTime() const override { return m_menuDisplayTime; }
  void setMenuDisplayTime(double v) { m_menuDisplayTime = v; }
  const std::optional<std::string>& sbwPropName() const { return m_sbwPropName; }
  // A non-empty name is stored for the next launch and held only when none is
  // held yet; an empty one removes the stored row.
  void setSbwPropName(const std::string& name);

  // Pages read and set these properties by name (through BridgeLib): the
  // description of a readable one (nothing for any other name), and whether
  // the value was taken (only the settable ones; text converted as needed).
  std::optional<std::string> descriptionForKey(const std::string& key) const override;
  bool setValueForKey(const std::string& key, const std::string& value) override;

  const std::shared_ptr<LMDatabase>& database() const override { return m_database; }
  LMAsyncCommandManager& ioRequestManager() override { return *m_ioRequestManager; }
  LMAsyncCommandManager& dbQueryManager() override { return *m_dbQueryManager; }
  LMClientManager& clientManager() override { return *m_clientManager; }
  std::string clientVersion() const override;
  LMAdManager* adManager() const override { return m_adManager.get(); }

  // Tests: the process starts again (no controller, a new session start).
  static void resetForTesting();

 private:
  LMController();

  bool m_disabled = false;
  bool m_hasStartedUp = false;
  std::optional<std::string> m_serverURL;
  std::optional<std::string> m_applicationID;
  int m_execMode = 0;
  double m_exitItemDisplayTime = 4.0;
  double m_menuDisplayTime = 10.0;
  std::optional<std::string> m_sbwPropName;
  std::shared_ptr<LMDatabase> m_database;
  std::unique_ptr<LMAsyncCommandManager> m_ioRequestManager;
  std::unique_ptr<LMAsyncCommandManager> m_dbQueryManager;
  std::unique_ptr<LMAdManager> m_adManager;
  std::unique_ptr<LMClientManager> m_clientManager;
};
