/*
 * Checks the JSON reader against exact expectations: each syntax fault yields its own message,
 * depth stops at a bound (32 unless set), numbers keep integer, unsigned or decimal kind with
 * their shortest text, and strings decode escapes and UTF-8. Many tests sweep lengths and
 * positions because digits, plain text and long arrays are read in pieces, and they compare
 * quicker roads with a reference: the whole-text parser against the stream parser fed in chunks
 * through an adapter into an accumulator, and the quick number reader against the slow one. Stream
 * status codes, failing after an error, multiple documents, the error object and helper logging
 * are covered too.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "http/GH_JsonParser.h"
#include "http/GH_JsonStreamParser.h"
#include "http/GH_JsonStreamParserAdapter.h"
#include "http/GH_JsonTokeniser.h"
#include "http/KDJSONHelper.h"
#include "http/GH_JsonLog.h"
#include "http/GH_JsonWriter.h"

using platform::Value;

namespace {

// Parses text expecting failure and returns the parser's message; without maxDepth the parser
// keeps its own bound, which the depth test shows to be 32.
std::string errorOf(std::string_view text, std::optional<unsigned> maxDepth = std::nullopt) {
  GH_JsonParser parser;
  if (maxDepth) parser.setMaxDepth(*maxDepth);
  auto v = parser.objectWithString(text);
  EXPECT_FALSE(v.has_value()) << text;
  return parser.error();
}

// Parses text expecting success; on failure the check prints the message and an empty Value comes
// back, so later checks fail instead of throwing from an empty optional.
Value parse(std::string_view text) {
  GH_JsonParser parser;
  auto v = parser.objectWithString(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << parser.error();
  return v.value_or(Value());
}

// Opening brackets then as many closing ones: nested(3) is [[[]]], an array three levels deep.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(JsonParser, RejectsWithTheMessageOfEachFault) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"1 ", "Token 'number' not expected before outer-most array or object"},
      {"\"a\" ", "Token 'string' not expected before outer-most array or object"},
      {"true ", "Token 'boolean' not expected before outer-most array or object"},
      {"", "Unexpected end of input"},
      {"  ", "Unexpected end of input"},
      {"[1, 2", "Unexpected end of input"},
      {"{} {}", "Token 'start of object' not expected after outer-most array or object"},
      {"[+1]", "Leading + is illegal in number"},
      {"[x]", "Illegal start of token [x]"},
      {"[tru ]", "Expected 'true' after initial 't'"},
      {"[nul] ", "Expected 'null' after initial 'n'"},
      {"[01]", "Leading zero is illegal in number"},
      {"[1.]", "No digits after decimal point"},
      {"[1e]", "No digits in exponent"},
      {"[1e+]", "No digits in exponent"},
      {"[-]", "No digits after initial minus"},
      {"[-.5]", "No digits after initial minus"},
      {"[-e5]", "No digits after initial minus"},
      {"[\"a\tb\"]", "Unescaped control character [0x09]"},
      {"[\"\\x\"]", "Illegal escape character"},
      {"[\"\\u12G4\"]", "Invalid hex quad"},
      {"[\"\\udc00\"]", "Invalid high character in surrogate pair"},
      {"[\"\\ud800abcdef\"]", "Missing low character in surrogate pair"},
      {"[\"\\ud800\\u0041\"]", "Invalid low character in surrogate pair"},
      {"[\"\xC3\x28\"]", "Broken Unicode encoding"},
      {"[\"\xFF\"]", "Broken Unicode encoding"},
      {"[1,]", "Token 'end of array' not expected as array value"},
      {"[,1]", "Token 'value separator' not expected at array start"},
      {"[1 2]", "Token 'number' not expected after array value"},
      {"{1:2}", "Token 'number' not expected at beginning of object"},
      {"{\"a\" 1}", "Token 'number' not expected after object key"},
      {"{\"a\":}", "Token 'end of object' not expected as object value"},
      {"{\"a\":1 \"b\"}", "Token 'string' not expected after object value"},
      {"{\"a\":1,}", "Token 'end of object' not expected in place of object key"},
      {"[1}", "Token 'end of object' not expected after array value"},
      {"{\"a\":1]", "Token 'end of array' not expected after object value"},
      // Out of range both ways, whatever the length of the exponent.
      {"[1e400]", "Number out of range"},
      {"[-1e400]", "Number out of range"},
      {"[1e40000]", "Number out of range"},
      {"[1e99999999999999999999]", "Number out of range"},
      {"[1e-400]", "Number out of range"},
      {"[12345678901234567890123e99999]", "Number out of range"},
  };
  // Each text goes to a fresh parser, so no message carries over from an earlier case.
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.error) << c.text;

  GH_JsonParser parser;
  // Absent input, as an empty optional or a null data pointer, fails with its own message rather
  // than the end-of-input one an empty string gives.
  EXPECT_FALSE(parser.objectWithString(std::nullopt));
  EXPECT_EQ(parser.error(), "Input was 'nil'");
  EXPECT_FALSE(parser.objectWithData(nullptr));
  EXPECT_EQ(parser.error(), "Input was 'nil'");
}

TEST(JsonParser, DepthIsBoundedByMaxDepth) {
  EXPECT_TRUE(parse(nested(32)).isArray());
  // Thirty-three levels fail even though the text is well formed.
  EXPECT_EQ(errorOf(nested(33)), "Input depth exceeds max depth of 32");
  // An endless run of opening brackets reports depth, not end of input, so the bound is checked as
  // each level opens, before the text runs out.
  EXPECT_EQ(errorOf(std::string(100000, '[')), "Input depth exceeds max depth of 32");
  // With the bound set to 2, object inside object inside array... here object, object, array makes
  // three levels and is refused.
  EXPECT_EQ(errorOf("{\"a\":{\"b\":[1]}}", 2), "Input depth exceeds max depth of 2");
  // The stream parser on its own has the same bound.
  for (int depth : {32, 33}) {
    GH_JsonStreamParser stream;
    // The bare stream parser reports status codes, with an empty message on success.
    EXPECT_EQ(stream.parse(nested(depth)), depth == 32 ? GH_JsonParserComplete : GH_JsonParserError) << depth;
    EXPECT_EQ(stream.error(), depth == 32 ? "" : "Input depth exceeds max depth of 32");
  }
}

TEST(JsonParser, NumbersKeepTheirKind) {
  Value v = parse("[123, -123, -0, 18446744073709551615, 1.5, 0.1, 1e2, -2.50e-3, 123456789012345678901234567890, "
                  "1e-300, 1.7976931348623157e308, 1E+2]");
  ASSERT_EQ(v.count(), 12u);
  EXPECT_TRUE(v[0].isUnsigned());
  EXPECT_EQ(v[0].asUInt(), 123u);
  EXPECT_TRUE(v[1].isInteger() && !v[1].isUnsigned());
  EXPECT_EQ(v[1].asInt(), -123);
  EXPECT_TRUE(v[2].isInteger());
  EXPECT_EQ(v[2].asInt(), 0);
  // 20 digits: a decimal, not a wrapped integer.
  EXPECT_TRUE(v[3].isDecimal());
  // The exact digits survive as the decimal text, while asDouble gives the nearest double.
  EXPECT_EQ(v[3].decimalText(), "18446744073709551615");
  EXPECT_DOUBLE_EQ(v[3].asDouble(), 18446744073709551615.0);
  // Index, kept text and value of each decimal: the text is rewritten to its shortest form, so 1e2
  // and 1E+2 both keep "100" and -2.50e-3 keeps "-0.0025"; index 8, thirty digits, keeps every
  // digit but the trailing zero and takes an exponent.
  struct {
    size_t i;
    const char* text;
    double value;
  } decimals[] = {{4, "1.5", 1.5},   {5, "0.1", 0.1},       {6, "100", 100.0},
                  {7, "-0.0025", -0.0025}, {8, "1.2345678901234567890123456789e29", 1.2345678901234568e29},
                  {9, "1e-300", 1e-300}, {10, "1.7976931348623157e308", 1.7976931348623157e308}, {11, "100", 100.0}};
  for (const auto& d : decimals) {
    EXPECT_TRUE(v[d.i].isDecimal()) << d.i;
    EXPECT_EQ(v[d.i].decimalText(), d.text) << d.i;
    EXPECT_DOUBLE_EQ(v[d.i].asDouble(), d.value) << d.i;
  }
}

// Digits are read several at a time: every length of run, in every place,
// and runs cut short by the end of the text.
TEST(JsonParser, NumbersOfEveryLength) {
  // Runs are taken from the end of these twenty digits: n = 3 gives 210, n = 19 gives
  // 8765432109876543210, which still fits a signed 64-bit integer.
  const std::string digits = "98765432109876543210";
  for (size_t n = 1; n <= 19; ++n) {
    const std::string run = digits.substr(digits.size() - n);  // may start with 0 from n = 11
    // A run longer than one digit that starts with 0 would be an illegal leading zero, so its
    // first digit becomes 7: n = 11 turns 09876543210 into 79876543210, while the lone 0 stays.
    const std::string whole = run.size() > 1 && run[0] == '0' ? "7" + run.substr(1) : run;
    // Five forms per run; for n = 3 they are 210, -210, 210.5, 3.210 and -210.210e-3, the fraction
    // keeping any leading zero, which is legal there.
    for (const std::string& text : {whole, "-" + whole, whole + ".5", "3." + run, "-" + whole + "." + run + "e-3"}) {
      SCOPED_TRACE(text);
      // Each text sits once right before the closing bracket and once followed by more elements,
      // so a run ends both near the end of the text and in its middle.
      for (const std::string& doc : {"[" + text + "]", "[" + text + ",1,\"padding after the number\"]"}) {
        Value v = parse(doc)[0];
        // strtod gives the reference value; integer kinds are also checked exactly with stoll or
        // stoull, since a double cannot hold every 19-digit integer.
        EXPECT_DOUBLE_EQ(v.asDouble(), std::strtod(text.c_str(), nullptr));
        if (v.isInteger() && !v.isUnsigned()) {
          EXPECT_EQ(v.asInt(), std::stoll(text));
        }
        if (v.isUnsigned()) {
          EXPECT_EQ(v.asUInt(), std::stoull(text));
        }
      }
    }
  }
  // A byte just past a digit run is never taken for a digit.
  for (const char* doc : {"[12345678:]", "[1234567/]", "[123456789a]", "[1234567\x80]", "[12345678\xff]"})
    EXPECT_FALSE(GH_JsonParser().objectWithString(doc)) << doc;
  // Whitespace straight after such runs is accepted and ends the number.
  Value v = parse("[12345678 , 1234567\t,123456789\n]");
  EXPECT_EQ(v[0].asInt(), 12345678);
  EXPECT_EQ(v[1].asInt(), 1234567);
  EXPECT_EQ(v[2].asInt(), 123456789);
}

TEST(JsonParser, PlainFractionsKeepTheirShortestText) {
  // Written shortest already, or needing zeros trimmed or an exponent.
  Value v = parse("[-12.75, 3.14159, 12.50, 0.500, 0.5e0, -0.0000001, 123456789012345678901.25, -1200.00, 7.0, "
                  "123456789012345678901.0, 1234567890123456789012.0, 10.010]");
  // Zeros after the point are trimmed (12.50 to 12.5, -1200.00 to -1200), tiny values take an
  // exponent (-0.0000001 to -1e-7), and a 21-digit whole part is written plainly while a 22-digit
  // one takes an exponent.
  const char* expected[] = {"-12.75", "3.14159", "12.5", "0.5", "0.5", "-1e-7", "123456789012345678901.25",
                            "-1200", "7", "123456789012345678901", "1.234567890123456789012e21", "10.01"};
  ASSERT_EQ(v.count(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(v[i].decimalText(), expected[i]) << i;
  // The shortened text still carries the same value as a double.
  EXPECT_DOUBLE_EQ(v[7].asDouble(), -1200.0);
  EXPECT_DOUBLE_EQ(v[11].asDouble(), 10.01);
  EXPECT_DOUBLE_EQ(v[0].asDouble(), -12.75);
  EXPECT_DOUBLE_EQ(v[5].asDouble(), -1e-7);
}

TEST(JsonParser, StringsEscapesAndUnicode) {
  Value v = parse(R"(["a\"b\\c\/d/e\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "caf)"
                  "\xC3\xA9"
                  R"(", "", "\u0000x"])");
  ASSERT_EQ(v.count(), 6u);
  // The escaped slash reads as '/', and a bare '/' is accepted as it stands.
  EXPECT_EQ(v[0].string(), "a\"b\\c/d/e\b\f\n\r\t");
  // Escaped code points come out as UTF-8 bytes, two and three bytes long here.
  EXPECT_EQ(v[1].string(), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(v[2].string(), "\xF0\x9F\x98\x80");  // one character outside the basic plane
  EXPECT_EQ(v[3].string(), "caf\xC3\xA9");
  EXPECT_EQ(v[4].string(), "");
  // An escaped NUL stays inside the string: the result is two bytes long, not cut at the zero.
  EXPECT_EQ(v[5].string(), std::string("\0x", 2));
}

// Plain text is scanned in blocks: escapes, UTF-8 sequences (whole, cut
// short or malformed) and control characters in every place of a string,
// near the end of the text too, as a value and as a key.
TEST(JsonParser, StringPiecesInEveryPlace) {
  // Valid pieces list what they decode to, invalid ones the exact message they must raise; the
  // invalid UTF-8 pieces come in several malformed shapes, some cut short by the closing quote
  // when nothing follows them.
  struct Piece {
    std::string json;     // as written in the text
    std::string decoded;  // what it reads as, when it is valid
    std::string error;    // otherwise
  } pieces[] = {
      {"\\n", "\n", ""},
      {"\\u00e9", "\xC3\xA9", ""},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80", ""},
      {"\\\"\\\\\\/", "\"\\/", ""},
      {"\xC3\xA9", "\xC3\xA9", ""},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", ""},
      {"\\t\xE2\x82\xAC\\t", "\t\xE2\x82\xAC\t", ""},
      {"\xC3" "x", "", "Broken Unicode encoding"},
      {"\\n\xC3", "", "Broken Unicode encoding"},
      {"\xED\xA0\x80", "", "Broken Unicode encoding"},
      {"\xC0\xAF", "", "Broken Unicode encoding"},
      {"\\r\x80", "", "Broken Unicode encoding"},
      {"\x01", "", "Unescaped control character [0x01]"},
      {"\\u00e9\x1f", "", "Unescaped control character [0x1F]"},
  };
  for (const Piece& piece : pieces) {
    // Padding of 0 to 34 'a's before and a set of lengths after moves each piece across many
    // offsets, and after = 0 puts it right against the closing quote.
    for (size_t before = 0; before <= 34; ++before) {
      for (size_t after : {0u, 1u, 7u, 15u, 16u, 17u, 30u}) {
        const std::string text = std::string(before, 'a') + piece.json + std::string(after, 'b');
        const std::string expected = std::string(before, 'a') + piece.decoded + std::string(after, 'b');
        // The piece appears in a string value at the end, in one followed by more elements, and in
        // an object key.
        for (const std::string& doc : {"[\"" + text + "\"]", "[\"" + text + "\", 1, \"and more to come after\"]",
                                       "{\"" + text + "\":0}"}) {
          SCOPED_TRACE(doc);
          GH_JsonParser parser;
          auto v = parser.objectWithString(doc);
          // An invalid piece must fail with its exact message wherever it sits.
          if (!piece.error.empty()) {
            EXPECT_FALSE(v);
            EXPECT_EQ(parser.error(), piece.error);
            continue;
          }
          ASSERT_TRUE(v) << parser.error();
          // Arrays carry the decoded text as their first element, objects as their only key.
          if (v->isArray())
            EXPECT_EQ((*v)[0].string(), expected);
          else
            EXPECT_EQ(v->dictionary().keys().front(), expected);
        }
      }
    }
  }
}

// Numbers in their common forms are read on a quick road: it must read
// exactly what the general one reads, kind, text and value alike.
TEST(JsonParser, CommonNumbersReadAsTheGeneralReadingDoes) {
  // Fixed texts include forms the grammar forbids (01, -, 1., -.5), values near the limits of
  // doubles, and fractions longer than a double's precision.
  std::vector<std::string> texts = {"0", "-0", "7", "-7", "0.5", "-0.5", "1.0", "1.50", "-12.000", "10.010",
                                    "123456789012345678", "-123456789012345678", "999999999999999999",
                                    "1234567890123456789", "12345678.9012345678", "1234567890.123456789",
                                    "9007199254740991.5", "900719925474099.15", "4.9406564584124654", "1.7976931348623157",
                                    "3.000000000000000001", "1.0000000000000000", "1e5", "1.5E-3", "12.5e1", "01", "-",
                                    "1.", "-.5", "2.2250738585072014", "0.000001", "100000000000000000.0"};
  // And a spread of plain fractions of every length.
  uint64_t seed = 42;
  for (int i = 0; i < 2000; ++i) {
    // A fixed linear congruential step from seed 42 makes the same 2000 texts on every run.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top three bits give 1 to 8 whole digits and bits 56 to 59 give 0 to 15 fraction digits;
    // the first digit is 1 to 9, so no leading zero arises, and the low bit picks the sign.
    const int whole = static_cast<int>(seed >> 61) + 1, fraction = static_cast<int>((seed >> 56) & 15);
    std::string t = (seed & 1) ? "-" : "";
    t += std::to_string(1 + (seed >> 20) % 9);
    for (int k = 1; k < whole; ++k) t += static_cast<char>('0' + (seed >> (k * 3)) % 10);
    // A point is added only when fraction digits follow, so no text ends in a bare point.
    if (fraction) t += '.';
    for (int k = 0; k < fraction; ++k) t += static_cast<char>('0' + (seed >> (k * 4 + 7)) % 10);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    // A trailing comma ends the number inside the buffer, as it would inside an array.
    const std::string doc = t + ",";
    const char* at = doc.data();
    Value quick;
    // Texts the quick reader declines are skipped; only those it accepts must match the slow
    // reader.
    if (!GH_JsonTokeniser::readNumberQuick(&at, doc.data() + doc.size(), &quick)) continue;
    size_t index = 0;
    const char* error = nullptr;
    Value slow;
    ASSERT_EQ(GH_JsonTokeniser::readNumberSlow(doc.data(), doc.size(), &index, &slow, &error), kGH_JsonTokenNumber);
    // Both readers must stop at the same byte, here the comma.
    EXPECT_EQ(static_cast<size_t>(at - doc.data()), index);
    EXPECT_EQ(quick.type(), slow.type());
    EXPECT_EQ(quick.isUnsigned(), slow.isUnsigned());
    EXPECT_EQ(quick.isDecimal(), slow.isDecimal());
    EXPECT_EQ(quick.decimalText(), slow.decimalText());
    EXPECT_EQ(quick.asInt(), slow.asInt());
    // Comparing bit patterns catches a difference in the last bit or in the sign of zero that ==
    // on doubles would miss, since 0.0 == -0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(quick.asDouble()), std::bit_cast<uint64_t>(slow.asDouble()));
  }
}

// Long arrays are gathered in pieces and joined at their close; members that
// are containers themselves, and long arrays inside long arrays, keep their
// places.
TEST(JsonParser, LongArraysKeepEveryMemberInPlace) {
  // Lengths just below, at and above 256, one above 512, and a long one.
  for (size_t n : {255u, 256u, 257u, 513u, 5000u}) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) {
      if (i) text += ',';
      // Members cycle through four kinds: number, string, object holding an array, and array.
      switch (i % 4) {
        case 0: text += std::to_string(i); break;
        case 1: text += "\"s" + std::to_string(i) + "\""; break;
        case 2: text += "{\"i\":" + std::to_string(i) + ",\"l\":[" + std::to_string(i) + "]}"; break;
        // Arrays with i % 300 == 3 also hold 0 and 1 with 600 spaces between, so i = 3 and i = 303
        // give [3,0 ... ,1] and [303,0 ... ,1]; only their first member is checked.
        default: text += "[" + std::to_string(i) + (i % 300 == 3 ? std::string(",0", 2).append(std::string(600, ' ')).append(",1") : "") + "]";
      }
    }
    text += "]";
    SCOPED_TRACE(n);
    Value v = parse(text);
    ASSERT_EQ(v.count(), n);
    for (size_t i = 0; i < n; ++i) {
      switch (i % 4) {
        case 0: EXPECT_EQ(v[i].asUInt(), i); break;
        case 1: EXPECT_EQ(v[i].string(), "s" + std::to_string(i)); break;
        case 2: EXPECT_EQ(v[i]["l"][0].asUInt(), i); break;
        default: EXPECT_EQ(v[i][0].asUInt(), i);
      }
    }
  }
  // Long arrays inside a long array, written back exactly as read.
  std::string text = "[";
  for (int i = 0; i < 260; ++i) {
    text += i ? ",[" : "[";
    for (int k = 0; k < 300; ++k) text += (k ? "," : "") + std::to_string(i * 1000 + k);
    text += "]";
  }
  text += "]";
  // Compact output has no spaces, like this text, so the two strings must be equal byte for byte.
  EXPECT_EQ(GH_JsonWriter().stringWithObject(parse(text)), text);
}

TEST(JsonParser, ObjectsLiteralsAndRepeatedKeys) {
  Value v = parse(" {\"a\": [true, false, null, {}], \"b\": {\"c\": []}, \"a\": 2}\n\t ");
  ASSERT_TRUE(v.isDictionary());
  EXPECT_EQ(v.count(), 2u);
  EXPECT_EQ(v["a"].asInt(), 2);  // the last value of a repeated key, in its first place
  // Keys keep the order of first appearance, so the repeated "a" stays ahead of "b".
  EXPECT_EQ(v.dictionary().keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(v["b"]["c"].isArray());
  Value w = parse("[true, false, null, {}]");
  EXPECT_TRUE(w[0].isBool() && w[0].asBool());
  EXPECT_TRUE(w[1].isBool() && !w[1].asBool());
  EXPECT_TRUE(w[2].isNull());
  EXPECT_TRUE(w[3].isDictionary());
}

// Feeding the text one byte at a time splits every token; the result is the same.
TEST(JsonParser, TextFedInPiecesReadsAsTheWhole) {
  const std::string texts[] = {
      R"({"key": [12345, -6.25e+2, true, false, null, "str\u00e9\ud83d\ude00\n\/", {"x": 0}], "k2": "v"})",
      R"([18446744073709551615, "caf)" "\xC3\xA9" R"("])",
  };
  for (const std::string& text : texts) {
    Value whole = parse(text);
    // Chunks of 1, 2, 3 and 7 bytes cut tokens, escapes and UTF-8 sequences at different places.
    for (size_t step : {1u, 2u, 3u, 7u}) {
      GH_JsonStreamParserAccumulator acc;
      GH_JsonStreamParserAdapter adapter;
      adapter.setDelegate(&acc);
      GH_JsonStreamParser parser;
      parser.setDelegate(&adapter);
      int status = GH_JsonParserWaitingForData;
      for (size_t i = 0; i < text.size(); i += step) {
        status = parser.parse(std::string_view(text).substr(i, step));
        // Every chunk but the last must leave the parser waiting; only the final one completes.
        if (i + step < text.size()) {
          EXPECT_EQ(status, GH_JsonParserWaitingForData) << step << " at " << i;
        }
      }
      EXPECT_EQ(status, GH_JsonParserComplete) << step;
      ASSERT_TRUE(acc.value()) << step;
      // The accumulated value must equal the whole-text parse.
      EXPECT_EQ(*acc.value(), whole) << step;
      EXPECT_EQ(acc.value()->dictionary() == whole.dictionary(), true);
    }
  }
}

// Whole documents take a quicker road than text fed in pieces; both must
// give the same keys in the same order and the same number texts.
TEST(JsonParser, WholeDocumentsReadExactlyAsTextFedInPieces) {
  const std::string texts[] = {
      "[]",
      " { } ",
      "[[], {}, [[]], {\"a\": {}}, [{}], 1]",
      "{\"a\": [], \"b\": {}, \"c\": [1, [2, []], {\"d\": []}]}",
      R"({"k\u00e9y": "v\nw", "plain": "caf)" "\xC3\xA9" R"(", "": ""})",
      "[0, -0, 12, -12, 1.5, -1.50, 0.25e3, 1E-2, 123456789012345678901234, 18446744073709551615, -0.5, 3.000001]",
      R"({"a": 1, "b": 2, "a": 3, "c": 4, "b": 5})",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":33,"k10":10,"k0":100})",
      "[true,false,null,\"x\"]\n",
  };
  for (const std::string& text : texts) {
    Value whole = parse(text);
    GH_JsonStreamParserAccumulator acc;
    GH_JsonStreamParserAdapter adapter;
    adapter.setDelegate(&acc);
    GH_JsonStreamParser parser;
    parser.setDelegate(&adapter);
    // Statuses are not checked here; only the resulting value is.
    for (char c : text) parser.parse(std::string_view(&c, 1));
    ASSERT_TRUE(acc.value()) << text;
    GH_JsonWriter writer;
    // Writing both out with one writer compares key order and number texts as bytes.
    EXPECT_EQ(writer.stringWithObject(whole), writer.stringWithObject(*acc.value())) << text;
  }
  // Repeated keys keep their first place and take the last value, in small
  // and in large objects alike.
  Value big = parse(texts[7]);
  EXPECT_EQ(big.count(), 11u);
  ASSERT_FALSE(big.dictionary().keys().empty());
  EXPECT_EQ(big.dictionary().keys().front(), "k0");
  EXPECT_EQ(big["k0"].asInt(), 100);
  EXPECT_EQ(big["k3"].asInt(), 33);
  // k3 keeps index 3, its first place, with 33, its last value.
  EXPECT_EQ(big.dictionary().keys()[3], "k3");
}

TEST(JsonStreamParser, AfterAnErrorEveryCallFails) {
  GH_JsonStreamParser parser;
  // A dangling comma leaves the parser waiting for more.
  EXPECT_EQ(parser.parse("[1,"), GH_JsonParserWaitingForData);
  // A closing brace where an array value belongs is an error, and the parser stays failed for any
  // later input.
  EXPECT_EQ(parser.parse("}"), GH_JsonParserError);
  EXPECT_EQ(parser.error(), "Token 'end of object' not expected as array value");
  EXPECT_EQ(parser.parse("2]"), GH_JsonParserError);
}

TEST(JsonStreamParser, MultipleDocumentsWhenAsked) {
  GH_JsonStreamParserAccumulator acc;
  GH_JsonStreamParserAdapter adapter;
  adapter.setDelegate(&acc);
  GH_JsonStreamParser parser;
  parser.setDelegate(&adapter);
  // Without this, text after the first document is an error, as in the rejection table.
  parser.setSupportMultipleDocuments(true);
  // Status stays waiting because another document may follow; the accumulator holds the latest
  // complete one.
  EXPECT_EQ(parser.parse("[1] {\"a\":2} "), GH_JsonParserWaitingForData);
  ASSERT_TRUE(acc.value());
  EXPECT_EQ((*acc.value())["a"].asInt(), 2);
}

TEST(JsonParser, ErrorObjectAndHelperLogging) {
  GH_JsonParser parser;
  platform::Error error;
  // The Error form fills a domain, code 0 and the same message as error().
  EXPECT_FALSE(parser.objectWithStringError("[", &error));
  EXPECT_EQ(error.domain, "org.morvane.GH_JsonParser.ErrorDomain");
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(error.localizedDescription(), "Unexpected end of input");

  std::vector<std::string> lines;
  gh_log::setLogSink([&](const std::string& l) { lines.push_back(l); });
  int level = 1;
  // The level is read through this source, so changing the local variable changes what gets
  // logged.
  gh_log::setLogLevelSource([&] { return level; });
  // At level 1 the helper's failure logs nothing; at level 3 it logs one line with a fixed prefix
  // and the parser's message.
  EXPECT_FALSE(KDJSONHelper::JSONValue("[01]"));
  EXPECT_TRUE(lines.empty());
  level = 3;
  EXPECT_FALSE(KDJSONHelper::JSONValue("[01]"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "+[KDJSONHelper JSONValue:] [Line 48] -JSONValue failed. Error is: Leading zero is illegal in number");
  EXPECT_EQ(KDJSONHelper::JSONValue("{\"a\":[1]}")->dictionary().get("a")[0].asInt(), 1);
  // Both hooks are reset so no later log reaches these lambdas, which refer to locals of this
  // test.
  gh_log::setLogLevelSource(nullptr);
  gh_log::setLogSink(nullptr);
}
