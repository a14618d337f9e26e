#pragma once
// The engagement SDK's worker: one process-wide session with the engagement
// server, from the start request to the end request and the clean-up. Its work
// runs on the HTTP client's network thread under the session's lock; entry
// points called from another thread re-post themselves there and return.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engagement/KDActivityDataManager.h"
#include "engagement/KDCPCTracker.h"
#include "engagement/KDSessionBackend.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/threads.h"

class Config;
class KDSession;
class GH_HTTPRequest;

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

// An activity (a web-view screen of the service) the session presents.
class KDActivityPrivate;

class KDSessionDelegate {
 public:
  virtual ~KDSessionDelegate() = default;
  virtual void sessionDidTransitionToState(KDSession* /*session*/, int32_t /*state*/) {}
  virtual void sessionActivityUnavailable(KDSession* /*session*/, int32_t /*type*/) {}
  virtual void sessionDidPresentActivity(KDSession* /*session*/, KDActivityPrivate* /*activity*/) {}
  virtual void sessionAchievementDidBecomeAvailable(KDSession* /*session*/,
                                                    std::shared_ptr<KDAchievementData> /*data*/) {}
  virtual void kudosDidFail(const platform::Error& /*error*/) {}
};

// Notifications of the SDK.
inline constexpr const char* kKDSessionStateNotification = "session_m_did_transition_to_state";
inline constexpr const char* kKDSessionStateNotificationKey = "session_m_state_notification_key";
inline constexpr const char* kKDUserInfoDidChangeNotification = "user_info_did_change_notification";
inline constexpr const char* kKDSessionSentRequestNotification = "KDSessionSentRequestNotification";
inline constexpr const char* kKDSessionMissingForecastNotification = "KDSessionMissingForecastNotification";

class KDSession : public KDActivityDataManagerDelegate {
 public:
  // The user-defaults key of the stored user login.
  static constexpr const char* kDeviceIdKey = "com.kudosrewards.sdk.device.id";

  // The one session, made on first use.
  static KDSession* currentSession();

  void setDelegate(KDSessionDelegate* d);
  KDSessionDelegate* delegate() const;

  // The HTTP client's network thread, where the session's work runs.
  platform::RunLoop& thread() const;
  bool isOnSessionThread() const;

  // The queue, store, URLs and cache the session works with. The default one
  // keeps nothing and sends nothing until the real pieces are installed.
  void setBackend(std::shared_ptr<KDSessionBackend> backend);
  KDSessionBackend& backend() const;

  void startSession(const std::string& appId);
  void endSession();
  void logAction(const std::string& name);
  // A request about the player (opt-out), sent through the queue from the session thread.
  void sendUserRequest(KDApiCall call);
  void presentActivityWithActivityDataInViewOrViewControllerPresentViewControllerInKeyWindow(
      int32_t type, const std::optional<platform::Value>& data, std::shared_ptr<platform::ui::View> view,
      std::shared_ptr<platform::ui::ViewController> controller, bool presentViewControllerInKeyWindow);
  void presentActivityPrivate(std::shared_ptr<KDActivityPrivate> activity);
  void dismissActivity();
  // Tells the service the achievement was shown (a reliable GET of its delivered URL).
  void notifyAchievementDismissed(const platform::Value& achievement);
  void logErrorMessageException(const std::optional<std::string>& error, const std::optional<std::string>& message,
                                const std::optional<std::string>& exception);
  void sendError(const platform::Dictionary& error);
  void setMetaDataForKey(const platform::Value& value, const std::string& key);
  void clearMetaData();
  platform::Dictionary metaData() const;

  // Application life cycle.
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void applicationWillResignActive();

  // From the request queue.
  void requestQueueDidTransitionToNetworkState(int32_t networkState);
  void requestQueueDidTransitionToQueueState(int32_t queueState);
  bool requestQueueShouldReconnect();
  bool requestQueueShouldSendRequest(const platform::Value& userInfo);
  void requestQueueDidSendRequest(GH_HTTPRequest& request);

  // Applies an API reply: player, forecast, global forecast.
  static void setForecastData(const platform::Dictionary& reply);

  // Replies to the session's own requests.
  void sessionStartDidSucceed(GH_HTTPRequest& request);
  void sessionStartDidFail(GH_HTTPRequest& request);
  void sessionEndDidSucceed(GH_HTTPRequest& request);
  void sessionEndDidFail(GH_HTTPRequest& request);

  void cleanUpSession();

  // 0 stopped, 1 online, 2 started and offline, 3 ending.
  int32_t sessionState() const;
  std::optional<std::string> apiKey() const;
  std::optional<std::string> sessionId() const;
  std::optional<std::string> localSessionId() const;
  platform::Dictionary phoneData() const;
  // The signing key, kept for the session's run.
  platform::Data secretKey();
  bool invalidSession() const;
  bool shouldRestart() const;
  bool isPortalOrientationLocked() const;
  // The background task that keeps the end request alive; invalid when none
  // (or once it has expired).
  platform::BackgroundTaskId sessionEndTask() const { return sessionEndTask_.load(); }
  // "<KDSession:server session id>"
  std::string description() const;
  bool useCustomAchievementApi() const;
  void setUseCustomAchievementApi(bool v);
  std::shared_ptr<KDActivityPrivate> currentActivity() const;
  void setLocationCoordinate(double latitude, double longitude);
  // Empty until a location is set.
  std::optional<std::pair<double, double>> locationCoordinate() const;
  // The SDK's settings, made on first use.
  Config& config();
  // The SDK's own notifications (sent requests, missing forecasts).
  platform::NotificationCenter& notificationCenter() { return notificationCenter_; }

  // Made on first use; dropped at clean-up.
  KDActivityDataManager& activityDataManager();
  // The same, for threads other than the session's (it may be dropped meanwhile).
  std::shared_ptr<KDActivityDataManager> activityDataManagerShared();
  KDCPCTracker& cpcTracker();

  // The actions handed to the activity layer so far, in order.
  std::vector<std::string> loggedActions() const;

  // The user login kept in the user defaults.
  static void storeUserLoginString(const std::string& login);
  static std::optional<std::string> userloginString();
  static std::string stringWithUUID();

  // Back to a fresh, stopped session (tests).
  void resetForTesting();

  void activityDataManagerAchievementDidBecomeAvailable(KDActivityDataManager* manager,
                                                        std::shared_ptr<KDAchievementData> data) override;

 private:
  KDSession();
  void setSessionState(int32_t state);
  // Runs `task` on the session thread: at once when already there.
  bool hopToSessionThread(std::function<void()> task);
  void initializePhoneData();
  void sendSessionStartRequest();
  void sendSessionEndRequest();
  void registerForApplicationEvents();
  void resetOnSessionThread();
  void reportError(long code, const std::string& description, const std::optional<std::string>& reason);

  // The session's lock: held by the session's own work, and let go of while
  // it waits for the main thread. What other threads read has its own small
  // lock, so the main thread never waits on the session while the session
  // waits on the main thread.
  mutable platform::CallOutMutex mu_;
  mutable std::mutex readMu_;
  KDSessionDelegate* delegate_ = nullptr;
  std::shared_ptr<KDSessionBackend> backend_;
  std::atomic<int32_t> state_{0};
  std::optional<std::string> apiKey_;
  std::optional<std::string> sessionId_;
  std::optional<std::string> localSessionId_;
  platform::Dictionary phoneData_;
  std::optional<platform::Data> secretKey_;
  platform::Dictionary metaData_;
  bool shouldRestart_ = false;
  bool invalidSession_ = false;
  bool isPortalOrientationLocked_ = true;
  bool useCustomAchievementApi_ = false;
  bool isLocationSet_ = false;
  double latitude_ = 0, longitude_ = 0;
  bool registeredForEvents_ = false;
  // Written by the session thread and by the task's expiry on the main thread.
  std::atomic<platform::BackgroundTaskId> sessionEndTask_{platform::kInvalidBackgroundTask};
  std::optional<platform::Date> startDate_;
  std::shared_ptr<KDActivityPrivate> currentActivity_;
  std::mutex partsMu_;
  std::shared_ptr<KDActivityDataManager> activityDataManager_;
  std::shared_ptr<KDCPCTracker> cpcTracker_;
  std::unique_ptr<Config> config_;
  platform::NotificationCenter notificationCenter_;
  std::vector<std::string> actions_;
};

// A detailed line of the SDK's log, written at log level 3 only.
void kudosLogDetail(const std::string& line);
