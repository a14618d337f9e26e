/*
 * Turns command URLs into notifications posted on this centre, either at once or on a later turn
 * of the main run loop. It also builds the script that delivers an event into a page as a call of
 * kReceiveFunction, with a quoted name and optional JSON. The shared instance comes from
 * kite::SharedInstance and is released by the platform's instance reset, which this file registers
 * when its static flag is initialised.
 */
#include "ads/kite/script/KiteNotificationCenter.h"

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_shared.h"
#include "ads/kite/net/KiteNotification.h"
#include "platform/foundation/instances.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/web_view.h"

namespace {

// Registration happens when this flag is initialised; its value is never read, only touched in
// defaultCenter.
const bool kCenterResetRegistered =
    platform::registerInstanceReset([] { kite::SharedInstance<KiteNotificationCenter>::release(); });

// The event name as a single-quoted script string. The SDK's own names need
// no escaping; the quoting keeps the call whole whatever the name.
std::string quoted(const std::string& text) {
  // A quote or backslash gets a backslash, and control bytes and '<' become \xNN; so a'b becomes
  // 'a\'b' and a newline becomes \x0a.
  std::string out = "'";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || c == '<') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

KiteNotificationCenter& KiteNotificationCenter::defaultCenter() {
  (void)kCenterResetRegistered;
  return kite::SharedInstance<KiteNotificationCenter>::get();
}

void KiteNotificationCenter::postNotificationFromURLObject(const std::string& url, const void* object) {
  const auto n = KiteNotification::notificationFromURL(url);
  if (!n) return;
  platform::Value info;
  // Without parameters the user info stays an empty Value; otherwise each parameter pair is copied
  // into one dictionary entry.
  if (n->parameters()) {
    platform::Dictionary d;
    for (const auto& [k, v] : *n->parameters()) d.set(k, platform::Value(v));
    info = platform::Value(std::move(d));
  }
  post(n->name(), object, std::move(info));
}

void KiteNotificationCenter::postNotificationFromURLObjectWithDelay(const std::string& url, const void* object,
                                                                   double delay) {
  // The request is keyed on object, or on this centre when object is null; the lambda holds url by
  // copy and holds this and object as raw pointers.
  platform::RunLoop::main().performAfterDelay(object ? object : this, delay, [this, url, object] {
    postNotificationFromURLObject(url, object);
  });
}

void KiteNotificationCenter::cancelDelayedPostings(const void* object) {
  platform::RunLoop::main().cancelPreviousPerformRequests(object);
}

std::string KiteNotificationCenter::scriptForEvent(const std::string& event,
                                                   const std::optional<platform::Dictionary>& userInfo) {
  // With no user info the call has one argument: event ready gives KITE_ReceiveMessage('ready');
  // with user info the jsonified dictionary, or an empty string, follows a comma.
  if (!userInfo) return std::string(kReceiveFunction) + "(" + quoted(event) + ");";
  const std::string json = KiteMacros::jsonifyDictionary(userInfo).value_or("");
  return std::string(kReceiveFunction) + "(" + quoted(event) + ", " + json + ");";
}

void KiteNotificationCenter::postJSNotificationUserInfoWebView(const std::string& event,
                                                               const std::optional<platform::Dictionary>& userInfo,
                                                               platform::web::WebView* webView) {
  if (!webView) return;
  webView->stringByEvaluatingJavaScriptFromString(scriptForEvent(event, userInfo));
}
