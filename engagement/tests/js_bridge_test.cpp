/*
 * Table-driven checks of KDJSBridge's static helpers: pulling notification ids out of bridge URLs
 * and building the read script, turning {"type","value"} dictionaries into plain values, and
 * decoding base64 into bytes or nothing.
 */
#include "engagement/KDJSBridge.h"

#include <gtest/gtest.h>

#include "platform/foundation/strings.h"

using platform::Value;

namespace {

// Wraps a value in the bridge's {"type","value"} form, which every input in TranslatesTypedValues
// uses.
Value typed(const char* type, Value value) { return Value(platform::Dictionary{{"type", type}, {"value", value}}); }

TEST(JSBridge, NotificationIds) {
  // The accepted ids here hold only letters, digits, '-' and '_'. An empty id, one with script
  // characters, a lower-case scheme, or a scheme that is not at the very start all give nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"JSBridge://ReadNotificationWithId=17", "17"},
      {"JSBridge://ReadNotificationWithId=a-b_C", "a-b_C"},
      {"JSBridge://ReadNotificationWithId=", std::nullopt},
      {"JSBridge://ReadNotificationWithId=1);alert(2", std::nullopt},  // would run as script
      {"jsbridge://ReadNotificationWithId=1", std::nullopt},
      {"http://x.test/?JSBridge://ReadNotificationWithId=1", std::nullopt},
  };
  for (const auto& [url, id] : cases) EXPECT_EQ(KDJSBridge::getJSNotificationId(url), id) << url;
  EXPECT_EQ(KDJSBridge::readNotificationScript("17"), "JSBridge_getJsonStringForObjectWithId(17)");
}

TEST(JSBridge, TranslatesTypedValues) {
  // A 1 x 1 PNG.
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  // "list" is keyed obj1 before obj0, yet the output is an array in index order, so [0] is "a".
  // The "number" text "2.5" becomes 2.5. "broken" decodes but is no image, so it becomes null.
  const Value note(platform::Dictionary{
      {"message", typed("string", "{\"handler\":\"close\"}")},
      {"count", typed("number", "2.5")},
      {"flag", typed("boolean", true)},
      {"picture", typed("image", png)},
      {"broken", typed("image", "aGVsbG8=")},  // not a picture
      {"list", typed("array", Value(platform::Dictionary{{"obj1", typed("number", 2)}, {"obj0", typed("string", "a")}}))},
      {"odd", typed("String", "x")},
  });
  const Value out = KDJSBridge::translateDictionary(note);
  EXPECT_EQ(out["message"].asString(), "{\"handler\":\"close\"}");
  EXPECT_DOUBLE_EQ(out["count"].asDouble(), 2.5);
  EXPECT_TRUE(out["flag"].isBool() && out["flag"].asBool());
  EXPECT_TRUE(out["picture"].isData());
  EXPECT_TRUE(out["broken"].isNull());
  ASSERT_EQ(out["list"].count(), 2u);
  EXPECT_EQ(out["list"][0].asString(), "a");
  EXPECT_DOUBLE_EQ(out["list"][1].asDouble(), 2);
  EXPECT_TRUE(out["odd"].isNull()) << "type names match exactly";
  // Input that is not a dictionary yields an empty dictionary.
  EXPECT_TRUE(KDJSBridge::translateDictionary(Value("x")).dictionary().empty());
}

TEST(JSBridge, Base64) {
  // A newline inside the text is skipped, and missing padding is accepted after two or three
  // characters in the last group. Five characters leave one, which is refused. '*' and '-' are
  // refused, and an absent string gives nullopt.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"aGVsbG8=", "hello"},   {"aGVs\nbG8", "hello"}, {"aGVsbA==", "hell"}, {"", ""},
      {"aGVsb", std::nullopt},  // a dangling single character
      {"aGV*sbG8", std::nullopt}, {"aGVs-bG8", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& [in, out] : cases) {
    const auto got = KDJSBridge::dataWithBase64EncodedString(in);
    ASSERT_EQ(got.has_value(), out.has_value()) << in.value_or("(none)");
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *out);
    }
  }
}

}  // namespace
