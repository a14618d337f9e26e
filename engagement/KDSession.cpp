#include "engagement/KDSession.h"

#include <condition_variable>

#include "platform/foundation/device.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"

#include "engagement/Config.h"

#include "engagement/Kudos.h"

KDSession* KDSession::currentSession() {
  if (!Kudos::isSupportedPlatform()) return nullptr;
  static std::mutex lock;
  static KDSession* shared = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!shared) shared = new KDSession();  // lives for the process, as does its thread
  return shared;
}

KDSession::KDSession() {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  platform::detachThread("kudos-session", [&] {
    platform::RunLoop& loop = platform::RunLoop::current();
    {
      // Notified under the lock: the constructor's cv is gone once it wakes.
      std::lock_guard<std::mutex> l(m);
      loop_ = &loop;
      threadId_ = std::this_thread::get_id();
      ready = true;
      cv.notify_all();
    }
    loop.run();
  });
  std::unique_lock<std::mutex> l(m);
  cv.wait(l, [&] { return ready; });
}

bool KDSession::hopToSessionThread(std::function<void()> task) {
  if (isOnSessionThread()) return false;
  loop_->post(std::move(task));
  return true;
}

void KDSession::setDelegate(KDSessionDelegate* d) {
  std::lock_guard<std::mutex> lock(readMu_);
  delegate_ = d;
}

KDSessionDelegate* KDSession::delegate() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return delegate_;
}

void KDSession::startSession(const std::string& appId) {
  if (hopToSessionThread([this, appId] { startSession(appId); })) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  {
    std::lock_guard<std::mutex> l(readMu_);
    apiKey_ = appId;
  }
  if (state_ != 0) {
    // Cleaned up first, then started again with the kept id.
    shouldRestart_ = true;
    return;
  }
  kudosLog("Session started");
  setSessionState(2);
  startDate_ = platform::Date{platform::Clock::shared().wallSeconds()};
  // The session-start request goes out with the request queue.
}

void KDSession::logAction(const std::string& name) {
  if (hopToSessionThread([this, name] { logAction(name); })) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (state_ == 0 || state_ == 3) return;
  kudosLog("Log action: " + name);
  std::lock_guard<std::mutex> l(readMu_);
  actions_.push_back(name);
}

void KDSession::presentActivityWithActivityDataInViewOrViewControllerPresentViewControllerInKeyWindow(
    int32_t type, const std::optional<platform::Value>& data, std::shared_ptr<platform::ui::View> view,
    std::shared_ptr<platform::ui::ViewController> controller, bool presentViewControllerInKeyWindow) {
  auto activity = std::make_shared<KDActivityPrivate>(type, data);
  activity->setPresentingView(std::move(view));
  activity->setPresentingViewController(std::move(controller));
  activity->setPresentViewControllerInKeyWindow(presentViewControllerInKeyWindow);
  presentActivityPrivate(std::move(activity));
}

void KDSession::presentActivityPrivate(std::shared_ptr<KDActivityPrivate> activity) {
  if (!activity) return;
  if (hopToSessionThread([this, activity] { presentActivityPrivate(activity); })) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  auto current = currentActivity();
  if (state_ != 1 || current) {
    kudosLog(std::string("Present activity cancelled, current activity: ") +
             (current ? "type " + std::to_string(current->type()) : "(null)"));
    if (auto* d = delegate()) d->sessionActivityUnavailable(this, activity->type());
    return;
  }
  {
    std::lock_guard<std::mutex> l(readMu_);
    currentActivity_ = activity;
  }
  platform::performOnMainThread([activity] { activity->present(); }, true);
  if (auto* d = delegate()) d->sessionDidPresentActivity(this, activity.get());
}

void KDSession::dismissActivity() {
  if (hopToSessionThread([this] { dismissActivity(); })) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  auto current = currentActivity();
  if (!current) return;
  kudosLog("Dismiss activity");
  platform::performOnMainThread([current] { current->dismiss(); }, true);
  std::lock_guard<std::mutex> l(readMu_);
  currentActivity_.reset();
}

void KDSession::endSession() {
  if (hopToSessionThread([this] { endSession(); })) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!platform::Device::shared().systemVersionAtLeast("4.2")) return;
  shouldRestart_ = false;
  if (state_ == 0 || state_ == 3) return;
  setSessionState(3);
  // Without a request queue there is no end request to wait for.
  kudosLog("Session stopped");
  {
    std::lock_guard<std::mutex> l(readMu_);
    currentActivity_.reset();
    location_.reset();
    metaData_ = platform::Dictionary();
  }
  setSessionState(0);
}

void KDSession::notifyAchievementDismissed(const platform::Value& achievement) {
  if (achievement.isNull()) return;
  if (hopToSessionThread([this, achievement] { notifyAchievementDismissed(achievement); })) return;
  // The delivered URL goes out with the request queue.
}

void KDSession::logErrorMessageException(const std::optional<std::string>& name,
                                         const std::optional<std::string>& message,
                                         const std::optional<std::string>& exception) {
  kudosLog("Session error: " + name.value_or("(null)") + ", message: " + message.value_or("(null)") +
           ", exception: " + exception.value_or("(null)"));
}

void KDSession::setMetaDataForKey(const platform::Value& value, const std::string& key) {
  std::lock_guard<std::mutex> l(readMu_);
  metaData_.set(key, value);
}

platform::Dictionary KDSession::metaData() const {
  std::lock_guard<std::mutex> l(readMu_);
  return metaData_;
}

Config& KDSession::config() {
  std::lock_guard<std::mutex> l(readMu_);
  if (!config_) config_ = std::make_unique<Config>();
  return *config_;
}

void KDSession::setLocationCoordinate(double latitude, double longitude) {
  std::lock_guard<std::mutex> l(readMu_);
  location_ = std::make_pair(latitude, longitude);
}

std::optional<std::pair<double, double>> KDSession::locationCoordinate() const {
  std::lock_guard<std::mutex> l(readMu_);
  return location_;
}

bool KDSession::useCustomAchievementApi() const {
  std::lock_guard<std::mutex> l(readMu_);
  return useCustomAchievementApi_;
}

void KDSession::setUseCustomAchievementApi(bool use) {
  std::lock_guard<std::mutex> l(readMu_);
  useCustomAchievementApi_ = use;
}

std::optional<std::string> KDSession::userloginString() {
  return platform::UserDefaults::shared().stringForKey("com.kudosrewards.sdk.device.id");
}

void KDSession::requestQueueDidTransitionToNetworkState(int32_t networkState) {
  if (hopToSessionThread([this, networkState] { requestQueueDidTransitionToNetworkState(networkState); })) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (networkState == 2) {
    setSessionState(1);
    kudosLog("Session is online");
  } else if (networkState == 0) {
    setSessionState(2);
    kudosLog("Session is offline");
  }
}

void KDSession::setSessionState(int32_t state) {
  if (state_.exchange(state) == state) return;
  if (auto* d = delegate()) d->sessionDidTransitionToState(this, state);
}

int32_t KDSession::sessionState() const { return state_; }

std::optional<std::string> KDSession::apiKey() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return apiKey_;
}

std::shared_ptr<KDActivityPrivate> KDSession::currentActivity() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return currentActivity_;
}

std::vector<std::string> KDSession::loggedActions() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return actions_;
}

void KDSession::resetForTesting() {
  loop_->post(
      [this] {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        std::lock_guard<std::mutex> l(readMu_);
        state_ = 0;
        apiKey_.reset();
        shouldRestart_ = false;
        startDate_.reset();
        currentActivity_.reset();
        actions_.clear();
        location_.reset();
        metaData_ = platform::Dictionary();
        useCustomAchievementApi_ = false;
      },
      true);
}
