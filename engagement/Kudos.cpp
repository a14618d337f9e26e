#include "engagement/Kudos.h"

#include <cstdlib>

#include "platform/foundation/device.h"
#include "platform/foundation/log.h"

namespace {

bool isValidAppId(const std::string& id) {
  if (id.size() != 40) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Delegate calls always go through the main loop, also from the main thread.
void onMain(std::function<void()> task) { platform::RunLoop::main().post(std::move(task)); }

}  // namespace

void kudosLog(const std::string& line) {
  Kudos* k = Kudos::sharedInstance();
  if (k && k->logLevel() > 0) platform::logDiag("kudos", "%s", line.c_str());
}

Kudos* Kudos::sharedInstance() {
  if (!isSupportedPlatform()) return nullptr;
  static std::mutex lock;
  static Kudos* shared = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!shared) shared = new Kudos();  // lives for the process
  return shared;
}

bool Kudos::isSupportedPlatform() {
  return std::strtof(platform::Device::shared().systemVersion().c_str(), nullptr) >= 4.0f;
}

void Kudos::setDelegate(KudosDelegate* d) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = d;
}

KudosDelegate* Kudos::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delegate_;
}

void Kudos::startSessionWithAppID(const std::string& appId) {
  if (!isValidAppId(appId)) {
    platform::Error error{kErrorDomain, 102,
                          platform::Dictionary{{"NSLocalizedDescription", "App ID is not a valid session m app id."}}};
    kudosDidFail(error);
    return;
  }
  KDSession* session = KDSession::currentSession();
  session->setDelegate(this);
  session->startSession(appId);
}

void Kudos::logAction(const std::optional<std::string>& name) {
  if (!name) return;
  KDSession::currentSession()->logAction(*name);
}

void Kudos::presentActivity(int32_t type) { presentActivityWithData(type, std::nullopt); }

void Kudos::presentActivityWithData(int32_t type, const std::optional<platform::Value>& data) {
  // Views and controllers to present in come with the activity screens; until
  // then the key window is never asked for.
  KDSession::currentSession()->presentActivity(type, data, false);
}

void Kudos::dismissActivity() { KDSession::currentSession()->dismissActivity(); }

bool Kudos::isActivityAvailable(int32_t type) const {
  // Achievements become available with the activity data; none is known yet.
  return type == KDActivityTypePortal || type == KDActivityTypeIntro;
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

void Kudos::kudosDidFail(const platform::Error& error) {
  onMain([this, error] {
    if (KudosDelegate* d = delegate()) d->kudosDidFailWithError(this, error);
  });
}

void Kudos::sessionDidTransitionToState(KDSession*, int32_t state) {
  if (state < 0 || state > 2) return;  // the public facade reports stopped, online and offline only
  onMain([this, state] {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state == sessionState_) return;
      sessionState_ = state;
    }
    if (KudosDelegate* d = delegate()) d->kudosDidTransitionToState(this, state);
  });
}

void Kudos::sessionActivityUnavailable(KDSession* session, int32_t type) {
  onMain([this, session, type] {
    if (session->currentActivity()) return;
    if (KudosDelegate* d = delegate()) d->kudosActivityUnavailable(this, type);
  });
}

void Kudos::sessionDidPresentActivity(KDSession*, KDActivityPrivate* activity) {
  if (activity) activity->setAutoDismissStyle(activityAutoDismissStyle());
}

void Kudos::resetForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = nullptr;
  sessionState_ = 0;
  activityAutoDismissStyle_ = 0;
  logLevel_ = 0;
}
