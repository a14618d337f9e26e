#pragma once
// Where the AdKite SDK's servers are, as run settings; the defaults reach no
// real host.

#include <string>

inline constexpr const char* kKiteMediaURLSetting = "adkite-media-url";
inline constexpr const char* kKiteXFPHostSetting = "adkite-xfp-host";
inline constexpr const char* kKiteClickDomainSetting = "adkite-click-domain";
inline constexpr const char* kKiteReachabilityHostSetting = "adkite-reachability-host";
inline constexpr const char* kKiteMediationHostSetting = "adkite-mediation-host";
// The 16-byte key of the encoded location, as 32 hexadecimal digits.
inline constexpr const char* kKiteLocationKeySetting = "adkite-location-key";
// Seconds a banner waits for the SDK script to answer.
inline constexpr const char* kKiteScriptTimeoutSetting = "adkite-script-timeout";

namespace kite {

inline constexpr const char* kDefaultLocationKeyHex = "a3c1e07f5b9d246810fe3c5a7b2d9e41";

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
