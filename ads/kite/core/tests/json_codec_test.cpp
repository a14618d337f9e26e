// The SDK's JSON reader and writer: values, every error code with its
// message, surrogate pairs, nesting limits and the writer's layout.
#include <gtest/gtest.h>

#include <string>

#include "ads/kite/core/KiteJSONCodec.h"
#include "ads/kite/core/KiteMacros.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Error;
using platform::Value;

// Holds the outer error and the innermost one that underlyingMostError finds beneath it. When
// nothing is wrapped the two pairs are equal, as most rows of the error table show.
struct Failure {
  long code;
  std::string message;
  // The innermost error, when the failure is wrapped by its container.
  long innerCode;
  std::string innerMessage;
};

// Parses with the given scalar permission and depth limit, expects the parse to fail in the JSON
// error domain, and returns both error levels. The text is optional so that an absent input (code
// 12) can be tried. The default depth of 512 sets the same limit the nesting test expects from a
// fresh codec.
Failure readFailure(const std::optional<std::string>& text, bool allowScalar = false, unsigned maxDepth = 512) {
  KiteJSONCodec codec;
  codec.setMaxDepth(maxDepth);
  Error error;
  const auto v = codec.objectWithStringAllowScalarError(text, allowScalar, &error);
  EXPECT_FALSE(v.has_value()) << *text;
  const Error inner = KiteJSONCodec::underlyingMostError(error);
  EXPECT_EQ(error.domain, kKiteJSONErrorDomain);
  return {error.code, error.localizedDescription(), inner.code, inner.localizedDescription()};
}

// Expects success but still returns an empty Value on failure, so the test reports the error text
// and goes on instead of stopping.
Value read(const std::string& text, bool allowScalar = false) {
  KiteJSONCodec codec;
  Error error;
  const auto v = codec.objectWithStringAllowScalarError(text, allowScalar, &error);
  EXPECT_TRUE(v.has_value()) << text << ": " << error.localizedDescription();
  return v.value_or(Value());
}

// Numbers come back as decimals that keep their source text, so "3" reads back as "3" with no
// binary rounding.
TEST(KiteJSONReader, ReadsValuesAsDecimalsFlagsNullsAndContainers) {
  const Value v = read(" [1, 2 , 3] ");
  ASSERT_EQ(v.count(), 3u);
  EXPECT_TRUE(v[0].isDecimal());
  EXPECT_EQ(v[2].decimalText(), "3");

  // The key "a" appears twice, first as -1.5e3 and then as 7. The check below sees 7.
  const Value o = read(R"({"a": -1.5e3, "b": true, "c": false, "d": null, "e": "x", "a": 7, "f": {}})");
  EXPECT_EQ(o["a"].decimalText(), "7");  // the later equal key wins
  EXPECT_TRUE(o["b"].isBool() && o["b"].asBool());
  EXPECT_TRUE(o["c"].isBool() && !o["c"].asBool());
  EXPECT_TRUE(o["d"].isNull());
  EXPECT_EQ(o["e"].string(), "x");
  EXPECT_TRUE(o["f"].isDictionary());
  // A bare number at the top level needs allowScalar. Its text, including the exponent's case and
  // sign, is kept as written.
  EXPECT_EQ(read("-0.25E-2", true).decimalText(), "-0.25E-2");

  // A missing comma between elements is accepted.
  EXPECT_EQ(read("[1 2]").count(), 2u);
}

TEST(KiteJSONReader, ReadsEscapesAndSurrogatePairs) {
  EXPECT_EQ(read(R"(["\u00e9"])")[0].string(), "\xC3\xA9");
  EXPECT_EQ(read(R"(["\uD83D\uDE00"])")[0].string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(read(R"(["\ud83d\ude00"])")[0].string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(read(R"(["a\"\\\/\b\f\n\r\tz"])")[0].string(), "a\"\\/\b\f\n\r\tz");
  EXPECT_EQ(read("[\"caf\xC3\xA9 \xE2\x82\xAC\"]")[0].string(), "caf\xC3\xA9 \xE2\x82\xAC");
}

// Every error code of the reader, with its message and, where the error is
// wrapped, the inner one.
TEST(KiteJSONReader, ReportsEachErrorWithItsCodeAndMessage) {
  // scalar=true lets a lone number or literal reach the number and literal checks directly. With
  // false, "7" stops at code 4 (fragment) instead.
  struct Case {
    std::optional<std::string> text;
    bool scalar;
    Failure want;
  };
  const Case cases[] = {
      {"+1", true, {2, "Leading + disallowed in number", 2, "Leading + disallowed in number"}},
      {"01", true, {2, "Leading 0 disallowed in number", 2, "Leading 0 disallowed in number"}},
      {"-", true, {2, "No digits after initial minus", 2, "No digits after initial minus"}},
      {"1.e5", true, {2, "No digits after decimal point", 2, "No digits after decimal point"}},
      {"1e+", true, {2, "No digits after exponent", 2, "No digits after exponent"}},
      {"1e999", true, {2, "Failed creating decimal instance", 2, "Failed creating decimal instance"}},
      {"x", true, {3, "Unrecognised leading character", 3, "Unrecognised leading character"}},
      {"tru", true, {3, "Expected 'true'", 3, "Expected 'true'"}},
      {"fals", true, {3, "Expected 'false'", 3, "Expected 'false'"}},
      {"nul", true, {3, "Expected 'null'", 3, "Expected 'null'"}},
      {"[x]", false, {3, "Expected value while parsing array", 3, "Unrecognised leading character"}},
      {R"({"a" 1})", false, {3, "Expected ':' separating key and value", 3, "Expected ':' separating key and value"}},
      {R"({"a": })", false, {3, "Object value expected for key: a", 3, "Unrecognised leading character"}},
      {"{1: 2}", false, {3, "Object key string expected", 3, "Object key string expected"}},
      {"7", false, {4, "Valid fragment, but not JSON", 4, "Valid fragment, but not JSON"}},
      {"\"a\tb\"", true, {5, "Unescaped control character '0x9'", 5, "Unescaped control character '0x9'"}},
      {"\"\xFF\"", true, {5, "Unescaped control character '0xffffffff'", 5, "Unescaped control character '0xffffffff'"}},
      {R"("\u12G4")", true, {6, "Broken unicode character", 6, "Missing hex quad"}},
      {R"("\uD83Dx")", true, {6, "Broken unicode character", 6, "Missing low character in surrogate pair"}},
      {R"("\uD83D\u12")", true, {6, "Broken unicode character", 6, "Missing hex digit in quad"}},
      {R"("\uD83D\u0041")", true, {6, "Broken unicode character", 6, "Invalid low surrogate char"}},
      {R"("\uDE00")", true, {6, "Broken unicode character", 6, "Invalid high character in surrogate pair"}},
      {R"("\q")", true, {8, "Illegal escape sequence '0x71'", 8, "Illegal escape sequence '0x71'"}},
      {"[1,]", false, {9, "Trailing comma disallowed in array", 9, "Trailing comma disallowed in array"}},
      {R"({"a":1 , })", false, {9, "Trailing comma disallowed in object", 9, "Trailing comma disallowed in object"}},
      {"[1] x", false, {10, "Garbage after JSON", 10, "Garbage after JSON"}},
      {"  ", true, {11, "Unexpected end of string", 11, "Unexpected end of string"}},
      {"[1,", false, {11, "End of input while parsing array", 11, "End of input while parsing array"}},
      {R"({"a":1,)", false, {11, "End of input while parsing object", 11, "End of input while parsing object"}},
      {"\"abc", true, {11, "Unexpected EOF while parsing string", 11, "Unexpected EOF while parsing string"}},
      {std::nullopt, false, {12, "Input was 'nil'", 12, "Input was 'nil'"}},
  };
  // value_or gives the absent-input row a readable trace label.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(nil)"));
    const Failure f = readFailure(c.text, c.scalar);
    EXPECT_EQ(f.code, c.want.code);
    EXPECT_EQ(f.message, c.want.message);
    EXPECT_EQ(f.innerCode, c.want.innerCode);
    EXPECT_EQ(f.innerMessage, c.want.innerMessage);
  }
}

// Bytes that are not UTF-8 inside a string end the read with an error, also
// when the run before them is plain ASCII (the reader once stopped advancing).
TEST(KiteJSONReader, RefusesBrokenUtf8WhereverItStartsInAString) {
  // The bad bytes sit at different offsets after valid text, and the last case ends the input
  // inside the string with no closing quote. Only the inner code is checked, because the outer
  // error may belong to the enclosing array.
  for (const std::string text : {"[\"ab\xC3(\"]", "[\"abc\xE2\x82\"]", "[\"a\xED\xA0\x80\"]", "[\"\xC0\xAF\"]",
                                  "[\"x\xF4\x90\x80\x80\"]", "[\"ok\xC3"}) {
    SCOPED_TRACE(text);
    const Failure f = readFailure(text);
    EXPECT_EQ(f.innerCode, kKiteJSONErrorControlCharacter);
  }
}

// nested(n) writes n '[' followed by n ']'. 512 levels read; 513 fail with "Nested too deep" as
// the innermost error.
TEST(KiteJSONReader, LimitsNestingTo512UnlessTheLimitIsOff) {
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(read(nested(512)).isArray());

  const Failure f = readFailure(nested(513));
  EXPECT_EQ(f.innerCode, kKiteJSONErrorTooDeep);
  EXPECT_EQ(f.innerMessage, "Nested too deep");

  // setMaxDepth(0) removes the configurable limit, so 513 levels read. kHardDepthLimit + 1 levels
  // are still refused with the same too-deep code.
  KiteJSONCodec unlimited;
  unlimited.setMaxDepth(0);
  Error error;
  EXPECT_TRUE(unlimited.objectWithStringError(nested(513), &error).has_value());
  // Without a limit the reader still refuses text that would exhaust its stack.
  const Failure deep = readFailure(nested(KiteJSONCodec::kHardDepthLimit + 1), false, 0);
  EXPECT_EQ(deep.innerCode, kKiteJSONErrorTooDeep);
}

// Without sorting, keys are written in the dictionary's own order (b, a, c). setSortKeys orders
// them a, b, c. setHumanReadable adds two-space indents, " : " after keys and one element per
// line, while empty containers stay as "{}" and "[]".
TEST(KiteJSONWriter, WritesCompactSortedAndIndentedForms) {
  const Value v(Dictionary{{"b", Value(Array{Value(1), Value(true), Value()})},
                           {"a", Value(Dictionary{})},
                           {"c", Value(Array{})}});
  KiteJSONCodec codec;
  Error error;
  EXPECT_EQ(codec.stringWithObjectError(v, &error), R"({"b":[1,true,null],"a":{},"c":[]})");
  codec.setSortKeys(true);
  EXPECT_EQ(codec.stringWithObjectError(v, &error), R"({"a":{},"b":[1,true,null],"c":[]})");
  codec.setHumanReadable(true);
  EXPECT_EQ(codec.stringWithObjectError(v, &error),
            "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    true,\n    null\n  ],\n  \"c\" : []\n}");
}

TEST(KiteJSONWriter, EscapesStringsAndWritesNumbersAsTheirText) {
  KiteJSONCodec codec;
  Error error;
  const Value v(Array{Value("a/b\n\"\\\x01\t\xC3\xA9"), Value(2.0), Value(0.1), Value(-3), Value(18446744073709551615ull),
                      Value::decimal(1.5, "1.50")});
  EXPECT_EQ(codec.stringWithObjectError(v, &error),
            "[\"a/b\\n\\\"\\\\\\u0001\\t\xC3\xA9\",2,0.1,-3,18446744073709551615,1.50]");
  // What it writes, it reads back.
  const auto back = KiteMacros::readJsonIntoArray(codec.stringWithObjectError(v, &error));
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)[0].string(), v[0].string());
}

// A string at the top level is refused with the fragment code by the object writer, while
// stringWithFragmentError accepts it. An infinite number is unsupported: inside an object the
// message names its key, inside an array it names the number type, and underlyingMostError finds
// the same code.
TEST(KiteJSONWriter, ReportsWhatItCannotWrite) {
  KiteJSONCodec codec;
  Error error;
  EXPECT_FALSE(codec.stringWithObjectError(Value("top"), &error));
  EXPECT_EQ(error.code, kKiteJSONErrorFragment);
  EXPECT_EQ(error.localizedDescription(), "Not valid type for JSON");
  EXPECT_EQ(codec.stringWithFragmentError(Value("top"), &error), "\"top\"");

  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(codec.stringWithObjectError(Value(Dictionary{{"k", Value(inf)}}), &error));
  EXPECT_EQ(error.code, kKiteJSONErrorUnsupported);
  EXPECT_EQ(error.localizedDescription(), "Unsupported value for key k in object");
  EXPECT_EQ(KiteJSONCodec::underlyingMostError(error).code, kKiteJSONErrorUnsupported);
  EXPECT_FALSE(codec.stringWithObjectError(Value(Array{Value(inf)}), &error));
  EXPECT_EQ(error.localizedDescription(), "JSON serialisation not supported for NSNumber");
}

// Each helper yields nothing when the JSON is the other container kind, the input is absent, or
// the value cannot be written. jsonifyArray gives an empty string for an unwritable NaN.
TEST(KiteMacros, AnswerOnlyTheKindAskedFor) {
  EXPECT_TRUE(KiteMacros::readJsonIntoDictionary(std::string(R"({"a":1})")));
  EXPECT_FALSE(KiteMacros::readJsonIntoDictionary(std::string("[1]")));
  EXPECT_FALSE(KiteMacros::readJsonIntoArray(std::string(R"({"a":1})")));
  EXPECT_FALSE(KiteMacros::readJsonIntoArray(std::nullopt));
  EXPECT_FALSE(KiteMacros::jsonifyDictionary(std::nullopt));
  EXPECT_EQ(KiteMacros::jsonifyArray(Array{Value(std::numeric_limits<double>::quiet_NaN())}), "");
  EXPECT_EQ(KiteMacros::jsonifyDictionary(Dictionary{{"k", Value("v")}}), R"({"k":"v"})");
}

}  // namespace
