/*
 * Reads server locations from the shared platform settings, each with a built-in default when the
 * setting is absent. Hosts used for matching are lower-cased. The media URL loses its trailing
 * slashes, so paths are appended with a single "/".
 */
#include "ads/kite/core/KiteSettings.h"

#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"

namespace kite {

std::string mediaServerURL() {
  std::string url = platform::Settings::shared().get(kKiteMediaURLSetting, "http://media.adkite.example");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string sdkScriptURL() { return mediaServerURL() + "/sdk-core-v40.js"; }

std::string xfpHost() {
  return platform::toLowerAscii(platform::Settings::shared().get(kKiteXFPHostSetting, "pubads.xfp.example"));
}

std::string clickDomainSuffix() {
  return platform::toLowerAscii(platform::Settings::shared().get(kKiteClickDomainSetting, ".adkite.example"));
}

std::string reachabilityHost() {
  return platform::Settings::shared().get(kKiteReachabilityHostSetting, "www.example.com");
}

std::string mediationPingHost() {
  return platform::Settings::shared().get(kKiteMediationHostSetting, "mediation.adkite.example");
}

}  // namespace kite
