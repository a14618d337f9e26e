/*
 * Runs one process-wide engagement session on the HTTP client's run loop thread. Public entry
 * points re-post themselves there before taking the session lock `mu_`. A smaller `readMu_` guards
 * fields read from other threads, and `partsMu_` guards the lazily created activity data manager
 * and CPC tracker. startSession registers a local session with the backend, enters state 2 and
 * sends the start request. The reply supplies the server id, while queue callbacks move the state
 * between 1 (online) and 2 (offline). endSession enters state 3 and suspends the queue. When the
 * queue then reports state 2, the session sends an end request or cleans up directly.
 * cleanUpSession clears everything, returns to state 0 and may restart with the kept key.
 */
#include "engagement/KDSession.h"

#include <cstdio>
#include <cstdlib>

#include "engagement/Config.h"
#include "engagement/KDActivityPrivate.h"
#include "engagement/KDContentCache.h"
#include "engagement/KDDevice.h"
#include "engagement/KDKeyMaster.h"
#include "engagement/KDQueueBackend.h"
#include "engagement/Kudos.h"
#include "http/GH_DownloadCache.h"
#include "http/GH_HTTPRequest.h"
#include "http/GH_JsonLog.h"
#include "http/GH_JsonStreamWriter.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/url.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/alert_view.h"
#include "platform/ui/window.h"


// Writes only when the facade's log level is 3 or more. Nothing is written while there is no
// shared instance.
void kudosLogDetail(const std::string& line) {
  Kudos* k = Kudos::sharedInstance();
  if (k && k->logLevel() >= 3) platform::logDiag("kudos", "%s", line.c_str());
}

namespace {

// The JSON library and the HTTP client log behind the facade's level.
void installLibraryLogLevel() {
  // Installed once per process even though startSession runs again on every restart. The source
  // reads the facade's level at each call, so later level changes take effect.
  static std::once_flag once;
  std::call_once(once, [] {
    gh_log::setLogLevelSource([] {
      Kudos* k = Kudos::sharedInstance();
      return k ? k->logLevel() : 0;
    });
  });
}

}  // namespace

// Null on unsupported platforms, so callers such as setForecastData must check. The lock makes the
// first creation safe from any thread.
KDSession* KDSession::currentSession() {
  if (!Kudos::isSupportedPlatform()) return nullptr;
  static std::mutex lock;
  static KDSession* shared = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!shared) shared = new KDSession();  // lives for the process
  return shared;
}

KDSession::KDSession() : backend_(std::make_shared<KDQueueBackend>(this)) {}

// Session work runs on the same run loop the HTTP client uses for requests, so queue callbacks and
// session steps never overlap.
platform::RunLoop& KDSession::thread() const { return *GH_HTTPRequest::threadForRequest(nullptr); }

bool KDSession::isOnSessionThread() const { return thread().isCurrent(); }

// True means the task was posted and the caller must return at once. False means the caller is
// already on the session thread and goes on inline; each public method re-calls itself through
// this.
bool KDSession::hopToSessionThread(std::function<void()> task) {
  if (isOnSessionThread()) return false;
  thread().post(std::move(task));
  return true;
}

void KDSession::setBackend(std::shared_ptr<KDSessionBackend> backend) {
  // A null backend restores the default queue backend, so backend() always has one to return.
  if (!backend) backend = std::make_shared<KDQueueBackend>(this);
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  {
    std::lock_guard<std::mutex> l(readMu_);
    // Swapped under both locks: `mu_` keeps session work from seeing a half-changed state, and
    // `readMu_` covers backend() readers. The old backend stays in the local until return.
    backend_.swap(backend);
  }
  // The old one (its queue, its request) goes without the small lock held.
}

// The reference is only good until the next setBackend; callers use it right away.
KDSessionBackend& KDSession::backend() const {
  std::lock_guard<std::mutex> l(readMu_);
  return *backend_;
}

void KDSession::setDelegate(KDSessionDelegate* d) {
  std::lock_guard<std::mutex> lock(readMu_);
  delegate_ = d;
}

KDSessionDelegate* KDSession::delegate() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return delegate_;
}

// --- Start ---

void KDSession::startSession(const std::string& appId) {
  if (hopToSessionThread([this, appId] { startSession(appId); })) return;
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  {
    std::lock_guard<std::mutex> l(readMu_);
    // The key is stored before the state check, so a restart after clean-up starts with the newest
    // id.
    apiKey_ = appId;
  }
  if (state_ != 0) {
    // Cleaned up first, then started again with the kept id.
    shouldRestart_ = true;
    return;
  }
  // A refused session belongs to its run only: this one may be accepted.
  invalidSession_ = false;
  // Network, cache, logging and JSON are prepared before any request is built below.
  GH_HTTPRequest::setUpNet();
  GH_DownloadCache::setUpCache();
  installLibraryLogLevel();
  GH_JsonStreamWriter::setUpJSON();
  platform::Device::shared().beginGeneratingDeviceOrientationNotifications();
  registerForApplicationEvents();
  initializePhoneData();
  {
    // The local session is made outside `readMu_` and only published under it. It must exist
    // before the start reply arrives, which pairs it with the server id.
    std::string local = backend().createLocalSession(phoneData());
    std::lock_guard<std::mutex> l(readMu_);
    localSessionId_ = std::move(local);
  }
  kudosLog("Session started");
  // State 2 until the queue reports network state 2, which moves it to 1.
  setSessionState(2);
  startDate_ = platform::Date{platform::Clock::shared().wallSeconds()};
  sendSessionStartRequest();
  // Actions held earlier are released once the start request has been handed to the backend.
  activityDataManager().sendHeldActions();
}

void KDSession::registerForApplicationEvents() {
  // Registers at most once for this object, and only when the device supports multitasking.
  if (registeredForEvents_ || !platform::Device::shared().isMultitaskingSupported()) return;
  registeredForEvents_ = true;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(platform::kApplicationDidEnterBackgroundNotification, nullptr,
                     [this](const platform::Notification&) { applicationDidEnterBackground(); }, this);
  center.addObserver(platform::kApplicationWillEnterForegroundNotification, nullptr,
                     [this](const platform::Notification&) { applicationWillEnterForeground(); }, this);
  center.addObserver(platform::kApplicationWillResignActiveNotification, nullptr,
                     [this](const platform::Notification&) { applicationWillResignActive(); }, this);
}

void KDSession::initializePhoneData() {
  platform::Dictionary data;
  platform::Device& device = platform::Device::shared();
  // The login is the uuid stored from an earlier start reply, so the very first start goes without
  // one.
  if (auto login = userloginString()) data.set("device[login]", *login);
  data.set("device[transaction_info]", true);
  data.set("device[platform]", "ios");
  data.set("device[platform_version]", device.systemVersion());
  KDDevice* facts = KDDevice::sharedInstance();
  data.set("device[model]", facts ? facts->familyAndGeneration() : device.model());
  if (facts) data.set("device[band]", facts->bandName());
  data.set("device[sdkVersion]", Kudos::sdkVersion());
  // The connection name chosen here later sets the batch size on a successful start: 100 for
  // "wifi", 33 for anything else.
  switch (backend().reachabilityStatus()) {
    case 2: data.set("device[connection]", "wifi"); break;
    case 1: data.set("device[connection]", "carriernetwork"); break;
    case 0: data.set("device[connection]", "none"); break;
    default: data.set("device[connection]", "unknown"); break;
  }
  // The scale is truncated to an integer. The screen size reads e.g. width 320.0 and height 480.0
  // as "320x480".
  data.set("device[scale]", std::to_string(int(platform::ui::Screen::scale())));
  platform::ui::Rect bounds = platform::ui::Screen::bounds();
  data.set("device[screen]", std::to_string(int(bounds.size.width)) + "x" + std::to_string(int(bounds.size.height)));
  data.set("device[timezone]", platform::localTimeZoneName());
  data.set("device[locale]", platform::currentLocaleIdentifier());
  platform::Dictionary info = platform::Bundle::main().infoDictionary();
  if (auto v = info.get("CFBundleShortVersionString").stringOr()) data.set("device[appversion]", *v);
  if (auto v = info.get("CFBundleVersion").stringOr()) data.set("device[bundleversion]", *v);
  if (auto id = cpcTracker().transactionIdForCurrentApp()) data.set("device[transaction_id]", *id);
  // Config value 1 means landscape and 2 dynamic; any other value is sent as portrait.
  switch (config().orientation()) {
    case 1: data.set("device[display_orientation]", "landscape"); break;
    case 2: data.set("device[display_orientation]", "dynamic"); break;
    default: data.set("device[display_orientation]", "portrait"); break;
  }
  if (isLocationSet_) {
    char text[64];
    // "%f" gives six decimals, e.g. 12.5 becomes "12.500000".
    std::snprintf(text, sizeof text, "%f", longitude_);
    data.set("device[longitude]", text);
    std::snprintf(text, sizeof text, "%f", latitude_);
    data.set("device[latitude]", text);
  }
  if (facts && facts->isUnitySDK()) data.set("device[unity_sdk]", "1");
  std::lock_guard<std::mutex> l(readMu_);
  // Built without the lock and published in one move, so readers never see a half-filled
  // dictionary.
  phoneData_ = std::move(data);
}

void KDSession::sendSessionStartRequest() {
  KDApiCall call;
  call.url = backend().url(KDEndpoint::SessionStart);
  call.method = "POST";
  call.parameters = phoneData();
  // "_sessionStartRequest" lets requestQueueShouldSendRequest recognise this request.
  // "_smRequestType" becomes the "requestType" reported by requestQueueDidSendRequest.
  call.callbackData = platform::Dictionary{{"_sessionStartRequest", "yes"}, {"_smRequestType", "Session Start"}};
  call.success = [this](GH_HTTPRequest& r) { sessionStartDidSucceed(r); };
  call.failure = [this](GH_HTTPRequest& r) { sessionStartDidFail(r); };
  GH_HTTPRequest::clearSession();
  backend().sendRequest(std::move(call));
}

void KDSession::sessionStartDidSucceed(GH_HTTPRequest& request) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  const platform::Value reply = request.userInfo()["_jsonResponseObject"];
  const platform::Value& id = reply["id"];
  // A reply without "id" is a refusal: error 100 is reported and the session is marked invalid.
  // That mark makes the ending path clean up without sending an end request.
  if (id.isNull()) {
    const std::string message = request.responseStatusMessage().value_or("");
    kudosLog("Session refused, message: " + message);
    reportError(100, "Session failed to start", message);
    invalidSession_ = true;
    endSession();
    return;
  }
  {
    std::lock_guard<std::mutex> l(readMu_);
    // The id may come as text or as a number, e.g. 42 becomes "42".
    sessionId_ = id.isString() ? id.string() : std::to_string(id.asInt());
  }
  if (auto uuid = reply["uuid"].stringOr()) storeUserLoginString(*uuid);
  if (auto local = localSessionId()) backend().createServerSession(*sessionId(), *local);
  if (auto connection = phoneData().get("device[connection]").stringOr())
    backend().setBatchSize(*connection == "wifi" ? 100 : 33);
  if (const platform::Value& locked = reply["portal_orientation_locked"]; !locked.isNull())
    isPortalOrientationLocked_ = locked.asBool();
  const platform::Value& eligible = reply["player"]["eligible"];
  // Only an explicit false counts as ineligible; a missing "eligible" leaves the session running.
  if (!eligible.isNull() && !eligible.asBool()) {
    reportError(101, "User is ineligible.", std::nullopt);
    invalidSession_ = true;
    endSession();
  }
  // The class delegate is looked up again on the main thread, since it may change before the
  // posted block runs. The post does not wait.
  if (Kudos::classDelegate())
    platform::performOnMainThread([] {
      if (auto* cd = Kudos::classDelegate()) cd->kudosDidInitialize();
    }, false);
}

void KDSession::sessionStartDidFail(GH_HTTPRequest&) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  // A failed start in states 1 or 2 falls back to 2, where requestQueueShouldReconnect allows
  // reconnecting. Ending and stopped sessions are left as they are.
  if (state_ != 3 && state_ != 0) setSessionState(2);
}

void KDSession::reportError(long code, const std::string& description, const std::optional<std::string>& reason) {
  platform::Dictionary info{{"NSLocalizedDescription", description}};
  if (reason) info.set("NSLocalizedFailureReason", *reason);
  platform::Error error{Kudos::kErrorDomain, code, info};
  // The class-level delegate (the facade itself unless replaced) passes it on.
  if (auto* cd = Kudos::classDelegate()) cd->kudosDidFail(error);
  else if (auto* d = delegate()) d->kudosDidFail(error);
}

// --- Replies of every API call ---

void KDSession::setForecastData(const platform::Dictionary& reply) {
  // Static: every reply is routed to the current session, and nothing happens on unsupported
  // platforms.
  KDSession* session = currentSession();
  if (!session) return;
  if (const platform::Value* player = reply.find("player"); player && player->isDictionary()) {
    session->activityDataManager().updatePlayerData(player->dictionary());
    if (auto* cd = Kudos::classDelegate()) cd->userInfoDidChange(player->dictionary());
    platform::NotificationCenter::defaultCenter().post(kKDUserInfoDidChangeNotification, session, *player);
  }
  if (const platform::Value* forecast = reply.find("ad_forecast")) {
    // "update" means the forecast is merged, so the second argument is false. Any other strategy,
    // or none, passes true.
    const bool update = reply.get("update_strategy").asString() == "update";
    session->activityDataManager().updateActivities(*forecast, !update);
  }
  if (const platform::Value* global = reply.find("ad_forecast_global"); global && global->isDictionary())
    session->activityDataManager().udpateSessionData(global->dictionary());
}

void KDSession::activityDataManagerAchievementDidBecomeAvailable(KDActivityDataManager*,
                                                                 std::shared_ptr<KDAchievementData> data) {
  if (auto* d = delegate()) d->sessionAchievementDidBecomeAvailable(this, std::move(data));
}

// --- States and the queue ---

void KDSession::setSessionState(int32_t state) {
  // exchange returns the old state, so setting the same state again notifies nobody. Each entry
  // into state 1 starts the install check and the content fetch.
  if (state_.exchange(state) == state) return;
  if (auto* d = delegate()) d->sessionDidTransitionToState(this, state);
  if (state == 1) {
    cpcTracker().checkForInstalls();
    activityDataManager().setDisableViewContentPreload(false);
    activityDataManager().fetchActivitiesContent();
  }
  platform::NotificationCenter::defaultCenter().post(kKDSessionStateNotification, this,
                                                     platform::Dictionary{{kKDSessionStateNotificationKey, state}});
}

void KDSession::requestQueueDidTransitionToNetworkState(int32_t networkState) {
  if (hopToSessionThread([this, networkState] { requestQueueDidTransitionToNetworkState(networkState); })) return;
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  // An ending or stopped session stays so: only its own clean-up moves it on.
  if (state_ == 0 || state_ == 3) return;
  // Network state 2 means online (state 1) and 0 offline (state 2). Other network states leave the
  // session state unchanged.
  if (networkState == 2) {
    setSessionState(1);
    kudosLog("Session is online");
  } else if (networkState == 0) {
    setSessionState(2);
    kudosLog("Session is offline");
  }
}

void KDSession::requestQueueDidTransitionToQueueState(int32_t queueState) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  kudosLog("Request queue state: " + std::to_string(queueState));
  // Acts only while ending (3) and when the queue reports state 2. An end request is sent only for
  // a valid session that the backend may end while online; every other case cleans up at once.
  if (state_ != 3 || queueState != 2) return;
  if (invalidSession_) {
    cleanUpSession();
  } else if (backend().canEndCurrentSession() && backend().networkState() == 2) {
    sendSessionEndRequest();
  } else {
    cleanUpSession();
  }
}

// Read without the session lock; state_ is atomic.
bool KDSession::requestQueueShouldReconnect() { return state_ == 2; }

bool KDSession::requestQueueShouldSendRequest(const platform::Value& userInfo) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  // Online, every request goes. While ending, only the end request goes.
  switch (state_) {
    case 1:
      return true;
    case 3:
      return userInfo.dictionary().contains("_sessionEndRequest");
    default:
      if (userInfo.dictionary().contains("_sessionStartRequest")) return backend().networkState() == 0;
      // With a server id any request may go. Without one a start request is sent and this request
      // is held back.
      if (sessionId()) return true;
      sendSessionStartRequest();
      return false;
  }
}

void KDSession::requestQueueDidSendRequest(GH_HTTPRequest& request) {
  const platform::Value info = request.userInfo();
  // The response time stays 0 when the request carries no "_requestStart" date.
  double responseTime = 0;
  if (info["_requestStart"].isDate())
    responseTime = platform::Clock::shared().wallSeconds() - info["_requestStart"].date().secondsSince1970;
  const std::string url = request.url().value_or("");
  const std::string path = platform::net::urlWithoutQuery(url).substr(platform::net::urlOrigin(url).size());
  notificationCenter_.post(kKDSessionSentRequestNotification, this,
                           platform::Dictionary{{"responseTime", responseTime},
                                                {"url", path},
                                                {"requestType", info["_smRequestType"].asString("UNDEFINED REQUEST TYPE")}});
}

// --- Actions, activities, errors ---

void KDSession::logAction(const std::string& name) {
  if (hopToSessionThread([this, name] { logAction(name); })) return;
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  // Before a start or while ending there is no queue to send with: the action
  // is kept in the store for the next sync.
  const bool storeOnly = state_ == 0 || state_ == 3;
  kudosLog("Log action: " + name);
  {
    std::lock_guard<std::mutex> l(readMu_);
    // Every action is recorded in the session's list, whatever the state.
    actions_.push_back(name);
  }
  // False from the data manager means it has no forecast for the action. Observers then learn of
  // it through a notification posted on the main run loop.
  if (!activityDataManager().logAction(name, storeOnly)) {
    platform::RunLoop::main().post([this, name] {
      notificationCenter_.post(kKDSessionMissingForecastNotification, this, platform::Dictionary{{"action", name}});
    });
  }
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

namespace {

// The key window's first subview is an alert (an alert's window becomes the
// key window while it shows).
bool keyWindowShowsAlert() {
  platform::ui::Window* key = platform::ui::Application::shared().keyWindow();
  if (!key || key->subviews().empty()) return false;
  return dynamic_cast<platform::ui::AlertView*>(key->subviews().front().get()) != nullptr;
}

}  // namespace

void KDSession::presentActivityPrivate(std::shared_ptr<KDActivityPrivate> activity) {
  if (!activity) return;
  if (hopToSessionThread([this, activity] { presentActivityPrivate(activity); })) return;
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  auto current = currentActivity();
  // Refused when not online or while another activity shows. The simulator hint is given only when
  // the lower-cased device model contains "simulator".
  if (state_ != 1 || current) {
    kudosLog(std::string("Present activity cancelled, current activity: ") +
             (current ? "type " + std::to_string(current->type()) : "(null)"));
    std::string model = platform::Device::shared().model();
    for (auto& c : model) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (model.find("simulator") != std::string::npos)
      platform::logDiag("kudos",
                        "Kudos's SDK requires a network to display Achievements. You are attempting to show the user "
                        "Achievement notifications without a network connection. This will not work. These "
                        "Achievements will be stored for the user and be claimable on the Kudos User Portal.");
    if (auto* d = delegate()) d->sessionActivityUnavailable(this, activity->type());
    return;
  }
  // Nothing goes over an alert. The windows belong to the main thread, so the
  // key window is looked at there.
  bool alertShowing = false;
  // The session lock is released while waiting on the main thread, because the main thread may
  // itself need session state. activityDataManagerShared avoids `mu_` for this reason.
  mu_.unlocked([&] { platform::performOnMainThread([&] { alertShowing = keyWindowShowsAlert(); }, true); });
  if (alertShowing) {
    if (auto* d = delegate()) d->sessionActivityUnavailable(this, activity->type());
    return;
  }
  {
    std::lock_guard<std::mutex> l(readMu_);
    // Recorded before the lock is released for presenting, so anyone taking `mu_` meanwhile sees
    // an activity as showing.
    currentActivity_ = activity;
  }
  mu_.unlocked([&] { platform::performOnMainThread([activity] { activity->present(); }, true); });
  if (auto* d = delegate()) d->sessionDidPresentActivity(this, activity.get());
}

void KDSession::dismissActivity() {
  if (hopToSessionThread([this] { dismissActivity(); })) return;
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  auto current = currentActivity();
  if (!current) return;
  kudosLog("Dismiss activity");
  // The activity is dismissed on the main thread and the wait ends before it is forgotten here.
  mu_.unlocked([&] { platform::performOnMainThread([current] { current->dismiss(); }, true); });
  std::lock_guard<std::mutex> l(readMu_);
  currentActivity_.reset();
}

void KDSession::notifyAchievementDismissed(const platform::Value& achievement) {
  // A null achievement is dropped before the thread hop, so nothing is posted for it.
  if (achievement.isNull()) return;
  if (hopToSessionThread([this, achievement] { notifyAchievementDismissed(achievement); })) return;
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  // The achievement record's delivered URL, or the forecast entry's.
  auto url = achievement["deliveredURL"].stringOr();
  if (!url) url = achievement["delivered_url"].stringOr();
  if (!url || url->empty()) return;
  KDApiCall call;
  call.url = *url;
  call.method = "GET";
  call.reliable = true;
  backend().sendRequest(std::move(call));
}

void KDSession::logErrorMessageException(const std::optional<std::string>& error,
                                         const std::optional<std::string>& message,
                                         const std::optional<std::string>& exception) {
  // Missing parts show as "(null)" both in the log and in the error sent.
  const std::string e = error.value_or("(null)"), m = message.value_or("(null)"), x = exception.value_or("(null)");
  kudosLog("Session error: " + e + ", message: " + m + ", exception: " + x);
  sendError(platform::Dictionary{
      {"error[message]", "Application Error: name=" + e + ", message=" + m + ", exception=" + x}});
}

void KDSession::sendUserRequest(KDApiCall call) {
  // The call is moved into a shared pointer so the copyable task posted by the hop can carry it.
  auto shared = std::make_shared<KDApiCall>(std::move(call));
  if (hopToSessionThread([this, shared] { sendUserRequest(std::move(*shared)); })) return;
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  backend().sendRequest(std::move(*shared));
}

void KDSession::sendError(const platform::Dictionary& error) {
  if (hopToSessionThread([this, error] { sendError(error); })) return;
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  // Errors are sent only while online; in any other state they are dropped.
  if (state_ != 1) return;
  KDApiCall call;
  call.url = backend().url(KDEndpoint::SessionError);
  call.method = "POST";
  call.parameters = error;
  backend().sendRequest(std::move(call));
}

void KDSession::setMetaDataForKey(const platform::Value& value, const std::string& key) {
  std::lock_guard<std::mutex> l(readMu_);
  metaData_.set(key, value);
}

void KDSession::clearMetaData() {
  std::lock_guard<std::mutex> l(readMu_);
  metaData_.clear();
}

platform::Dictionary KDSession::metaData() const {
  std::lock_guard<std::mutex> l(readMu_);
  return metaData_;
}

// --- End and clean-up ---

void KDSession::endSession() {
  if (hopToSessionThread([this] { endSession(); })) return;
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  // On systems older than "4.2" the session never ends here.
  if (!platform::Device::shared().systemVersionAtLeast("4.2")) return;
  // Cleared even when the session is already stopped or ending, so an explicit end cancels a
  // pending restart.
  shouldRestart_ = false;
  if (state_ == 0 || state_ == 3) return;
  // At expiry the platform ends the task itself; the session only forgets it.
  // The handler knows its own task, so a late expiry leaves a newer one alone.
  auto mine = std::make_shared<std::atomic<platform::BackgroundTaskId>>(platform::kInvalidBackgroundTask);
  const platform::BackgroundTaskId task = platform::background::beginTask(
      [this, mine] {
        platform::BackgroundTaskId expected = mine->load();
        if (expected != platform::kInvalidBackgroundTask)
          sessionEndTask_.compare_exchange_strong(expected, platform::kInvalidBackgroundTask);
      },
      "kudos-session-end");
  // The handler only clears `sessionEndTask_` while it still holds this task (compare-exchange).
  // An expiry that runs before this store finds no id and does nothing.
  mine->store(task);
  sessionEndTask_ = task;
  setSessionState(3);
  // Suspending the queue leads to a queue-state report, and requestQueueDidTransitionToQueueState
  // carries the ending on from there.
  backend().suspendQueue();
}

void KDSession::sendSessionEndRequest() {
  KDApiCall call;
  call.url = backend().url(KDEndpoint::SessionEnd);
  call.method = "POST";
  // A POST that asks for DELETE through the "_method" parameter.
  call.parameters = platform::Dictionary{{"_method", "DELETE"}};
  call.callbackData = platform::Dictionary{{"_sessionEndRequest", "yes"}, {"_smRequestType", "Session End"}};
  call.success = [this](GH_HTTPRequest& r) { sessionEndDidSucceed(r); };
  call.failure = [this](GH_HTTPRequest& r) { sessionEndDidFail(r); };
  backend().sendRequest(std::move(call));
}

void KDSession::sessionEndDidSucceed(GH_HTTPRequest& request) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  const int status = request.responseStatusCode();
  // Only 204 counts as success, and only then is the local session removed from the store.
  // Clean-up follows in every case.
  if (status == 204) {
    kudosLog("Successfully ended session.");
    if (auto local = localSessionId()) backend().removeLocalSession(*local);
  } else {
    kudosLog("Invalid response from server code: " + std::to_string(status));
  }
  cleanUpSession();
}

void KDSession::sessionEndDidFail(GH_HTTPRequest&) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  cleanUpSession();
}

// Parts are moved out under `partsMu_` and destroyed outside it. The store is freed before the
// tracker goes, and the queue is dropped before state 0. The background task ends last, so all of
// this runs inside it.
void KDSession::cleanUpSession() {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  kudosLog("Session stopped");
  {
    std::lock_guard<std::mutex> l(readMu_);
    sessionId_.reset();
    localSessionId_.reset();
    phoneData_.clear();
    metaData_.clear();
    secretKey_.reset();
  }
  std::shared_ptr<KDActivityDataManager> data;
  std::shared_ptr<KDCPCTracker> tracker;
  {
    std::lock_guard<std::mutex> l(partsMu_);
    data = std::move(activityDataManager_);
    tracker = std::move(cpcTracker_);
  }
  data.reset();
  isLocationSet_ = false;
  GH_JsonStreamWriter::cleanUpJSON();
  backend().freeStore();
  tracker.reset();  // waits for a check in progress
  backend().dropQueue();
  setSessionState(0);
  // exchange makes sure only one of this path and the expiry handler acts on the task.
  if (platform::BackgroundTaskId task = sessionEndTask_.exchange(platform::kInvalidBackgroundTask);
      task != platform::kInvalidBackgroundTask)
    platform::background::endTask(task);
  if (shouldRestart_) {
    shouldRestart_ = false;
    // A restart asked for while ending begins here with the last key stored by startSession.
    if (auto key = apiKey()) startSession(*key);
  }
}

// --- Application events ---

void KDSession::applicationDidEnterBackground() {
  kudosLog("app entering background");
  // Activities with auto-dismiss style 0 close on entering the background; style 1 closes on
  // resign active.
  if (auto current = currentActivity(); current && current->autoDismissStyle() == 0) dismissActivity();
  endSession();
}

void KDSession::applicationWillEnterForeground() {
  kudosLog("app entering foreround");
  // Nothing starts if no key was ever given, or after resetForTesting has cleared it.
  if (auto key = apiKey()) startSession(*key);
}

void KDSession::applicationWillResignActive() {
  kudosLog("app will resign active");
  if (auto current = currentActivity(); current && current->autoDismissStyle() == 1) dismissActivity();
}

// --- Accessors ---

std::shared_ptr<KDActivityDataManager> KDSession::activityDataManagerShared() {
  // Its own small lock: the main thread asks too, and must never wait on the
  // session's lock while the session waits on the main thread.
  std::lock_guard<std::mutex> lock(partsMu_);
  if (!activityDataManager_)
    activityDataManager_ =
        std::make_shared<KDActivityDataManager>(backend(), [this] { return useCustomAchievementApi(); });
  activityDataManager_->setDelegate(this);
  return activityDataManager_;
}

KDActivityDataManager& KDSession::activityDataManager() { return *activityDataManagerShared(); }

KDCPCTracker& KDSession::cpcTracker() {
  std::lock_guard<std::mutex> lock(partsMu_);
  if (!cpcTracker_) {
    KDCPCTracker::Host host;
    // The tracker reaches back only through these callbacks, which go through the session's own
    // accessors and locks.
    host.sessionState = [this] { return sessionState(); };
    host.apiKey = [this] { return apiKey(); };
    host.logError = [this](const std::string& message) { logErrorMessageException(std::nullopt, message, std::nullopt); };
    cpcTracker_ = std::make_shared<KDCPCTracker>(backend(), std::move(host));
  }
  return *cpcTracker_;
}

int32_t KDSession::sessionState() const { return state_; }

std::optional<std::string> KDSession::apiKey() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return apiKey_;
}

std::optional<std::string> KDSession::sessionId() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return sessionId_;
}

std::optional<std::string> KDSession::localSessionId() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return localSessionId_;
}

platform::Data KDSession::secretKey() {
  std::lock_guard<std::mutex> l(readMu_);
  // Created on first use, and reset by clean-up, so each session gets its own key.
  if (!secretKey_) secretKey_ = KDKeyMaster::createFullKey();
  return *secretKey_;
}

platform::Dictionary KDSession::phoneData() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return phoneData_;
}

bool KDSession::invalidSession() const {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  return invalidSession_;
}

bool KDSession::shouldRestart() const {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  return shouldRestart_;
}

bool KDSession::isPortalOrientationLocked() const {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  return isPortalOrientationLocked_;
}

bool KDSession::useCustomAchievementApi() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return useCustomAchievementApi_;
}

void KDSession::setUseCustomAchievementApi(bool v) {
  std::lock_guard<std::mutex> lock(readMu_);
  useCustomAchievementApi_ = v;
}

void KDSession::setLocationCoordinate(double latitude, double longitude) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  latitude_ = latitude;
  longitude_ = longitude;
  isLocationSet_ = true;
}

std::optional<std::pair<double, double>> KDSession::locationCoordinate() const {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  if (!isLocationSet_) return std::nullopt;
  return std::make_pair(latitude_, longitude_);
}

Config& KDSession::config() {
  std::lock_guard<std::mutex> l(readMu_);
  // Created on first use and never cleared by clean-up or reset, so settings outlive sessions.
  if (!config_) config_ = std::make_unique<Config>();
  return *config_;
}

std::shared_ptr<KDActivityPrivate> KDSession::currentActivity() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return currentActivity_;
}

std::vector<std::string> KDSession::loggedActions() const {
  std::lock_guard<std::mutex> lock(readMu_);
  return actions_;
}

void KDSession::storeUserLoginString(const std::string& login) {
  platform::UserDefaults& defaults = platform::UserDefaults::shared();
  defaults.setString(kDeviceIdKey, login);
  defaults.synchronize();
}

std::optional<std::string> KDSession::userloginString() {
  return platform::UserDefaults::shared().stringForKey(kDeviceIdKey);
}

std::string KDSession::stringWithUUID() { return platform::crypto::uuidString(); }

// E.g. "<KDSession:42>", or "<KDSession:(null)>" before a start reply.
std::string KDSession::description() const { return "<KDSession:" + sessionId().value_or("(null)") + ">"; }

void KDSession::resetForTesting() {
  // Not a blocking hand-over: the session thread may itself be waiting for the
  // main thread (presenting an activity), so the caller's loop keeps turning.
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto reset = [this, done] {
    resetOnSessionThread();
    *done = true;
  };
  if (isOnSessionThread()) {
    reset();
    return;
  }
  thread().post(reset);
  platform::RunLoop& here = platform::RunLoop::current();
  // At most 6000 turns of 0.01 s, about 60 s; after that it returns even if the reset has not
  // finished.
  for (int i = 0; i < 6000 && !*done; ++i) here.runUntil([&done] { return done->load(); }, 0.01);
}

void KDSession::resetOnSessionThread() {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  {
    std::lock_guard<std::mutex> parts(partsMu_);
    activityDataManager_.reset();
    cpcTracker_.reset();
  }
  std::lock_guard<std::mutex> l(readMu_);
  // The state is set directly, so no delegate call or notification is made for it.
  state_ = 0;
  apiKey_.reset();
  sessionId_.reset();
  localSessionId_.reset();
  phoneData_.clear();
  metaData_.clear();
  secretKey_.reset();
  shouldRestart_ = false;
  invalidSession_ = false;
  useCustomAchievementApi_ = false;
  isLocationSet_ = false;
  startDate_.reset();
  currentActivity_.reset();
  actions_.clear();
  // Any pending session-end background task is ended so it does not outlive the reset.
  if (platform::BackgroundTaskId task = sessionEndTask_.exchange(platform::kInvalidBackgroundTask);
      task != platform::kInvalidBackgroundTask)
    platform::background::endTask(task);
}
