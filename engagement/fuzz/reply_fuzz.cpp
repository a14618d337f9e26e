// The readers of what the engagement server and outside URLs hand the SDK:
// JSON replies and what they switch, query strings and URLs. Nothing may
// crash; sorting a query for signing keeps every byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engagement/KDRequestContext.h"
#include "engagement/KDRequestQueue.h"
#include "engagement/KDRequestUtils.h"
#include "engagement/KDSignatureUtils.h"
#include "engagement/KDURLUtils.h"
#include "platform/foundation/strings.h"

namespace {

// No session or settings object behind the reply: only what it would change.
struct QuietConfig : KDRequestConfig {
  std::string serverUrl() const override { return "https://api.kudosrewards.com"; }
  void setLoggingEnabled(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietConfig config;
  KDRequestContext::setConfig(&config);
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (auto reply = KDRequestUtils::parseRequestData(text)) KDRequestQueue::applyJSONApiReply(*reply);

  for (const auto& [name, value] : KDURLUtils::parseQueryString(text))
    if (!platform::isValidUtf8(name) || !platform::isValidUtf8(value.asString())) std::abort();

  if (KDSignatureUtils::sortedQueryForSigning(text).size() != text.size()) std::abort();
  if (auto parts = KDURLUtils::splitURL(text)) {
    if (parts->host.empty()) std::abort();
    if (parts->port && (*parts->port < 0 || *parts->port > 65535)) std::abort();
  }
  KDURLUtils::stripURL(text);
  KDRequestUtils::maySignURL(text);
  return 0;
}
