// What an ad page writes into a navigation: command URLs, the parameters of
// "open", mail and message links, page URLs for the stash and referers, and
// the event scripts made from what a command carries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/script/KiteAdURLStash.h"
#include "ads/kite/script/KiteMRAIDInterceptor.h"
#include "ads/kite/script/KiteNotificationCenter.h"
#include "ads/kite/views/KiteOpener.h"
#include "ads/kite/views/KiteViewController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto n = KiteNotification::notificationFromURL(text)) {
    (void)n->description();
    (void)KiteOpener::orientationCodeFromString(n->parameter("o"));
    if (n->parameters()) {
      platform::Dictionary info;
      for (const auto& [k, v] : *n->parameters()) info.set(k, platform::Value(v));
      (void)KiteNotificationCenter::scriptForEvent(n->name(), info);
    }
  }
  (void)KiteNotification::notificationFromURL("kmsg://ad/" + text);
  (void)KiteNotification::notificationFromURL("adkite://launch?" + text);
  (void)KiteOpener::mailDraftFromURL("mailto:" + text);
  (void)KiteOpener::messageDraftFromURL("sms:" + text);
  (void)KiteAdURLStash::canonicalURLForURL(text);
  (void)KiteMRAIDInterceptor::shouldRedirectForMRAID(text);
  (void)KiteViewController::orientationFromString(text);
  return 0;
}
