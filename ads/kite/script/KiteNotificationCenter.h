#pragma once
// The SDK's own notification centre: commands of pages that the web view does
// not carry out itself arrive here by name (the script page's "loadAdURL",
// ...), and events go into pages as calls of "KITE_ReceiveMessage".

#include <optional>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"

namespace platform::web {
class WebView;
}

class KiteNotificationCenter : public platform::NotificationCenter {
 public:
  static constexpr const char* kReceiveFunction = "KITE_ReceiveMessage";

  static KiteNotificationCenter& defaultCenter();

  // Posts the command of `url` (name; parameters as user info) from `object`;
  // nothing when it is not a command.
  void postNotificationFromURLObject(const std::string& url, const void* object);
  // The same on a later turn of the main run loop; `object` must outlive it
  // or be removed with cancelDelayedPostings.
  void postNotificationFromURLObjectWithDelay(const std::string& url, const void* object, double delay);
  void cancelDelayedPostings(const void* object);

  // Sends `event` into the page of `webView` (with `userInfo` as JSON when given).
  static void postJSNotificationUserInfoWebView(const std::string& event,
                                                const std::optional<platform::Dictionary>& userInfo,
                                                platform::web::WebView* webView);
  // The script that does it.
  static std::string scriptForEvent(const std::string& event, const std::optional<platform::Dictionary>& userInfo);
};
