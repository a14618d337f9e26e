/*
 * Tests the RJSON reader, its writer and the byte scanners beneath them. parse wraps
 * RJSONDeserialize with an error slot, so each case can check the optional value against the error
 * domain and code. Reader tests cover every value kind, the scanner error codes, lenient input,
 * empty input, the typed entry points, wide encodings and the nesting limit. Writer tests check
 * compact output, escaping and raw pre-serialised insertion. The scanner tests step CDataScanner
 * and RJSONScanner through strings, numbers, comments and backtracking.
 */
#include "ads/rotor/rjson/RJSONDeserializer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/strings.h"

namespace {

using platform::Value;

struct Outcome {
  std::optional<Value> value;
  platform::Error error;
};

// A fresh Outcome per call means the error starts empty, so a failure without an error shows up as
// an empty domain.
Outcome parse(const std::string& text) {
  Outcome o;
  o.value = RJSONDeserialize(text, &o.error);
  return o;
}

TEST(RJSONTest, ReadsValuesOfEveryKind) {
  auto o = parse(R"(  {"s": "a\"\\\/\b\f\n\r\t", "n": -1.5e3, "i": 42, "t": true, "f": false, "z": null,
                     "a": [1, "x", [], {}], "u": "\u00e9\ud83c\udfb3"})");
  ASSERT_TRUE(o.value) << o.error.code;
  const Value& v = *o.value;
  EXPECT_EQ("a\"\\/\b\f\n\r\t", v["s"].asString());
  EXPECT_TRUE(v["n"].isReal());
  EXPECT_EQ(-1500.0, v["n"].asDouble());
  // The integer literal 42 is also stored as a real.
  EXPECT_TRUE(v["i"].isReal());  // every number is a double
  EXPECT_EQ(Value(true), v["t"]);
  EXPECT_EQ(Value(false), v["f"]);
  // A null member keeps its key in the dictionary.
  ASSERT_TRUE(v.dictionary().contains("z"));
  EXPECT_TRUE(v["z"].isNull());
  ASSERT_EQ(4u, v["a"].count());
  EXPECT_EQ("x", v["a"][1].asString());
  EXPECT_EQ("\xC3\xA9\xF0\x9F\x8E\xB3", v["u"].asString());
}

TEST(RJSONTest, ErrorCodes) {
  struct Case {
    const char* text;
    long code;
  } cases[] = {
      {R"({"a" 1})", kRJSONScannerErrorDictionaryColon},
      {R"({'a': 1})", kRJSONScannerErrorDictionaryKey},
      {R"({"a": 1 "b": 2})", kRJSONScannerErrorDictionaryComma},
      {R"({"a": foo})", kRJSONScannerErrorDictionaryComma},  // the word consumes nothing
      {R"({"a": [1 2]})", kRJSONScannerErrorDictionaryValue},
      {R"({"a": 1)", kRJSONScannerErrorDictionaryComma},
      {R"({"a": 1,)", kRJSONScannerErrorDictionaryKey},
      {"[1 2]", kRJSONScannerErrorArrayComma},
      {"[1,", kRJSONScannerErrorArrayValue},
      {"[foo]", kRJSONScannerErrorArrayValue},
      {"[\"\\u00g9\"]", kRJSONScannerErrorArrayValue},
      {"\"\\u00g9\"", kRJSONScannerErrorStringUnicode},
      {"\"\\x\"", kRJSONScannerErrorStringEscape},
      {"'single'", kRJSONScannerErrorStringStart},
      {"\"open", kRJSONScannerErrorStringEnd},
      {"\"bad \xC3\x28 byte\"", kRJSONScannerErrorStringBytes},
  };
  for (const auto& c : cases) {
    auto o = parse(c.text);
    EXPECT_FALSE(o.value) << c.text;
    EXPECT_EQ(kRJSONScannerErrorDomain, o.error.domain) << c.text;
    EXPECT_EQ(c.code, o.error.code) << c.text;
  }
  auto colon = parse(R"({"a" 1})");
  // The colon error carries a readable description.
  EXPECT_EQ("Could not scan dictionary. Key was not terminated with a ':' character.",
            colon.error.localizedDescription());
}

TEST(RJSONTest, LenientCases) {
  // Trailing commas are accepted in both dictionaries and arrays.
  EXPECT_EQ(2u, parse(R"({"a": 1, "b": 2,})").value->count());
  EXPECT_EQ(2u, parse("[1, 2, ]").value->count());
  EXPECT_EQ(0u, parse("{}").value->count());
  EXPECT_EQ(0u, parse("[]").value->count());
  // A member without a value removes the key; a later duplicate replaces the value.
  EXPECT_EQ(0u, parse(R"({"a":})").value->count());
  EXPECT_EQ(Value(2.0), (*parse(R"({"a": 1, "a": 2})").value)["a"]);
  // Raw control characters inside strings are kept.
  EXPECT_EQ("a\tb", parse("\"a\tb\"").value->asString());
  // Numbers: the longest run of number characters, read as far as it makes sense.
  EXPECT_EQ(1.2, parse("1.2.3").value->asDouble());
  // A lone minus sign is still a number run and reads as 0 rather than failing; in "1+2" the run
  // stops making sense after 1.
  EXPECT_EQ(0.0, parse("-").value->asDouble());
  EXPECT_EQ(1.0, parse("1+2").value->asDouble());
  // Text after the value is ignored.
  EXPECT_EQ(Value(true), *parse("true garbage").value);
}

TEST(RJSONTest, NoValueAndEmptyInput) {
  auto word = parse("nonsense");
  EXPECT_FALSE(word.value);
  // A bare word yields no value and sets no error domain.
  EXPECT_TRUE(word.error.domain.empty());

  platform::Error error;
  // Empty data fails at the deserializer level, not the scanner, with a null userInfo.
  EXPECT_FALSE(RJSONDeserializer::deserializer().deserialize({}, &error));
  EXPECT_EQ(kRJSONDeserializerErrorDomain, error.domain);
  EXPECT_EQ(kRJSONDeserializerErrorEmpty, error.code);
  EXPECT_TRUE(error.userInfo.isNull());
}

TEST(RJSONTest, DictionaryEntryPointWantsTheBraceFirst) {
  platform::Error error;
  auto d = RJSONDeserializer::deserializer();
  // The general entry skips leading whitespace, but the dictionary entry requires the brace as the
  // first byte.
  EXPECT_TRUE(d.deserialize(platform::bytesOf("  {\"a\":1}"), &error));
  EXPECT_FALSE(d.deserializeAsDictionary(platform::bytesOf("  {\"a\":1}"), &error));
  EXPECT_EQ(kRJSONScannerErrorDictionaryStart, error.code);
  EXPECT_FALSE(d.deserializeAsArray(platform::bytesOf("{}"), &error));
  EXPECT_EQ(kRJSONScannerErrorArrayStart, error.code);
  EXPECT_TRUE(d.deserializeAsArray(platform::bytesOf("[1]"), &error));
}

// Writes each code point as unitBytes-wide units in the chosen byte order. For 2-byte units, code
// points above 0xFFFF become surrogate pairs: for 0x1F3B3, 0xF3B3 >> 10 gives 0xD83C and 0xF3B3 &
// 0x3FF gives 0xDFB3.
platform::Data encode(const std::u32string& text, int unitBytes, bool bigEndian) {
  platform::Data out;
  auto put = [&](uint32_t unit) {
    for (int k = 0; k < unitBytes; ++k) {
      const int shift = bigEndian ? 8 * (unitBytes - 1 - k) : 8 * k;
      out.push_back(static_cast<uint8_t>(unit >> shift));
    }
  };
  for (char32_t c : text) {
    if (unitBytes == 2 && c > 0xFFFF) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

TEST(RJSONTest, WideEncodingsAreDetected) {
  const std::u32string text = U"{\"k\": [\"\u00e9\U0001F3B3\", 7]}";
  const auto utf8 = parse("{\"k\": [\"\xC3\xA9\xF0\x9F\x8E\xB3\", 7]}");
  ASSERT_TRUE(utf8.value);
  // encode writes no byte order mark, so the reader must tell unit width and byte order from the
  // bytes alone; all four encodings must equal the UTF-8 parse.
  for (int unit : {2, 4}) {
    for (bool big : {false, true}) {
      platform::Error error;
      auto v = RJSONDeserializer::deserializer().deserialize(encode(text, unit, big), &error);
      ASSERT_TRUE(v) << unit << big << " " << error.code;
      EXPECT_EQ(*utf8.value, *v) << unit << big;
    }
  }
  // Wide text that does not decode fails without a value.
  platform::Data lone = encode(U"[\"x\"]", 2, false);
  // Offset 4 falls after the two 2-byte units for the bracket and quote; the little-endian bytes
  // form the unit 0xD800.
  lone.insert(lone.begin() + 4, {0x00, 0xD8});  // an unpaired high surrogate
  platform::Error error;
  EXPECT_FALSE(RJSONDeserializer::deserializer().deserialize(lone, &error));
  EXPECT_EQ(kRJSONDeserializerErrorEncoding, error.code);
  platform::Data odd = encode(U"[1]", 2, false);
  // An odd byte count cannot be split into whole 2-byte units; only the failure is checked.
  odd.push_back('1');
  EXPECT_FALSE(RJSONDeserializer::deserializer().deserialize(odd, &error));
}

TEST(RJSONTest, NestingIsLimited) {
  auto nest = [](int depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // Exactly kRJSONMaxDepth levels are accepted, and one more fails with TooDeep.
  EXPECT_TRUE(parse(nest(kRJSONMaxDepth, '[', ']')).value);
  auto deep = parse(nest(kRJSONMaxDepth + 1, '[', ']'));
  EXPECT_FALSE(deep.value);
  EXPECT_EQ(kRJSONScannerErrorTooDeep, deep.error.code);

  std::string objects;
  // Unclosed openings far past the limit report TooDeep, not an end-of-input code.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  auto o = parse(objects);
  EXPECT_FALSE(o.value);
  EXPECT_EQ(kRJSONScannerErrorTooDeep, o.error.code);
}

}  // namespace

#include "ads/rotor/rjson/RJSONDataSerializer.h"

namespace {

TEST(RJSONWriterTest, CompactTextWithEscapes) {
  auto w = RJSONSerializer::serializer();
  // Output is compact with no spaces, and a slash is escaped as backslash-slash.
  EXPECT_EQ(R"(["a\/b",true])", w.serializeArray({Value("a/b"), Value(true)}));
  platform::Dictionary d{{"z", Value(1)}, {"a", Value(2.5)}, {"n", Value()}, {"s", Value("q\"\\\b\f\n\r\t")}};
  // Keys come out in insertion order, 1 is written without a fraction, and an empty Value is
  // written as null.
  EXPECT_EQ(R"({"z":1,"a":2.5,"n":null,"s":"q\"\\\b\f\n\r\t"})", w.serializeDictionary(d));
  EXPECT_EQ("[]", w.serializeObject(Value(platform::Array{})));
  // A date has no JSON form, so serialising it throws.
  EXPECT_THROW(w.serializeObject(Value(platform::Date{0})), platform::Exception);
  // What it writes, the reader reads back.
  auto back = RJSONDeserialize(w.serializeDictionary(d), nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ("q\"\\\b\f\n\r\t", (*back)["s"].asString());
  EXPECT_EQ(2.5, (*back)["a"].asDouble());
}

// Pre-serialised text goes in unchanged, at the top and inside containers.
TEST(RJSONWriterTest, SerializedDataIsInsertedAsItStands) {
  // The writer copies the wrapped bytes verbatim, inner spaces included.
  const CSerializedJSONData raw(platform::bytesOf(R"({"pre":[1, 2]})"));
  auto w = RJSONSerializer::serializer();
  EXPECT_EQ(R"([1,{"pre":[1, 2]},"x"])", w.serializeArray({Value(1), raw.value(), Value("x")}));
  EXPECT_EQ(R"({"k":{"pre":[1, 2]}})", w.serializeDictionary({{"k", raw.value()}}));
  // Serialising the raw wrapper on its own returns exactly its bytes.
  EXPECT_EQ(raw.data(), RJSONDataSerializer::serializer().serializeObject(raw));
  // Only the value the class makes is taken as raw text.
  EXPECT_EQ(R"({"CSerializedJSONData":"x"})", w.serializeDictionary({{CSerializedJSONData::kMarker, Value("x")}}));
}

TEST(CDataScannerTest, RunsStringsAndNumbers) {
  CDataScanner s = CDataScanner::scannerWithData(platform::bytesOf("  abc123-4.5e1x\x85y"));
  // The 17 bytes are two spaces, 13 text bytes, the 0x85 byte and y.
  EXPECT_EQ(17u, s.length());
  s.skipWhitespace();
  EXPECT_EQ(2u, s.scanLocation());
  std::string out;
  // A failed match does not move the location, so the next scan still starts at offset 2.
  EXPECT_FALSE(s.scanUTF8String("abd", &out));
  EXPECT_TRUE(s.scanString("ab", &out));
  EXPECT_EQ("ab", out);
  EXPECT_EQ('c', s.scanCharacter());
  EXPECT_FALSE(s.scanCharacter('x'));
  double n = 0;
  EXPECT_TRUE(s.scanNumber(&n));
  EXPECT_EQ(123.0, n);  // "123-4.5e1" reads as far as it goes
  EXPECT_EQ('x', s.currentCharacter());
  // On the x no number can be read, and the scan fails.
  EXPECT_FALSE(s.scanNumber(&n));
  EXPECT_TRUE(s.scanUpToCharactersFromSet(RJSONCharacterSet::linebreaksCharacterSet(), &out));
  EXPECT_EQ("x", out);
  EXPECT_TRUE(s.scanCharactersFromSet(RJSONCharacterSet::linebreaksCharacterSet(), &out));  // the byte 0x85
  EXPECT_EQ("y", s.remainingString());
  // After the 0x85 byte the location is 16, so backing up 3 lands on 13, the final 1 of the
  // number; backing up 14 from there goes past the start and throws.
  s.backtrack(3);
  EXPECT_EQ(13u, s.scanLocation());
  EXPECT_THROW(s.backtrack(14), platform::Exception);
  EXPECT_TRUE(s.scanUpToString("y", &out));
  EXPECT_EQ("1x\x85", out);
  // A missing target returns false and leaves y as the next character.
  EXPECT_FALSE(s.scanUpToString("z", &out));
  EXPECT_EQ('y', s.scanCharacter());
  EXPECT_TRUE(s.isAtEnd());
  // At the end, scanCharacter returns -1 and stays at the end.
  EXPECT_EQ(-1, s.scanCharacter());
  EXPECT_TRUE(s.isAtEnd());
}

TEST(CDataScannerTest, Comments) {
  CDataScanner s(platform::bytesOf("// one line\r\n\n/* block */x"));
  std::string comment;
  // The text starts with a line comment, so a block-comment scan fails first; the line comment
  // excludes its CRLF, and the following line breaks do not stop the block comment being found
  // next.
  EXPECT_FALSE(s.scanCStyleComment(&comment));
  ASSERT_TRUE(s.scanCPlusPlusStyleComment(&comment));
  EXPECT_EQ(" one line", comment);
  EXPECT_FALSE(s.scanCPlusPlusStyleComment(&comment));
  ASSERT_TRUE(s.scanCStyleComment(&comment));
  EXPECT_EQ(" block ", comment);
  EXPECT_EQ("x", s.remainingString());

  const struct {
    const char* text;
    const char* reason;
  } bad[] = {{"/* open", "Started to scan a C style comment but it wasn't terminated."},
             {"/* a /* b */", "C style comments should not be nested."}};
  // An unterminated or nested block comment throws, with a reason naming the fault.
  for (const auto& c : bad) {
    CDataScanner t(platform::bytesOf(c.text));
    try {
      t.scanCStyleComment(&comment);
      ADD_FAILURE() << c.text;
    } catch (const platform::Exception& e) {
      EXPECT_EQ(c.reason, std::string(e.reason())) << c.text;
    }
  }
}

TEST(CDataScannerTest, JsonScannerRunsAndTheDictionaryEntry) {
  RJSONScanner s(platform::bytesOf("ab\xC3\xA9\"rest"));
  std::string run;
  // The run stops at the quote and keeps multibyte UTF-8 sequences whole.
  ASSERT_TRUE(s.scanNotQuoteCharactersIntoString(&run));
  EXPECT_EQ("ab\xC3\xA9", run);
  EXPECT_FALSE(s.scanNotQuoteCharactersIntoString(&run));  // on the quote
  RJSONScanner broken(platform::bytesOf("\xC3(\""));
  // A run that starts with a malformed sequence fails and leaves the location at 0.
  EXPECT_FALSE(broken.scanNotQuoteCharactersIntoString(&run));
  EXPECT_EQ(0u, broken.scanLocation());
  platform::Error error;
  // Despite its name, this entry accepts a top-level array after leading whitespace; empty data
  // gives the Empty code.
  auto v = NSDictionary_JSONExtensions::dictionaryWithJSONDataError(platform::bytesOf(" [1]"), &error);
  ASSERT_TRUE(v);
  EXPECT_EQ(1.0, (*v)[size_t{0}].asDouble());
  EXPECT_FALSE(NSDictionary_JSONExtensions::dictionaryWithJSONDataError({}, &error));
  EXPECT_EQ(kRJSONDeserializerErrorEmpty, error.code);
}

}  // namespace
