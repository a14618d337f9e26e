// The SDK's JSON writer and reader and its Base64, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "ads/lumen/core/LMBase64.h"
#include "ads/lumen/core/LMJSON.h"
#include "ads/lumen/core/LMJSONParser.h"

namespace {

using platform::Value;

// Turns bytes into a string so that the cases compare and print as text.
std::string text(const platform::Data& d) { return std::string(d.begin(), d.end()); }

TEST(LumenJSONWriter, WritesArraysDictionariesAndScalars) {
  struct Case {
    Value object;
    std::string json;
    bool ok;
  };
  platform::Dictionary withKey;
  withKey.set("k", Value(1));
  platform::Dictionary nested;
  nested.set("list", Value(platform::Array{Value(true), Value(false), Value(-3)}));
  nested.set("s", Value("a\"b"));
  // Booleans are written as 1 and 0 and keys are written bare, while a parsed number keeps its
  // source text. Data has no JSON form, so it becomes null and the flag is false, even inside an
  // array whose other items are written.
  const Case cases[] = {
      {Value(platform::Array{Value("x"), Value(1.5), Value()}), R"(["x",1.5,null])", true},
      {Value(withKey), "{k:1}", true},
      {Value(nested), R"({list:[1,0,-3],s:"a\"b"})", true},
      {*LMJSON::objectWithString("-0.5e+2"), "-0.5e+2", true},
      {Value(platform::Data{1, 2}), "null", false},
      {Value(platform::Array{Value(platform::Data{}), Value(2)}), "[null,2]", false},
  };
  for (const auto& c : cases) {
    LMJSON writer;
    EXPECT_EQ(writer.addObject(c.object), c.ok) << c.json;
    EXPECT_EQ(writer.string(), c.json);
    // stringWithObject must give the same text as the writer, whatever the flag.
    EXPECT_EQ(LMJSON::stringWithObject(c.object), c.json);
  }
}

TEST(LumenJSONWriter, EscapesControlCharactersQuotesAndBackslashesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain / text", "plain / text"},
      {std::string("a\tb\x01" "c/d", 7), "a\\tb\\u0001c/d"},
      {"q\"b\\\n\r\b\f", "q\\\"b\\\\\\n\\r\\b\\f"},
      {std::string("\0", 1), "\\u0000"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(LMJSON::stringByEscapingCharacters(in), out);
    if (in.find('\x01') == std::string::npos && in[0] != '\0') {
      EXPECT_EQ(LMJSON::stringByUnescapingCharacters(out), in);
    }
  }
  EXPECT_EQ(LMJSON::stringByUnescapingCharacters("\\u0041\\x\\"), "\\u0041\\x\\");
}

TEST(LumenJSONParser, ReadsWhatItShould) {
  EXPECT_EQ(LMJSON::objectWithString("5")->asDouble(), 5);
  EXPECT_EQ(LMJSON::objectWithString(" -0.5e+2 ")->asDouble(), -50);
  EXPECT_EQ(LMJSON::objectWithString("-0.5e+2")->decimalText(), "-0.5e+2");
  // No comma is needed between array items.
  EXPECT_EQ(LMJSON::objectWithString("[1 2]")->count(), 2u);
  EXPECT_EQ(*LMJSON::objectWithString("true"), Value(true));
  EXPECT_EQ(*LMJSON::objectWithString("false"), Value(false));
  EXPECT_TRUE(LMJSON::objectWithString("null")->isNull());
  // A surrogate pair written as two escapes becomes one four-byte UTF-8 character.
  EXPECT_EQ(LMJSON::objectWithString(R"("\ud83d\ude00")")->string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(LMJSON::objectWithString(R"("\u00e9\/\"")")->string(), "\xC3\xA9/\"");
  // The repeated "a" keeps its later value, and the dictionary holds two keys.
  const auto dict = LMJSON::objectWithString(R"({"a": 1, "b": [true, null], "a": "again"})");
  ASSERT_TRUE(dict && dict->isDictionary());
  EXPECT_EQ((*dict)["a"].string(), "again");
  EXPECT_EQ((*dict)["b"].count(), 2u);
  EXPECT_EQ(dict->dictionary().size(), 2u);
}

TEST(LumenJSONParser, RefusesWhatItShould) {
  // Each of these is refused: bad numbers, trailing commas, bare keys, lone surrogates, misspelled
  // literals, unterminated text, raw control bytes, invalid UTF-8 bytes, trailing data, and empty
  // or blank input.
  const std::string bad[] = {
      "01", "-", "1.", "1e", "[1,]", R"({"a":1,})", "{a:1}", R"("\ude00")", R"("\ud83d")", "True", "nul",
      "[1", R"("abc)", "\"a\x01\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xFF\"", "1 2", R"("\x")", "", "  ",
      std::string("[1]\0", 4), "{\"a\" 1}", "[,1]",
  };
  for (const auto& text : bad) EXPECT_FALSE(LMJSON::objectWithString(text)) << text;

  LMJSONParser parser;
  EXPECT_FALSE(parser.objectWithStringAllowScalar("5", false));
  EXPECT_TRUE(parser.objectWithStringAllowScalar("[5]", false));
  // With maxDepth 2, siblings at the same level pass because closing a container lowers the depth
  // again.
  parser.setMaxDepth(2);
  EXPECT_TRUE(parser.objectWithStringAllowScalar("[[1]]", false));
  EXPECT_FALSE(parser.objectWithStringAllowScalar("[[[1]]]", false));
  EXPECT_TRUE(parser.objectWithStringAllowScalar("[[1],[2]]", false));
}

TEST(LumenJSONParser, DeepNestingFailsWithoutExhaustingTheStack) {
  // Parsing stops at the first container past kHardDepthLimit, so 200000 open brackets recurse
  // only that deep.
  const std::string deep(200000, '[');
  EXPECT_FALSE(LMJSON::objectWithString(deep));
  const std::string ok = std::string(LMJSONParser::kHardDepthLimit, '[') + std::string(LMJSONParser::kHardDepthLimit, ']');
  EXPECT_TRUE(LMJSON::objectWithString(ok));
  // One level more than the limit fails.
  const std::string over = "[" + ok + "]";
  EXPECT_FALSE(LMJSON::objectWithString(over));
}

TEST(LumenBase64, DecodesOnlyTheBytesTheTextCarries) {
  // The decoder skips bytes outside its alphabet and does not need padding. A single leftover
  // character holds no full byte and yields nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"QUJD", "ABC"}, {"QUI=", "AB"}, {"QQ==", "A"}, {"QQ", "A"},  {"QUI", "AB"},
      {"Q", ""},       {"", ""},       {"QU JD\n", "ABC"}, {"Q*U!JD", "ABC"}, {"QUJDRA", "ABCD"},
      {"====", ""},    {"Q=JD", std::string("@\x02\x43", 3)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text(LMBase64::dataWithBase64String(in)), out) << in;
  EXPECT_EQ(LMBase64::stringWithBase64String("QQBC"), "A");  // up to the first zero byte
  const platform::Data withZero = {'Q', 'U', 'J', 'D', 0, 'Q', 'Q'};
  // dataWithBase64Data also stops at the first zero byte of its input, so the "QQ" after it is
  // ignored.
  EXPECT_EQ(text(LMBase64::dataWithBase64Data(withZero)), "ABC");
}

TEST(LumenBase64, EncodesWithPaddingAndRoundTrips) {
  const std::pair<std::string, std::string> cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"},
                                                       {"\xFF\xFE\xFD", "//79"}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(LMBase64::base64StringWithString(in), out);
    EXPECT_EQ(LMBase64::stringWithBase64String(out), in);
  }
  platform::Data all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  // Dropping 0 to 9 trailing bytes covers every remainder of the length modulo 3 several times.
  for (size_t n = 0; n < 10; ++n) {
    const platform::Data part(all.begin(), all.end() - static_cast<long>(n));
    EXPECT_EQ(LMBase64::dataWithBase64String(LMBase64::base64StringWithData(part)), part);
  }
}

}  // namespace
