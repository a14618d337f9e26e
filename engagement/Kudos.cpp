/*
 * Implements the engagement facade as one process-wide object, created under a lock, whose
 * instance methods mostly forward to the current KDSession. The static class-level calls find that
 * object and call the same instance methods, doing nothing when the platform is unsupported. The
 * session reports back through the KDSessionDelegate and class-message overrides. Each override
 * posts to the main run loop and calls the KudosDelegate there, reading the delegate when the task
 * runs rather than when it is posted. The delegates, session state, dismiss style, log level and
 * cached public activity are all guarded by mu_, and the log helpers gate on the shared facade's
 * level and redact every line before writing.
 */
#include "engagement/Kudos.h"

#include "engagement/KDActivityDataManager.h"
#include "engagement/KDActivityPrivate.h"

#include <regex>

#include "platform/foundation/device.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"

#include "engagement/Config.h"

namespace {

// A valid id is exactly 40 characters, each 0-9 or a-f. An otherwise valid id containing one 'A'
// fails, as does a 39-character one.
bool isValidAppId(const std::string& id) {
  if (id.size() != 40) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Guards the creation of gShared. The facade is never deleted, so the raw pointers and the `this`
// captured by posted tasks stay valid for the process.
std::mutex gSharedLock;
Kudos* gShared = nullptr;

}  // namespace

// --- Logging --------------------------------------------------------------------

std::string kudosRedactForLog(const std::string& line) {
  // Form parameters that carry a signature or device data, escaped or not
  // (in a text to sign the first one follows the path without a separator).
  static const std::regex deviceParam(R"((device(?:\[|%5B)[^=&\s"]*=)[^&\s"]*)", std::regex::icase);
  // Matches "sig=" or "sig: " only at the start of the line or after &, ?, whitespace or a quote,
  // so a name merely ending in "sig" is untouched. $1 keeps that prefix and the value up to the
  // next &, whitespace or quote is blanked.
  static const std::regex sigParam(R"(((?:^|[&?\s"])sig(?:=|: ))[^&\s"]*)");
  // Case-insensitive and matches a raw or escaped bracket. For example, "a=1&device[udid]=XYZ&b=2"
  // becomes "a=1&device[udid]=<redacted>&b=2".
  std::string out = std::regex_replace(line, deviceParam, "$1<redacted>");
  out = std::regex_replace(out, sigParam, "$1<redacted>");
  // Skipped when there is no session or the key is empty, since an empty needle would match at
  // every position. Every occurrence of the key is replaced, with the search restarting at the
  // replaced spot.
  if (KDSession* s = KDSession::currentSession()) {
    if (auto id = s->apiKey(); id && !id->empty()) {
      for (size_t at = out.find(*id); at != std::string::npos; at = out.find(*id, at))
        out.replace(at, id->size(), "<app id>");
    }
  }
  return out;
}

// Calls sharedInstance, so logging can create the facade. Nothing is written on an unsupported
// platform or at level 0.
void kudosLog(const std::string& line) {
  Kudos* k = Kudos::sharedInstance();
  if (k && k->logLevel() > 0) platform::logDiag("kudos", "%s", kudosRedactForLog(line).c_str());
}

// Needs level 3 or more. The line is prefixed with the calling function and its source line
// number.
void kudosLogDetail(const char* function, int line, const std::string& text) {
  Kudos* k = Kudos::sharedInstance();
  if (k && k->logLevel() >= 3)
    platform::logDiag("kudos", "%s [Line %d] %s", function, line, kudosRedactForLog(text).c_str());
}

// --- The facade -------------------------------------------------------------------

Kudos* Kudos::sharedInstance() {
  // The first caller decides the concrete class. If KudosProtected::sharedInstance ran first, this
  // returns that object.
  return sharedInstanceOfClass([] { return new Kudos(); });
}

Kudos* Kudos::sharedInstanceOfClass(const std::function<Kudos*()>& make) {
  // Checked before locking, so an unsupported platform never creates anything. `make` runs under
  // the non-recursive mutex, so racing threads get one facade, but `make` must not call
  // sharedInstance itself.
  if (!isSupportedPlatform()) return nullptr;
  std::lock_guard<std::mutex> guard(gSharedLock);
  if (!gShared) gShared = make();  // lives for the process
  return gShared;
}

bool Kudos::isSupportedPlatform() { return platform::Device::shared().systemVersionAtLeast("4.0"); }

void Kudos::setDelegate(KudosDelegate* d) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = d;
}

KudosDelegate* Kudos::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delegate_;
}

void Kudos::setDeprecatedDelegate(KudosClassDelegate* d) {
  std::lock_guard<std::mutex> lock(mu_);
  deprecatedDelegate_ = d;
}

KudosClassDelegate* Kudos::deprecatedDelegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return deprecatedDelegate_;
}

// The delegate is read under mu_ when the task runs on the main loop. A delegate cleared in the
// meantime therefore receives no call.
void Kudos::onMain(std::function<void(KudosDelegate*)> call) {
  platform::RunLoop::main().post([this, call = std::move(call)] {
    if (KudosDelegate* d = delegate()) call(d);
  });
}

void Kudos::startSessionWithAppID(const std::string& appId) {
  // Reported through this facade's own kudosDidFail, not the deprecated delegate, so it reaches
  // KudosDelegate::kudosDidFailWithError asynchronously.
  if (!isValidAppId(appId)) {
    platform::Error error{kErrorDomain, 102,
                          platform::Dictionary{{"NSLocalizedDescription", "App ID is not a valid session m app id."}}};
    kudosDidFail(error);
    return;
  }
  // The facade becomes the session's delegate before starting, so the first state transitions
  // already come back here.
  KDSession* session = KDSession::currentSession();
  session->setDelegate(this);
  session->startSession(appId);
}

void Kudos::logAction(const std::optional<std::string>& name) {
  if (!name) return;
  KDSession::currentSession()->logAction(*name);
}

void Kudos::presentActivity(int32_t type) { presentActivityWithData(type, std::nullopt); }

// The delegate's placement questions run synchronously on the calling thread. inKeyWindow is true
// only when the delegate answered with a null controller. If it gave no answer, the controller
// stays null and inKeyWindow false.
void Kudos::presentActivityWithData(int32_t type, const std::optional<platform::Value>& data) {
  std::shared_ptr<platform::ui::View> view;
  std::shared_ptr<platform::ui::ViewController> controller;
  bool inKeyWindow = false;
  if (KudosDelegate* d = delegate()) {
    view = d->kudosViewForActivity(this, type);
    if (auto answer = d->kudosViewControllerForActivity(this, type)) {
      controller = *answer;
      inKeyWindow = controller == nullptr;
    }
  }
  KDSession::currentSession()->presentActivityWithActivityDataInViewOrViewControllerPresentViewControllerInKeyWindow(
      type, data, std::move(view), std::move(controller), inKeyWindow);
}

void Kudos::dismissActivity() { KDSession::currentSession()->dismissActivity(); }

bool Kudos::isActivityAvailable(int32_t type) const {
  // Achievements depend on the data manager. Portal and intro are always reported available, while
  // claim and any other type give false.
  if (type == KDActivityTypeAchievement)
    return KDSession::currentSession()->activityDataManagerShared()->isAvailableAchievement();
  return type == KDActivityTypePortal || type == KDActivityTypeIntro;
}

// The session is queried before mu_ is taken. The wrapper is reused while the session's activity
// is unchanged, so successive delegate calls see the same KDActivity pointer. It is replaced when
// the activity differs and dropped when none is shown.
std::shared_ptr<KDActivity> Kudos::currentActivity() {
  auto current = KDSession::currentSession()->currentActivity();
  std::lock_guard<std::mutex> lock(mu_);
  if (!current) {
    publicActivity_.reset();
  } else if (!publicActivity_ || publicActivity_->activity() != current.get()) {
    publicActivity_ = std::make_shared<KDActivity>(current);
  }
  return publicActivity_;
}

std::optional<std::pair<double, double>> Kudos::locationCoordinate() const {
  return KDSession::currentSession()->locationCoordinate();
}

void Kudos::setLocationCoordinate(double latitude, double longitude) {
  KDSession::currentSession()->setLocationCoordinate(latitude, longitude);
}

std::string Kudos::serverURL() const { return KDSession::currentSession()->config().ServerUrl(); }

void Kudos::setServerURL(const std::string& url) { KDSession::currentSession()->config().setServerUrl(url); }

void Kudos::logErrorMessageException(const std::optional<std::string>& name, const std::optional<std::string>& message,
                                     const std::optional<std::string>& exception) {
  KDSession::currentSession()->logErrorMessageException(name, message, exception);
}

void Kudos::setMetaDataForKey(const platform::Value& value, const std::string& key) {
  KDSession::currentSession()->setMetaDataForKey(value, key);
}

int32_t Kudos::sessionState() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sessionState_;
}

int32_t Kudos::activityAutoDismissStyle() const {
  std::lock_guard<std::mutex> lock(mu_);
  return activityAutoDismissStyle_;
}

void Kudos::setActivityAutoDismissStyle(int32_t style) {
  std::lock_guard<std::mutex> lock(mu_);
  activityAutoDismissStyle_ = style;
}

int32_t Kudos::logLevel() const {
  std::lock_guard<std::mutex> lock(mu_);
  return logLevel_;
}

void Kudos::setLogLevel(int32_t level) {
  std::lock_guard<std::mutex> lock(mu_);
  logLevel_ = level;
}

// --- The older class-level interface --------------------------------------------

void Kudos::updateLocationLatitudeLongitude(float latitude, float longitude) {
  // The floats are widened to the instance method's doubles.
  if (Kudos* k = sharedInstance()) k->setLocationCoordinate(latitude, longitude);
}

void Kudos::classLogErrorMessageException(const std::optional<std::string>& name,
                                          const std::optional<std::string>& message,
                                          const std::optional<std::string>& exception) {
  if (Kudos* k = sharedInstance()) k->logErrorMessageException(name, message, exception);
}

void Kudos::classSetMetaDataForKey(const platform::Value& value, const std::string& key) {
  if (Kudos* k = sharedInstance()) k->setMetaDataForKey(value, key);
}

void Kudos::sessionEvent(const std::string& name) {
  if (isSupportedPlatform()) KDSession::currentSession()->logAction(name);
}

void Kudos::dismissInteractable() {
  if (Kudos* k = sharedInstance()) k->dismissActivity();
}

void Kudos::summonPortal() {
  if (Kudos* k = sharedInstance()) k->presentActivity(KDActivityTypePortal);
}

void Kudos::introduceMPoints() {
  if (Kudos* k = sharedInstance()) k->presentActivity(KDActivityTypeIntro);
}

void Kudos::insertInteractable() {
  if (Kudos* k = sharedInstance()) k->presentActivity(KDActivityTypeAchievement);
}

void Kudos::insertInteractableWithEventName(const std::string& name) {
  // sessionEvent and insertInteractable recheck the platform and the facade themselves. The early
  // return only stops the pair.
  if (!isSupportedPlatform()) return;
  sessionEvent(name);
  insertInteractable();
}

// Presents an achievement with no data, view or controller and without asking the delegate where
// to place it.
void Kudos::insertInteractable(const platform::Value&) {
  if (!isSupportedPlatform()) return;
  KDSession::currentSession()->presentActivityWithActivityDataInViewOrViewControllerPresentViewControllerInKeyWindow(
      KDActivityTypeAchievement, std::nullopt, nullptr, nullptr, false);
}

bool Kudos::interactableIsShowing() {
  return isSupportedPlatform() && KDSession::currentSession()->currentActivity() != nullptr;
}

void Kudos::initWithApplicationId(const std::string& appId) {
  Kudos* k = sharedInstance();
  if (!k) return;
  // Set before starting so the first activity presented receives style 1 through
  // sessionDidPresentActivity. The facade is then made its own deprecated delegate again.
  k->setActivityAutoDismissStyle(1);
  k->startSessionWithAppID(appId);
  setClassDelegate(k);
}

void Kudos::setClassDelegate(KudosClassDelegate* d) {
  if (Kudos* k = sharedInstance()) k->setDeprecatedDelegate(d);
}

KudosClassDelegate* Kudos::classDelegate() {
  Kudos* k = sharedInstance();
  return k ? k->deprecatedDelegate() : nullptr;
}

Config* Kudos::config() { return isSupportedPlatform() ? &KDSession::currentSession()->config() : nullptr; }

// --- From the session worker --------------------------------------------------------

void Kudos::sessionDidTransitionToState(KDSession*, int32_t state) {
  // The public facade reports stopped, online and offline only.
  if (!reportsEveryState() && (state < 0 || state > 2)) return;
  // The filter above runs on the worker thread, and the comparison and store run on the main loop.
  // A repeated state such as 1 then 1 is reported once. The inner scope releases mu_ before
  // delegate() locks it again.
  platform::RunLoop::main().post([this, state] {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state == sessionState_) return;
      sessionState_ = state;
    }
    if (KudosDelegate* d = delegate()) d->kudosDidTransitionToState(this, state);
  });
}

void Kudos::sessionActivityUnavailable(KDSession* session, int32_t type) {
  onMain([this, session, type](KudosDelegate* d) {
    // Evaluated when the task runs. If an activity is showing by then, the unavailable report is
    // dropped.
    if (!session->currentActivity()) d->kudosActivityUnavailable(this, type);
  });
}

void Kudos::sessionDidPresentActivity(KDSession*, KDActivityPrivate* activity) {
  // Each presented activity takes the facade's current dismiss style.
  if (activity) activity->setAutoDismissStyle(activityAutoDismissStyle());
}

void Kudos::sessionAchievementDidBecomeAvailable(KDSession*, std::shared_ptr<KDAchievementData> achievement) {
  // Presents unless a delegate explicitly answers false. Having no delegate, or a delegate giving
  // no answer, both lead to presentation. Presenting on the main loop asks the placement questions
  // there.
  platform::RunLoop::main().post([this, achievement] {
    KudosDelegate* d = delegate();
    if (d) {
      d->kudosAchievementDidBecomeAvailable(this, achievement);
      if (auto present = d->kudosShouldAutopresentActivity(this, KDActivityTypeAchievement); present && !*present)
        return;
    }
    presentActivity(KDActivityTypeAchievement);
  });
}

// --- Class-level messages -------------------------------------------------------------

void Kudos::kudosDidFail(const platform::Error& error) {
  onMain([this, error](KudosDelegate* d) { d->kudosDidFailWithError(this, error); });
}

void Kudos::userInfoDidChange(const platform::Dictionary& player) {
  // The manager is fetched on the calling thread and the user is read only inside the task.
  auto manager = KDSession::currentSession()->activityDataManagerShared();
  onMain([this, player, manager](KudosDelegate* d) {
    d->kudosDidUpdateUserInfo(this, player);
    // Read here: the new user reached the main thread just before this call.
    auto user = manager->user();
    d->kudosDidUpdateUser(this, user.get());
  });
}

void Kudos::interactableWillShow(bool willShow) {
  // Read now: an unavailable activity is let go before the report runs, and its
  // type would be lost.
  auto activity = currentActivity();
  // With willShow false and no activity at capture time, nothing is reported.
  onMain([this, willShow, activity](KudosDelegate* d) {
    if (willShow) d->kudosWillPresentActivity(this, activity.get());
    else if (activity) d->kudosActivityUnavailable(this, activity->activityType());
  });
}

void Kudos::interactableDisplayStarted() {
  // The activity is read when the task runs, not when the message arrives.
  onMain([this](KudosDelegate* d) { d->kudosDidPresentActivity(this, currentActivity().get()); });
}

void Kudos::interactableWillClose() {
  // On the main thread the delegate is told synchronously, before the close continues. From other
  // threads the call is posted like the rest.
  if (platform::RunLoop::isMainThread()) {
    if (KudosDelegate* d = delegate()) d->kudosWillDismissActivity(this, currentActivity().get());
    return;
  }
  onMain([this](KudosDelegate* d) { d->kudosWillDismissActivity(this, currentActivity().get()); });
}

void Kudos::interactableDidClose() {
  onMain([this](KudosDelegate* d) { d->kudosDidDismissActivity(this, currentActivity().get()); });
}

void Kudos::resetForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = nullptr;
  // Restores the facade as its own deprecated delegate, matching the member initializer.
  deprecatedDelegate_ = this;
  sessionState_ = 0;
  activityAutoDismissStyle_ = 0;
  logLevel_ = 0;
  publicActivity_.reset();
}

// --- KDActivity -------------------------------------------------------------------------

int32_t KDActivity::activityType() const { return activity_ ? activity_->type() : 0; }

// Gives, for example, "<<KDActivity: 0x...>, type:1>", with type 0 when no activity is wrapped.
std::string KDActivity::description() const {
  // The object's own description ("<KDActivity: address>"), then the type.
  return platform::format("<<KDActivity: %p>, type:%i>", static_cast<const void*>(this),
                          static_cast<int>(activityType()));
}

// --- KudosProtected ---------------------------------------------------------------------

Kudos* KudosProtected::sharedInstance() {
  // Declared as returning Kudos* because, when the plain facade already exists, that plain object
  // is what comes back.
  return sharedInstanceOfClass([] { return new KudosProtected(); });
}

std::string KudosProtected::serverUrl() const { return KDSession::currentSession()->config().ServerUrl(); }
void KudosProtected::setServerUrl(const std::string& url) { KDSession::currentSession()->config().setServerUrl(url); }
std::string KudosProtected::portalUrl() const { return KDSession::currentSession()->config().portalUrl(); }
void KudosProtected::setPortalUrl(const std::string& url) { KDSession::currentSession()->config().setPortalUrl(url); }
std::string KudosProtected::adUrl() const { return KDSession::currentSession()->config().adUrl(); }
void KudosProtected::setAdUrl(const std::string& url) { KDSession::currentSession()->config().setAdUrl(url); }
void KudosProtected::endSession() { KDSession::currentSession()->endSession(); }
platform::NotificationCenter& KudosProtected::notificationCenter() {
  return KDSession::currentSession()->notificationCenter();
}
bool KudosProtected::useCustomAchievementApi() const { return KDSession::currentSession()->useCustomAchievementApi(); }
void KudosProtected::setUseCustomAchievementApi(bool use) { KDSession::currentSession()->setUseCustomAchievementApi(use); }
void KudosProtected::notifyAchievementDismissed(const platform::Value& achievement) {
  // A null value never reaches the session.
  if (!achievement.isNull()) KDSession::currentSession()->notifyAchievementDismissed(achievement);
}
// Read through a static session call, not the current session object.
std::optional<std::string> KudosProtected::userAppId() const { return KDSession::userloginString(); }
int32_t KudosProtected::queueSize() const { return KDSession::currentSession()->backend().queueSize(); }

// Goes through the current session's data manager and is not guarded by mu_.
std::shared_ptr<KDUser> Kudos::user() const { return KDSession::currentSession()->activityDataManager().user(); }
