/*
 * Tests the XML property list reader and writer. It covers a round trip of every value kind with
 * key order kept, the looser hand-written forms the reader accepts, and many malformed documents.
 * It also checks depth and prefix robustness, whole-second dates as seen by a separate expat
 * parse, and values the writer must refuse. read and write return optionals and fill an optional
 * error string when they fail.
 */
#include "platform/foundation/property_list.h"

#include <gtest/gtest.h>

#include <expat.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

using namespace platform;

namespace {

// Holds every kind with its edge cases: multi-byte UTF-8, XML special characters and a CDATA end
// marker, CR and tab, empty string, data and key, the extreme 64-bit integers, and nested keys
// that are not sorted, so a writer that sorted keys would fail.
Value sample() {
  Data bytes;
  // i * 7 is cut to a byte, so the 300 bytes run through many different values.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  Dictionary inner{{"z last", Value(Array{Value(1), Value("two"), Value(Array{}), Value(Dictionary{})})},
                   {"a first", Value(false)}};
  return Value(Dictionary{
      {"text", Value("caf\xC3\xA9 \xF0\x9F\x8E\xB3 <&> \"quoted\" 'single' ]]>")},
      {"lines", Value("a\r\nb\rc\td\n")},
      {"empty", Value("")},
      {"negative", Value(-42)},
      {"min", Value(static_cast<long long>(INT64_MIN))},
      {"big unsigned", Value(static_cast<unsigned long long>(UINT64_MAX))},
      {"real", Value(0.1)},
      {"tiny", Value(-1.5e-300)},
      {"yes", Value(true)},
      {"when", Value(Date{784111777})},
      {"blob", Value(bytes)},
      {"no bytes", Value(Data{})},
      {"nested", Value(inner)},
      {"", Value("empty key")},
  });
}

}  // namespace

TEST(PropertyList, RoundTripsEveryKindAndKeepsOrder) {
  Value v = sample();
  std::string err;
  auto xml = plist::write(v, &err);
  ASSERT_TRUE(xml.has_value()) << err;
  EXPECT_NE(std::string::npos, xml->find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
  EXPECT_NE(std::string::npos, xml->find("<date>1994-11-06T08:49:37Z</date>"));
  // UINT64_MAX is written in decimal and read back as unsigned, not wrapped into a signed value.
  EXPECT_NE(std::string::npos, xml->find("<integer>18446744073709551615</integer>"));
  auto back = plist::read(*xml, &err);
  ASSERT_TRUE(back.has_value()) << err << "\n" << *xml;
  EXPECT_EQ(v, *back);
  EXPECT_EQ(v.dictionary().keys(), back->dictionary().keys());
  EXPECT_EQ(v["nested"].dictionary().keys(), (*back)["nested"].dictionary().keys());
  EXPECT_TRUE((*back)["big unsigned"].isUnsigned());
  EXPECT_EQ(INT64_MIN, (*back)["min"].asInt());
  // The exact comparison means the writer must emit enough digits to recover the same double.
  EXPECT_EQ(0.1, (*back)["real"].asDouble());
  EXPECT_TRUE((*back)["real"].isReal());
  EXPECT_TRUE((*back)["when"].isDate());
  // Writing what was read gives the same document.
  EXPECT_EQ(*xml, plist::write(*back));
}

// Uses forms the writer never emits: spaces around an integer, hex, a leading plus, -infinity,
// base64 split over indented lines, CDATA, character references and a repeated key.
TEST(PropertyList, ReadsHandWrittenDocuments) {
  const char* doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.x</string>
  <key>hex</key><integer> 0x1F </integer>
  <key>plus</key><real>+2.5</real>
  <key>inf</key><real>-infinity</real>
  <key>data</key><data>
    Zm9v
    YmFy
  </data>
  <key>cdata</key><string><![CDATA[<b>&amp;</b>]]></string>
  <key>ent</key><string>&lt;&#233;&#x1F3B3;&gt;</string>
  <key>dup</key><integer>1</integer>
  <key>dup</key><integer>2</integer>
</dict>
</plist>)";
  std::string err;
  auto v = plist::read(doc, &err);
  ASSERT_TRUE(v.has_value()) << err;
  EXPECT_EQ("com.example.x", (*v)["CFBundleIdentifier"].asString());
  EXPECT_EQ(31, (*v)["hex"].asInt());
  EXPECT_EQ(2.5, (*v)["plus"].asDouble());
  EXPECT_TRUE(std::isinf((*v)["inf"].asDouble()));
  EXPECT_EQ(Data({'f', 'o', 'o', 'b', 'a', 'r'}), (*v)["data"].data());
  // CDATA is taken literally, so &amp; stays as written.
  EXPECT_EQ("<b>&amp;</b>", (*v)["cdata"].asString());
  EXPECT_EQ("<\xC3\xA9\xF0\x9F\x8E\xB3>", (*v)["ent"].asString());
  // For a repeated key, the later value wins.
  EXPECT_EQ(2, (*v)["dup"].asInt());
  // A bare value is a document too.
  EXPECT_EQ(Value(Array{Value(1)}), plist::read("<array><integer>1</integer></array>"));
}

TEST(PropertyList, RefusesMalformedDocuments) {
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  // Each document fails for one reason: truncation, an unpaired key or value, a bad number or a
  // number one past a 64-bit limit, a bad date or base64, content in <true/>, markup in a string,
  // an unknown or missing root, two roots, stray text, an undefined entity, entity declarations,
  // or a run of '<'.
  const std::string bad[] = {
      "",
      "not xml",
      head + "<dict><key>a</key><string>x</string>",  // truncated
      head + "<dict><key>a</key></dict></plist>",      // key without value
      head + "<dict><string>x</string></dict></plist>",
      head + "<dict><key>a</key><key>b</key><true/></dict></plist>",
      head + "<integer>12x</integer></plist>",
      head + "<integer>18446744073709551616</integer></plist>",
      head + "<integer>-9223372036854775809</integer></plist>",
      head + "<integer></integer></plist>",
      head + "<real>1.5.2</real></plist>",
      head + "<date>yesterday</date></plist>",
      head + "<data>Zm9v*</data></plist>",
      head + "<true>x</true></plist>",
      head + "<string><b/></string></plist>",
      head + "<unknown/></plist>",
      head + "</plist>",
      head + "<string>a</string><string>b</string></plist>",
      head + "<array>stray<true/></array></plist>",
      head + "<string>&undefined;</string></plist>",
      // Entity declarations are refused outright (no "billion laughs").
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
      "<plist><string>&b;</string></plist>",
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<plist><string>&x;</string></plist>",
      std::string(2000, '<'),
  };
  for (const auto& doc : bad) {
    std::string err;
    EXPECT_FALSE(plist::read(doc, &err).has_value()) << doc;
    // Every refusal also fills in the error text.
    EXPECT_FALSE(err.empty()) << doc;
  }
  // Absurd nesting is refused rather than recursed into.
  std::string deep = head;
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  EXPECT_FALSE(plist::read(deep).has_value());
  // Every prefix of a valid document is refused, never crashes.
  std::string good = *plist::write(sample());
  // Steps of 7 keep the loop short while still cutting inside tags, text and entities. n stops
  // before the full length, so every input is incomplete, starting with the empty one.
  for (size_t n = 0; n < good.size(); n += 7) EXPECT_FALSE(plist::read(good.substr(0, n)).has_value()) << n;
}

namespace {

// Every <date> text of a document, as a plain XML reader sees it.
std::vector<std::string> datesSeenByExpat(const std::string& xml) {
  struct State {
    bool inDate = false;
    std::string text;
    std::vector<std::string> dates;
  } st;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &st);
  XML_SetElementHandler(
      p,
      [](void* u, const XML_Char* name, const XML_Char**) {
        auto* s = static_cast<State*>(u);
        s->inDate = std::string(name) == "date";
        // Each element start resets the buffer. A <date> has no children, so the text collected by
        // its end is its own.
        s->text.clear();
      },
      [](void* u, const XML_Char* name) {
        auto* s = static_cast<State*>(u);
        if (std::string(name) == "date") s->dates.push_back(s->text);
        s->inDate = false;
      });
  XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* t, int n) {
    auto* s = static_cast<State*>(u);
    // Character data may arrive in several pieces, so it is appended.
    if (s->inDate) s->text.append(t, static_cast<size_t>(n));
  });
  bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  // A parse failure gives an empty list, which then fails the caller's comparison.
  if (!ok) return {};
  return st.dates;
}

}  // namespace

TEST(PropertyList, DatesAreWrittenInTheStandardWholeSecondForm) {
  // Fractions of a second come from the clock (session starts, saved games).
  Value v(Dictionary{{"start", Value(Date{1700000242.2})},
                     {"just before", Value(Date{784111777.999})},
                     {"before 1970", Value(Date{-0.25})},
                     {"list", Value(Array{Value(Date{0.5}), Value(Date{784111777})})}});
  auto xml = plist::write(v);
  ASSERT_TRUE(xml.has_value());
  const std::regex standard(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
  auto seen = datesSeenByExpat(*xml);
  // Fractions are dropped toward the past: .999 becomes :37, and -0.25 becomes the last second
  // before the epoch. The dates appear in the dictionary's insertion order.
  EXPECT_EQ((std::vector<std::string>{"2023-11-14T22:17:22Z", "1994-11-06T08:49:37Z", "1969-12-31T23:59:59Z",
                                      "1970-01-01T00:00:00Z", "1994-11-06T08:49:37Z"}),
            seen)
      << *xml;
  for (const auto& d : seen) EXPECT_TRUE(std::regex_match(d, standard)) << d;
  auto back = plist::read(*xml);
  ASSERT_TRUE(back.has_value());
  // Reading back gives the whole second, not the original fraction.
  EXPECT_EQ(Date{1700000242}, (*back)["start"].date());
  EXPECT_EQ(Date{-1}, (*back)["before 1970"].date());
}

TEST(PropertyList, ReadsDatesWithAndWithoutFractions) {
  // Files written before dates were whole seconds carry a fraction.
  auto doc = [](const std::string& d) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><date>" + d + "</date></plist>";
  };
  struct Case {
    const char* text;
    double seconds;
  };
  // The reader keeps a fraction when one is present.
  for (Case c : {Case{"2023-11-14T22:17:22Z", 1700000242}, Case{"2023-11-14T22:17:22.2Z", 1700000242.2},
                 Case{"1970-01-01T00:00:00.5Z", 0.5}}) {
    auto v = plist::read(doc(c.text));
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(c.seconds, v->date().secondsSince1970) << c.text;
  }
}

TEST(PropertyList, WriterRefusesWhatXmlCannotCarry) {
  EXPECT_FALSE(plist::write(Value()).has_value());
  EXPECT_FALSE(plist::write(Value(Date{NAN})).has_value());
  EXPECT_FALSE(plist::write(Value(Date{INFINITY})).has_value());
  EXPECT_FALSE(plist::write(Value(Array{Value(1), Value()})).has_value());
  // Control character 0x07 is not allowed in XML text, and the bytes FF FE are not valid UTF-8.
  EXPECT_FALSE(plist::write(Value("bell\x07")).has_value());
  EXPECT_FALSE(plist::write(Value("\xFF\xFE")).has_value());
  EXPECT_FALSE(plist::write(Value(Dictionary{{"bad\x01key", Value(1)}})).has_value());
  // isPropertyList makes the same check without writing: a null anywhere fails, even as a
  // dictionary value.
  EXPECT_FALSE(plist::isPropertyList(Value(Dictionary{{"k", Value()}})));
  EXPECT_TRUE(plist::isPropertyList(sample()));
}

TEST(PropertyList, FilesAreWrittenAndReadBack) {
  platform::testutil::TempDir dir;
  auto path = dir.path() / "sub" / "x.plist";
  // The path runs through a sub folder that the test never creates.
  ASSERT_TRUE(plist::writeFile(path, sample()));
  EXPECT_EQ(sample(), plist::readFile(path));
  std::string err;
  // A missing file gives no value and a non-empty error.
  EXPECT_FALSE(plist::readFile(dir.path() / "missing.plist", &err).has_value());
  EXPECT_FALSE(err.empty());
}
