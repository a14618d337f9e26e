#pragma once
// The engagement SDK's settings: server addresses, logging, request priority,
// orientation and where activities are presented. One instance, made by the
// session (KDSession::config()). The server addresses start from the run
// settings "engagement-server-url", "engagement-portal-url" and
// "engagement-ad-url", so tests and the fake servers can point the SDK
// elsewhere; the game's application id is the setting "engagement-app-id" and
// the request-signing key "engagement-signing-key" (base64 of its 512 bytes).
// Neither of the last two is ever logged.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform::ui {
class ViewController;
class Window;
}  // namespace platform::ui

class Config {
 public:
  static constexpr const char* kDefaultServerUrl = "https://api.kudosrewards.com";
  static constexpr const char* kDefaultPortalUrl = "https://portal.kudosrewards.com";
  static constexpr const char* kDefaultAdUrl = "https://ads.kudosrewards.com";

  Config();

  // The window activities go to; the application's key window when none was set.
  platform::ui::Window* currentKeyWindow() const;
  void setCurrentKeyWindow(std::shared_ptr<platform::ui::Window> window);
  // Only when a window was set.
  bool presentInKeyWindow() const;

  std::string ServerUrl() const;
  // Stored without leading and trailing "/" and without a trailing ":80" or ":443".
  void setServerUrl(const std::string& url);
  std::string portalUrl() const;
  void setPortalUrl(const std::string& url);
  std::string adUrl() const;
  void setAdUrl(const std::string& url);

  // Detailed logging: the facade's log level 3 (on) or 0 (off).
  bool LoggingEnabled() const;
  void setLoggingEnabled(bool enabled);
  // The facade's log level.
  int32_t LoggingLevel() const;
  void setLoggingLevel(int32_t level);

  // Low: requests get queue priority -4 instead of 4.
  bool NetworkPriorityIsLow() const;
  void setNetworkPriorityIsLow(bool low);
  bool DebugMode() const;
  void setDebugModeValue(bool on);
  // Stored nowhere (a class-level switch that does nothing).
  static void setDebugMode(bool) {}
  // Sent as the display orientation: 0 portrait, 1 landscape, 2 dynamic.
  int32_t orientation() const;
  void setOrientation(int32_t orientation);

  std::shared_ptr<platform::ui::ViewController> currentViewController() const;
  void setCurrentViewController(std::shared_ptr<platform::ui::ViewController> controller);

  // Leading and trailing "/" trimmed, then one trailing ":80" or ":443" removed.
  static std::string normalizedServerUrl(const std::string& url);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<platform::ui::Window> currentKeyWindow_;
  std::string serverUrl_, portalUrl_, adUrl_;
  bool networkPriorityIsLow_ = false;
  bool debugMode_ = false;
  int32_t orientation_ = 2;
  std::shared_ptr<platform::ui::ViewController> currentViewController_;
};
