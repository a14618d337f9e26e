#pragma once
// The engagement SDK's worker: one process-wide session with the engagement
// server. Its work runs on the session's own thread, under the session's lock;
// entry points called from another thread re-post themselves there and return.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"
#include "platform/runloop/run_loop.h"

class Config;
class KDAchievementData;
class KDSession;

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

// An activity (a web-view screen of the service) the session presents.
class KDActivityPrivate {
 public:
  KDActivityPrivate(int32_t type, std::optional<platform::Value> data) : type_(type), data_(std::move(data)) {}
  int32_t type() const { return type_; }
  const std::optional<platform::Value>& data() const { return data_; }
  void setPresentingView(std::shared_ptr<platform::ui::View> v) { presentingView_ = std::move(v); }
  const std::shared_ptr<platform::ui::View>& presentingView() const { return presentingView_; }
  void setPresentingViewController(std::shared_ptr<platform::ui::ViewController> c) { presentingController_ = std::move(c); }
  const std::shared_ptr<platform::ui::ViewController>& presentingViewController() const { return presentingController_; }
  void setPresentViewControllerInKeyWindow(bool v) { inKeyWindow_ = v; }
  bool presentViewControllerInKeyWindow() const { return inKeyWindow_; }
  void setAutoDismissStyle(int32_t s) { autoDismissStyle_ = s; }
  int32_t autoDismissStyle() const { return autoDismissStyle_; }
  // Run on the main thread.
  void present() { presented_ = true; }
  void dismiss() { presented_ = false; }
  bool isPresented() const { return presented_; }

 private:
  int32_t type_;
  std::optional<platform::Value> data_;
  std::shared_ptr<platform::ui::View> presentingView_;
  std::shared_ptr<platform::ui::ViewController> presentingController_;
  bool inKeyWindow_ = false;
  int32_t autoDismissStyle_ = 0;
  bool presented_ = false;
};

class KDSessionDelegate {
 public:
  virtual ~KDSessionDelegate() = default;
  virtual void sessionDidTransitionToState(KDSession* /*session*/, int32_t /*state*/) {}
  virtual void sessionActivityUnavailable(KDSession* /*session*/, int32_t /*type*/) {}
  virtual void sessionDidPresentActivity(KDSession* /*session*/, KDActivityPrivate* /*activity*/) {}
  virtual void sessionAchievementDidBecomeAvailable(KDSession* /*session*/,
                                                    std::shared_ptr<KDAchievementData> /*achievement*/) {}
  virtual void kudosDidFail(const platform::Error& /*error*/) {}
};

class KDSession {
 public:
  // The one session, made on first use (with its thread).
  static KDSession* currentSession();

  void setDelegate(KDSessionDelegate* d);
  KDSessionDelegate* delegate() const;

  // The session's thread and its loop.
  platform::RunLoop& thread() const { return *loop_; }
  bool isOnSessionThread() const { return std::this_thread::get_id() == threadId_; }

  void startSession(const std::string& appId);
  void logAction(const std::string& name);
  void presentActivityWithActivityDataInViewOrViewControllerPresentViewControllerInKeyWindow(
      int32_t type, const std::optional<platform::Value>& data, std::shared_ptr<platform::ui::View> view,
      std::shared_ptr<platform::ui::ViewController> controller, bool presentViewControllerInKeyWindow);
  void presentActivityPrivate(std::shared_ptr<KDActivityPrivate> activity);
  void dismissActivity();

  void endSession();
  void notifyAchievementDismissed(const platform::Value& achievement);
  void logErrorMessageException(const std::optional<std::string>& name, const std::optional<std::string>& message,
                                const std::optional<std::string>& exception);
  void setMetaDataForKey(const platform::Value& value, const std::string& key);
  platform::Dictionary metaData() const;

  // The SDK's settings, made on first use.
  Config& config();
  void setLocationCoordinate(double latitude, double longitude);
  // Empty until a location is set.
  std::optional<std::pair<double, double>> locationCoordinate() const;
  // The SDK's private notification centre.
  platform::NotificationCenter& notificationCenter() { return notificationCenter_; }
  bool useCustomAchievementApi() const;
  void setUseCustomAchievementApi(bool use);
  // The device's login string kept in the user defaults.
  static std::optional<std::string> userloginString();

  // The request queue's network state: 2 online, 0 offline, 1 connecting.
  void requestQueueDidTransitionToNetworkState(int32_t networkState);

  // 0 stopped, 1 online, 2 started and offline, 3 ending.
  int32_t sessionState() const;
  std::optional<std::string> apiKey() const;
  std::shared_ptr<KDActivityPrivate> currentActivity() const;
  // The actions taken so far, in order (the activity layer counts them later).
  std::vector<std::string> loggedActions() const;

  // Back to a fresh, stopped session (tests).
  void resetForTesting();

 private:
  KDSession();
  void setSessionState(int32_t state);
  // Runs `task` on the session thread: at once when already there.
  bool hopToSessionThread(std::function<void()> task);

  // The session's lock: held by the session's own work only. What other threads
  // read has its own small lock, so the main thread never waits on the session
  // while the session waits on the main thread.
  mutable std::recursive_mutex mu_;
  mutable std::mutex readMu_;
  platform::RunLoop* loop_ = nullptr;
  std::thread::id threadId_;
  KDSessionDelegate* delegate_ = nullptr;
  std::atomic<int32_t> state_{0};
  std::optional<std::string> apiKey_;
  bool shouldRestart_ = false;
  std::optional<platform::Date> startDate_;
  std::shared_ptr<KDActivityPrivate> currentActivity_;
  std::vector<std::string> actions_;
  std::unique_ptr<Config> config_;
  std::optional<std::pair<double, double>> location_;
  platform::Dictionary metaData_;
  platform::NotificationCenter notificationCenter_;
  bool useCustomAchievementApi_ = false;
};
