#pragma once
// What the request pipeline (URLs, signing, the store and the queue) reads of
// the SDK around it: the configuration's server addresses and the running
// session's ids, key and device data. The session installs itself here; until
// it does, and in tests, the plain values below stand in.

#include <memory>
#include <optional>
#include <string>

#include "engagement/Config.h"
#include "platform/foundation/value.h"

// The server addresses and switches of the SDK's configuration (`Config`);
// tests put their own in.
class KDRequestConfig {
 public:
  virtual ~KDRequestConfig() = default;
  virtual std::string serverUrl() const;
  virtual std::string portalUrl() const;
  virtual std::string adUrl() const;
  virtual bool networkPriorityIsLow() const;
  // A server reply may switch the SDK's detailed logging on or off.
  virtual void setLoggingEnabled(bool on);

  static constexpr const char* kDefaultServerUrl = Config::kDefaultServerUrl;
  // The registered domain of the default API server: hosts under it get signed.
  static constexpr const char* kApiDomain = "kudosrewards.com";
};

// The running session as the pipeline sees it.
class KDRequestSessionInfo {
 public:
  virtual ~KDRequestSessionInfo() = default;
  // The application id.
  virtual std::optional<std::string> apiKey() const = 0;
  // The server's session id, once known.
  virtual std::optional<std::string> sessionId() const = 0;
  virtual std::optional<std::string> localSessionId() const = 0;
  // The signing key (never logged, never stored).
  virtual platform::Data secretKey() const = 0;
  // The device data sent with the session (stored with a local session).
  virtual platform::Dictionary deviceData() const = 0;
  // A JSON reply of an API request (forecast, player...).
  virtual void setForecastData(const platform::Dictionary& /*reply*/) {}
  // Install attribution asked for by a reply.
  virtual void trackInstall(const std::string& /*appKey*/, const std::string& /*engagementId*/,
                            const std::string& /*scheme*/) {}
  // An error the SDK reports to its server.
  virtual void logError(const std::string& /*name*/, const std::string& /*message*/) {}
};

// Plain values for the time before a session installs itself.
class KDRequestSessionValues : public KDRequestSessionInfo {
 public:
  std::optional<std::string> apiKey() const override { return apiKey_; }
  std::optional<std::string> sessionId() const override { return sessionId_; }
  std::optional<std::string> localSessionId() const override { return localSessionId_; }
  platform::Data secretKey() const override;
  platform::Dictionary deviceData() const override { return deviceData_; }

  std::optional<std::string> apiKey_;
  std::optional<std::string> sessionId_;
  std::optional<std::string> localSessionId_;
  std::optional<platform::Data> secretKey_;  // empty: the configured signing key
  platform::Dictionary deviceData_;
};

class KDRequestContext {
 public:
  static KDRequestConfig& config();
  static KDRequestSessionInfo& session();
  // Not owned; nullptr restores the defaults.
  static void setConfig(KDRequestConfig* config);
  static void setSession(KDRequestSessionInfo* session);
};
