/*
 * Keeps the two pointers the request pipeline reads through, each falling back to a static default
 * when none is installed. The default configuration reads the SDK's Config when one exists and its
 * constants otherwise.
 */
#include "engagement/KDRequestContext.h"

#include <atomic>

#include "engagement/KDKeyMaster.h"
#include "engagement/Kudos.h"

namespace {

// Atomic so that installing and reading may happen on different threads; the objects are not owned
// and must outlive their installation.
std::atomic<KDRequestConfig*> g_config{nullptr};
std::atomic<KDRequestSessionInfo*> g_session{nullptr};

}  // namespace

// Without a supported platform there is no session and so no settings object.
std::string KDRequestConfig::serverUrl() const {
  Config* c = Kudos::config();
  // With no Config, the default server URL is normalized the same way Config does it.
  return c ? c->ServerUrl() : Config::normalizedServerUrl(Config::kDefaultServerUrl);
}

std::string KDRequestConfig::portalUrl() const {
  Config* c = Kudos::config();
  return c ? c->portalUrl() : Config::kDefaultPortalUrl;
}

std::string KDRequestConfig::adUrl() const {
  Config* c = Kudos::config();
  return c ? c->adUrl() : Config::kDefaultAdUrl;
}

bool KDRequestConfig::networkPriorityIsLow() const {
  Config* c = Kudos::config();
  return c && c->NetworkPriorityIsLow();
}

void KDRequestConfig::setLoggingEnabled(bool on) {
  if (Config* c = Kudos::config()) c->setLoggingEnabled(on);
}

platform::Data KDRequestSessionValues::secretKey() const {
  // Without a set key, KDKeyMaster makes a full key on every call.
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
