/*
 * Holds the engagement settings, each read and written under one mutex so they can be used from
 * more than one thread. The constructor seeds the three URLs from the shared settings, falling
 * back to built-in defaults, and only the server URL is normalised. The key window and view
 * controller are shared pointers set by the host, and the key window falls back to the
 * application's own when none has been set. Logging state is not stored here but read from and
 * written to the Kudos shared instance.
 */
#include "engagement/Config.h"

#include "platform/foundation/settings.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include "engagement/Kudos.h"

Config::Config() {
  const platform::Settings& s = platform::Settings::shared();
  // The server URL alone is normalised, both here and in setServerUrl. The portal and ad URLs are
  // kept as given.
  serverUrl_ = normalizedServerUrl(s.get("engagement-server-url", kDefaultServerUrl));
  portalUrl_ = s.get("engagement-portal-url", kDefaultPortalUrl);
  adUrl_ = s.get("engagement-ad-url", kDefaultAdUrl);
}

std::string Config::normalizedServerUrl(const std::string& url) {
  // Strips slashes at both ends, then at most one ":80" or ":443" suffix. For example,
  // "//host:443/" becomes "host:443" and then "host". A URL of only slashes becomes empty.
  size_t begin = 0, end = url.size();
  while (begin < end && url[begin] == '/') ++begin;
  while (end > begin && url[end - 1] == '/') --end;
  std::string out = url.substr(begin, end - begin);
  for (const char* port : {":80", ":443"}) {
    const std::string p = port;
    if (out.size() >= p.size() && out.compare(out.size() - p.size(), p.size(), p) == 0) {
      out.erase(out.size() - p.size());
      break;
    }
  }
  return out;
}

platform::ui::Window* Config::currentKeyWindow() const {
  std::lock_guard<std::mutex> lock(mu_);
  // When no window has been set, the application's current key window is returned instead.
  return currentKeyWindow_ ? currentKeyWindow_.get() : platform::ui::Application::shared().keyWindow();
}

void Config::setCurrentKeyWindow(std::shared_ptr<platform::ui::Window> window) {
  std::lock_guard<std::mutex> lock(mu_);
  currentKeyWindow_ = std::move(window);
}

bool Config::presentInKeyWindow() const {
  std::lock_guard<std::mutex> lock(mu_);
  // True only when a window has been set explicitly. The fallback in currentKeyWindow does not
  // count.
  return currentKeyWindow_ != nullptr;
}

std::string Config::ServerUrl() const {
  std::lock_guard<std::mutex> lock(mu_);
  return serverUrl_;
}

void Config::setServerUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(mu_);
  // The raw value is compared against the stored, already normalised one. A different spelling of
  // the same URL is simply normalised again to the same result.
  if (url != serverUrl_) serverUrl_ = normalizedServerUrl(url);
}

std::string Config::portalUrl() const {
  std::lock_guard<std::mutex> lock(mu_);
  return portalUrl_;
}

void Config::setPortalUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(mu_);
  portalUrl_ = url;
}

std::string Config::adUrl() const {
  std::lock_guard<std::mutex> lock(mu_);
  return adUrl_;
}

void Config::setAdUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(mu_);
  adUrl_ = url;
}

// Enabled means exactly level 3. Any other level, including those above 3, reads as disabled.
bool Config::LoggingEnabled() const { return LoggingLevel() == 3; }

void Config::setLoggingEnabled(bool enabled) { setLoggingLevel(enabled ? 3 : 0); }

int32_t Config::LoggingLevel() const {
  Kudos* k = Kudos::sharedInstance();
  // Without a Kudos instance the level reads as 0, and setLoggingLevel has nothing to change.
  return k ? k->logLevel() : 0;
}

void Config::setLoggingLevel(int32_t level) {
  if (Kudos* k = Kudos::sharedInstance()) k->setLogLevel(level);
}

bool Config::NetworkPriorityIsLow() const {
  std::lock_guard<std::mutex> lock(mu_);
  return networkPriorityIsLow_;
}

void Config::setNetworkPriorityIsLow(bool low) {
  std::lock_guard<std::mutex> lock(mu_);
  networkPriorityIsLow_ = low;
}

bool Config::DebugMode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return debugMode_;
}

void Config::setDebugModeValue(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  debugMode_ = on;
}

int32_t Config::orientation() const {
  std::lock_guard<std::mutex> lock(mu_);
  return orientation_;
}

void Config::setOrientation(int32_t orientation) {
  std::lock_guard<std::mutex> lock(mu_);
  orientation_ = orientation;
}

std::shared_ptr<platform::ui::ViewController> Config::currentViewController() const {
  std::lock_guard<std::mutex> lock(mu_);
  return currentViewController_;
}

void Config::setCurrentViewController(std::shared_ptr<platform::ui::ViewController> controller) {
  std::lock_guard<std::mutex> lock(mu_);
  currentViewController_ = std::move(controller);
}
