/*
 * Checks the JSON writer's output byte for byte: compact and two-space human layout, keys in
 * insertion or sorted order, string escapes at every position, number formats, and the values it
 * must refuse. The stream writer, driven call by call with a delegate that accumulates its output,
 * is the reference for whole-value writing, enforces call order and depth itself, and is checked
 * with its escape cache set up, cleaned up and unavailable. Written text is parsed back to confirm
 * it reads as the value written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "http/GH_JsonLog.h"
#include "http/GH_JsonParser.h"
#include "http/GH_JsonStreamWriter.h"
#include "http/GH_JsonWriter.h"
#include "http/KDJSONHelper.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Writes with the given layout and key order, expects success, and returns an empty string if the
// writer fails.
std::string write(const Value& v, bool human = false, bool sort = false) {
  GH_JsonWriter writer;
  writer.setHumanReadable(human);
  writer.setSortKeys(sort);
  auto s = writer.stringWithObject(v);
  EXPECT_TRUE(s.has_value()) << writer.error();
  return s.value_or("");
}

// Expects the writer to refuse the value and returns its message.
std::string errorOf(const Value& v) {
  GH_JsonWriter writer;
  EXPECT_FALSE(writer.stringWithObject(v).has_value());
  return writer.error();
}

// Wraps an empty array depth - 1 more times: depth 3 gives [[[]]], written as 2 × 3 = 6
// characters.
Value nestedArrays(int depth) {
  Value v = Value(Array{});
  for (int i = 1; i < depth; ++i) v = Value(Array{v});
  return v;
}

}  // namespace

TEST(JsonWriter, CompactAndHumanReadableLayout) {
  Value one(Dictionary{{"a", 1}});
  EXPECT_EQ(write(one), "{\"a\":1}");
  // Human layout puts each member on its own line, indented two spaces per level, with a space
  // after the colon.
  EXPECT_EQ(write(one, true), "{\n  \"a\": 1\n}");
  EXPECT_EQ(write(Value(Array{})), "[]");
  // An empty array in human layout still breaks the line between its brackets.
  EXPECT_EQ(write(Value(Array{}), true), "[\n]");
  Value deep(Dictionary{{"list", Value(Array{1, Value(Dictionary{{"x", nullptr}})})}, {"b", true}});
  EXPECT_EQ(write(deep), R"({"list":[1,{"x":null}],"b":true})");
  EXPECT_EQ(write(deep, true),
            "{\n  \"list\": [\n    1,\n    {\n      \"x\": null\n    }\n  ],\n  \"b\": true\n}");
}

TEST(JsonWriter, KeysInTheirOwnOrderOrSorted) {
  Value v(Dictionary{{"b", 1}, {"a", 2}, {"\xC3\xA9", 3}, {"B", 4}});
  EXPECT_EQ(write(v), "{\"b\":1,\"a\":2,\"\xC3\xA9\":3,\"B\":4}");
  // Sorting compares bytes: "B" (0x42) before "a" before "b", and the key starting with byte 0xC3
  // last; unsorted keeps insertion order.
  EXPECT_EQ(write(v, false, true), "{\"B\":4,\"a\":2,\"b\":1,\"\xC3\xA9\":3}");
}

TEST(JsonWriter, StringEscapes) {
  Value v(Array{"tab\there \"q\" back\\slash /slash caf\xC3\xA9", std::string("\x01\x1f\b\f\n\r", 6)});
  EXPECT_EQ(write(v), "[\"tab\\there \\\"q\\\" back\\\\slash /slash caf\xC3\xA9\",\"\\u0001\\u001f\\b\\f\\n\\r\"]");
}

// Text is copied in blocks, and short strings as two overlapping words: a
// byte that needs an escape in every place of strings of every length, and
// bytes that need none (UTF-8, "/", DEL) beside them.
TEST(JsonWriter, EscapesInEveryPlace) {
  auto reference = [](const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            char u[7];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    return out + "\"";
  };
  const std::string specials[] = {"\"", "\\", std::string(1, '\0'), "\x1f", "\n", "\x7f", "/", "\xC3\xA9", " "};
  // Each special is inserted at every position of strings of 0 to 40 'x's.
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const std::string& special : specials) {
        std::string s(length, 'x');
        s.insert(at, special);
        // Longer strings also get a tab in the middle, so two escapes sit apart in one string.
        if (length > 20) s[length / 2] = '\t';
        SCOPED_TRACE(testing::PrintToString(s));
        EXPECT_EQ(write(Value(Array{s})), "[" + reference(s) + "]");
        // The same string as a key must be escaped the same way.
        EXPECT_EQ(write(Value(Dictionary{{s, 1}})), "{" + reference(s) + ":1}");
      }
    }
  }
}

// Long texts are gathered in pieces and put together once: the whole of it,
// in order, as the stream writer writes it.
TEST(JsonWriter, LongTextsAreWrittenWhole) {
  Array items;
  for (int i = 0; i < 6000; ++i) {
    // Three kinds by i % 3: a string of 0 to 49 'q's followed by a tab, a quote and the number; a
    // two-key object; and the double i * 0.5.
    if (i % 3 == 0) items.emplace_back(std::string(static_cast<size_t>(i % 50), 'q') + "\t\"" + std::to_string(i));
    if (i % 3 == 1) items.emplace_back(Value(Dictionary{{"n", i}, {"s", std::string(100, 'z')}}));
    if (i % 3 == 2) items.emplace_back(i * 0.5);
  }
  items.emplace_back(std::string(5 << 18, 'L'));  // longer than any piece
  const Value v(std::move(items));
  for (bool human : {false, true}) {
    const std::string text = write(v, human);
    // 5 << 18 is 1310720 bytes, so the output must hold the long string whole.
    EXPECT_GT(text.size(), 5u << 18);
    GH_JsonStreamWriterAccumulator acc;
    GH_JsonStreamWriter stream;
    stream.setDelegate(&acc);
    stream.setHumanReadable(human);
    ASSERT_TRUE(stream.writeValue(v));
    // The stream writer's accumulated bytes must match the whole-value writer in both layouts.
    EXPECT_TRUE(acc.data() == text) << human;
    auto back = GH_JsonParser().objectWithString(text);
    ASSERT_TRUE(back);
    // Reading the text back must give the value written.
    EXPECT_TRUE(*back == v);
  }
}

TEST(JsonWriter, Numbers) {
  // -9223372036854775807ll - 1 forms the lowest 64-bit value, whose positive half has no long long
  // literal.
  Value v(Array{0.1, -5, 3u, true, false, 18446744073709551615ull, Value(-9223372036854775807ll - 1), 1e300, 0.5f,
                Value::decimal(0.1, "0.1")});
  // Doubles are written with 17 significant digits (0.1 as 0.10000000000000001), integer kinds
  // exactly, and a decimal with its own text, so the last 0.1 stays short.
  EXPECT_EQ(write(v), "[0.10000000000000001,-5,3,true,false,18446744073709551615,-9223372036854775808,"
                      "1.0000000000000001e+300,0.5,0.1]");
}

TEST(JsonWriter, RefusesWhatJsonCannotHold) {
  // A string or a number at the top level is refused; only arrays and objects may stand there.
  EXPECT_EQ(errorOf(Value("top")), "Not valid type for JSON");
  EXPECT_EQ(errorOf(Value(5)), "Not valid type for JSON");
  EXPECT_EQ(errorOf(nestedArrays(33)), "Nested too deep");
  // Thirty-two levels pass: 32 opening and 32 closing brackets.
  EXPECT_EQ(write(nestedArrays(32)).size(), 64u);
  // The stream writer on its own has the same bound.
  for (int depth : {32, 33}) {
    GH_JsonStreamWriterAccumulator acc;
    GH_JsonStreamWriter stream;
    stream.setDelegate(&acc);
    // writeValue reports success as a bool, leaving an empty message when it succeeds.
    EXPECT_EQ(stream.writeValue(nestedArrays(depth)), depth == 32) << depth;
    EXPECT_EQ(stream.error(), depth == 32 ? "" : "Nested too deep");
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(errorOf(Value(Array{inf})), "+Infinity is not a valid number in JSON");
  EXPECT_EQ(errorOf(Value(Array{-inf})), "-Infinity is not a valid number in JSON");
  EXPECT_EQ(errorOf(Value(Array{std::nan("")})), "NaN is not a valid number in JSON");
  // Raw data gets its own message rather than the generic type one.
  EXPECT_EQ(errorOf(Value(Array{Value(platform::Data{1, 2})})), "JSON serialisation not supported for Data");

  GH_JsonWriter writer;
  platform::Error error;
  // The Error form carries the writer's domain and the same message.
  EXPECT_FALSE(writer.stringWithObjectError(Value(1), &error));
  EXPECT_EQ(error.domain, "org.morvane.GH_JsonWriter.ErrorDomain");
  EXPECT_EQ(error.localizedDescription(), "Not valid type for JSON");
}

// A whole value is laid out in one pass; the stream writer, fed the same
// value call by call, is the reference for every byte.
TEST(JsonWriter, WholeValuesMatchTheStreamWriter) {
  const Value values[] = {
      Value(Array{}),
      Value(Dictionary{}),
      Value(Array{Value(Array{}), Value(Dictionary{}), Value(Array{Value(Array{})})}),
      Value(Dictionary{{"z", 1}, {"a", Value(Array{true, false, nullptr})}, {"\u00e9", "t\"a\tb\x01"}, {"", -2}}),
      Value(Dictionary{{"list", Value(Array{1.5, Value::decimal(0.1, "0.1"), UINT64_MAX, INT64_MIN, 1e300})},
                       {"nested", Value(Dictionary{{"b", Value(Dictionary{{"d", "x"}, {"c", Value(Array{})}})},
                                                   {"a", std::string(200, 'q').append("\n")}})}}),
      nestedArrays(32),
  };
  for (const Value& v : values) {
    for (bool human : {false, true}) {
      // Every layout and key-order combination must match.
      for (bool sort : {false, true}) {
        GH_JsonStreamWriterAccumulator acc;
        GH_JsonStreamWriter stream;
        stream.setDelegate(&acc);
        stream.setHumanReadable(human);
        stream.setSortKeys(sort);
        ASSERT_TRUE(stream.writeValue(v)) << stream.error();
        EXPECT_EQ(acc.data(), write(v, human, sort)) << human << sort;
      }
    }
  }
}

TEST(JsonStreamWriter, OrderIsChecked) {
  GH_JsonStreamWriterAccumulator acc;
  GH_JsonStreamWriter w;
  w.setDelegate(&acc);
  EXPECT_TRUE(w.writeObjectOpen());
  // Inside an object the next item must be a key string, so a number is refused with that message.
  EXPECT_FALSE(w.writeNumber(Value(1)));
  EXPECT_EQ(w.error(), "JSON object key must be string");
  // Closing an array while an object is open is refused as well.
  EXPECT_FALSE(w.writeArrayClose());
  EXPECT_TRUE(w.writeString("k"));
  // A value after the key completes the pair.
  EXPECT_TRUE(w.writeNull());
  EXPECT_TRUE(w.writeObjectClose());
  EXPECT_EQ(acc.data(), "{\"k\":null}");
  // Once the outer object closes, the stream takes nothing more.
  EXPECT_FALSE(w.writeArrayOpen());
  EXPECT_EQ(w.error(), "Stream is closed");

  GH_JsonStreamWriter fresh;
  fresh.setDelegate(&acc);
  EXPECT_FALSE(fresh.writeArrayClose());  // nothing open: refused, not a crash
}

TEST(JsonWriter, SameOutputWithCacheWithoutItAndAcrossRepeats) {
  // The long string is escaped past the cache, the short ones through it.
  const std::string longText = std::string(100, 'x').append("\t\"").append(100, 'y');
  Value v(Dictionary{{"q\"uote", "va\\lue\n"},
                     {"plain", "text"},
                     {"list", Value(Array{"va\\lue\n", "va\\lue\n", longText, longText})}});
  // The long text as it must be written: tab and quote escaped, the rest copied.
  const std::string longOut = "\"" + std::string(100, 'x') + "\\t\\\"" + std::string(100, 'y') + "\"";
  const std::string expected =
      R"({"q\"uote":"va\\lue\n","plain":"text","list":["va\\lue\n","va\\lue\n",)" + longOut + "," + longOut + "]}";
  std::vector<std::string> lines;
  gh_log::setLogSink([&](const std::string& l) { lines.push_back(l); });
  gh_log::setLogLevelSource([] { return 3; });

  // Whole values are escaped straight; the stream writer's calls go through
  // the cache.
  auto streamWrite = [](const Value& value) {
    GH_JsonStreamWriterAccumulator acc;
    GH_JsonStreamWriter stream;
    stream.setDelegate(&acc);
    EXPECT_TRUE(stream.writeValue(value));
    return acc.data();
  };
  // Each phase below checks both writers: with the cache set up, after cleanup, and with its class
  // marked unavailable before setup.
  GH_JsonStreamWriter::setUpJSON();
  EXPECT_EQ(write(v), expected);
  EXPECT_EQ(streamWrite(v), expected);
  EXPECT_EQ(streamWrite(v), expected);  // served from the cache
  EXPECT_EQ(write(v), expected);
  GH_JsonStreamWriter::cleanUpJSON();
  EXPECT_EQ(write(v), expected);
  EXPECT_EQ(streamWrite(v), expected);
  // Marking the class unavailable makes the next setup log the not-supported line; it is set back
  // at the end of the phase.
  GH_JsonStreamWriter::setCacheClassAvailable(false);
  GH_JsonStreamWriter::setUpJSON();
  EXPECT_EQ(write(v), expected);
  EXPECT_EQ(streamWrite(v), expected);
  GH_JsonStreamWriter::setCacheClassAvailable(true);
  // The first log line comes from the first setup and the last from the setup without the class.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "+[GH_JsonStreamWriter setUpJSON] [Line 66] +[GH_JsonStreamWriter setUpJSON] NSCache supported");
  EXPECT_EQ(lines.back(),
            "+[GH_JsonStreamWriter setUpJSON] [Line 71] +[GH_JsonStreamWriter setUpJSON] NSCache not supported");

  lines.clear();
  // A bare string at the top level fails, and the helper logs the writer's message once.
  EXPECT_FALSE(KDJSONHelper::JSONRepresentation(Value("x")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "+[KDJSONHelper JSONRepresentation:] [Line 40] -JSONRepresentation failed. Error is: Not valid type for JSON");
  // On success the helper returns compact text with keys in insertion order.
  EXPECT_EQ(*KDJSONHelper::JSONRepresentation(Value(Dictionary{{"b", 1}, {"a", 2}})), "{\"b\":1,\"a\":2}");
  // Hooks are reset so no later log reaches lambdas that refer to this test's locals.
  gh_log::setLogLevelSource(nullptr);
  gh_log::setLogSink(nullptr);
}

TEST(JsonWriter, WrittenTextReadsBackToTheSameValue) {
  GH_JsonParser parser;
  // Parsed first, so the value holds decimals, a 23-digit number and escapes in the form the
  // reader makes them.
  auto v = parser.objectWithString(
      R"({"a":[1,-2,3.25,1e-7,12345678901234567890123,"\u0001\"\\/\ud83d\ude00",true,null,{}],"b":{"c":[[]]}})");
  ASSERT_TRUE(v);
  for (bool human : {false, true}) {
    auto back = parser.objectWithString(write(*v, human));
    ASSERT_TRUE(back) << parser.error();
    // Both layouts must read back to an equal value.
    EXPECT_EQ(*back, *v);
  }
}
