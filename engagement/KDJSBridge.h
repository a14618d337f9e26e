#pragma once
// Reading a page's bridge notification: the page announces one with a
// "JSBridge://ReadNotificationWithId=<id>" navigation, and the object it
// holds under that id comes back as JSON whose values are typed
// ({"type", "value"}). Shared by the activity controller and the browser.

#include <optional>
#include <string>

#include "platform/foundation/value.h"

class KDJSBridge {
 public:
  static constexpr const char* kReadNotificationPrefix = "JSBridge://ReadNotificationWithId=";

  // The id after the first "=" of a read-notification URL; nothing for any
  // other URL, and nothing for an id that is not letters, digits, "_" or "-"
  // (the id is pasted into script).
  static std::optional<std::string> getJSNotificationId(const std::string& url);
  // The script that hands back the notification object's JSON.
  static std::string readNotificationScript(const std::string& id);

  // Every value translated under the same key (untranslatable ones are null).
  static platform::Value translateDictionary(const platform::Value& dictionary);
  // "string", "number", "boolean", "image" (the decoded picture's bytes) and
  // "array" (the values under "obj0", "obj1", ...); null for anything else.
  static platform::Value translateObject(const platform::Value& typed);
  // Standard base64: white space and "=" skipped, any other stray character or
  // a dangling single character refused.
  static std::optional<platform::Data> dataWithBase64EncodedString(const std::optional<std::string>& text);
};
