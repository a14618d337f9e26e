#include "engagement/KDRequestContext.h"

#include <atomic>

#include "engagement/KDKeyMaster.h"
#include "engagement/Kudos.h"
#include "platform/foundation/settings.h"

namespace {

std::atomic<KDRequestConfig*> g_config{nullptr};
std::atomic<KDRequestSessionInfo*> g_session{nullptr};

}  // namespace

std::string KDRequestConfig::serverUrl() const {
  return platform::Settings::shared().get("kudos-server-url", kDefaultServerUrl);
}

std::string KDRequestConfig::portalUrl() const {
  return platform::Settings::shared().get("kudos-portal-url", kDefaultPortalUrl);
}

std::string KDRequestConfig::adUrl() const { return platform::Settings::shared().get("kudos-ad-url", kDefaultAdUrl); }

void KDRequestConfig::setLoggingEnabled(bool on) {
  if (Kudos* k = Kudos::sharedInstance()) k->setLogLevel(on ? 3 : 0);
}

platform::Data KDRequestSessionValues::secretKey() const {
  return secretKey_ ? *secretKey_ : KDKeyMaster::createFullKey();
}

KDRequestConfig& KDRequestContext::config() {
  static KDRequestConfig defaults;
  KDRequestConfig* c = g_config.load();
  return c ? *c : defaults;
}

KDRequestSessionInfo& KDRequestContext::session() {
  static KDRequestSessionValues defaults;
  KDRequestSessionInfo* s = g_session.load();
  return s ? *s : defaults;
}

void KDRequestContext::setConfig(KDRequestConfig* config) { g_config = config; }
void KDRequestContext::setSession(KDRequestSessionInfo* session) { g_session = session; }
