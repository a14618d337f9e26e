#pragma once
// Where the AdKite SDK's servers are, as run settings; the defaults reach no
// real host.

#include <string>

inline constexpr const char* kKiteMediaURLSetting = "adkite-media-url";
inline constexpr const char* kKiteXFPHostSetting = "adkite-xfp-host";
inline constexpr const char* kKiteClickDomainSetting = "adkite-click-domain";
inline constexpr const char* kKiteReachabilityHostSetting = "adkite-reachability-host";
inline constexpr const char* kKiteMediationHostSetting = "adkite-mediation-host";

namespace kite {

// The SDK media server ("http://media.adkite.example"), without a trailing "/".
std::string mediaServerURL();
// The URL of the SDK script on the media server.
std::string sdkScriptURL();
// The host of the XFP ad server.
std::string xfpHost();
// The host suffix of the ad server's click URLs (".adkite.example").
std::string clickDomainSuffix();
// The host whose reachability tells the network type.
std::string reachabilityHost();
// The host (and port) of the mediation pings' default URLs.
std::string mediationPingHost();

}  // namespace kite
