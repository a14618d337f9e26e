/*
 * Narrows webhost's URL checks for ads: each predicate first requires a well-formed string, and
 * the openable check adds mailto and tel to web addresses.
 */
#include "ads/rotor/ad_url_policy.h"

#include "platform/net/url.h"
#include "webhost/url_policy.h"

namespace rotor {

bool isOpenableAdURL(const std::string& url) {
  const std::string scheme = platform::net::urlSchemeLowered(url);
  // The scheme is lowered, so "TEL:" passes like "tel:".
  return isWellFormedURLString(url) && (webhost::isWebURL(url) || scheme == "mailto" || scheme == "tel");
}

bool isWebURL(const std::string& url) { return isWellFormedURLString(url) && webhost::isWebURL(url); }

bool isWellFormedURLString(const std::string& url) { return webhost::isWellFormedURLString(url); }

}  // namespace rotor
