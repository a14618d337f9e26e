#pragma once
// What the request pipeline's tests share: a configuration pointing at a test
// server, plain session values with a known key, and an independent signer
// written from the wire rules (not from the SDK's code).

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engagement/KDRequestContext.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/strings.h"

namespace kdtest {

inline constexpr const char* kAppId = "7d2f0b9e4a61c8355e0fa2d7c19b64e08f3a5d21";

class TestConfig : public KDRequestConfig {
 public:
  std::string serverUrl() const override { return server; }
  std::string portalUrl() const override { return "https://portal.example"; }
  std::string adUrl() const override { return "https://ads.example"; }
  void setLoggingEnabled(bool on) override { loggingSwitches.push_back(on); }
  std::string server = KDRequestConfig::kDefaultServerUrl;
  std::vector<bool> loggingSwitches;
};

inline platform::Data testKey() {
  platform::Data key(512);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
  return key;
}

class TestSession : public KDRequestSessionValues {
 public:
  TestSession() {
    apiKey_ = kAppId;
    secretKey_ = testKey();
  }
  void setForecastData(const platform::Dictionary& reply) override { replies.push_back(reply); }
  void logError(const std::string& name, const std::string& message) override { errors.push_back(name + ": " + message); }
  std::vector<platform::Dictionary> replies;
  std::vector<std::string> errors;
};

// Installs both for a test's life.
class ScopedContext {
 public:
  ScopedContext() {
    KDRequestContext::setConfig(&config);
    KDRequestContext::setSession(&session);
  }
  ~ScopedContext() {
    KDRequestContext::setConfig(nullptr);
    KDRequestContext::setSession(nullptr);
  }
  TestConfig config;
  TestSession session;
};

// The signature the server expects: HMAC-SHA256 over method, configured server
// address, path, the query parts ordered by name then value, application id and
// session id; base64 with "-" and "_" for "+" and "/".
inline std::string expectedSignature(const std::string& method, const std::string& server, const std::string& path,
                                     const std::string& query, const std::string& appId, const std::string& sessionId,
                                     const platform::Data& key = testKey()) {
  struct Part {
    std::string name, value, text;
    bool operator<(const Part& o) const { return name != o.name ? name < o.name : value < o.value; }
  };
  std::vector<Part> parts;
  size_t start = 0;
  while (true) {
    size_t end = query.find('&', start);
    std::string part = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t eq = part.find('=');
    parts.push_back({part.substr(0, eq), eq == std::string::npos ? "" : part.substr(eq + 1), part});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::stable_sort(parts.begin(), parts.end());
  std::string sorted;
  for (size_t i = 0; i < parts.size(); ++i) sorted += (i ? "&" : "") + parts[i].text;
  const std::string text = method + server + path + sorted + appId + sessionId;
  std::string sig = platform::base64Encode(platform::crypto::hmacSha256(key.data(), key.size(), text.data(), text.size()));
  std::replace(sig.begin(), sig.end(), '+', '-');
  std::replace(sig.begin(), sig.end(), '/', '_');
  return sig;
}

// Splits "a&b&sig=..." into the part before "&sig=" and the decoded signature.
inline std::pair<std::string, std::string> splitSignature(const std::string& text) {
  const size_t at = text.rfind("&sig=");
  if (at == std::string::npos) return {text, ""};
  return {text.substr(0, at), platform::percentDecode(text.substr(at + 5), true).value_or("")};
}

}  // namespace kdtest
