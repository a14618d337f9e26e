#include "ads/rotor/ad_url_policy.h"

#include "platform/net/url.h"

namespace rotor {

bool isOpenableAdURL(const std::string& url) {
  const std::string scheme = platform::net::urlSchemeLowered(url);
  return isWellFormedURLString(url) &&
         (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel");
}

bool isWebURL(const std::string& url) {
  const std::string scheme = platform::net::urlSchemeLowered(url);
  return isWellFormedURLString(url) && (scheme == "http" || scheme == "https");
}

bool isWellFormedURLString(const std::string& url) {
  if (url.empty()) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

}  // namespace rotor
